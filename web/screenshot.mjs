// docs/web-page.png and docs/web-page-phone.png: the page playing noise
// through program 0, on a desktop screen and on a phone's, for the README.
import { join } from 'node:path';
import { ROOT, launch, openPage, serve } from './tests/harness.mjs';

const server = await serve();
const browser = await launch();
try {
    for (const [name, size] of [['web-page.png', { width: 1360, height: 840 }],
        ['web-page-phone.png', { width: 390, height: 844 }]]) {
        const { page, errors } = await openPage(browser, server.url);
        await page.setViewportSize(size);
        await page.click('#play');
        await page.waitForTimeout(1500);  // the spectrum and levels settle
        await page.screenshot({ path: join(ROOT, 'docs', name), fullPage: true });
        if (errors.length) throw new Error(errors.join('\n'));
        await page.close();
    }
} finally {
    await browser.close();
    await server.close();
}

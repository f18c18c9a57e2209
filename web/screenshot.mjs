// docs/web-page.png: the page playing noise through program 0, for the README.
import { join } from 'node:path';
import { ROOT, launch, openPage, serve } from './tests/harness.mjs';

const server = await serve();
const browser = await launch();
try {
    const { page, errors } = await openPage(browser, server.url);
    await page.setViewportSize({ width: 1360, height: 840 });
    await page.click('#play');
    await page.waitForTimeout(1500);  // the spectrum and levels settle
    await page.screenshot({ path: join(ROOT, 'docs/web-page.png'), fullPage: true });
    if (errors.length) throw new Error(errors.join('\n'));
} finally {
    await browser.close();
    await server.close();
}

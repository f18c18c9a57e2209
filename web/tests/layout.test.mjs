// The page at every width from a small phone to a wide desktop: nothing
// scrolls sideways, every control and text stays inside its panel, and the
// controls are large enough to touch.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, openPage, serve } from './harness.mjs';

let server, browser, page;

before(async () => {
    server = await serve();
    browser = await launch();
    ({ page } = await openPage(browser, server.url));
});

after(async () => {
    await browser?.close();
    await server?.close();
});

for (const width of [360, 390, 600, 768, 961, 1000, 1024, 1280, 1920]) {
    test(`fits a screen ${width} px wide`, async () => {
        await page.setViewportSize({ width, height: 900 });
        const found = await page.evaluate(() => {
            const problems = [];
            const root = document.documentElement;
            if (root.scrollWidth > root.clientWidth)
                problems.push(`the page is ${root.scrollWidth} px wide`);
            for (const panel of document.querySelectorAll('.panel')) {
                const box = panel.getBoundingClientRect();
                for (const element of panel.querySelectorAll('*')) {
                    const r = element.getBoundingClientRect();
                    if (r.width === 0 || r.height === 0) continue;  // not shown
                    if (r.left < box.left - 0.5 || r.right > box.right + 0.5)
                        problems.push(`${element.tagName.toLowerCase()}#${element.id || element.className}` +
                            ` (${element.textContent.trim().slice(0, 20)}) spans ${r.left.toFixed(0)} to ` +
                            `${r.right.toFixed(0)}, its panel ${box.left.toFixed(0)} to ${box.right.toFixed(0)}`);
                    // A text wider than its own box runs out of it.
                    if (element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).overflow === 'visible' &&
                        element.clientWidth > 0 && !['INPUT', 'SELECT', 'CANVAS'].includes(element.tagName))
                        problems.push(`the text of ${element.tagName.toLowerCase()}#${element.id} overflows it`);
                }
            }
            // WCAG's target size: at least 24 by 24 CSS pixels.
            for (const target of document.querySelectorAll('button, select, input[type="range"], label.button, fieldset label')) {
                const r = target.getBoundingClientRect();
                if (r.width < 24 || r.height < 24)
                    problems.push(`${target.id || target.textContent.trim()} is ${r.width.toFixed(0)} by ${r.height.toFixed(0)} px`);
            }
            return problems;
        });
        assert.deepEqual(found, []);
    });
}

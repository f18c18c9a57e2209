// The page in headless chromium: it loads cleanly, its controls speak with
// the module's own words, and its offline rendering is plughost's, sample
// for sample.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MODULE, PLUGHOST, assertSameSamples, floatWav, launch, noise, openPage, plughostRender, readFloatWav, serve } from './harness.mjs';

let server, browser, page, errors;

before(async () => {
    server = await serve();
    browser = await launch();
    ({ page, errors } = await openPage(browser, server.url));
});

after(async () => {
    await browser?.close();
    await server?.close();
});

// plughost's view of the module after the given settings: name, label and
// display text of each parameter.
function plughostInfo(params = [], program = undefined) {
    const args = ['info', MODULE, '--json'];
    if (program !== undefined) args.push('--program', String(program));
    for (const [index, value] of params) args.push('--param', `${index}=${value}`);
    return JSON.parse(execFileSync(PLUGHOST, args, { encoding: 'utf8' }));
}

describe('the page', () => {
    test('loads without a console error or a failed request', () => {
        assert.deepEqual(errors, []);
    });

    test('labels each control with the name the module gives it, trimmed', async () => {
        const info = plughostInfo();
        const labels = await page.$$eval('#controls label', (all) => all.map((l) => l.textContent));
        const names = info.parameters.map((p) => p.name.trim());
        assert.equal(labels.length, 9);
        assert.deepEqual(labels.slice(0, 8), names);
        // The filter-order switch, which the module does not announce.
        assert.equal(labels[8], await page.evaluate(async () => {
            const { Zur, FILTER_ORDER } = await import('./engine.js');
            return new Zur(44100).name(FILTER_ORDER).trim();
        }));
        assert.notEqual(labels[8], '');
    });

    test('lists the 16 programs by the names the module gives them', async () => {
        const info = plughostInfo();
        const options = await page.$$eval('#program option', (all) => all.map((o) => o.textContent));
        assert.deepEqual(options, info.programs.map((p) => `${p.index}: ${p.name}`));
    });

    // Each row moves one control of a freshly loaded page and reads the
    // display text plughost shows after the same change.
    const moves = [
        { index: 0, value: '0.7' },
        { index: 1, value: '0.9' },
        { index: 4, value: '0.05' },
        { index: 5, value: '0.5' },
        { index: 6, value: '0' },
        { index: 7, value: '0.333' },
    ];
    for (const { index, value } of moves) {
        test(`moving parameter ${index} to ${value} shows the module's display text`, async () => {
            await page.reload();
            await page.evaluate(() => window.zur.ready);
            await page.$eval(`#param-${index}`, (input, v) => {
                input.value = v;
                input.dispatchEvent(new Event('input', { bubbles: true }));
            }, value);
            const shown = await page.textContent(`#display-${index}`);
            const expected = plughostInfo([[index, value]]).parameters[index].display;
            assert.equal(shown, expected);
        });
    }

    // Every value the slider passes through is sent, in order: plughost,
    // sent the same values, shows the same texts.
    test('the keyboard selects a program and moves a control; the texts follow', async () => {
        await page.reload();
        await page.evaluate(() => window.zur.ready);
        await page.evaluate(() => {
            window.sent = [];
            document.getElementById('param-0').addEventListener('input', (e) => window.sent.push(e.target.value));
        });
        await page.focus('#program');
        await page.keyboard.press('ArrowDown');  // program 1
        await page.focus('#param-0');
        for (let i = 0; i < 30; ++i) await page.keyboard.press('ArrowRight');
        assert.equal(await page.inputValue('#program'), '1');
        const sent = await page.evaluate(() => window.sent);
        assert.equal(sent.length, 30);
        const info = plughostInfo(sent.map((v) => [0, v]), 1);
        const shown = await page.$$eval('#controls output', (all) => all.map((o) => o.textContent));
        assert.deepEqual(shown.slice(0, 8), info.parameters.map((p) => p.display));
    });
});

describe('Render', () => {
    // A file picked on the page, rendered after a program and a control move,
    // downloads as a 32-bit float stereo WAV of plughost's samples.
    test('renders a picked file through the current settings into a float stereo WAV', async () => {
        const rate = 44100;
        const input = noise(rate / 2 + 5, 11);
        const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
        try {
            writeFileSync(join(dir, 'noise.wav'), floatWav([input], rate));
            await page.reload();
            await page.evaluate(() => window.zur.ready);
            await page.setInputFiles('#file', join(dir, 'noise.wav'));
            await page.waitForFunction(() => document.getElementById('file-name').textContent === 'noise.wav');
            await page.selectOption('#program', '5');
            await page.$eval('#param-1111', (input) => {
                input.value = '1';
                input.dispatchEvent(new Event('input', { bubbles: true }));
            });
            await page.click('#render');
            const link = page.locator('#download');
            await link.waitFor({ state: 'visible' });
            const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
            const { format, channels } = readFloatWav(readFileSync(await download.path()));
            assert.deepEqual(format, { tag: 3, channels: 2, sampleRate: rate, byteRate: rate * 8, blockAlign: 8, bits: 32 });
            assertSameSamples(channels, plughostRender(input, rate, 5, [[1111, 1]]), 'the download');
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    });
});

describe('renderOffline', () => {
    const rate = 44100;
    const input = noise(rate * 2 + 77);  // not a whole number of quanta
    const cases = [
        { name: 'the default program' },
        { name: 'program 3, then SWEEP at Triangle', program: 3, params: [[5, 0.5]] },
        { name: 'the 2-pole filter', params: [[1111, 1]] },
        { name: 'several changes whose order matters', program: 1, params: [[0, 0.9], [4, 0.8], [0, 0.2]] },
    ];
    for (const { name, program, params } of cases) {
        test(`equals plughost sample for sample: ${name}`, async () => {
            const browserOut = await page.evaluate(async ({ input, rate, program, params }) => {
                const out = await window.zur.renderOffline({ input: new Float32Array(input), sampleRate: rate, program, params });
                return out.map((c) => Array.from(c));
            }, { input: Array.from(input), rate, program, params });
            assertSameSamples(browserOut, plughostRender(input, rate, program, params), name);
        });
    }
});

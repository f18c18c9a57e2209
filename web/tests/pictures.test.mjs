// The response pictures as a person sees them: read back as pixels, on the
// page and in the Web Audio Module's interface, at the widths and pixel
// densities of phones, tablets and desktops, on first load and after the
// window changes. The drawn curve's peak and the sweep's band stand where
// plughost's impulse response puts them.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { columnOf, launch, plughostPeak, readPicture, serve } from './harness.mjs';

let server, browser;

before(async () => {
    server = await serve();
    browser = await launch();
});

after(async () => {
    await browser?.close();
    await server?.close();
});

const pageCanvas = () => document.getElementById('response');
const guiCanvas = () => document.querySelector('zur-wam-gui').shadowRoot.getElementById('response');

// A page of the site in a window `width` CSS pixels wide at `density`
// device pixels per CSS pixel, opened at `fragment`.
async function openAt(width, density, fragment) {
    const context = await browser.newContext({ viewport: { width, height: 900 }, deviceScaleFactor: density });
    const page = await context.newPage();
    await page.goto(`${server.url}${fragment}`);
    await page.evaluate(() => window.zur.ready);
    return { context, page };
}

// Two animation frames: what was scheduled has been drawn.
const settle = (page) => page.evaluate(() => new Promise((resolve) =>
    requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve)))));

// The drawn peak against plughost's, within 5 % (a flat top a few pixels
// wide limits what the pixels tell; the faults this guards against drew the
// peak 10 % to a factor of 20 away), and the canvas as wide as the screen
// shows it.
function assertPeakAt(picture, hz, nyquist, what) {
    assert.equal(picture.width, Math.round(picture.cssWidth * picture.density), `${what}: the canvas is not at the screen's size`);
    const expected = columnOf(hz, picture.width, nyquist);
    const drawn = 20 * Math.pow(nyquist / 20, picture.peak / picture.width);
    assert.ok(Math.abs(Math.log(drawn / hz)) <= Math.log(1.05),
        `${what}: the curve peaks at ${drawn.toFixed(0)} Hz (column ${picture.peak}), plughost at ${hz.toFixed(0)} Hz (column ${expected.toFixed(1)})`);
}

async function picture(page, locate, density) {
    await settle(page);
    return { ...(await readPicture(page, locate)), density };
}

// The sweep OFF in both filter orders, so the picture is the filter plughost runs.
const ORDERS = [
    { name: '4-pole', fragment: '#5=0', params: [[5, 0]] },
    { name: '2-pole', fragment: '#5=0,1111=1', params: [[5, 0], [1111, 1]] },
];
const SCREENS = [[360, 1], [390, 1], [390, 2], [390, 3], [768, 1], [1280, 1], [1280, 2], [1440, 1], [1920, 1]];

describe('the page\'s response picture, read as pixels', () => {
    for (const order of ORDERS) {
        const hz = plughostPeak(44100, undefined, order.params);
        test(`peaks where plughost's impulse response does, ${order.name}, on first load at every size and density`, async () => {
            for (const [width, density] of SCREENS) {
                const { context, page } = await openAt(width, density, order.fragment);
                try {
                    assertPeakAt(await picture(page, pageCanvas, density), hz, 22050, `${width} px at ${density}x`);
                } finally {
                    await context.close();
                }
            }
        });

        test(`is drawn again, true, when the window is resized, ${order.name}`, async () => {
            const { context, page } = await openAt(390, 2, order.fragment);
            try {
                for (const width of [1280, 768, 360]) {
                    await page.setViewportSize({ width, height: 700 });
                    assertPeakAt(await picture(page, pageCanvas, 2), hz, 22050, `resized to ${width} px`);
                    // The spectrum's axes too, before anything plays.
                    const spectrum = await page.evaluate(() => {
                        const c = document.getElementById('spectrum');
                        return { width: c.width, shown: Math.round(c.clientWidth * devicePixelRatio) };
                    });
                    assert.equal(spectrum.width, spectrum.shown, `the spectrum at ${width} px`);
                }
            } finally {
                await context.close();
            }
        });
    }

    // The default program sweeps: the picture shows where the sweep starts,
    // and the band from there to the filter's peak at the sweep's top. That
    // filter is the one the sweep OFF gives with Fres at the frequency the
    // sweep reaches (Fres is freqLimit times its value squared then).
    test('shades the band the sweep\'s peak travels, from plughost\'s peak at either end', async () => {
        const { context, page } = await openAt(1280, 1, '');
        try {
            await assertBandTrue(page, pageCanvas, 1, 44100);
            // Sweep OFF: no band.
            await page.$eval('#param-5', (input) => {
                input.value = '0';
                input.dispatchEvent(new Event('input', { bubbles: true }));
            });
            assert.equal((await picture(page, pageCanvas, 1)).band, null);
        } finally {
            await context.close();
        }
    });

    // Labels that touch cannot be read: every text the pictures draw stands
    // clear of the others, at a phone's width and a desktop's.
    test('draws no label over another', async () => {
        for (const [width, density] of [[360, 1], [360, 3], [1920, 1]]) {
            const context = await browser.newContext({ viewport: { width, height: 900 }, deviceScaleFactor: density });
            const page = await context.newPage();
            await page.addInitScript(() => {
                window.labels = new Map();
                const fillText = CanvasRenderingContext2D.prototype.fillText;
                CanvasRenderingContext2D.prototype.fillText = function (text, x, y) {
                    const m = this.measureText(text);
                    const boxes = window.labels.get(this.canvas) ?? [];
                    // A fresh picture starts with its first label again.
                    if (boxes.done) boxes.length = 0;
                    boxes.push({ text, left: x, right: x + m.width, top: y - m.actualBoundingBoxAscent, bottom: y + m.actualBoundingBoxDescent });
                    window.labels.set(this.canvas, boxes);
                    return fillText.call(this, text, x, y);
                };
            });
            await page.goto(server.url);
            await page.evaluate(() => window.zur.ready);
            await settle(page);
            const overlaps = await page.evaluate(() => {
                const found = [];
                for (const canvas of ['response', 'spectrum'].map((id) => document.getElementById(id))) {
                    const boxes = window.labels.get(canvas) ?? [];
                    // The last drawing's labels: from the last 20 dB label back.
                    const last = boxes.slice(-40);
                    for (let i = 0; i < last.length; ++i)
                        for (let j = i + 1; j < last.length; ++j) {
                            const [a, b] = [last[i], last[j]];
                            if (a.text === b.text) continue;
                            if (a.left < b.right + 2 && b.left < a.right + 2 && a.top < b.bottom + 1 && b.top < a.bottom + 1)
                                found.push(`${canvas.id}: "${a.text}" and "${b.text}"`);
                        }
                }
                return [...new Set(found)];
            });
            // And the labels are there: frequencies and levels on both pictures.
            const shown = await page.evaluate(() => ['response', 'spectrum'].map((id) =>
                (window.labels.get(document.getElementById(id)) ?? []).slice(-40).map((b) => b.text)));
            await context.close();
            assert.deepEqual(overlaps, [], `${width} px at ${density}x`);
            for (const [i, texts] of shown.entries())
                for (const label of ['100', '1k', '10k', i === 0 ? '0 dB' : '-24 dB'])
                    assert.ok(texts.includes(label), `${width} px at ${density}x: picture ${i} lacks "${label}" among ${texts}`);
        }
    });

    // The level grid: a line across the picture every 12 dB.
    test('draws the level grid across the picture', async () => {
        const { context, page } = await openAt(1280, 1, '#5=0');
        try {
            await settle(page);
            const rows = await page.evaluate(() => {
                const canvas = document.getElementById('response');
                const css = getComputedStyle(canvas);
                const probe = document.createElement('canvas').getContext('2d');
                probe.fillStyle = css.getPropertyValue('--grid');
                probe.fillRect(0, 0, 1, 1);
                const [r, g, b] = probe.getImageData(0, 0, 1, 1).data;
                const { width, height } = canvas;
                const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
                // The picture runs from +36 dB at the top to -48 dB at the bottom.
                return [24, 12, 0, -12, -24, -36].map((db) => {
                    const y = Math.round(((36 - db) / 84) * height);
                    let most = 0;
                    for (const row of [y - 1, y, y + 1]) {
                        let count = 0;
                        for (let x = 0; x < width; ++x) {
                            const at = (row * width + x) * 4;
                            if (Math.abs(data[at] - r) + Math.abs(data[at + 1] - g) + Math.abs(data[at + 2] - b) < 12) ++count;
                        }
                        most = Math.max(most, count / width);
                    }
                    return most;
                });
            });
            for (const share of rows) assert.ok(share > 0.5, `a dB line covers ${(100 * share).toFixed(0)} % of the width`);
        } finally {
            await context.close();
        }
    });

    test('uses the room of a wide screen', async () => {
        for (const width of [1440, 1920]) {
            const { context, page } = await openAt(width, 1, '');
            try {
                const shown = await page.evaluate(() => ['response', 'spectrum'].map((id) => document.getElementById(id).clientWidth));
                for (const w of shown) assert.ok(w >= 0.5 * width, `${width} px: a picture is ${w} px wide`);
            } finally {
                await context.close();
            }
        }
    });
});

// The default program sweeps: the picture shows where the sweep starts,
// and the band from there to the filter's peak at the sweep's top. That
// filter is the one the sweep OFF gives with Fres at the frequency the
// sweep reaches (Fres is freqLimit times its value squared then).
async function assertBandTrue(page, locate, density, rate, { atStart = true } = {}) {
    const ends = await page.evaluate(async () => {
        const { Zur } = await import('./engine.js');
        const z = new Zur(44100);
        const fmax = z.getParameter(2001);
        z.setParameter(5, 0);
        z.setParameter(0, 1);  // Fres as high as the filter allows: freqLimit
        const limit = z.getParameter(2000);
        z.destroy();
        return { top: Math.fround(Math.sqrt(fmax / limit)) };
    });
    const low = plughostPeak(rate, undefined, [[5, 0]]);
    const high = plughostPeak(rate, undefined, [[5, 0], [0, ends.top]]);
    const shown = await picture(page, locate, density);
    if (atStart) assertPeakAt(shown, low, rate / 2, 'where the sweep starts');
    assert.ok(shown.band, 'no band is shaded');
    for (const [edge, hz, name] of [[shown.band[0], low, 'low'], [shown.band[1], high, 'high']])
        assert.ok(Math.abs(edge - columnOf(hz, shown.width, rate / 2)) <= 3 * density,
            `the band's ${name} edge is at column ${edge}, plughost's peak at ${hz.toFixed(0)} Hz is at ` +
            `${columnOf(hz, shown.width, rate / 2).toFixed(1)}`);
}

describe('the Web Audio Module interface\'s response picture, read as pixels', () => {
    // The interface in a host page of the tests' own, at the given size.
    async function hostAt(width, density, values) {
        const context = await browser.newContext({ viewport: { width, height: 900 }, deviceScaleFactor: density });
        const page = await context.newPage();
        await page.goto(server.url);
        const rate = await page.evaluate(async (values) => {
            document.body.replaceChildren();
            const { initializeWamHost } = await import('./wam/sdk.js');
            const { default: Zur } = await import('./wam/index.js');
            const audio = new AudioContext();
            const [groupId] = await initializeWamHost(audio);
            const zur = await Zur.createInstance(groupId, audio);
            await zur.audioNode.setParameterValues(values);
            const gui = await zur.createGui();
            document.body.append(gui);
            window.host = { audio, zur, gui };
            return audio.sampleRate;
        }, values);
        await page.waitForFunction(() => window.host.gui.shown);
        return { context, page, rate };
    }

    const value = (id, v) => ({ [id]: { id, value: v, normalized: false } });

    test('shades the band the sweep\'s peak travels, at 1x and 2x', async () => {
        for (const density of [1, 2]) {
            const { context, page, rate } = await hostAt(768, density, {});
            try {
                // The interface's audio runs: its curve moves with the sweep.
                await assertBandTrue(page, guiCanvas, density, rate, { atStart: false });
            } finally {
                await context.close();
            }
        }
    });
    const GUI_ORDERS = [
        { name: '4-pole', values: value('sweep', 0), params: [[5, 0]] },
        { name: '2-pole', values: { ...value('sweep', 0), ...value('filter_order', 1) }, params: [[5, 0], [1111, 1]] },
    ];
    for (const order of GUI_ORDERS)
        test(`peaks where plughost's impulse response does, ${order.name}, at 1x, 2x and 3x and after a resize`, async () => {
            for (const [width, density] of [[390, 1], [390, 2], [390, 3], [1280, 1]]) {
                const { context, page, rate } = await hostAt(width, density, order.values);
                try {
                    const hz = plughostPeak(rate, undefined, order.params);
                    assertPeakAt(await picture(page, guiCanvas, density), hz, rate / 2, `the interface, ${width} px at ${density}x`);
                    await page.setViewportSize({ width: width === 390 ? 1024 : 600, height: 800 });
                    assertPeakAt(await picture(page, guiCanvas, density), hz, rate / 2, `the interface resized from ${width} px at ${density}x`);
                } finally {
                    await context.close();
                }
            }
        });
});

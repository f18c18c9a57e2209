// The page's settings as a person meets them: links however broken, a
// session of many moves, a way back to a fresh start, choices that show the
// value the effect holds, and controls that say when they do nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { MODULE, PLUGHOST, SITE, assertSameSamples, launch, noise, openPage, plughostRender, serve } from './harness.mjs';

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

async function open(fragment) {
    await page.goto('about:blank');
    await page.goto(`${server.url}${fragment}`);
    await page.evaluate(() => window.zur.ready);
}

const displays = () => page.$$eval('#controls output', (all) => all.map((o) => o.textContent));

function plughostDisplays(params = [], program = undefined) {
    const args = ['info', MODULE, '--json'];
    if (program !== undefined) args.push('--program', String(program));
    for (const [index, value] of params) args.push('--param', `${index}=${value}`);
    return JSON.parse(execFileSync(PLUGHOST, args, { encoding: 'utf8' })).parameters.map((p) => p.display);
}

async function renderHere(input) {
    return page.evaluate(async (input) => {
        const steps = window.zur.steps();
        const { renderThrough } = await import('./render.js');
        const out = await renderThrough((context) => {
            const buffer = context.createBuffer(1, input.length, 44100);
            buffer.copyToChannel(new Float32Array(input), 0);
            const source = new AudioBufferSourceNode(context, { buffer });
            source.start(0);
            return source;
        }, input.length, 44100, steps);
        return out.map((c) => Array.from(c));
    }, Array.from(input));
}

describe('a link', () => {
    // Each fragment gives a working page that takes what its controls could
    // have sent and names the rest in the status line.
    const links = [
        { fragment: '#%', steps: [], ignored: ['"%" (a broken escape)'] },
        { fragment: '#p0,5=%E0%A4%A', steps: [{ program: 0 }], ignored: ['"5=%E0%A4%A" (a broken escape)'] },
        { fragment: '#0=-5', steps: [], ignored: ['"0=-5" (beyond 0 to 1)'] },
        { fragment: '#0=5,1=0.5', steps: [{ parameter: 1, value: 0.5 }], ignored: ['"0=5" (beyond 0 to 1)'] },
        { fragment: '#42=0.5', steps: [], ignored: ['"42=0.5" (no such control)'] },
        { fragment: '#p16,p15', steps: [{ program: 15 }], ignored: ['"p16" (no such program)'] },
        { fragment: '#1111=0.5', steps: [], ignored: ['"1111=0.5" (neither 0 nor 1)'] },
        { fragment: '#0=0.0005,0=NaN,oops', steps: [], ignored: ['"0=0.0005" (finer than a thousandth)', '"0=NaN" (not a number)', '"oops" (not a control change)'] },
        { fragment: '#p3,5=0.5,1111=1', steps: [{ program: 3 }, { parameter: 5, value: 0.5 }, { parameter: 1111, value: 1 }], ignored: [] },
    ];
    for (const { fragment, steps, ignored } of links)
        test(`${fragment} gives a working page with ${steps.length} step${steps.length === 1 ? '' : 's'}`, async () => {
            const errors = [];
            const listen = (e) => errors.push(String(e));
            page.on('pageerror', listen);
            try {
                await open(fragment);
            } finally {
                page.off('pageerror', listen);
            }
            assert.deepEqual(errors, []);
            assert.deepEqual(await page.evaluate(() => window.zur.steps()), steps);
            const status = await page.textContent('#status');
            assert.ok(status.startsWith(steps.length ? `Ready with the ${steps.length} change` : 'Ready'), status);
            for (const word of ignored) assert.ok(status.includes(word), `${status} does not name ${word}`);
            if (!ignored.length) assert.ok(!status.includes('ignored'), status);
            // The page works: its controls show the effect's texts for the steps taken.
            const program = steps[0]?.program;
            const params = steps.filter((s) => s.parameter !== undefined && s.parameter < 8).map((s) => [s.parameter, s.value]);
            if (!steps.some((s) => s.parameter === 1111))
                assert.deepEqual((await displays()).slice(0, 8), plughostDisplays(params, program));
            // The address now holds only what was taken.
            assert.equal(decodeURIComponent(new URL(page.url()).hash.slice(1)), steps.map((s) => s.program !== undefined ? `p${s.program}` : `${s.parameter}=${s.value}`).join(','));
        });
});

describe('a session', () => {
    async function move(index, value, commit = false) {
        await page.$eval(`#param-${index}`, (input, [v, commit]) => {
            input.value = v;
            input.dispatchEvent(new Event('input', { bubbles: true }));
            if (commit) input.dispatchEvent(new Event('change', { bubbles: true }));
        }, [String(value), commit]);
    }

    // A drag of MIX or PAN sends every value it passes; the sequence keeps
    // only the last of a run, which leaves the effect as the whole run
    // does. A drag of Fres keeps every value: an intermediate one can leave
    // a trace (with the sweep OFF it can lower the sweep's width).
    test('merges a run of moves of one control where that changes nothing, and renders the same samples', async () => {
        await open('#p2,5=0');
        const sent = [];
        // Values a slider sends: thousandths.
        const at = (v) => Number(v.toFixed(3));
        for (let i = 1; i <= 20; ++i) sent.push([7, at(i / 40)]);
        for (let i = 1; i <= 10; ++i) sent.push([6, at(1 - i / 50)]);
        for (let i = 1; i <= 5; ++i) sent.push([0, at(0.3 + i / 100)]);
        sent.push([1111, 1], [1111, 0], [4, 0.9], [4, 0.4], [3, 0.5], [3, 0.25]);
        for (const [index, value] of sent) await move(index, value);
        const steps = await page.evaluate(() => window.zur.steps());
        assert.deepEqual(steps, [{ program: 2 }, { parameter: 5, value: 0 }, { parameter: 7, value: 0.5 },
            { parameter: 6, value: 0.8 }, ...[1, 2, 3, 4, 5].map((i) => ({ parameter: 0, value: Number((0.3 + i / 100).toFixed(3)) })),
            { parameter: 1111, value: 0 }, { parameter: 4, value: 0.4 }, { parameter: 3, value: 0.25 }]);
        const input = noise(44100 / 2, 5);
        assertSameSamples(await renderHere(input), plughostRender(input, 44100, 2, [[5, 0], ...sent]), 'the merged sequence');
    });

    // A sound found on the page is rendered from the command line by giving
    // plughost the page's address: programs and values in the page's order,
    // a program in the middle too, which --program and --param cannot say.
    test('plughost --steps with the page\'s address renders the page\'s samples', async () => {
        await open('#0=0.9,p3,5=0.5,0=0.2,p1,4=0.8,1111=1,0=0.35');
        const address = page.url();
        const input = noise(44100 / 2, 11);
        const here = await renderHere(input);
        assertSameSamples(here, plughostRender(input, 44100, undefined, [], [], ['--steps', address]), 'the address');
        // The same values with the program first are another sound.
        const once = plughostRender(input, 44100, 1, [[0, 0.9], [5, 0.5], [0, 0.2], [4, 0.8], [1111, 1], [0, 0.35]]);
        assert.throws(() => assertSameSamples(here, once, 'the program first'));
    });

    test('Reset gives program 0 as a new instance has it, and an empty address', async () => {
        await open('#p3,0=0.7,1111=1');
        await page.click('#reset');
        assert.deepEqual(await page.evaluate(() => window.zur.steps()), []);
        assert.equal(new URL(page.url()).hash, '');
        assert.equal(await page.inputValue('#program'), '0');
        assert.deepEqual((await displays()).slice(0, 8), plughostDisplays());
        assert.equal((await displays())[8], '4PoleFilter');
        const input = noise(44100 / 4, 9);
        assertSameSamples(await renderHere(input), plughostRender(input, 44100), 'after Reset');
    });

    // While a slider is dragged (it has the focus), what the effect reads
    // back does not move it from under the hand; let go, it shows that.
    test('a slider being dragged stays where the hand puts it', async () => {
        await open('');
        await page.focus('#param-5');
        for (const value of ['0.7', '0.6'])
            await page.$eval('#param-5', (input, v) => {
                input.value = v;
                input.dispatchEvent(new Event('input', { bubbles: true }));
            }, value);
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        assert.equal(await page.inputValue('#param-5'), '0.6');
        assert.equal((await displays())[5].trim(), 'Triangle');
        await page.$eval('#param-5', (input) => input.dispatchEvent(new Event('change', { bubbles: true })));
        assert.equal(await page.inputValue('#param-5'), '0.526');
    });

    // SWEEP let go at 0.997 holds Sin, whose value is 0.99: the slider
    // shows 0.99, as a page opened from its link does.
    test('a choice let go shows the value the effect holds', async () => {
        await open('');
        await move(5, 0.997, true);
        // The slider shows the held value to its step, a thousandth.
        assert.equal(await page.inputValue('#param-5'), '0.99');
        await move(5, 0.6, true);
        assert.equal(await page.inputValue('#param-5'), '0.526');
    });
});

describe('controls that do nothing', () => {
    // In each mode, a control is marked as doing nothing exactly when
    // plughost renders the same samples whatever its value.
    const modes = [
        { name: 'the 4-pole filter, sweeping', params: [] },
        { name: 'the 4-pole filter, the sweep OFF', params: [[5, 0]] },
        { name: 'the 2-pole filter, sweeping', params: [[1111, 1]] },
        { name: 'the 2-pole filter, the sweep OFF', params: [[1111, 1], [5, 0]] },
    ];
    const input = noise(44100 / 2, 3);
    for (const { name, params } of modes)
        test(`are marked as plughost's output says, with ${name}`, async () => {
            await open(`#${params.map(([i, v]) => `${i}=${v}`).join(',')}`);
            const marked = await page.$$eval('#controls .control', (rows) => rows.map((r) => r.classList.contains('idle')));
            const notes = await page.$$eval('#controls .idle-note', (all) => all.map((n) => n.textContent));
            for (const index of [0, 1, 2, 3, 4, 6, 7]) {
                const a = plughostRender(input, 44100, undefined, [...params, [index, 0.2]]);
                const b = plughostRender(input, 44100, undefined, [...params, [index, 0.8]]);
                const same = a.every((c, k) => c.every((v, n) => Object.is(v, b[k][n])));
                assert.equal(marked[index], same, `control ${index}: ${same ? 'does nothing' : 'changes the sound'}, marked ${marked[index]}`);
                assert.equal(notes[index] !== '', same);
            }
            if (params.some(([i]) => i === 1111)) assert.equal(notes[7], 'no effect with the 2-pole filter');
        });
});

// The named starting points, the LV2 bundle's presets from the same file:
// each chosen on the page sends its nine values in sending order and sounds
// as plughost given the same values in the same order.
describe('the presets', () => {
    test('each sends its values in sending order and renders plughost\'s samples', async () => {
        const presets = JSON.parse(readFileSync(join(SITE, '../../effect/presets.json'), 'utf8')).presets;
        await open('');
        const labels = await page.$$eval('#preset option:not([disabled])', (all) => all.map((o) => o.textContent));
        assert.deepEqual(labels, presets.map((p) => p.label));
        const order = [['fres', 0], ['resonance', 1], ['mix', 7], ['q', 2], ['filter_order', 1111], ['pan', 6],
            ['sweep_time', 3], ['sweep_range', 4], ['sweep', 5]];
        const input = noise(44100 / 4, 12);
        for (const [i, preset] of presets.entries()) {
            await open('');
            await page.selectOption('#preset', String(i));
            const sent = order.map(([id, index]) => [index, preset.values[id]]);
            assert.deepEqual(await page.evaluate(() => window.zur.steps()), sent.map(([parameter, value]) => ({ parameter, value })));
            assert.match(await page.textContent('#status'), new RegExp(`^${preset.label}: `));
            assertSameSamples(await renderHere(input), plughostRender(input, 44100, undefined, sent), preset.label);
        }
    });
});

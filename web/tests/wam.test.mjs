// The Web Audio Module loaded the way a web host loads one: the SDK's host
// initialisation in an OfflineAudioContext, then an instance of the default
// export. It must render what the page and plughost render, describe its
// parameters with the module's words, and carry its state to a new instance.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { execFileSync } from 'node:child_process';
import { MODULE, PATIENCE_MS, PLUGHOST, SITE, assertSameSamples, launch, noise, openPage, plughostRender, serve, waitForAsync } from './harness.mjs';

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

// In the page: renders `input` through a new instance created with
// `state` (or none), after `values` (a WAM parameter-value map) are set;
// answers the rendering, the instance's parameter info and its state.
async function renderWam(input, sampleRate, { state, values } = {}) {
    return page.evaluate(async ({ input, sampleRate, state, values }) => {
        const { initializeWamHost } = await import('./wam/sdk.js');
        const { default: Zur } = await import('./wam/index.js');
        const context = new OfflineAudioContext({ numberOfChannels: 2, length: input.length, sampleRate });
        const [groupId] = await initializeWamHost(context);
        const zur = await Zur.createInstance(groupId, context, state);
        if (values) await zur.audioNode.setParameterValues(values);
        const buffer = context.createBuffer(1, input.length, sampleRate);
        buffer.copyToChannel(new Float32Array(input), 0);
        const source = new AudioBufferSourceNode(context, { buffer });
        source.connect(zur.audioNode).connect(context.destination);
        source.start(0);
        const rendered = await context.startRendering();
        return {
            channels: [0, 1].map((c) => Array.from(rendered.getChannelData(c))),
            info: await zur.audioNode.getParameterInfo(),
            state: await zur.audioNode.getState(),
            descriptor: zur.descriptor,
        };
    }, { input: Array.from(input), sampleRate, state, values });
}

const rate = 48000;
const input = noise(rate + 300, 7);

describe('the Web Audio Module', () => {
    test('renders what plughost renders with the default program', async () => {
        const { channels } = await renderWam(input, rate);
        assertSameSamples(channels, plughostRender(input, rate), 'default program');
    });

    test('describes its parameters with the module names, program 0 values and the display texts as choices', async () => {
        const { info, descriptor } = await renderWam(input.subarray(0, 128), rate);
        const description = JSON.parse(readFileSync(join(SITE, 'wam/descriptor.json'), 'utf8'));
        assert.equal(descriptor.identifier, description.identifier);
        // The project's one version, which the web package gives too.
        const project = readFileSync(join(SITE, '../../CMakeLists.txt'), 'utf8').match(/project\(zur VERSION ([0-9.]+)/)[1];
        assert.equal(descriptor.version, project);
        assert.equal(JSON.parse(readFileSync(join(SITE, '../../web/package.json'), 'utf8')).version, project);
        assert.equal(descriptor.name, 'ZUR');
        const summary = Object.fromEntries(Object.entries(info).map(([id, p]) =>
            [id, [p.label, p.type, Math.fround(p.defaultValue), p.minValue, p.maxValue, p.choices.join('/')]]));
        assert.deepEqual(summary, {
            fres: ['Fres', 'float', 0.25, 0, 1, ''],
            resonance: ['Resonance', 'float', 0.25, 0, 1, ''],
            mix: ['MIX', 'float', 0, 0, 1, ''],
            q: ['Q', 'float', Math.fround(0.1), 0, 1, ''],
            filter_order: ['4<->2pole', 'choice', 0, 0, 1, '4PoleFilter/2PoleFilter'],
            pan: ['PAN', 'float', 0.5, 0, 1, ''],
            sweep_time: ['SweepTime', 'float', Math.fround(0.2), 0, 1, ''],
            sweep_range: ['SweepRange', 'float', Math.fround(0.2), 0, 1, ''],
            sweep: ['SWEEP', 'choice', 2, 0, 2, 'OFF/Triangle/Sin'],
        });
        assert.equal(info.fres.units, 'Hz');
        // Listed in index order, as every other format lists them.
        assert.deepEqual(Object.keys(info), ['fres', 'resonance', 'q', 'sweep_time', 'sweep_range',
            'sweep', 'pan', 'mix', 'filter_order']);
    });

    test('clamps a value beyond its parameter\'s range before storing it and refuses one that is no number', async () => {
        const state = { parameterValues: {
            fres: { id: 'fres', value: 7, normalized: false },
            resonance: { id: 'resonance', value: -2, normalized: false },
            sweep: { id: 'sweep', value: 1.6, normalized: false },
            filter_order: { id: 'filter_order', value: 9, normalized: false },
            q: { id: 'q', value: 1.5, normalized: true },
            mix: { id: 'mix', value: NaN, normalized: false },
        } };
        const { channels, state: kept } = await renderWam(input, rate, { state });
        const values = Object.fromEntries(Object.values(kept.parameterValues).map(({ id, value }) => [id, value]));
        assert.deepEqual([values.fres, values.resonance, values.sweep, values.filter_order, values.q],
            [1, 0, 2, 1, 1]);
        assert.equal(values.mix, 0);  // as it was
        // SWEEP's position 2 is its default: nothing is sent for it.
        assertSameSamples(channels, plughostRender(input, rate, undefined,
            [[0, 1], [1, 0], [2, 1], [1111, 1]]), 'clamped values');
    });

    test('sends changed values in program order, and a saved state restores them in a new instance', async () => {
        // Set in an order other than the program's: the module sends Fres
        // before SweepRange, and SWEEP last, whatever order the host used.
        const values = {
            sweep: { id: 'sweep', value: 1, normalized: false },
            sweep_range: { id: 'sweep_range', value: 0.6, normalized: false },
            filter_order: { id: 'filter_order', value: 1, normalized: false },
            fres: { id: 'fres', value: 0.55, normalized: false },
        };
        const first = await renderWam(input, rate, { values });
        const expected = plughostRender(input, rate, undefined, [[0, 0.55], [1111, 1], [4, 0.6], [5, 0.5]]);
        assertSameSamples(first.channels, expected, 'values set by the host');

        const second = await renderWam(input, rate, { state: first.state });
        assert.deepEqual(second.state, first.state);
        assertSameSamples(second.channels, expected, 'state restored');
    });
});

// plughost's display texts after the given values.
function displaysAfter(params) {
    const args = ['info', MODULE, '--json'];
    for (const [index, value] of params) args.push('--param', `${index}=${value}`);
    return JSON.parse(execFileSync(PLUGHOST, args, { encoding: 'utf8' })).parameters.map((p) => p.display);
}

// The interface a web host shows, in a host page of the tests' own: the
// module loaded through the SDK in a running AudioContext, its createGui()
// element in the page, made once the node has the `initial` values (a WAM
// parameter-value map) when given.
async function openHost(initial = null) {
    const host = await browser.newPage();
    await host.goto(server.url);
    await host.evaluate(async (initial) => {
        document.body.replaceChildren();
        const { initializeWamHost } = await import('./wam/sdk.js');
        const { default: Zur } = await import('./wam/index.js');
        const context = new AudioContext();
        await context.resume();
        const [groupId] = await initializeWamHost(context);
        const zur = await Zur.createInstance(groupId, context);
        zur.audioNode.connect(context.destination);
        if (initial) await zur.audioNode.setParameterValues(initial);
        const gui = await zur.createGui();
        document.body.append(gui);
        window.host = { context, zur, gui };
    }, initial);
    return host;
}

describe('the Web Audio Module\'s interface', () => {
    test('shows the module\'s words, follows the host\'s values, sets the node\'s and renders plughost\'s samples', async () => {
        const host = await openHost();
        const labels = await host.$$eval('zur-wam-gui label', (all) => all.map((l) => l.textContent));
        assert.deepEqual(labels, ['Program', 'Preset', 'Fres', 'Resonance', 'Q', 'SweepTime', 'SweepRange', 'SWEEP', 'PAN', 'MIX', '4<->2pole']);
        assert.equal((await host.$$eval('zur-wam-gui #program option:not([disabled])', (all) => all.map((o) => o.textContent))).length, 16);
        const displays = () => host.$$eval('zur-wam-gui output', (all) => all.map((o) => o.textContent));
        assert.deepEqual((await displays()).slice(0, 8), displaysAfter([]));

        // The host's automation moves the control and its text.
        await host.evaluate(() => window.host.zur.audioNode.setParameterValues({ fres: { id: 'fres', value: 0.7, normalized: false } }));
        await host.waitForFunction(() => document.querySelector('zur-wam-gui').shadowRoot.getElementById('param-fres').value === '0.7');
        assert.deepEqual((await displays()).slice(0, 8), displaysAfter([[0, 0.7]]));

        // A control moved reaches the node, and SWEEP OFF holds the picture still.
        for (const [id, value] of [['pan', '0.2'], ['sweep', '0']])
            await host.$eval(`zur-wam-gui #param-${id}`, (input, v) => {
                input.value = v;
                input.dispatchEvent(new Event('input', { bubbles: true }));
            }, value);
        await host.waitForFunction(() => document.querySelector('zur-wam-gui').shown?.kind === 'still');
        const values = await host.evaluate(async () => {
            const raw = await window.host.zur.audioNode.getParameterValues(false);
            return Object.fromEntries(Object.values(raw).map(({ id, value }) => [id, value]));
        });
        assert.equal(Math.fround(values.pan), Math.fround(0.2));
        assert.equal(values.sweep, 0);
        assert.deepEqual((await displays()).slice(0, 8), displaysAfter([[0, 0.7], [6, 0.2], [5, 0]]));

        // The same values, restored in an instance of their own, sound as plughost's.
        const state = await host.evaluate(() => window.host.zur.audioNode.getState());
        const { channels } = await renderWam(input, rate, { state });
        assertSameSamples(channels, plughostRender(input, rate, undefined, [[0, 0.7], [6, 0.2], [5, 0]]), 'values set through the interface');

        // A program sets the node's values to the program's.
        await host.selectOption('zur-wam-gui #program', '3');
        const program = JSON.parse(execFileSync(PLUGHOST, ['info', MODULE, '--json', '--program', '3'], { encoding: 'utf8' }));
        await waitForAsync(host, (fres) => window.host.zur.audioNode.getParameterValues(false)
            .then((v) => Math.fround(v.fres.value) === fres), Math.fround(program.parameters[0].value));
        const set = await host.evaluate(async () => {
            const raw = await window.host.zur.audioNode.getParameterValues(false);
            return ['fres', 'resonance', 'q', 'sweep_time', 'sweep_range', 'pan', 'mix'].map((id) => raw[id].value);
        });
        assert.deepEqual(set.map(Math.fround), [0, 1, 2, 3, 4, 6, 7].map((i) => Math.fround(program.parameters[i].value)));

        // Let go, it stops following the node.
        await host.evaluate(() => window.host.zur.destroyGui(window.host.gui));
        assert.equal(await host.evaluate(() => [document.querySelector('zur-wam-gui'), window.host.gui.running]).then(JSON.stringify), '[null,false]');
        await host.close();
    });
});


// A choice's positions as the interface and a host set them, the running
// sweep in the picture, and a control held by the hand.
describe('the Web Audio Module\'s interface, its choices and the running sweep', () => {
    test('selects each SWEEP position, takes a host\'s normalised middle as Triangle, follows the sweep, leaves a held control be', async () => {
        const host = await openHost();
        const sweepOnNode = () => host.evaluate(() => window.host.zur.audioNode.getParameterValues(false).then((v) => v.sweep.value));
        const sweepShown = () => host.$eval('zur-wam-gui', (gui) => gui.shadowRoot.querySelectorAll('output')[5].textContent.trim());
        // Every position the slider offers is that mode on the node and in the text.
        for (const [position, mode] of [[1, 'Triangle'], [0, 'OFF'], [2, 'Sin']]) {
            await host.$eval('zur-wam-gui #param-sweep', (input, v) => {
                input.value = String(v);
                input.dispatchEvent(new Event('input', { bubbles: true }));
            }, position);
            await host.waitForFunction((mode) => document.querySelector('zur-wam-gui').shadowRoot
                .querySelectorAll('output')[5].textContent.trim() === mode, mode);
            assert.equal(await sweepOnNode(), position);
        }
        // A host's normalised 0.5 is the middle of three positions.
        await host.evaluate(() => window.host.zur.audioNode.setParameterValues({ sweep: { id: 'sweep', value: 0.5, normalized: true } }));
        await host.waitForFunction(() => document.querySelector('zur-wam-gui').shadowRoot
            .querySelectorAll('output')[5].textContent.trim() === 'Triangle');
        assert.equal(await sweepOnNode(), 1);
        assert.equal(await sweepShown(), 'Triangle');

        // With the sweep on and the audio running, the picture shows where
        // the sweep stands, moving.
        await host.evaluate(() => window.host.zur.audioNode.setParameterValues({ sweep_time: { id: 'sweep_time', value: 0.9, normalized: false } }));
        const seen = new Set();
        for (const end = Date.now() + PATIENCE_MS; seen.size < 3 && Date.now() < end;) {
            await host.waitForTimeout(20);
            const shown = await host.$eval('zur-wam-gui', (gui) => gui.shown && { kind: gui.shown.kind, freq: gui.shown.freq });
            if (shown?.kind === 'sweep-now') seen.add(shown.freq);
        }
        assert.ok(seen.size >= 3, `the sweep was seen at ${seen.size} points`);

        // A click at a slider's middle is the middle of what it controls:
        // half of a value's range, the middle one of three choices.
        await host.evaluate(() => window.host.zur.audioNode.setParameterValues({
            mix: { id: 'mix', value: 0, normalized: false },
            resonance: { id: 'resonance', value: 1, normalized: false },
            sweep: { id: 'sweep', value: 2, normalized: false },
        }));
        await host.waitForFunction(() => document.querySelector('zur-wam-gui').shadowRoot
            .querySelectorAll('output')[5].textContent.trim() === 'Sin');
        for (const [id, middle] of [['mix', 0.5], ['resonance', 0.5], ['sweep', 1]]) {
            const slider = host.locator(`zur-wam-gui #param-${id}`);
            const box = await slider.boundingBox();
            await slider.click({ position: { x: box.width / 2, y: box.height / 2 } });
            await waitForAsync(host, ([id, middle]) => window.host.zur.audioNode.getParameterValues(false)
                .then((v) => Math.abs(v[id].value - middle) < 0.002), [id, middle]);
        }

        // A control held by the hand between two of its moves stays there,
        // whatever the node still holds.
        await host.focus('zur-wam-gui #param-fres');
        await host.$eval('zur-wam-gui #param-fres', (input) => { input.value = '0.9'; });
        await host.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))));
        assert.equal(await host.$eval('zur-wam-gui #param-fres', (input) => input.value), '0.9');
        await host.close();
    });
});

// Every program chosen in the interface gives the node the values plughost
// shows for it, a choice by the mode its value selects (SWEEP Sin, not OFF),
// and sounds as plughost's program.
describe('the Web Audio Module\'s interface and the programs', () => {
    test('each program chosen gives plughost\'s values and renders plughost\'s samples', async () => {
        // First away from the programs' values, so each choice shows.
        const host = await openHost({
            sweep: { id: 'sweep', value: 0, normalized: false },
            filter_order: { id: 'filter_order', value: 1, normalized: false },
            fres: { id: 'fres', value: 0.9, normalized: false },
        });
        try {
            const short = input.subarray(0, rate / 4);
            const defaults = await host.evaluate(async () => {
                const info = await window.host.zur.audioNode.getParameterInfo();
                return Object.fromEntries(Object.entries(info).map(([id, p]) => [id, p.defaultValue]));
            });
            for (let program = 0; program < 16; ++program) {
                const info = JSON.parse(execFileSync(PLUGHOST, ['info', MODULE, '--json', '--program', String(program)], { encoding: 'utf8' }));
                await host.selectOption('zur-wam-gui #program', String(program));
                const values = await host.evaluate(async () => {
                    const raw = await window.host.zur.audioNode.getParameterValues(false);
                    return Object.fromEntries(Object.values(raw).map(({ id, value }) => [id, value]));
                });
                const byIndex = ['fres', 'resonance', 'q', 'sweep_time', 'sweep_range', 'sweep', 'pan', 'mix'];
                byIndex.forEach((id, index) => {
                    if (id === 'sweep') assert.equal(['OFF', 'Triangle', 'Sin'][values.sweep], info.parameters[5].display.trim(), `program ${program}: SWEEP`);
                    else assert.equal(Math.fround(values[id]), Math.fround(info.parameters[index].value), `program ${program}: ${id}`);
                });
                assert.equal(values.filter_order, 0, `program ${program}: the filter order`);
                const state = await host.evaluate(() => window.host.zur.audioNode.getState());
                const { channels } = await renderWam(short, rate, { state });
                // The module sets values, not programs: it sounds as plughost
                // given the values that differ from a new instance's, in the
                // order a program sends them. (plughost's --program N on a new
                // instance selects N over program 0, which the Fres setter
                // sees: its sweep width then differs from a new instance's.)
                const sent = [['fres', 0], ['resonance', 1], ['mix', 7], ['q', 2], ['filter_order', 1111], ['pan', 6],
                    ['sweep_time', 3], ['sweep_range', 4], ['sweep', 5]]
                    .filter(([id]) => id === 'sweep' || id === 'filter_order'
                        ? values[id] !== defaults[id] : Math.fround(values[id]) !== Math.fround(defaults[id]))
                    .map(([id, index]) => [index, id === 'sweep' ? [0, 0.5, 0.9][values[id]] : values[id]]);
                assertSameSamples(channels, plughostRender(short, rate, undefined, sent), `program ${program}`);
            }
            // The interface says what it shows.
            assert.match(await host.evaluate(() => window.host.gui.shadowRoot.getElementById('caption').textContent), /sweep/);
        } finally {
            await host.close();
        }
    });
});

// The named starting points, the LV2 bundle's presets from the same file:
// each chosen in the interface sets the node's values to the preset's and
// sounds as plughost given those values in sending order.
describe('the Web Audio Module\'s interface and the presets', () => {
    test('each preset chosen sets its values and renders plughost\'s samples', async () => {
        const presets = JSON.parse(readFileSync(join(SITE, '../../effect/presets.json'), 'utf8')).presets;
        assert.ok(presets.length >= 5);
        const host = await openHost();
        try {
            const labels = await host.$$eval('zur-wam-gui #preset option:not([disabled])', (all) => all.map((o) => o.textContent));
            assert.deepEqual(labels, presets.map((p) => p.label));
            const short = input.subarray(0, rate / 4);
            for (const [i, preset] of presets.entries()) {
                await host.selectOption('zur-wam-gui #preset', String(i));
                const values = await host.evaluate(async () => {
                    const raw = await window.host.zur.audioNode.getParameterValues(false);
                    return Object.fromEntries(Object.values(raw).map(({ id, value }) => [id, value]));
                });
                for (const [id, v] of Object.entries(preset.values)) {
                    const shown = id === 'sweep' ? [0, 0.5, 0.9][values[id]] : values[id];
                    assert.equal(Math.fround(shown), Math.fround(v), `${preset.label}: ${id}`);
                }
                // Sent, as the processor sends, where they differ from a new instance's.
                const defaults = { fres: 0.25, resonance: 0.25, mix: 0, q: Math.fround(0.1), filter_order: 0,
                    pan: 0.5, sweep_time: Math.fround(0.2), sweep_range: Math.fround(0.2), sweep: 0.9 };
                const sent = [['fres', 0], ['resonance', 1], ['mix', 7], ['q', 2], ['filter_order', 1111], ['pan', 6],
                    ['sweep_time', 3], ['sweep_range', 4], ['sweep', 5]]
                    .filter(([id]) => Math.fround(preset.values[id]) !== Math.fround(defaults[id]))
                    .map(([id, index]) => [index, preset.values[id]]);
                const state = await host.evaluate(() => window.host.zur.audioNode.getState());
                const { channels } = await renderWam(short, rate, { state });
                assertSameSamples(channels, plughostRender(short, rate, undefined, sent), preset.label);
            }
        } finally {
            await host.close();
        }
    });
});

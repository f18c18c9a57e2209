// The page's AudioWorklet processor in node, in a stand-in for the worklet's
// global scope, where the test decides exactly which quantum each message
// falls before: a change takes effect from the next quantum, in the order
// sent; the steps given at creation come before the first; and a quantum
// allocates nothing.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { test } from 'node:test';
import { SITE, assertSameSamples, noise, plughostRender } from './harness.mjs';

const rate = 44100;
const QUANTUM = 128;

// The worklet scope's globals, then the processor's class as it registers.
let Processor;
globalThis.sampleRate = rate;
globalThis.AudioWorkletProcessor = class {
    constructor() { this.port = { postMessage() {} }; }
};
globalThis.registerProcessor = (name, processor) => {
    assert.equal(name, 'zur');
    Processor = processor;
};
await import(join(SITE, 'processor.js'));

// Runs `input` through a processor created with `steps`, delivering the
// messages of `messages` (quantum number -> list) before their quantum.
function runProcessor(input, steps, messages = {}) {
    const processor = new Processor({ processorOptions: { steps } });
    const left = new Float32Array(input.length), right = new Float32Array(input.length);
    const quantum = [new Float32Array(QUANTUM)], output = [new Float32Array(QUANTUM), new Float32Array(QUANTUM)];
    for (let q = 0; q * QUANTUM < input.length; ++q) {
        for (const data of messages[q] ?? []) processor.port.onmessage({ data });
        quantum[0].fill(0).set(input.subarray(q * QUANTUM, (q + 1) * QUANTUM));
        assert.equal(processor.process([quantum], [output]), true);
        const frames = Math.min(QUANTUM, input.length - q * QUANTUM);
        left.set(output[0].subarray(0, frames), q * QUANTUM);
        right.set(output[1].subarray(0, frames), q * QUANTUM);
    }
    processor.port.onmessage({ data: { destroy: true } });
    assert.equal(processor.process([quantum], [output]), false);
    return [left, right];
}

// plughost with the changes of `messages` as automation at their quanta's
// first frames.
function plughostAutomated(input, program, messages) {
    const lines = Object.entries(messages).flatMap(([q, list]) =>
        list.map((m) => `${(Number(q) * QUANTUM) / rate} ${m.parameter} ${m.value}`));
    return plughostRender(input, rate, program, [], lines);
}

const input = noise(rate, 3);

test('the steps given at creation are taken before the first quantum, in order', () => {
    const steps = [{ program: 4 }, { parameter: 0, value: 0.8 }, { parameter: 4, value: 0.7 }, { parameter: 0, value: 0.3 }];
    assertSameSamples(runProcessor(input, steps),
        plughostRender(input, rate, 4, [[0, 0.8], [4, 0.7], [0, 0.3]]), 'steps at creation');
});

test('a message takes effect from the next quantum, in the order sent', () => {
    // Two changes of Fres in one gap, in an order that matters; SWEEP to
    // Triangle later; the 2-pole filter near the end.
    const messages = {
        40: [{ parameter: 0, value: 0.9 }, { parameter: 4, value: 0.8 }, { parameter: 0, value: 0.2 }],
        101: [{ parameter: 5, value: 0.5 }],
        300: [{ parameter: 1111, value: 1 }],
    };
    assertSameSamples(runProcessor(input, [{ program: 2 }], messages),
        plughostAutomated(input, 2, messages), 'messages between quanta');
});

// Reset (the page's button while it plays) is a new instance from the next
// quantum on: the settings and the filter's memory before it are gone.
test('a reset is a new instance from the next quantum', () => {
    const at = 200 * QUANTUM;
    const got = runProcessor(input, [{ program: 3 }, { parameter: 0, value: 0.9 }], { 200: [{ reset: true }] });
    const before = plughostRender(input.subarray(0, at), rate, 3, [[0, 0.9]]);
    const after = plughostRender(input.subarray(at), rate);
    assertSameSamples(got, [0, 1].map((c) => Float32Array.from([...before[c], ...after[c]])), 'a reset');
});

// Asked where the filter stands, the processor answers only once a quantum
// has run since the last change, and then with the filter that quantum ran:
// never the one from before the change.
test('a shape is answered only after a quantum with the last change, and is that quantum\'s filter', async () => {
    const { Zur } = await import(join(SITE, 'engine.js'));
    const processor = new Processor({ processorOptions: { steps: [{ program: 3 }] } });
    const posted = [];
    processor.port.postMessage = (message) => posted.push(message);
    const silence = [new Float32Array(QUANTUM)], output = [new Float32Array(QUANTUM), new Float32Array(QUANTUM)];
    const ask = () => {
        posted.length = 0;
        processor.port.onmessage({ data: { shape: true } });
        return posted.map((m) => m.shape);
    };
    // The same, run by hand: program 3, a quantum, Fres at 0.9, a quantum.
    const reference = new Zur(rate);
    reference.selectProgram(3);
    const scratch = new Float32Array(QUANTUM);
    const runReference = () => reference.run(undefined, scratch, scratch);

    assert.deepEqual(ask(), []);  // nothing has run yet
    processor.process(silence, [output]);
    runReference();
    const [before] = ask();
    assert.deepEqual(before, reference.filterShape());
    processor.port.onmessage({ data: { parameter: 0, value: 0.9 } });
    reference.setParameter(0, 0.9);
    assert.deepEqual(ask(), []);  // the change has not run yet
    processor.process(silence, [output]);
    runReference();
    const [after] = ask();
    assert.deepEqual(after, reference.filterShape());
    assert.notDeepEqual(after, before);
    reference.destroy();
    processor.port.onmessage({ data: { destroy: true } });
});

test('processing a quantum allocates nothing', () => {
    // A garbage collection of the young generation while the processor runs
    // 200000 quanta shows an allocation in the loop (one 100-byte object a
    // quantum fills the young generation dozens of times over).
    const script = `
        globalThis.sampleRate = 44100;
        globalThis.AudioWorkletProcessor = class { constructor() { this.port = {}; } };
        let P; globalThis.registerProcessor = (n, p) => { P = p; };
        await import(${JSON.stringify(join(SITE, 'processor.js'))});
        const p = new P({ processorOptions: { steps: [] } });
        const i = [[new Float32Array(128).map(() => Math.random() - 0.5)]];
        const o = [[new Float32Array(128), new Float32Array(128)]];
        for (let q = 0; q < 20000; ++q) p.process(i, o);
        console.log('START');
        for (let q = 0; q < 200000; ++q) p.process(i, o);
        console.log('END');`;
    const trace = execFileSync(process.execPath, ['--trace-gc', '--input-type=module', '-e', script], { encoding: 'utf8' });
    const during = trace.slice(trace.indexOf('START'), trace.indexOf('END'));
    assert.ok(trace.includes('END'));
    assert.deepEqual(during.split('\n').filter((l) => /Scavenge|Mark-Compact/.test(l)), []);
});

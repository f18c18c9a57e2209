// Frames per second of the WebAssembly effect in node, in 128-frame blocks
// of noise, beside the native module's in `plughost bench --block 128`.
// Each side takes the best of several one-second runs. Speed is reported,
// never judged: a busy machine gives lower figures.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const { QUANTUM, Zur } = await import(pathToFileURL(join(root, 'build/web/engine.js')).href);
const RUNS = 5;

function wasmFramesPerSecond() {
    const zur = new Zur(44100);
    for (let n = 0; n < QUANTUM; ++n) zur.input[n] = Math.random() - 0.5;
    for (let i = 0; i < 2000; ++i) zur.process();  // warm up
    let best = 0;
    for (let run = 0; run < RUNS; ++run) {
        let frames = 0;
        const start = process.hrtime.bigint();
        let elapsed = 0;
        while (elapsed < 1) {
            for (let i = 0; i < 1000; ++i) zur.process();
            frames += 1000 * QUANTUM;
            elapsed = Number(process.hrtime.bigint() - start) / 1e9;
        }
        best = Math.max(best, frames / elapsed);
    }
    zur.destroy();
    return best;
}

function nativeFramesPerSecond() {
    let best = 0;
    for (let run = 0; run < RUNS; ++run) {
        const report = JSON.parse(execFileSync(join(root, 'build/plughost'),
            ['bench', join(root, 'build/zur.so'), '--block', '128', '--mode', 'replace', '--json'],
            { encoding: 'utf8' }));
        best = Math.max(best, report.results[0].framesPerSecond);
    }
    return best;
}

const wasm = wasmFramesPerSecond();
const native = nativeFramesPerSecond();
const million = (x) => (x / 1e6).toFixed(1).padStart(7);
console.log(`WebAssembly (node ${process.version}): ${million(wasm)} M frames/s, ${(wasm / 44100).toFixed(0)}x real time at 44100 Hz`);
console.log(`native (plughost bench):      ${million(native)} M frames/s, ${(native / 44100).toFixed(0)}x real time at 44100 Hz`);
console.log(`WebAssembly / native:         ${(wasm / native).toFixed(2)}`);

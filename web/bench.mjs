// Frames per second of the WebAssembly effect in node, in 128-frame blocks
// of noise, beside the native module's in `plughost bench --block 128`.
// Each side takes the best of several one-second runs. Then, in headless
// chromium, the time from a control moved on the page to its response
// picture redrawn. Speed is reported, never judged: a busy machine gives
// lower figures.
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

// The page: a slider moved (an input event), then the picture drawn in the
// next animation frame; the time between, over many moves.
async function controlToPicture() {
    const { launch, openPage, serve } = await import('./tests/harness.mjs');
    const server = await serve();
    const browser = await launch();
    try {
        const { page } = await openPage(browser, server.url);
        return await page.evaluate(async () => {
            const times = [];
            const input = document.getElementById('param-0');
            for (let i = 0; i < 60; ++i) {
                performance.clearMarks();
                const start = performance.now();
                input.value = String(0.2 + (i % 30) / 60);
                input.dispatchEvent(new Event('input', { bubbles: true }));
                while (!performance.getEntriesByName('zur-response-drawn').length)
                    await new Promise((resolve) => requestAnimationFrame(resolve));
                times.push(performance.getEntriesByName('zur-response-drawn')[0].startTime - start);
            }
            times.sort((a, b) => a - b);
            return { median: times[30], worst: times[59] };
        });
    } finally {
        await browser.close();
        await server.close();
    }
}

const picture = await controlToPicture();
console.log(`control moved to picture drawn: median ${picture.median.toFixed(1)} ms, worst ${picture.worst.toFixed(1)} ms (of 60 moves)`);

// What the browser tests share: the site served from build/web on a free
// localhost port by make serve's server, Debian's chromium driven headless
// by playwright-core, and plughost's rendering of the same input.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { SITE, serve } from '../serve.mjs';

export const ROOT = fileURLToPath(new URL('../..', import.meta.url));
export { SITE };
export const PLUGHOST = join(ROOT, 'build/plughost');
export const MODULE = join(ROOT, 'build/zur.so');

export { serve };

// Debian's chromium, headless, as a root and offline machine needs it.
export function launch() {
    return chromium.launch({
        executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--no-first-run',
            '--autoplay-policy=no-user-gesture-required'],
    });
}

// A page of the site with every console error and uncaught exception kept in
// `errors`, loaded and with window.zur ready.
export async function openPage(browser, url, path = '') {
    const page = await browser.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
    await page.goto(url + path);
    if (!path) await page.evaluate(() => window.zur.ready);
    return { page, errors };
}

// Deterministic noise in -0.5 to 0.5 (a linear congruential generator), the
// same in node and in the page.
export function noise(frames, seed = 1) {
    const out = new Float32Array(frames);
    let state = seed >>> 0;
    for (let n = 0; n < frames; ++n) {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        out[n] = state / 4294967296 - 0.5;
    }
    return out;
}

// A 32-bit float WAV file of the channels.
export function floatWav(channels, sampleRate) {
    const frames = channels[0].length, count = channels.length;
    const bytes = Buffer.alloc(44 + frames * count * 4);
    bytes.write('RIFF', 0);
    bytes.writeUInt32LE(36 + frames * count * 4, 4);
    bytes.write('WAVEfmt ', 8);
    bytes.writeUInt32LE(16, 16);
    bytes.writeUInt16LE(3, 20);
    bytes.writeUInt16LE(count, 22);
    bytes.writeUInt32LE(sampleRate, 24);
    bytes.writeUInt32LE(sampleRate * count * 4, 28);
    bytes.writeUInt16LE(count * 4, 32);
    bytes.writeUInt16LE(32, 34);
    bytes.write('data', 36);
    bytes.writeUInt32LE(frames * count * 4, 40);
    for (let n = 0; n < frames; ++n)
        for (let c = 0; c < count; ++c) bytes.writeFloatLE(channels[c][n], 44 + (n * count + c) * 4);
    return bytes;
}

// A WAV file of the channels in the given sample format: 8-, 16-, 24- or
// 32-bit integers (rounded, clipped) or 32- or 64-bit floats.
export function wavFile(channels, sampleRate, { bits = 16, float = false } = {}) {
    const frames = channels[0].length, count = channels.length, width = bits / 8;
    const bytes = Buffer.alloc(44 + frames * count * width);
    bytes.write('RIFF', 0);
    bytes.writeUInt32LE(36 + frames * count * width, 4);
    bytes.write('WAVEfmt ', 8);
    bytes.writeUInt32LE(16, 16);
    bytes.writeUInt16LE(float ? 3 : 1, 20);
    bytes.writeUInt16LE(count, 22);
    bytes.writeUInt32LE(sampleRate, 24);
    bytes.writeUInt32LE(sampleRate * count * width, 28);
    bytes.writeUInt16LE(count * width, 32);
    bytes.writeUInt16LE(bits, 34);
    bytes.write('data', 36);
    bytes.writeUInt32LE(frames * count * width, 40);
    const scale = 2 ** (bits - 1);
    const integer = (v) => Math.max(-scale, Math.min(scale - 1, Math.round(v * scale)));
    for (let n = 0, at = 44; n < frames; ++n)
        for (let c = 0; c < count; ++c, at += width) {
            const v = channels[c][n];
            if (float && bits === 32) bytes.writeFloatLE(v, at);
            else if (float) bytes.writeDoubleLE(v, at);
            else if (bits === 8) bytes.writeUInt8(integer(v) + 128, at);
            else bytes.writeIntLE(integer(v), at, width);
        }
    return bytes;
}

// plughost's rendering of an input file, as plughostRender's.
export function plughostRenderFile(file, program, params = []) {
    const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
    try {
        const args = ['render', MODULE, file, '-o', join(dir, 'out.wav'), '--block', '128', '-q'];
        if (program !== undefined) args.push('--program', String(program));
        for (const [index, value] of params) args.push('--param', `${index}=${value}`);
        execFileSync(PLUGHOST, args, { stdio: ['ignore', 'ignore', 'inherit'] });
        return readFloatWav(readFileSync(join(dir, 'out.wav')));
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

// The channels of a WAV file of 32-bit float samples, with its format fields.
export function readFloatWav(bytes) {
    if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE')
        throw new Error('not a WAV file');
    let format = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const id = bytes.toString('latin1', at, at + 4), size = bytes.readUInt32LE(at + 4);
        if (id === 'fmt ') {
            format = { tag: bytes.readUInt16LE(at + 8), channels: bytes.readUInt16LE(at + 10),
                sampleRate: bytes.readUInt32LE(at + 12), byteRate: bytes.readUInt32LE(at + 16),
                blockAlign: bytes.readUInt16LE(at + 20), bits: bytes.readUInt16LE(at + 22) };
        } else if (id === 'data') {
            const frames = size / format.blockAlign;
            const channels = [...Array(format.channels)].map(() => new Float32Array(frames));
            for (let n = 0; n < frames; ++n)
                for (let c = 0; c < format.channels; ++c)
                    channels[c][n] = bytes.readFloatLE(at + 8 + (n * format.channels + c) * 4);
            return { format, channels };
        }
        at += 8 + size + (size & 1);
    }
    throw new Error('no data chunk');
}

// plughost's rendering of the mono `input` in 128-frame blocks, after
// `--program` and each `--param` in order, and with `automation` (lines of
// an automation file) when given.
export function plughostRender(input, sampleRate, program, params = [], automation = []) {
    const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
    try {
        writeFileSync(join(dir, 'in.wav'), floatWav([input], sampleRate));
        const args = ['render', MODULE, join(dir, 'in.wav'), '-o', join(dir, 'out.wav'), '--block', '128', '-q'];
        if (program !== undefined) args.push('--program', String(program));
        for (const [index, value] of params) args.push('--param', `${index}=${value}`);
        if (automation.length) {
            writeFileSync(join(dir, 'changes.txt'), automation.join('\n') + '\n');
            args.push('--automate', join(dir, 'changes.txt'));
        }
        execFileSync(PLUGHOST, args, { stdio: ['ignore', 'ignore', 'inherit'] });
        return readFloatWav(readFileSync(join(dir, 'out.wav'))).channels;
    } finally {
        rmSync(dir, { recursive: true, force: true });
    }
}

// The first frame where two renderings differ, or -1; a NaN equals a NaN.
function firstDifference(a, b) {
    if (a.length !== b.length) return Math.min(a.length, b.length);
    for (let n = 0; n < a.length; ++n) if (!Object.is(a[n], b[n])) return n;
    return -1;
}

// Asserts that two stereo renderings are equal sample for sample, naming the
// first frame that differs.
export function assertSameSamples(actual, expected, what) {
    for (const c of [0, 1]) {
        const at = firstDifference(Float32Array.from(actual[c]), expected[c]);
        assert.equal(at, -1, `${what}: channel ${c} differs first at frame ${at}: ` +
            `${actual[c][at]}, expected ${expected[c][at]}`);
    }
}

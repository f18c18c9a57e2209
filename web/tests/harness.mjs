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

// How long a test waits for what comes at once on a quiet machine (a
// rendering, a redraw, the sweep moving) before it calls it missing: only a
// hang reaches it, however busy the machine. Promptness is not asserted.
export const PATIENCE_MS = 120000;

// Debian's chromium, headless, as a root and offline machine needs it; every
// page it opens waits up to PATIENCE_MS.
export async function launch() {
    const browser = await chromium.launch({
        executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
            '--disable-component-update', '--disable-sync', '--no-first-run',
            '--autoplay-policy=no-user-gesture-required'],
    });
    const newPage = browser.newPage.bind(browser);
    browser.newPage = async (...options) => {
        const page = await newPage(...options);
        page.setDefaultTimeout(PATIENCE_MS);
        return page;
    };
    return browser;
}

// Waits until `predicate` (run in the page, and free to be async) gives a
// truthy value. page.waitForFunction takes a promise itself for the truthy
// value, so an async predicate there never waits.
export async function waitForAsync(page, predicate, arg) {
    for (const end = Date.now() + PATIENCE_MS; !(await page.evaluate(predicate, arg));) {
        if (Date.now() > end) throw new Error(`not true within ${PATIENCE_MS} ms: ${predicate}`);
        await page.waitForTimeout(10);
    }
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
export function plughostRenderFile(file, program, params = [], extra = []) {
    const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
    try {
        const args = ['render', MODULE, file, '-o', join(dir, 'out.wav'), '--block', '128', '-q', ...extra];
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
    let format = null, fact = null;
    for (let at = 12; at + 8 <= bytes.length;) {
        const id = bytes.toString('latin1', at, at + 4), size = bytes.readUInt32LE(at + 4);
        if (id === 'fact') {
            fact = bytes.readUInt32LE(at + 8);
        } else if (id === 'fmt ') {
            format = { tag: bytes.readUInt16LE(at + 8), channels: bytes.readUInt16LE(at + 10),
                sampleRate: bytes.readUInt32LE(at + 12), byteRate: bytes.readUInt32LE(at + 16),
                blockAlign: bytes.readUInt16LE(at + 20), bits: bytes.readUInt16LE(at + 22) };
        } else if (id === 'data') {
            const frames = size / format.blockAlign;
            // Readers that trust the fact chunk's frame count read that many.
            if (fact !== null && fact !== frames) throw new Error(`the fact chunk says ${fact} frames, the data holds ${frames}`);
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
// an automation file) and `extra` options when given.
export function plughostRender(input, sampleRate, program, params = [], automation = [], extra = []) {
    const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
    try {
        writeFileSync(join(dir, 'in.wav'), floatWav([input], sampleRate));
        const args = ['render', MODULE, join(dir, 'in.wav'), '-o', join(dir, 'out.wav'), '--block', '128', '-q', ...extra];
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

// What a response canvas shows, read from its pixels in the page. For each
// pixel column the top edge of the curves' colours (the left channel's, or
// the right one's dashed over it). The drawn peak is the vertex of a
// parabola fitted to that edge where it stands within a pixel (times the
// density) of its highest point, so a flat top a few pixels wide still
// gives its column to a fraction. Also
// the columns the sweep's shaded band covers along the top row. `locate` is
// a function whose source answers the canvas in the page.
export async function readPicture(page, locate) {
    return page.evaluate((locate) => {
        const canvas = (0, eval)(locate)();
        const css = getComputedStyle(canvas);
        const probe = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
        const rgb = (...fills) => {
            for (const fill of fills) {
                probe.fillStyle = css.getPropertyValue(fill);
                probe.fillRect(0, 0, 1, 1);
            }
            return Array.from(probe.getImageData(0, 0, 1, 1).data.slice(0, 3));
        };
        const keys = [rgb('--left'), rgb('--right')], band = rgb('--plot-background', '--band');
        const { width, height } = canvas;
        const data = canvas.getContext('2d').getImageData(0, 0, width, height).data;
        const near = (at, [r, g, b], by) => Math.abs(data[at] - r) + Math.abs(data[at + 1] - g) + Math.abs(data[at + 2] - b) < by;
        const onCurve = (x, y) => keys.some((key) => near((y * width + x) * 4, key, 60));
        // How much of a pixel the curve covers: 1 on a key's colour, 0 on
        // the background, in between where the edge is smoothed.
        const background = rgb('--plot-background');
        const cover = (x, y) => {
            const at = (y * width + x) * 4;
            return Math.max(...keys.map((key) => {
                const span = key.reduce((s, v, i) => s + Math.abs(v - background[i]), 0);
                const off = key.reduce((s, v, i) => s + Math.abs(data[at + i] - background[i]), 0);
                return Math.min(1, off / span);
            }));
        };
        // The curve's top edge in each column, to a fraction of a pixel by
        // the smoothed pixels at it. Near the peak it has the line's shape,
        // whatever is drawn over the line below it.
        const centre = [];
        for (let x = 0; x < width; ++x) {
            let y = 0;
            while (y < height && !onCurve(x, y)) ++y;
            if (y === height) centre.push(Infinity);
            else centre.push(y - (y > 0 ? cover(x, y - 1) : 0) + (1 - cover(x, y)));
        }
        const highest = Math.min(...centre);
        const near2 = [];
        centre.forEach((c, x) => { if (c <= highest + devicePixelRatio) near2.push([x, c]); });
        // Least squares y = a x^2 + b x + c, x about the window's mean.
        const mean = near2.reduce((s, [x]) => s + x, 0) / near2.length;
        const sums = Array(7).fill(0);
        for (const [x0, y] of near2) {
            const x = x0 - mean;
            sums[0] += 1; sums[1] += x; sums[2] += x * x; sums[3] += x * x * x; sums[4] += x * x * x * x;
            sums[5] += y; sums[6] += x * y;
        }
        const yx2 = near2.reduce((s, [x0, y]) => s + (x0 - mean) ** 2 * y, 0);
        // Solve [[s4 s3 s2][s3 s2 s1][s2 s1 s0]] [a b c] = [yx2 s6 s5].
        const m = [[sums[4], sums[3], sums[2], yx2], [sums[3], sums[2], sums[1], sums[6]], [sums[2], sums[1], sums[0], sums[5]]];
        for (let i = 0; i < 3; ++i)
            for (let j = i + 1; j < 3; ++j) {
                const f = m[j][i] / m[i][i];
                for (let k = i; k < 4; ++k) m[j][k] -= f * m[i][k];
            }
        const c2 = m[2][3] / m[2][2], b2 = (m[1][3] - m[1][2] * c2) / m[1][1], a2 = (m[0][3] - m[0][2] * c2 - m[0][1] * b2) / m[0][0];
        const vertex = near2.length >= 3 && a2 > 0 ? mean - b2 / (2 * a2) : mean;
        const banded = [];
        for (let x = 0; x < width; ++x) if (near((1 * width + x) * 4, band, 6)) banded.push(x);
        return {
            width, height, cssWidth: canvas.clientWidth, peak: vertex,
            band: banded.length ? [banded[0], banded[banded.length - 1]] : null,
        };
    }, String(locate));
}

// The pixel column of a frequency on a response picture `width` pixels
// wide from 20 Hz to `nyquist`.
export const columnOf = (hz, width, nyquist) => (Math.log(hz / 20) / Math.log(nyquist / 20)) * width;

// The magnitude of `signal` at `hz`: its discrete-time Fourier transform
// there (Goertzel's recurrence).
export function magnitudeAt(signal, hz, sampleRate) {
    const w = (2 * Math.PI * hz) / sampleRate, c = 2 * Math.cos(w);
    let s1 = 0, s2 = 0;
    for (let n = 0; n < signal.length; ++n) {
        const s0 = signal[n] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return Math.sqrt(Math.max(0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// The frequency where the left channel of plughost's impulse response peaks
// after `--program` (when given) and `params`: an impulse's output less
// silence's, searched on 3000 log-spaced points from 20 Hz to 0.45 of the
// rate (0.23 % apart).
export function plughostPeak(sampleRate, program, params) {
    const frames = 16384, impulse = 1e-3;
    const pulse = new Float32Array(frames);
    pulse[0] = impulse;
    const out = plughostRender(pulse, sampleRate, program, params)[0];
    const still = plughostRender(new Float32Array(frames), sampleRate, program, params)[0];
    const h = out.map((v, n) => (v - still[n]) / impulse);
    let best = 0, most = -1;
    for (let i = 0; i < 3000; ++i) {
        const f = 20 * Math.pow((0.45 * sampleRate) / 20, i / 2999);
        const m = magnitudeAt(h, f, sampleRate);
        if (m > most) [best, most] = [f, m];
    }
    return best;
}

// An AIFF file (AIFF-C when `compression` is given: 'sowt' little-endian
// integers, 'fl32' floats, 'ulaw' or 'alaw' bytes) of the channels, or of
// `raw` sample bytes when given.
export function aiffFile(channels, sampleRate, { bits = 16, compression, raw } = {}) {
    const frames = raw ? raw.length / channels.length : channels[0].length, count = channels.length;
    const width = compression === 'ulaw' || compression === 'alaw' ? 1 : compression === 'fl32' ? 4 : bits / 8;
    const data = Buffer.alloc(frames * count * width);
    if (raw) raw.copy(data);
    else for (let n = 0, at = 0; n < frames; ++n)
        for (let c = 0; c < count; ++c, at += width) {
            const v = channels[c][n];
            if (compression === 'fl32') data.writeFloatBE(v, at);
            else {
                const scale = 2 ** (bits - 1), i = Math.max(-scale, Math.min(scale - 1, Math.round(v * scale)));
                if (compression === 'sowt') data.writeIntLE(i, at, width);
                else data.writeIntBE(i, at, width);
            }
        }
    const aifc = compression !== undefined;
    const comm = Buffer.alloc(aifc ? 24 : 18);
    comm.writeInt16BE(count, 0);
    comm.writeUInt32BE(frames, 2);
    comm.writeInt16BE(compression === 'fl32' ? 32 : bits, 6);
    // The rate as an 80-bit extended float.
    let exponent = 16383 + 63, mantissa = BigInt(sampleRate);
    while (!(mantissa & (1n << 63n))) { mantissa <<= 1n; --exponent; }
    comm.writeUInt16BE(exponent, 8);
    comm.writeBigUInt64BE(mantissa, 10);
    if (aifc) comm.write(compression, 18, 'latin1');
    const chunk = (id, body) => {
        const head = Buffer.alloc(8);
        head.write(id, 0, 'latin1');
        head.writeUInt32BE(body.length, 4);
        return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
    };
    const ssnd = Buffer.concat([Buffer.alloc(8), data]);
    const body = Buffer.concat([Buffer.from(aifc ? 'AIFC' : 'AIFF'), ...(aifc ? [chunk('FVER', Buffer.from([0xa2, 0x80, 0x51, 0x40]))] : []),
        chunk('COMM', comm), chunk('SSND', ssnd)]);
    return chunk('FORM', body);
}

// A WAV file of `data`, sample bytes in the format `code` (6 A-law, 7
// µ-law, 0x11 IMA ADPCM with `perBlock` frames in blocks of `blockAlign`
// bytes), with a fact chunk of `frames` when given.
export function codedWav(data, sampleRate, channels, code, { bits = 8, blockAlign = channels, perBlock, frames } = {}) {
    const extra = code === 0x11 ? Buffer.alloc(4) : Buffer.alloc(2);
    if (code === 0x11) {
        extra.writeUInt16LE(2, 0);
        extra.writeUInt16LE(perBlock, 2);
    }
    const fmt = Buffer.alloc(16);
    fmt.writeUInt16LE(code, 0);
    fmt.writeUInt16LE(channels, 2);
    fmt.writeUInt32LE(sampleRate, 4);
    fmt.writeUInt32LE(code === 0x11 ? Math.round((sampleRate * blockAlign) / perBlock) : sampleRate * blockAlign, 8);
    fmt.writeUInt16LE(blockAlign, 12);
    fmt.writeUInt16LE(bits, 14);
    const chunk = (id, body) => {
        const head = Buffer.alloc(8);
        head.write(id, 0, 'latin1');
        head.writeUInt32LE(body.length, 4);
        return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
    };
    const fact = Buffer.alloc(4);
    fact.writeUInt32LE(frames ?? 0, 0);
    const body = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', Buffer.concat([fmt, extra])),
        ...(frames !== undefined ? [chunk('fact', fact)] : []), chunk('data', data)]);
    return chunk('RIFF', body);
}

// Bytes from a linear congruential generator: any byte is a µ-law or A-law
// sample, any nibble an IMA ADPCM code.
export function randomBytes(length, seed = 1) {
    const out = Buffer.alloc(length);
    let state = seed >>> 0;
    for (let n = 0; n < length; ++n) {
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        out[n] = state >>> 24;
    }
    return out;
}

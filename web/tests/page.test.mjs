// The page in headless chromium: it loads cleanly, its controls speak with
// the module's own words, and its offline rendering is plughost's, sample
// for sample.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { MODULE, PATIENCE_MS, PLUGHOST, ROOT, aiffFile, magnitudeAt, assertSameSamples, codedWav, floatWav, launch, noise, openPage, plughostRender, plughostRenderFile, randomBytes, readFloatWav, serve, wavFile } from './harness.mjs';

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

// The page as a fresh visit finds it: no settings in its address.
async function freshPage() {
    await page.goto('about:blank');
    await page.goto(server.url);
    await page.evaluate(() => window.zur.ready);
}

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
            await freshPage();
            await page.$eval(`#param-${index}`, (input, v) => {
                input.value = v;
                input.dispatchEvent(new Event('input', { bubbles: true }));
            }, value);
            const shown = await page.textContent(`#display-${index}`);
            const expected = plughostInfo([[index, value]]).parameters[index].display;
            assert.equal(shown, expected);
        });
    }

    // Program 0 is a program like any other: selected after another, it is
    // sent, and its values replace the other's. (What a selection gives can
    // depend on what came before it, so the texts are the effect's after
    // both selections, not a fresh instance's.)
    test('selecting program 0 after another sends it and shows its values', async () => {
        await freshPage();
        await page.selectOption('#program', '3');
        const three = await page.$$eval('#controls output', (all) => all.map((o) => o.textContent));
        await page.selectOption('#program', '0');
        assert.deepEqual(await page.evaluate(() => window.zur.steps()), [{ program: 3 }, { program: 0 }]);
        assert.equal(await page.inputValue('#program'), '0');
        const shown = await page.$$eval('#controls output', (all) => all.map((o) => o.textContent));
        assert.notDeepEqual(shown, three);
        assert.deepEqual(shown, await page.evaluate(async () => {
            const { Zur, FILTER_ORDER, applyStep } = await import('./engine.js');
            const z = new Zur(44100);
            [{ program: 3 }, { program: 0 }].forEach((step) => applyStep(z, step));
            return [0, 1, 2, 3, 4, 5, 6, 7, FILTER_ORDER].map((i) => z.display(i));
        }));
    });

    // Every value the slider passes through is sent, in order: plughost,
    // sent the same values, shows the same texts.
    test('the keyboard selects a program and moves a control; the texts follow', async () => {
        await freshPage();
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
            await freshPage();
            await page.setInputFiles('#file', join(dir, 'noise.wav'));
            await page.waitForFunction(() => document.getElementById('file-name').textContent === 'Loaded: noise.wav');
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

describe('Render of a WAV file', () => {
    // Every sample format plughost reads, mono and stereo, at the file's own
    // rate: the download holds plughost's samples of the same file.
    const formats = [
        { name: '16-bit', bits: 16, channels: 1, rate: 44100 },
        { name: '16-bit', bits: 16, channels: 2, rate: 48000 },
        { name: '24-bit', bits: 24, channels: 2, rate: 44100 },
        { name: '32-bit', bits: 32, channels: 1, rate: 96000 },
        { name: '8-bit', bits: 8, channels: 1, rate: 22050 },
        { name: '32-bit float', bits: 32, float: true, channels: 3, rate: 44100 },
        { name: '64-bit float', bits: 64, float: true, channels: 2, rate: 48000 },
    ];
    for (const { name, bits, float, channels: count, rate } of formats) {
        test(`${name} ${count === 1 ? 'mono' : `${count} channels`} at ${rate} Hz renders plughost's samples at that rate`, async () => {
            const frames = Math.round(rate * 0.4) + 3;
            const channels = [...Array(count).keys()].map((c) => noise(frames, 20 + c).map((v) => 1.5 * v));
            const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
            try {
                const path = join(dir, 'take.wav');
                writeFileSync(path, wavFile(channels, rate, { bits, float }));
                await freshPage();
                await page.setInputFiles('#file', path);
                await page.waitForFunction(() => document.getElementById('file-name').textContent === 'Loaded: take.wav');
                assert.match(await page.textContent('#status'), new RegExp(`at ${rate} Hz \\(${name} WAV, read as plughost reads it\\)`));
                await page.click('#render');
                const link = page.locator('#download');
                await link.waitFor({ state: 'visible' });
                const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
                const got = readFloatWav(readFileSync(await download.path()));
                const expected = plughostRenderFile(path);
                assert.equal(got.format.sampleRate, rate);
                assert.equal(got.channels[0].length, frames);
                assertSameSamples(got.channels, expected.channels, `${name} WAV`);
            } finally {
                rmSync(dir, { recursive: true, force: true });
            }
        });
    }

    // A format the page does not read itself is decoded by the browser, at
    // the rate its header gives, and the page says so.
    test('a FLAC file is decoded by the browser at its own rate, and the page says so', async () => {
        const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
        try {
            const path = join(dir, 'take.flac');
            execFileSync(PLUGHOST, ['render', MODULE, '--rate', '48000', '--seconds', '0.5', '-q', '-o', path]);
            await freshPage();
            await page.setInputFiles('#file', path);
            await page.waitForFunction(() => document.getElementById('file-name').textContent === 'Loaded: take.flac');
            assert.equal(await page.textContent('#status'),
                'take.flac: 0.5 s, 2 channels at 48000 Hz (FLAC, decoded by the browser at its own rate).');
            await page.click('#render');
            await page.locator('#download').waitFor({ state: 'visible' });
            assert.match(await page.textContent('#status'), /^Rendered 0\.5 s at 48000 Hz/);
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    });

    // Compressed files are decoded at the rate their header gives: FLAC's
    // 20 bits of it across three bytes, MP3's
    // three versions keep their rates in three tables, Vorbis in its
    // identification header, Opus always at 48 kHz. Most MP3 files begin
    // with a tag: its size is read from all four of its bytes, and what
    // looks like a frame inside it is no frame.
    const compressed = [
        { name: 'take.flac', kind: 'FLAC', rate: 44100 },
        { name: 'take.flac', kind: 'FLAC', rate: 22050 },
        { name: 'take.mp3', kind: 'MP3', rate: 11025 },
        { name: 'take.mp3', kind: 'MP3', rate: 22050 },
        { name: 'take.mp3', kind: 'MP3', rate: 48000 },
        { name: 'tagged.mp3', kind: 'MP3', rate: 22050, tag: [2, 3, 5, 7] },
        { name: 'take.ogg', kind: 'Ogg Vorbis', rate: 22050 },
        { name: 'take.ogg', kind: 'Ogg Vorbis', rate: 48000 },
        { name: 'take.opus', kind: 'Ogg Opus', rate: 48000 },
    ];
    for (const { name, kind, rate, tag } of compressed)
        test(`${kind} at ${rate} Hz${tag ? ' behind a tag' : ''} is decoded at its own rate, and the page says so`, async () => {
            const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
            try {
                const path = join(dir, name);
                execFileSync(PLUGHOST, ['render', MODULE, '--rate', String(rate), '--seconds', '0.5', '-q', '-o', path]);
                if (tag) writeFileSync(path, Buffer.concat([id3Tag(tag), readFileSync(path)]));
                await freshPage();
                await page.setInputFiles('#file', path);
                await page.waitForFunction((name) => document.getElementById('file-name').textContent === `Loaded: ${name}`, name);
                assert.match(await page.textContent('#status'),
                    new RegExp(`^${name.replace('.', '\\.')}: 0\\.[56] s, 2 channels at ${rate} Hz \\(${kind}, decoded by the browser at its own rate\\)\\.$`));
            } finally {
                rmSync(dir, { recursive: true, force: true });
            }
        });

    // The line under the sources names the rate a render runs at, before
    // Play and after it, for a built-in source and for a file: each render
    // then runs at that rate.
    test('the rates line names the rate each render runs at, and the output\'s once it plays', async () => {
        const renderRate = async () => Number((await page.textContent('#rates')).match(/Render at (\d+) Hz/)[1]);
        const renderedRate = async () => {
            await page.evaluate(() => { document.getElementById('download').hidden = true; });
            await page.click('#render');
            await page.locator('#download').waitFor({ state: 'visible' });
            return Number((await page.textContent('#status')).match(/^Rendered [\d.]+ s at (\d+) Hz/)[1]);
        };
        const note = " The filter's frequencies follow the rate it runs at (the texts speak of 44100 Hz): " +
            'the same settings sound higher at a higher rate.';
        await freshPage();
        const before = await renderRate();
        assert.equal(await page.textContent('#rates'), `Play runs the effect at the output's rate; Render at ${before} Hz.${note}`);
        assert.equal(await renderedRate(), before);
        await page.click('#play');
        await page.waitForFunction(() => /output's \d+ Hz/.test(document.getElementById('rates').textContent));
        const output = await page.evaluate(() => window.zur.response().sampleRate);
        await page.click('#play');
        assert.equal(await page.textContent('#rates'), `Play runs the effect at the output's ${output} Hz; Render at ${output} Hz.${note}`);
        assert.equal(await renderedRate(), output);
        const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
        try {
            writeFileSync(join(dir, 'low.wav'), wavFile([noise(2205)], 22050));
            await page.setInputFiles('#file', join(dir, 'low.wav'));
            await page.waitForFunction(() => document.getElementById('file-name').textContent === 'Loaded: low.wav');
            assert.equal(await page.textContent('#rates'),
                `Play runs the effect at the output's ${output} Hz; Render at 22050 Hz, the file's own rate.${note}`);
            assert.equal(await renderedRate(), 22050);
            await page.check('input[name="source"][value="sine"]');
            assert.equal(await renderRate(), output);
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    });

    // A source that cannot be rendered says why, and leaves no download.
    test('Render with the File source and no file, or the microphone, says what to do instead', async () => {
        for (const [source, said] of [
            ['file', 'Choose an audio file first.'],
            ['microphone', 'The microphone cannot be rendered offline: play it instead, or choose another source.'],
        ]) {
            await freshPage();
            await page.check(`input[name="source"][value="${source}"]`);
            await page.click('#render');
            await page.waitForFunction((said) => document.getElementById('status').textContent === said, said);
            assert.equal(await page.isHidden('#download'), true, source);
        }
    });

    test('a file that cannot be read leaves the loaded one, and says which is loaded', async () => {
        const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
        try {
            writeFileSync(join(dir, 'good.wav'), wavFile([noise(4410)], 44100));
            writeFileSync(join(dir, 'notes.wav'), 'not audio');
            await freshPage();
            await page.setInputFiles('#file', join(dir, 'good.wav'));
            await page.waitForFunction(() => document.getElementById('file-name').textContent === 'Loaded: good.wav');
            await page.setInputFiles('#file', join(dir, 'notes.wav'));
            await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('notes.wav is not'));
            assert.equal(await page.textContent('#status'), 'notes.wav is not an audio file this page can read; good.wav is still loaded.');
            assert.equal(await page.textContent('#file-name'), 'Loaded: good.wav');
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    });
});

// An ID3v2 tag whose size is given by its four 7-bit bytes, filled with
// what looks like the header of an MPEG-1 frame at 48 kHz.
function id3Tag(sizeBytes) {
    const size = sizeBytes.reduce((sum, b) => (sum << 7) | b, 0);
    const tag = Buffer.alloc(10 + size);
    tag.write('ID3\x04\x00\x00', 0, 'latin1');
    tag.set(sizeBytes, 6);
    for (let at = 10; at + 4 <= tag.length; at += 4) tag.set([0xff, 0xfb, 0x94, 0x00], at);
    return tag;
}

// Loads the file at `path` on a fresh page (with `tail` seconds of tail),
// renders it and reads the download; answers it and the status lines.
async function renderPicked(path, tail) {
    await freshPage();
    const name = path.split('/').pop();
    await page.setInputFiles('#file', path);
    await page.waitForFunction((name) => document.getElementById('file-name').textContent === `Loaded: ${name}`, name);
    const loaded = await page.textContent('#status');
    if (tail !== undefined) await page.fill('#tail', String(tail));
    await page.click('#render');
    const link = page.locator('#download');
    await link.waitFor({ state: 'visible' });
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    return { ...readFloatWav(readFileSync(await download.path())), loaded, rendered: await page.textContent('#status') };
}

describe('Render of AIFF files, coded WAV files and WAV files as other writers lay them out', () => {
    const rate = 48000, frames = 12003;
    const stereo = [noise(frames, 41), noise(frames, 42).map((v) => -0.7 * v)];
    // IMA ADPCM: blocks of 512 bytes for two channels, 505 frames each;
    // headers with any first sample and a step index within the table.
    const imaBlocks = 9, ima = randomBytes(512 * imaBlocks, 7);
    for (let b = 0; b < imaBlocks; ++b)
        for (let c = 0; c < 2; ++c) {
            ima[512 * b + 4 * c + 2] = ima[512 * b + 4 * c + 2] % 89;
            ima[512 * b + 4 * c + 3] = 0;
        }
    // Random codes mostly raise the step index, so the first block starts
    // at the top and walks down the whole step table: in each four codes, one
    // with the step's full weight (4 or 12, index up by 2, signs taking
    // turns), then three that lower the index by one (0 to 3, 8 to 11).
    for (let c = 0; c < 2; ++c) {
        ima[4 * c + 2] = 88;
        for (let k = 0; k < 504; ++k) {
            const at = 8 + (Math.floor(k / 8) * 2 + c) * 4 + ((k % 8) >> 1);
            const shift = (k & 1) * 4;
            const code = k % 4 ? (ima[at] >> shift) & 0x0b : (k % 8 ? 12 : 4);
            ima[at] = (ima[at] & (0xf0 >> shift)) | (code << shift);
        }
    }
    // The same audio as other writers lay it out: the extensible format's
    // longer fmt chunk, a chunk of odd size (with its pad byte) before the
    // audio, a data chunk that promises more than the file holds and ends
    // within a frame. Each is read as plughost reads it.
    const chunk = (id, body, size = body.length) => {
        const head = Buffer.alloc(8);
        head.write(id, 0, 'latin1');
        head.writeUInt32LE(size, 4);
        return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
    };
    const relaid = (plain, { extensible = false, oddChunk = false, cut = 0 } = {}) => {
        const fmt = Buffer.from(plain.subarray(20, 36)), data = plain.subarray(44);
        let body = fmt;
        if (extensible) {
            body = Buffer.alloc(40);
            fmt.copy(body, 0);
            body.writeUInt16LE(0xfffe, 0);
            body.writeUInt16LE(22, 16);
            body.writeUInt16LE(fmt.readUInt16LE(14), 18);
            body.writeUInt32LE(fmt.readUInt16LE(2) === 2 ? 3 : 4, 20);
            body.writeUInt16LE(fmt.readUInt16LE(0), 24);
            Buffer.from('000000001000800000aa00389b71', 'hex').copy(body, 26);
        }
        const parts = [chunk('fmt ', body)];
        if (oddChunk) parts.push(chunk('LIST', Buffer.from('INFOx', 'latin1')));
        parts.push(chunk('data', data.subarray(0, data.length - cut), data.length));
        const all = Buffer.concat(parts);
        return Buffer.concat([Buffer.from('RIFF', 'latin1'), Buffer.from(Uint32Array.of(4 + all.length).buffer), Buffer.from('WAVE', 'latin1'), all]);
    };
    const files = [
        { name: 'take.aiff', kind: '16-bit AIFF', bytes: () => aiffFile(stereo, rate, { bits: 16 }) },
        { name: 'take.aif', kind: '24-bit AIFF', bytes: () => aiffFile([stereo[0]], 44100, { bits: 24 }) },
        { name: 'take.aifc', kind: '16-bit little-endian AIFF-C', bytes: () => aiffFile(stereo, rate, { compression: 'sowt' }) },
        { name: 'float.aifc', kind: '32-bit float AIFF-C', bytes: () => aiffFile(stereo, rate, { compression: 'fl32' }) },
        { name: 'ulaw.aifc', kind: 'µ-law AIFF-C', bytes: () => aiffFile([[], []], rate, { compression: 'ulaw', raw: randomBytes(2 * frames, 3) }) },
        { name: 'ulaw.wav', kind: 'µ-law WAV', bytes: () => codedWav(randomBytes(2 * frames, 4), rate, 2, 7) },
        { name: 'alaw.wav', kind: 'A-law WAV', bytes: () => codedWav(randomBytes(frames, 5), 8000, 1, 6) },
        { name: 'ima.wav', kind: 'IMA ADPCM WAV', bytes: () => codedWav(ima, rate, 2, 0x11, { bits: 4, blockAlign: 512, perBlock: 505, frames: 505 * imaBlocks - 77 }) },
        { name: 'extensible24.wav', kind: '24-bit WAV', bytes: () => relaid(wavFile(stereo, rate, { bits: 24 }), { extensible: true }) },
        { name: 'extensiblefloat.wav', kind: '32-bit float WAV', bytes: () => relaid(wavFile([stereo[1]], 44100, { bits: 32, float: true }), { extensible: true, oddChunk: true }) },
        { name: 'odd.wav', kind: '16-bit WAV', bytes: () => relaid(wavFile(stereo, 22050), { oddChunk: true }) },
        { name: 'short.wav', kind: '16-bit WAV', bytes: () => relaid(wavFile(stereo, rate), { oddChunk: true, cut: 4 * 1000 + 3 }) },
    ];
    for (const { name, kind, bytes } of files)
        test(`${name} (${kind}) renders plughost's samples at the file's own rate`, async () => {
            const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
            try {
                const path = join(dir, name);
                writeFileSync(path, bytes());
                const got = await renderPicked(path);
                const expected = plughostRenderFile(path);
                assert.match(got.loaded, new RegExp(`at ${expected.format.sampleRate} Hz \\(${kind}, read as plughost reads it\\)`));
                assert.equal(got.format.sampleRate, expected.format.sampleRate);
                assertSameSamples(got.channels, expected.channels, kind);
            } finally {
                rmSync(dir, { recursive: true, force: true });
            }
        });

    // FLAC is lossless: the browser's decoding at the file's own rate gives
    // the samples plughost reads, but for the scale of its integers (1/32767
    // where libsndfile takes 1/32768): the renderings agree within 0.01 %
    // of full scale, frame for frame. Audio decoded at another rate does not.
    for (const flacRate of [48000, 44100, 22050])
        test(`FLAC at ${flacRate} Hz renders plughost's samples of it`, async () => {
            const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
            try {
                const path = join(dir, 'take.flac');
                writeFileSync(join(dir, 'take.wav'), wavFile(stereo, flacRate));
                execFileSync(PLUGHOST, ['render', join(ROOT, 'build/tests/fakes/fake_stereo_through.so'), join(dir, 'take.wav'), '--format', 'pcm16', '-q', '-o', path]);
                const got = await renderPicked(path);
                const expected = plughostRenderFile(path);
                assert.equal(expected.format.sampleRate, flacRate);
                assert.equal(got.format.sampleRate, flacRate);
                assert.equal(got.channels.length, 2);
                for (const c of [0, 1]) {
                    assert.equal(got.channels[c].length, expected.channels[c].length);
                    let apart = 0;
                    for (let n = 0; n < got.channels[c].length; ++n)
                        apart = Math.max(apart, Math.abs(got.channels[c][n] - expected.channels[c][n]));
                    assert.ok(apart < 1e-4, `FLAC at ${flacRate} Hz, channel ${c}: ${apart} apart`);
                }
            } finally {
                rmSync(dir, { recursive: true, force: true });
            }
        });

    test('a WAV file shorter than its header promises says so, with plughost\'s numbers', async () => {
        const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
        try {
            const path = join(dir, 'cut.wav');
            const whole = wavFile([noise(8000, 6)], 48000);
            writeFileSync(path, whole.subarray(0, 44 + 2 * 4986));
            const got = await renderPicked(path);
            const said = spawnStderr(['render', MODULE, path, '-o', join(dir, 'out.wav')]);
            assert.match(said, /ends after 4986 frames; its header promises 8000/);
            assert.match(got.loaded, /It ends after 4986 frames; its header promises 8000\./);
            assertSameSamples(got.channels, plughostRenderFile(path).channels, 'the cut file');
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    });

    // Longer than half a minute, rendered whole, then the tail plughost's
    // --tail gives.
    test('a long file renders whole, with the tail asked for', async () => {
        const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
        try {
            const path = join(dir, 'long.wav');
            writeFileSync(path, wavFile([noise(8000 * 31 + 5, 8)], 8000));
            const got = await renderPicked(path, 1.5);
            assert.equal(got.channels[0].length, 8000 * 31 + 5 + 12000);
            assert.match(got.rendered, /^Rendered 32\.5 s at 8000 Hz \(the whole of long\.wav and 1\.5 s of tail\)/);
            assertSameSamples(got.channels, plughostRenderFile(path, undefined, [], ['--tail', '1.5']).channels, 'the long file');
        } finally {
            rmSync(dir, { recursive: true, force: true });
        }
    });
});

// plughost's error stream for the arguments.
function spawnStderr(args) {
    return spawnSync(PLUGHOST, args, { encoding: 'utf8' }).stderr;
}

describe('renderOffline', () => {
    // With nothing connected to its input the processor hears silence.
    test('with nothing connected renders what plughost renders of silence', async () => {
        const frames = 44100 / 4;
        const out = await page.evaluate(async (frames) => {
            const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate: 44100 });
            await context.audioWorklet.addModule('./processor.js');
            const { CHANNELS } = await import('./channels.js');
            new AudioWorkletNode(context, 'zur', CHANNELS).connect(context.destination);
            const rendered = await context.startRendering();
            return [0, 1].map((c) => Array.from(rendered.getChannelData(c)));
        }, frames);
        assertSameSamples(out, plughostRender(new Float32Array(frames), 44100), 'nothing connected');
    });

    const rate = 44100;
    const input = noise(rate * 2 + 77);  // not a whole number of quanta
    const cases = [
        { name: 'the default program' },
        { name: 'program 0 selected', program: 0 },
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

// Moves the page's controls as a person does: a program, then values.
async function moveControls(program, params) {
    await freshPage();
    if (program !== undefined) await page.selectOption('#program', String(program));
    for (const [index, value] of params)
        await page.$eval(`#param-${index}`, (input, v) => {
            input.value = v;
            input.dispatchEvent(new Event('input', { bubbles: true }));
        }, String(value));
}

describe('the response picture', () => {
    const rate = 44100, frames = 65536;
    // Each with the sweep OFF, in both filter orders.
    const settings = [
        { name: 'Fres 0.45', params: [[5, 0], [0, 0.45]] },
        { name: 'program 3, Q 0.6', program: 3, params: [[5, 0], [2, 0.6]] },
        { name: 'Fres 0.2, resonance 0.8, mix 0.3, pan 0.8', params: [[5, 0], [0, 0.2], [1, 0.8], [7, 0.3], [6, 0.8]] },
    ];
    for (const { name, program, params: values } of settings)
        for (const order of [0, 1]) {
            test(`with the sweep OFF is plughost's impulse response: ${name}, ${order ? '2' : '4'}-pole`, async () => {
                const params = [...values, [1111, order]];
                await moveControls(program, params);
                const shown = await page.evaluate(() => window.zur.response());
                // The picture sent the effect nothing of its own.
                const expectedSteps = [...(program !== undefined ? [{ program }] : []),
                    ...params.map(([parameter, value]) => ({ parameter, value }))];
                assert.deepEqual(await page.evaluate(() => window.zur.steps()), expectedSteps);
                assert.equal(shown.kind, 'still');
                assert.equal(shown.band, null);
                // plughost's response: an impulse's output less silence's,
                // scaled back to a unit impulse. The impulse is as large as
                // the output limiter allows, so that rounding in the
                // filter's state stays far below what is measured.
                const responseTo = (impulse, length) => {
                    const pulse = new Float32Array(length);
                    pulse[0] = impulse;
                    const out = plughostRender(pulse, rate, program, params);
                    const still = plughostRender(new Float32Array(length), rate, program, params);
                    return out.map((channel, c) => channel.map((v, n) => (v - still[c][n]) / impulse));
                };
                const peak = Math.max(...responseTo(1e-3, 8192).flatMap((c) => Array.from(c, Math.abs)));
                const responses = responseTo(Math.min(0.1, 0.25 / peak), frames);
                let worst = 0, where = 0;
                for (const c of [0, 1]) {
                    const h = responses[c];
                    shown.frequencies.forEach((f, i) => {
                        if (f > 0.45 * rate) return;
                        const db = 20 * Math.log10(Math.max(1e-9, magnitudeAt(h, f, rate)));
                        const off = Math.abs(shown.channels[c][i] - db);
                        if (off > worst) [worst, where] = [off, f];
                    });
                }
                assert.ok(worst < 0.1, `${worst.toFixed(3)} dB apart at ${where.toFixed(0)} Hz`);
            });
        }

    // The curves are drawn, and where the channels' curves coincide (pan in
    // the middle) both keys' colours show, not a blend of them.
    test('draws both channels\' curves, each in its key\'s colour', async () => {
        await freshPage();
        await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
        const counts = await page.evaluate(() => {
            const canvas = document.getElementById('response');
            const css = getComputedStyle(canvas);
            const rgb = (name) => {
                const probe = document.createElement('canvas').getContext('2d');
                probe.fillStyle = css.getPropertyValue(name);
                probe.fillRect(0, 0, 1, 1);
                return Array.from(probe.getImageData(0, 0, 1, 1).data.slice(0, 3));
            };
            const keys = { left: rgb('--left'), right: rgb('--right') };
            const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            const counts = { left: 0, right: 0 };
            for (let i = 0; i < data.length; i += 4)
                for (const [name, [r, g, b]] of Object.entries(keys))
                    if (Math.abs(data[i] - r) + Math.abs(data[i + 1] - g) + Math.abs(data[i + 2] - b) < 12) ++counts[name];
            return counts;
        });
        // A curve across the picture covers hundreds of pixels; a dashed one half as many.
        assert.ok(counts.left > 100 && counts.right > 100, JSON.stringify(counts));
    });

    // With the sweep on: where the running processor's sweep stands, and the
    // band it covers; before Play, where it starts; turned OFF while it
    // plays, the still filter. Nothing is sent.
    test('with the sweep on shows where the playing sweep stands, moving, and the band it covers', async () => {
        await moveControls(undefined, [[5, 0.5], [3, 0.9]]);  // Triangle, fast
        const before = await page.evaluate(() => window.zur.response());
        assert.equal(before.kind, 'sweep-start');
        assert.ok(before.band[0] < before.band[1], String(before.band));
        assert.match(await page.textContent('#response-caption'), /where the sweep starts/);
        await page.click('#play');
        const seen = new Set();
        for (const end = Date.now() + PATIENCE_MS; seen.size < 3 && Date.now() < end;) {
            await page.waitForTimeout(20);
            const now = await page.evaluate(() => window.zur.response());
            if (now.kind !== 'sweep-now') continue;
            assert.deepEqual(now.band, before.band);
            assert.ok(now.freq >= now.band[0] && now.freq <= now.band[1], `${now.freq} outside ${now.band}`);
            seen.add(now.freq);
        }
        assert.ok(seen.size >= 3, `the sweep was seen at ${seen.size} points`);
        assert.match(await page.textContent('#response-caption'), /where the sweep stands now/);
        // SWEEP OFF while it plays: the still filter at once, not the last
        // place the sweep stood.
        await page.$eval('#param-5', (input) => {
            input.value = '0';
            input.dispatchEvent(new Event('input', { bubbles: true }));
        });
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const still = await page.evaluate(() => window.zur.response());
        assert.equal(still.kind, 'still');
        const steps = await page.evaluate(() => window.zur.steps());
        const expected = await page.evaluate(async ({ steps, rate }) => {
            const { Zur, applyStep, settingsShapes, peakFrequency } = await import('./engine.js');
            const zur = new Zur(rate);
            for (const step of steps) applyStep(zur, step);
            const freq = peakFrequency(settingsShapes(zur).settings, rate);
            zur.destroy();
            return freq;
        }, { steps, rate: still.sampleRate });
        assert.equal(still.freq, expected);
        assert.match(await page.textContent('#response-caption'), /the sweep OFF/);
        await page.click('#play');
        assert.deepEqual(steps, [{ parameter: 5, value: 0.5 }, { parameter: 3, value: 0.9 }, { parameter: 5, value: 0 }]);
    });

});

// A person who found a sound sends its link: the address carries the control
// sequence, and the page it opens has the same controls and gives the same
// samples.
describe('a link', () => {
    test('reproduces the controls and a rendering exactly', async () => {
        const params = [[5, 0.5], [0, 0.45], [1111, 1], [6, 0.3], [0, 0.5]];
        await moveControls(3, params);
        const link = page.url();
        assert.match(link, /#p3,5=0\.5,0=0\.45,1111=1,6=0\.3,0=0\.5$/);
        const shown = await page.$$eval('#controls output', (all) => all.map((o) => o.textContent));
        const other = await browser.newPage();
        try {
            await other.goto(link);
            await other.evaluate(() => window.zur.ready);
            assert.deepEqual(await other.evaluate(() => window.zur.steps()), await page.evaluate(() => window.zur.steps()));
            assert.deepEqual(await other.$$eval('#controls output', (all) => all.map((o) => o.textContent)), shown);
            assert.equal(await other.inputValue('#program'), '3');
            const rate = 44100, input = noise(rate, 31);
            const dir = mkdtempSync(join(tmpdir(), 'zur-web-'));
            try {
                const path = join(dir, 'in.wav');
                writeFileSync(path, floatWav([input], rate));
                await other.setInputFiles('#file', path);
                await other.waitForFunction(() => document.getElementById('file-name').textContent === 'Loaded: in.wav');
                await other.click('#render');
                await other.locator('#download').waitFor({ state: 'visible' });
                const [download] = await Promise.all([other.waitForEvent('download'), other.click('#download')]);
                const { channels } = readFloatWav(readFileSync(await download.path()));
                assertSameSamples(channels, plughostRender(input, rate, 3, params), 'the link\'s rendering');
            } finally {
                rmSync(dir, { recursive: true, force: true });
            }
        } finally {
            await other.close();
        }
    });

    test('keeps what the page could have written and names the rest', async () => {
        const other = await browser.newPage();
        try {
            await other.goto(`${server.url}#p3,oops`);
            await other.evaluate(() => window.zur.ready);
            assert.deepEqual(await other.evaluate(() => window.zur.steps()), [{ program: 3 }]);
            assert.match(await other.textContent('#status'), /ignored what the page's controls cannot set: "oops" \(not a control change\)/);
        } finally {
            await other.close();
        }
    });
});

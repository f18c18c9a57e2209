// Audio files as the page reads them. WAV files (8- to 32-bit integer, 32-
// and 64-bit float, µ-law, A-law and IMA ADPCM samples) and AIFF files
// (AIFF-C too: big- and little-endian integers, floats, µ-law, A-law) are
// read here, to the same samples plughost's reader gives, so that a
// rendering of one equals plughost's. Other files the browser decodes, at
// their own sample rate where their header tells it.

// ---- Sample encodings --------------------------------------------------------
//
// Integers become floats as plughost's reader makes them: the value over 2 to
// the power of its bits less one, rounded to float. µ-law, A-law and IMA
// ADPCM decode to 16-bit values first.

function ulaw(byte) {
    const u = ~byte & 0xff;
    const t = (((u & 0x0f) << 3) + 0x84) << ((u & 0x70) >> 4);
    return u & 0x80 ? 0x84 - t : t - 0x84;
}

function alaw(byte) {
    const a = byte ^ 0x55;
    let t = (a & 0x0f) << 4;
    const segment = (a & 0x70) >> 4;
    if (segment === 0) t += 8;
    else t = (t + 0x108) << (segment - 1);
    return a & 0x80 ? t : -t;
}

const ULAW = Float32Array.from({ length: 256 }, (_, b) => ulaw(b) / 32768);
const ALAW = Float32Array.from({ length: 256 }, (_, b) => alaw(b) / 32768);

// Readers of one sample at a byte offset, by encoding and width.
function sampleReader(encoding, bits, little) {
    const f = Math.fround;
    switch (`${encoding}/${bits}`) {
        case 'unsigned/8': return (b, at) => f((b.getUint8(at) - 128) / 128);
        case 'signed/8': return (b, at) => f(b.getInt8(at) / 128);
        case 'signed/16': return (b, at) => f(b.getInt16(at, little) / 32768);
        case 'signed/24': return little
            ? (b, at) => f((b.getUint8(at) | (b.getUint8(at + 1) << 8) | (b.getInt8(at + 2) << 16)) / 8388608)
            : (b, at) => f(((b.getInt8(at) << 16) | (b.getUint8(at + 1) << 8) | b.getUint8(at + 2)) / 8388608);
        case 'signed/32': return (b, at) => f(f(b.getInt32(at, little)) / 2147483648);
        case 'float/32': return (b, at) => b.getFloat32(at, little);
        case 'float/64': return (b, at) => f(b.getFloat64(at, little));
        case 'ulaw/8': return (b, at) => ULAW[b.getUint8(at)];
        case 'alaw/8': return (b, at) => ALAW[b.getUint8(at)];
        default: return null;
    }
}

const ENCODING_NAMES = { float: 'float', ulaw: 'µ-law', alaw: 'A-law' };

function describe(encoding, bits) {
    if (ENCODING_NAMES[encoding]) return encoding === 'float' ? `${bits}-bit float` : ENCODING_NAMES[encoding];
    return `${bits}-bit`;
}

// The frames of interleaved samples from `start`, `length` bytes of them.
function interleaved(bytes, start, length, channels, bits, read) {
    const width = bits / 8, frames = Math.floor(length / (width * channels));
    const out = Array.from({ length: channels }, () => new Float32Array(frames));
    for (let n = 0, at = start; n < frames; ++n)
        for (let c = 0; c < channels; ++c, at += width) out[c][n] = read(bytes, at);
    return out;
}

// ---- IMA ADPCM ---------------------------------------------------------------

const IMA_STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88,
    97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658,
    724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660,
    4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
    18500, 20350, 22385, 24623, 27086, 29794, 32767,
];
const IMA_INDEX = [-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8];
const clampIndex = (i) => Math.min(88, Math.max(0, i));

// WAV's IMA ADPCM: blocks of `blockAlign` bytes, each opening with every
// channel's first sample and step index, then the channels' codes
// interleaved in runs of 8 (4 bytes, low nibble first).
function imaAdpcm(bytes, start, length, channels, blockAlign, perBlock, frames) {
    const out = Array.from({ length: channels }, () => new Float32Array(frames));
    let n = 0;
    for (let block = start; block + 4 * channels <= start + length && n < frames; block += blockAlign) {
        const end = Math.min(block + blockAlign, start + length);
        const take = Math.min(perBlock, frames - n);
        for (let c = 0; c < channels; ++c) {
            let predictor = bytes.getInt16(block + 4 * c, true);
            let index = clampIndex(bytes.getUint8(block + 4 * c + 2));
            out[c][n] = predictor / 32768;
            // Code k of this channel (k from 0) is in run floor(k / 8).
            for (let k = 0; k + 1 < take; ++k) {
                const at = block + 4 * channels + (Math.floor(k / 8) * channels + c) * 4 + ((k % 8) >> 1);
                if (at >= end) break;
                const code = (bytes.getUint8(at) >> ((k & 1) * 4)) & 0x0f;
                const step = IMA_STEPS[index];
                let diff = step >> 3;
                if (code & 1) diff += step >> 2;
                if (code & 2) diff += step >> 1;
                if (code & 4) diff += step;
                if (code & 8) diff = -diff;
                predictor = Math.min(32767, Math.max(-32768, predictor + diff));
                index = clampIndex(index + IMA_INDEX[code]);
                out[c][n + k + 1] = predictor / 32768;
            }
        }
        n += take;
    }
    return out;
}

// ---- Containers --------------------------------------------------------------

const tagAt = (buffer, at) => String.fromCharCode(...new Uint8Array(buffer, at, 4));

// Each chunk of a RIFF or IFF file from `first`: { id, at (its body), size }.
function* chunks(buffer, first, little) {
    const bytes = new DataView(buffer);
    for (let at = first; at + 8 <= buffer.byteLength;) {
        const size = bytes.getUint32(at + 4, little);
        yield { id: tagAt(buffer, at), at: at + 8, size };
        at += 8 + size + (size & 1);
    }
}

// A WAV file's channels, rate and how it was read: { rate, channels,
// description, promised } (promised: the frames its header gives, which a
// cut file does not hold), or null for none this reader knows.
export function readWav(buffer) {
    if (buffer.byteLength < 12 || tagAt(buffer, 0) !== 'RIFF' || tagAt(buffer, 8) !== 'WAVE') return null;
    const bytes = new DataView(buffer);
    let format = null;
    for (const { id, at, size } of chunks(buffer, 12, true)) {
        if (id === 'fmt ' && at + 16 <= buffer.byteLength) {
            let code = bytes.getUint16(at, true);
            // WAVE_FORMAT_EXTENSIBLE names the format in its sub-format.
            if (code === 0xfffe && size >= 40) code = bytes.getUint16(at + 24, true);
            format = {
                code, channels: bytes.getUint16(at + 2, true), rate: bytes.getUint32(at + 4, true),
                blockAlign: bytes.getUint16(at + 12, true), bits: bytes.getUint16(at + 14, true),
                perBlock: size >= 20 ? bytes.getUint16(at + 18, true) : 0,
            };
        } else if (id === 'data' && format) {
            const length = Math.min(size, buffer.byteLength - at);
            return wavSamples(bytes, at, length, size, format);
        }
    }
    return null;
}

const WAV_ENCODINGS = { 1: 'integer', 3: 'float', 6: 'alaw', 7: 'ulaw' };

function wavSamples(bytes, start, length, declared, format) {
    const { code, channels, rate, bits, blockAlign, perBlock } = format;
    if (channels < 1 || rate < 1) return null;
    if (code === 0x11 && bits === 4 && perBlock > 1 && blockAlign >= 4 * channels) {
        // Every block's frames, as plughost's reader gives them: a fact
        // chunk's shorter count is not taken.
        const frames = Math.ceil(length / blockAlign) * perBlock;
        const promised = Math.ceil(declared / blockAlign) * perBlock;
        return {
            rate, description: 'IMA ADPCM WAV', promised,
            channels: imaAdpcm(bytes, start, length, channels, blockAlign, perBlock, frames),
        };
    }
    let encoding = WAV_ENCODINGS[code];
    if (encoding === 'integer') encoding = bits === 8 ? 'unsigned' : 'signed';
    const read = encoding && sampleReader(encoding, bits, true);
    if (!read) return null;
    return {
        rate, description: `${describe(encoding, bits)} WAV`,
        channels: interleaved(bytes, start, length, channels, bits, read),
        promised: Math.floor(declared / ((bits / 8) * channels)),
    };
}

// An 80-bit IEEE extended float, as AIFF gives its rate.
function extended(bytes, at) {
    const exponent = bytes.getUint16(at) & 0x7fff;
    const mantissa = bytes.getUint32(at + 2) * 2 ** 32 + bytes.getUint32(at + 6);
    const value = mantissa * 2 ** (exponent - 16383 - 63);
    return bytes.getUint8(at) & 0x80 ? -value : value;
}

// AIFF-C's compression types this reader takes, with their byte order.
const AIFC_TYPES = {
    NONE: ['signed', false], twos: ['signed', false], sowt: ['signed', true], raw: ['unsigned', false],
    fl32: ['float', false], FL32: ['float', false], fl64: ['float', false], FL64: ['float', false],
    ulaw: ['ulaw', false], ULAW: ['ulaw', false], alaw: ['alaw', false], ALAW: ['alaw', false],
};

// An AIFF or AIFF-C file, as readWav answers for a WAV file.
export function readAiff(buffer) {
    if (buffer.byteLength < 12 || tagAt(buffer, 0) !== 'FORM') return null;
    const kind = tagAt(buffer, 8);
    if (kind !== 'AIFF' && kind !== 'AIFC') return null;
    const bytes = new DataView(buffer);
    let common = null;
    for (const { id, at, size } of chunks(buffer, 12, false)) {
        if (id === 'COMM' && at + 18 <= buffer.byteLength) {
            let [encoding, little] = ['signed', false];
            if (kind === 'AIFC' && size >= 22) {
                const type = AIFC_TYPES[tagAt(buffer, at + 18).trim()] ?? AIFC_TYPES[tagAt(buffer, at + 18)];
                if (!type) return null;
                [encoding, little] = type;
            }
            let bits = bytes.getInt16(at + 6);
            if (encoding === 'ulaw' || encoding === 'alaw') bits = 8;
            common = {
                channels: bytes.getInt16(at), frames: bytes.getUint32(at + 2), bits,
                rate: Math.round(extended(bytes, at + 8)), encoding, little,
            };
        } else if (id === 'SSND' && common && at + 8 <= buffer.byteLength) {
            const { channels, frames, bits, rate, encoding, little } = common;
            const read = channels >= 1 && rate >= 1 && sampleReader(encoding, bits, little);
            if (!read) return null;
            const start = at + 8 + bytes.getUint32(at);
            const length = Math.min(frames * channels * (bits / 8), Math.max(0, buffer.byteLength - start));
            const name = kind === 'AIFC' && little ? `${describe(encoding, bits)} little-endian AIFF-C`
                : `${describe(encoding, bits)} ${kind === 'AIFC' ? 'AIFF-C' : 'AIFF'}`;
            return {
                rate, description: name, promised: frames,
                channels: interleaved(bytes, start, length, channels, bits, read),
            };
        }
    }
    return null;
}

// ---- What the browser decodes ------------------------------------------------

const MPEG_RATES = { 3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000] };

// The sample rate a file's header gives, with its kind, or null: for the
// files the browser decodes, which it would otherwise decode at the page's
// rate.
export function headerRate(buffer) {
    const u8 = new Uint8Array(buffer), view = new DataView(buffer);
    const text = (at, n) => String.fromCharCode(...u8.subarray(at, at + n));
    if (u8.length >= 22 && text(0, 4) === 'fLaC')
        return { kind: 'FLAC', rate: (u8[18] << 12) | (u8[19] << 4) | (u8[20] >> 4) };
    if (u8.length >= 64 && text(0, 4) === 'OggS') {
        const body = 27 + u8[26];  // past the page header and its segment table
        if (text(body, 7) === '\x01vorbis') return { kind: 'Ogg Vorbis', rate: view.getUint32(body + 12, true) };
        if (text(body, 8) === 'OpusHead') return { kind: 'Ogg Opus', rate: 48000 };  // Opus decodes at 48 kHz
    }
    if (u8.length >= 12 && text(0, 4) === 'RIFF' && text(8, 4) === 'WAVE')
        for (const { id, at } of chunks(buffer, 12, true))
            if (id === 'fmt ' && at + 8 <= u8.length) return { kind: 'WAV', rate: view.getUint32(at + 4, true) };
    if (u8.length >= 12 && text(0, 4) === 'FORM')
        for (const { id, at } of chunks(buffer, 12, false))
            if (id === 'COMM' && at + 18 <= u8.length) return { kind: 'AIFF', rate: Math.round(extended(view, at + 8)) };
    // MP3: past an ID3v2 tag, the first frame header's version and rate.
    let at = 0;
    if (u8.length >= 10 && text(0, 3) === 'ID3')
        at = 10 + ((u8[6] & 0x7f) << 21 | (u8[7] & 0x7f) << 14 | (u8[8] & 0x7f) << 7 | (u8[9] & 0x7f));
    for (const end = Math.min(u8.length - 3, at + 65536); at < end; ++at) {
        if (u8[at] !== 0xff || (u8[at + 1] & 0xe0) !== 0xe0) continue;
        const rates = MPEG_RATES[(u8[at + 1] >> 3) & 3], index = (u8[at + 2] >> 2) & 3;
        if (rates && index < 3 && ((u8[at + 1] >> 1) & 3) !== 0) return { kind: 'MP3', rate: rates[index] };
    }
    return null;
}

// Several channels mixed down to one as plughost mixes them: their sum over
// their count, rounded to float.
export function mixDown(channels) {
    if (channels.length === 1) return channels[0];
    const out = new Float32Array(channels[0].length);
    for (let n = 0; n < out.length; ++n) {
        let sum = 0;
        for (const c of channels) sum += c[n];
        out[n] = sum / channels.length;
    }
    return out;
}

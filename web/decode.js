// Audio files as the page reads them. A WAV file (8- to 32-bit integer,
// 32- and 64-bit float samples) is read here, to the same samples plughost's
// reader gives, so that a rendering of it equals plughost's. Other files the
// browser decodes, at their own sample rate where their header tells it.

// The channels of a WAV file and its rate, or null when it is none this
// reader knows. Integers become floats as plughost's reader makes them: the
// value over 2 to the power of its bits less one, rounded to float.
export function readWav(buffer) {
    const bytes = new DataView(buffer);
    const tag = (at) => String.fromCharCode(...new Uint8Array(buffer, at, 4));
    if (buffer.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
    let format = null;
    for (let at = 12; at + 8 <= buffer.byteLength;) {
        const id = tag(at), size = bytes.getUint32(at + 4, true);
        if (id === 'fmt ') {
            let code = bytes.getUint16(at + 8, true);
            // WAVE_FORMAT_EXTENSIBLE names the format in its sub-format.
            if (code === 0xfffe && size >= 40) code = bytes.getUint16(at + 32, true);
            format = {
                code, channels: bytes.getUint16(at + 10, true), rate: bytes.getUint32(at + 12, true),
                bits: bytes.getUint16(at + 22, true),
            };
        } else if (id === 'data' && format) {
            const length = Math.min(size, buffer.byteLength - at - 8);
            return samplesOf(bytes, at + 8, length, format);
        }
        at += 8 + size + (size & 1);
    }
    return null;
}

const READERS = {
    '1/8': (b, at) => Math.fround((b.getUint8(at) - 128) / 128),
    '1/16': (b, at) => Math.fround(b.getInt16(at, true) / 32768),
    '1/24': (b, at) => Math.fround(((b.getUint8(at) | (b.getUint8(at + 1) << 8) | (b.getInt8(at + 2) << 16))) / 8388608),
    '1/32': (b, at) => Math.fround(Math.fround(b.getInt32(at, true)) / 2147483648),
    '3/32': (b, at) => b.getFloat32(at, true),
    '3/64': (b, at) => Math.fround(b.getFloat64(at, true)),
};

function samplesOf(bytes, start, length, { code, channels, rate, bits }) {
    const read = READERS[`${code}/${bits}`];
    if (!read || channels < 1) return null;
    const width = bits / 8, frames = Math.floor(length / (width * channels));
    const out = Array.from({ length: channels }, () => new Float32Array(frames));
    for (let n = 0, at = start; n < frames; ++n)
        for (let c = 0; c < channels; ++c, at += width) out[c][n] = read(bytes, at);
    const kind = code === 3 ? `${bits}-bit float` : `${bits}-bit`;
    return { rate, channels: out, description: `${kind} WAV` };
}

// The sample rate a compressed file's header gives, with its kind, or null.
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

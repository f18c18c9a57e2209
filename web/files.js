// A picked or dropped audio file, read for the page: WAV and AIFF files
// here, exactly as plughost reads them; others the browser decodes, at their
// own rate where their header gives it. Answers { name, rate, mono,
// channels, how, cut } (cut: what a file shorter than its header promises
// lacks, else null), or null when the file is no audio this page can read.
import { headerRate, mixDown, readAiff, readWav } from './decode.js';

// The rate the browser decodes a file at when its header does not say.
export const ASSUMED_RATE = 44100;

export async function readFile(picked) {
    let loaded;
    try {
        const bytes = await picked.arrayBuffer();
        const own = readWav(bytes) ?? readAiff(bytes);
        if (own) {
            const frames = own.channels[0].length;
            loaded = {
                rate: own.rate, channels: own.channels, how: `${own.description}, read as plughost reads it`,
                cut: own.promised > frames ? { frames, promised: own.promised } : null,
            };
        } else {
            const header = headerRate(bytes);
            const rate = header?.rate ?? ASSUMED_RATE;
            const decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
            const channels = [...Array(decoded.numberOfChannels).keys()].map((c) => decoded.getChannelData(c));
            loaded = {
                rate, channels, cut: null,
                how: header ? `${header.kind}, decoded by the browser at its own rate`
                    : `decoded by the browser at ${ASSUMED_RATE} Hz: the page cannot tell the file's own rate`,
            };
        }
    } catch {
        return null;
    }
    if (!loaded.channels.length) return null;
    return { name: picked.name, ...loaded, mono: mixDown(loaded.channels) };
}

// What the page says of a file it read.
export function describeFile(file) {
    const count = file.channels.length;
    const seconds = (file.mono.length / file.rate).toFixed(1);
    const cut = file.cut ? ` It ends after ${file.cut.frames} frames; its header promises ${file.cut.promised}.` : '';
    return `${file.name}: ${seconds} s, ${count} channel${count === 1 ? '' : 's'} at ${file.rate} Hz (${file.how}).${cut}`;
}

// Offline rendering: a source through the effect in an OfflineAudioContext,
// in the browser's 128-frame quanta, after the settings' control sequence,
// and the result as a 32-bit float stereo WAV file.
import { CHANNELS } from './channels.js';

export const PROCESSOR_URL = new URL('./processor.js', import.meta.url);

// A node of the processor that takes `steps` (the processor's messages)
// before its first quantum.
export function zurNode(context, steps) {
    return new AudioWorkletNode(context, 'zur', { ...CHANNELS, processorOptions: { steps } });
}

// Renders what `connect(context)` makes (a node, started at 0) through the
// processor into two Float32Arrays of `frames` frames; past the source's
// end the effect hears silence, so its ring is heard out.
export async function renderThrough(connect, frames, sampleRate, steps) {
    if (frames === 0) return [new Float32Array(0), new Float32Array(0)];
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate });
    await context.audioWorklet.addModule(PROCESSOR_URL);
    const node = zurNode(context, steps);
    node.connect(context.destination);
    (await connect(context)).connect(node);
    const rendered = await context.startRendering();
    return [rendered.getChannelData(0), rendered.getChannelData(1)];
}

// The mono `input` through the effect: `program` (a program number) first
// when given, then `params`, [index, value] pairs in array order; `tail`
// frames of silence after the input.
export function renderOffline({ input, sampleRate = 44100, program, params = [], tail = 0 }) {
    const steps = params.map(([parameter, value]) => ({ parameter, value }));
    if (program !== undefined) steps.unshift({ program });
    return renderThrough((context) => {
        const buffer = context.createBuffer(1, Math.max(1, input.length), sampleRate);
        buffer.copyToChannel(input, 0);
        const source = new AudioBufferSourceNode(context, { buffer });
        source.start(0);
        return source;
    }, input.length + tail, sampleRate, steps);
}

// A 32-bit float stereo WAV file of the two channels.
export function wavFile([left, right], sampleRate) {
    const frames = left.length;
    const data = frames * 2 * 4;
    const bytes = new DataView(new ArrayBuffer(58 + data));
    const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF');
    bytes.setUint32(4, 50 + data, true);
    text(8, 'WAVE');
    text(12, 'fmt ');
    bytes.setUint32(16, 18, true);
    bytes.setUint16(20, 3, true);  // IEEE float
    bytes.setUint16(22, 2, true);
    bytes.setUint32(24, sampleRate, true);
    bytes.setUint32(28, sampleRate * 8, true);
    bytes.setUint16(32, 8, true);
    bytes.setUint16(34, 32, true);
    bytes.setUint16(36, 0, true);
    text(38, 'fact');
    bytes.setUint32(42, 4, true);
    bytes.setUint32(46, frames, true);
    text(50, 'data');
    bytes.setUint32(54, data, true);
    for (let n = 0, at = 58; n < frames; ++n, at += 8) {
        bytes.setFloat32(at, left[n], true);
        bytes.setFloat32(at + 4, right[n], true);
    }
    return new Blob([bytes.buffer], { type: 'audio/wav' });
}

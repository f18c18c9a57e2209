// The sounds the page plays and renders through the effect: noise, a
// sawtooth or sine, a loaded file, the microphone.

// The built-in sources' level: -18 dBFS at their peaks, room for the
// resonance's gain (+24 dB and more) before the output limiter.
export const SOURCE_LEVEL = 0.125;

function noise(context, seconds) {
    const buffer = context.createBuffer(1, Math.round(seconds * context.sampleRate), context.sampleRate);
    const samples = buffer.getChannelData(0);
    for (let n = 0; n < samples.length; ++n) samples[n] = SOURCE_LEVEL * (2 * Math.random() - 1);
    return buffer;
}

let loopedNoise = null;

// The source `kind`'s node in `context`, started; null when it has none
// yet. `file` is the loaded file ({ rate, mono }), `frequency` the
// oscillators' frequency, `seconds` the length of a rendering's noise.
// Played, noise and a file loop; rendered, they play once.
export async function makeSource(context, kind, { offline, file, frequency, seconds }) {
    if (kind === 'noise') {
        const buffer = offline ? noise(context, seconds) : (loopedNoise ??= noise(context, 4));
        const node = new AudioBufferSourceNode(context, { buffer, loop: !offline });
        node.start(0);
        return node;
    }
    if (kind === 'sawtooth' || kind === 'sine') {
        const oscillator = new OscillatorNode(context, { type: kind, frequency });
        const gain = new GainNode(context, { gain: SOURCE_LEVEL });
        oscillator.connect(gain);
        oscillator.start(0);
        gain.oscillator = oscillator;
        gain.stop = () => oscillator.stop();
        return gain;
    }
    if (kind === 'file') {
        if (!file) return null;
        // At the file's own rate; a context at another rate converts it.
        const buffer = context.createBuffer(1, Math.max(1, file.mono.length), file.rate);
        buffer.copyToChannel(file.mono, 0);
        const node = new AudioBufferSourceNode(context, { buffer, loop: !offline });
        node.start(0);
        return node;
    }
    if (kind === 'microphone') {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        const node = new MediaStreamAudioSourceNode(context, { mediaStream: stream });
        node.stopStream = () => stream.getTracks().forEach((t) => t.stop());
        return node;
    }
    return null;
}

// Live audio: the chosen source through the AudioWorklet processor 'zur' to
// the speakers, with the output's levels and spectrum. The processor takes
// the settings' steps as they come, and a reset.
import { LOWEST } from './response.js';
import { plot } from './plot.js';
import { PROCESSOR_URL, zurNode } from './render.js';
import { makeSource } from './sources.js';

const $ = (id) => document.getElementById(id);

export class Live {
    // `settings` (settings.js); `pictures` (pictures.js) takes the running
    // filter's shape; `status(text)` says what happens; `source()` answers
    // the chosen source's kind and options for makeSource.
    constructor(settings, { pictures, status, source }) {
        this.settings = settings;
        this.pictures = pictures;
        this.status = status;
        this.source = source;
        this.context = null;
        this.node = null;
        this.playing = null;  // the source node playing
        settings.listen((step) => this.node?.port.postMessage(step));
    }

    get sampleRate() { return this.context?.sampleRate; }

    async start() {
        if (this.context) return;
        this.context = new AudioContext();
        await this.context.audioWorklet.addModule(PROCESSOR_URL);
        this.node = zurNode(this.context, this.settings.steps);
        this.node.port.onmessage = (event) => {
            if (event.data.shape) this.pictures.take(event.data.shape);
        };
        const splitter = new ChannelSplitterNode(this.context, { numberOfOutputs: 2 });
        this.analysers = {
            channels: [0, 1].map(() => new AnalyserNode(this.context, { fftSize: 2048 })),
            spectrum: new AnalyserNode(this.context, { fftSize: 8192, smoothingTimeConstant: 0.75 }),
        };
        this.node.connect(splitter);
        this.analysers.channels.forEach((a, c) => splitter.connect(a, c));
        this.node.connect(this.analysers.spectrum);
        this.node.connect(this.context.destination);
        this.pictures.schedule();  // the rate may differ from the page's
        this.drawLive();
    }

    async play() {
        this.stop();
        await this.start();
        await this.context.resume();
        const { kind, options } = this.source();
        let node;
        try {
            node = await makeSource(this.context, kind, { ...options, offline: false });
        } catch (error) {
            this.status(`The microphone is not available: ${error.message}`);
            return;
        }
        if (!node) {
            this.status('Choose an audio file first.');
            return;
        }
        node.connect(this.node);
        this.playing = node;
        $('play').textContent = 'Stop';
        const rate = this.context.sampleRate;
        const converted = kind === 'file' && options.file.rate !== rate
            ? ` (converted from its ${options.file.rate} Hz to the output's ${rate} Hz, so the filter runs at ` +
              `${rate} Hz: its frequencies follow the rate, unlike in Render)` : '';
        this.status(`Playing ${kind === 'file' ? options.file.name : kind} at ${rate} Hz${converted}.`);
    }

    stop() {
        if (!this.playing) return;
        this.playing.disconnect();
        this.playing.stop?.();
        this.playing.stopStream?.();
        this.playing = null;
        $('play').textContent = 'Play';
        this.status('Stopped.');
    }

    setFrequency(hz) {
        this.playing?.oscillator?.frequency.setValueAtTime(hz, this.context.currentTime);
    }

    drawLive() {
        const timeData = (this.timeData ??= new Float32Array(2048));
        for (const [c, analyser] of this.analysers.channels.entries()) {
            analyser.getFloatTimeDomainData(timeData);
            let peak = 0;
            for (const v of timeData) peak = Math.max(peak, Math.abs(v));
            const db = peak > 0 ? 20 * Math.log10(peak) : -Infinity;
            $(`level-${c}`).value = Math.max(-60, db);
            $(`level-${c}-text`).value = Number.isFinite(db) ? `${db.toFixed(1)} dBFS` : '-inf dBFS';
        }
        const { spectrum } = this.analysers;
        const data = (this.spectrumData ??= new Float32Array(spectrum.frequencyBinCount));
        spectrum.getFloatFrequencyData(data);
        const nyquist = this.context.sampleRate / 2;
        const canvas = $('spectrum');
        const values = (px) => {
            const f = LOWEST * Math.pow(nyquist / LOWEST, px / canvas.width);
            const v = data[Math.min(data.length - 1, Math.round((f / nyquist) * data.length))];
            return Number.isFinite(v) ? v : -200;
        };
        plot(canvas, nyquist, -120, 0, [{ values, colour: '--left' }]);
        // With the sweep on, the running processor is asked where it stands.
        if (this.pictures.sweeping) this.node.port.postMessage({ shape: true });
        requestAnimationFrame(() => this.drawLive());
    }
}

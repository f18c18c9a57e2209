// The AudioWorklet processor 'zur': the effect on each 128-frame quantum,
// mono in (the browser mixes other inputs down), stereo out.
//
// Control changes arrive as messages on the port: { program: n } selects a
// program, { parameter: i, value: v } sets one value. The audio thread
// handles them between quanta, in the order sent, so each takes effect from
// the next quantum. The steps in processorOptions ({ steps: [message, ...] })
// are taken in order before the first quantum. { reset: true } replaces the
// effect by a new instance, as a fresh start has it. { shape: true } asks where
// the filter stands: the answer, { shape }, comes once a quantum has run
// since the last change (until then nothing is answered, and the page asks
// again), so it is never the shape from before a change.
//
// process allocates nothing: the views on the effect's buffers were made
// when the effect was created.
import { Zur, applyStep } from './engine.js';

class ZurProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.zur = new Zur(sampleRate);
        for (const step of options.processorOptions?.steps ?? []) applyStep(this.zur, step);
        this.quanta = 0;  // quanta processed
        this.changedAt = 0;  // the quanta processed when the last change came
        this.port.onmessage = (event) => {
            if (event.data.destroy) {
                this.zur.destroy();
                this.zur = null;
            } else if (!this.zur) {
                return;
            } else if (event.data.reset) {
                this.zur.destroy();
                this.zur = new Zur(sampleRate);
                this.changedAt = this.quanta;
            } else if (event.data.shape) {
                if (this.quanta > this.changedAt) this.port.postMessage({ shape: this.zur.filterShape() });
            } else {
                applyStep(this.zur, event.data);
                this.changedAt = this.quanta;
            }
        };
    }

    process(inputs, outputs) {
        if (!this.zur) return false;
        this.zur.run(inputs[0][0], outputs[0][0], outputs[0][1]);
        ++this.quanta;
        return true;
    }
}

registerProcessor('zur', ZurProcessor);

// The AudioWorklet processor 'zur': the effect on each 128-frame quantum,
// mono in (the browser mixes other inputs down), stereo out.
//
// Control changes arrive as messages on the port: { program: n } selects a
// program, { parameter: i, value: v } sets one value. The audio thread
// handles them between quanta, in the order sent, so each takes effect from
// the next quantum. The steps in processorOptions ({ steps: [message, ...] })
// are taken in order before the first quantum.
//
// process allocates nothing: the views on the effect's buffers were made
// when the effect was created.
import { Zur, applyStep } from './engine.js';

class ZurProcessor extends AudioWorkletProcessor {
    constructor(options) {
        super();
        this.zur = new Zur(sampleRate);
        for (const step of options.processorOptions?.steps ?? []) applyStep(this.zur, step);
        this.port.onmessage = (event) => {
            if (event.data.destroy) {
                this.zur.destroy();
                this.zur = null;
            } else if (this.zur) {
                applyStep(this.zur, event.data);
            }
        };
    }

    process(inputs, outputs) {
        if (!this.zur) return false;
        this.zur.run(inputs[0][0], outputs[0][0], outputs[0][1]);
        return true;
    }
}

registerProcessor('zur', ZurProcessor);

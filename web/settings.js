// The page's settings: the control sequence since a fresh start (steps.js)
// and an instance of the effect of its own (the mirror) that takes every
// step, to read the module's names, labels, display texts and the filter's
// shape without asking the audio thread. Whoever listens (the live node,
// the controls, the address) hears each step, and a reset.
import { FILTER_ORDER, PARAMETER_COUNT, PROGRAM_COUNT, Zur, applyStep } from './engine.js';
import { appendStep, linkOf, stepsOf } from './steps.js';

// What the page's controls can send, for reading a link.
export const CONTROLS = {
    programs: PROGRAM_COUNT,
    continuous: [...Array(PARAMETER_COUNT).keys()],
    switches: [FILTER_ORDER],
};

// The mirror's rate: names, texts and the filter's normalised shape do not
// depend on it.
const MIRROR_RATE = 44100;

export class Settings {
    constructor() {
        this.steps = [];
        this.mirror = new Zur(MIRROR_RATE);
        this.listeners = [];
    }

    // `listener(step)` for each step; `listener({ reset: true })` for a reset.
    listen(listener) { this.listeners.push(listener); }

    send(step) {
        appendStep(this.steps, step);
        applyStep(this.mirror, step);
        for (const listener of this.listeners) listener(step);
    }

    // Back to a fresh start: program 0, as a new instance has it.
    reset() {
        this.steps = [];
        this.mirror.destroy();
        this.mirror = new Zur(MIRROR_RATE);
        for (const listener of this.listeners) listener({ reset: true });
    }

    link() { return linkOf(this.steps); }

    // Takes the steps of an address's fragment that the controls could have
    // sent; answers what was ignored ([{ part, why }]) and how many were taken.
    follow(fragment) {
        const { steps, ignored } = stepsOf(fragment, CONTROLS);
        steps.forEach((step) => this.send(step));
        return { taken: steps.length, ignored };
    }
}

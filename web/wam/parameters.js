// What the Web Audio Module's main-thread part and its processor share: its
// identifier (also its processor's name) and its parameters, in the order a
// program selection sends the values, with the names the LV2 plug-in gives
// its ports.
import { FILTER_ORDER } from '../engine.js';

export const MODULE_ID = 'urn:zur-effects:zur';

// `choices` are the effect's values of a choice parameter's positions:
// SWEEP's OFF, Triangle and Sin, the filter order's 4-pole and 2-pole.
export const PARAMETERS = [
    { id: 'fres', index: 0 },
    { id: 'resonance', index: 1 },
    { id: 'mix', index: 7 },
    { id: 'q', index: 2 },
    { id: 'filter_order', index: FILTER_ORDER, choices: [0, 1] },
    { id: 'pan', index: 6 },
    { id: 'sweep_time', index: 3 },
    { id: 'sweep_range', index: 4 },
    { id: 'sweep', index: 5, choices: [0, 0.5, 0.9] },
];

// The value the effect receives for a parameter's value in the module.
export function effectValue(parameter, value) {
    if (!parameter.choices) return Math.fround(value);
    const position = Math.min(parameter.choices.length - 1, Math.max(0, Math.round(value)));
    return Math.fround(parameter.choices[position]);
}

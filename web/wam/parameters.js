// What the Web Audio Module's main-thread part and its processor share: its
// identifier (also its processor's name) and its parameters, in index order
// as every other format lists them, with the names the LV2 plug-in gives its
// ports; and the order in which a program selection sends their values,
// which the processor sends changes in.
import { FILTER_ORDER } from '../engine.js';

export const MODULE_ID = 'urn:zur-effects:zur';

// `choices` are the effect's values of a choice parameter's positions
// 0, 1, 2: SWEEP's OFF, Triangle and Sin, the filter order's 4-pole and
// 2-pole. A host sets the position; the effect receives its value.
export const PARAMETERS = [
    { id: 'fres', index: 0 },
    { id: 'resonance', index: 1 },
    { id: 'q', index: 2 },
    { id: 'sweep_time', index: 3 },
    { id: 'sweep_range', index: 4 },
    { id: 'sweep', index: 5, choices: [0, 0.5, 0.9] },
    { id: 'pan', index: 6 },
    { id: 'mix', index: 7 },
    { id: 'filter_order', index: FILTER_ORDER, choices: [0, 1] },
];

// The parameters in the order a program selection sends their values.
export const SEND_ORDER = ['fres', 'resonance', 'mix', 'q', 'filter_order', 'pan', 'sweep_time',
    'sweep_range', 'sweep'].map((id) => PARAMETERS.find((p) => p.id === id));

// A value a host gives, within the parameter's range: a choice's position
// rounded to a whole one, anything else clamped; null for a value that is
// no finite number, which is refused.
export function withinRange(parameter, value) {
    if (!Number.isFinite(value)) return null;
    const most = parameter.choices ? parameter.choices.length - 1 : 1;
    const within = Math.min(most, Math.max(0, value));
    return parameter.choices ? Math.round(within) : within;
}

// The value the effect receives for a parameter's value in the module.
export function effectValue(parameter, value) {
    if (!parameter.choices) return Math.fround(value);
    const position = Math.min(parameter.choices.length - 1, Math.max(0, Math.round(value)));
    return Math.fround(parameter.choices[position]);
}

// Gives the effect, in sending order, every value that differs from the one
// it was given last (kept in `given`, in sending order): `send(index, value)`
// for each. `valueOf(parameter)` is the parameter's value in the module.
// Allocates nothing.
export function sendChanged(valueOf, given, send) {
    for (let i = 0; i < SEND_ORDER.length; ++i) {
        const parameter = SEND_ORDER[i];
        const value = effectValue(parameter, valueOf(parameter));
        if (Object.is(value, given[i])) continue;
        given[i] = value;
        send(parameter.index, value);
    }
}

// What a new effect holds for the parameters' defaults (`info`, the module's
// parameter info), in sending order: nothing is sent for them.
export function givenAtDefaults(info) {
    return SEND_ORDER.map((p) => effectValue(p, info[p.id].defaultValue));
}

// The controls that change nothing in the filter's current mode, with why:
// Q shapes only the 4-pole filter's second section and MIX blends only the
// 4-pole filter's output, so neither matters with the 2-pole filter;
// SweepTime and SweepRange shape only the sweep, so neither matters with the
// sweep OFF (both still take effect once it is on again).

const Q = 2, SWEEP_TIME = 3, SWEEP_RANGE = 4, MIX = 7;

// A Map from effect index to the reason, for a shape from Zur's
// settingsShape() (its `twoPole` and `sweepMode`).
export function idleControls(shape) {
    const idle = new Map();
    if (shape.twoPole) {
        idle.set(Q, 'no effect with the 2-pole filter');
        idle.set(MIX, 'no effect with the 2-pole filter');
    }
    if (shape.sweepMode !== 1 && shape.sweepMode !== 2) {
        idle.set(SWEEP_TIME, 'no effect with the sweep OFF');
        idle.set(SWEEP_RANGE, 'no effect with the sweep OFF');
    }
    return idle;
}

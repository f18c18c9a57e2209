// The control sequence: every program selection and value change since a
// fresh start, in order, as the processor's messages ({ program: n } or
// { parameter: i, value: v }). Replayed, it gives a new instance of the
// effect the state of the one that took it, so a rendering or a link
// reproduces the sound exactly.
//
// The page's address carries it: "#p3,5=0.5,0=0.45" is program 3, then
// parameter 5 at 0.5, then parameter 0 at 0.45. No imports: node's tests
// take this module as it is.

// The values a slider of the page can send: 0 to 1 in thousandths; the
// filter order only 0 and 1.
const THOUSANDTHS = 1000;

export function linkOf(steps) {
    return steps.map((s) => (Number.isInteger(s.program) ? `p${s.program}` : `${s.parameter}=${s.value}`)).join(',');
}

// Why a part of a link is not taken, or null when it is: the controls are
// `{ programs, continuous, switches }`, the program count and the indices
// of the sliders and of the two-position switches.
function refusal(part, controls) {
    const program = /^p(\d+)$/.exec(part);
    if (program) return Number(program[1]) < controls.programs ? null : 'no such program';
    const value = /^(\d+)=(.*)$/.exec(part);
    if (!value) return 'not a control change';
    const index = Number(value[1]), v = value[2] === '' ? NaN : Number(value[2]);
    const isSwitch = controls.switches.includes(index);
    if (!isSwitch && !controls.continuous.includes(index)) return 'no such control';
    if (!Number.isFinite(v)) return 'not a number';
    if (v < 0 || v > 1) return 'beyond 0 to 1';
    if (isSwitch ? v !== 0 && v !== 1 : Math.abs(v * THOUSANDTHS - Math.round(v * THOUSANDTHS)) > 1e-6)
        return isSwitch ? 'neither 0 nor 1' : 'finer than a thousandth';
    return null;
}

// The steps of an address's fragment that the page's controls could have
// sent, and each part that was not taken, with why:
// { steps, ignored: [{ part, why }] }. Never throws: a broken escape (a link
// cut short) spoils only its part.
export function stepsOf(fragment, controls) {
    const text = fragment.replace(/^#/, '');
    const steps = [], ignored = [];
    if (text === '') return { steps, ignored };
    for (const raw of text.split(/,|%2C/i)) {
        let part;
        try {
            part = decodeURIComponent(raw).trim();
        } catch {
            ignored.push({ part: raw, why: 'a broken escape' });
            continue;
        }
        if (part === '') continue;
        const why = refusal(part, controls);
        if (why) ignored.push({ part, why });
        else if (part.startsWith('p')) steps.push({ program: Number(part.slice(1)) });
        else {
            const [index, value] = part.split('=');
            steps.push({ parameter: Number(index), value: Number(value) });
        }
    }
    return { steps, ignored };
}

// The controls whose setting depends on the value alone, not on anything
// set before: moved twice in a row, the second value leaves the effect as
// if the first had never been sent. SweepTime, SweepRange, PAN, MIX and the
// filter order. Fres, Resonance, Q and SWEEP are not: an intermediate value
// can leave a lasting trace (a lowered sweep width, a reset sweep).
export const MERGEABLE = new Set([3, 4, 6, 7, 1111]);

// Appends `step` to `steps`, replacing the last step instead when both set
// the same mergeable control.
export function appendStep(steps, step) {
    const last = steps[steps.length - 1];
    if (last && Number.isInteger(step.parameter) && last.parameter === step.parameter && MERGEABLE.has(step.parameter))
        steps[steps.length - 1] = step;
    else steps.push(step);
}

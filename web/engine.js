// ZUR in JavaScript: one instance of the effect in the wasm module, with the
// views on its audio buffers made once, so processing a quantum allocates
// nothing. Used by the AudioWorklet processors and by the page, which keeps
// an instance of its own to read names, labels and display texts.
import createZur from './zur.mjs';

// The wasm module, compiled synchronously when this module loads: an
// AudioWorklet processor created right after has its effect before its
// first quantum.
const wasm = {};
createZur(wasm);

export const QUANTUM = wasm._zur_quantum();
export const PARAMETER_COUNT = wasm._zur_parameter_count();
export const PROGRAM_COUNT = wasm._zur_program_count();
// The filter-order switch, an index the module does not announce.
export const FILTER_ORDER = wasm._zur_filter_order_index();
// A step of a control sequence, as the processor's messages carry them:
// { program: n } selects a program, { parameter: i, value: v } sets a value.
export function applyStep(zur, step) {
    if (Number.isInteger(step.program)) zur.selectProgram(step.program);
    else if (Number.isInteger(step.parameter)) zur.setParameter(step.parameter, step.value);
}

// The filter's shape as `zur`'s settings give it, with the sweep's two ends
// designed by the effect itself: what the response picture draws, from an
// instance that only takes the controls. Nothing is sent or run.
export function settingsShapes(zur) {
    const settings = zur.settingsShape();
    return { settings, ends: [zur.settingsShapeAt(settings.fmin), zur.settingsShapeAt(settings.fmax)] };
}

// The response computation is the effect's own (effect/response.cpp), the
// same for every face that draws one: a shape (as filterShape() gives it)
// is written into the wasm memory and answered there.
const SHAPE_FIELDS = (shape) => [shape.section1.gain, shape.section1.a1, shape.section1.a2,
    shape.section2.gain, shape.section2.a1, shape.section2.a2, shape.mix, shape.pan, shape.twoPole ? 1 : 0,
    shape.sweepMode, shape.freq, shape.fmin, shape.fmax];
const RESPONSE_POINTS = wasm._zur_response_points();

function requestShape(shape) {
    new Float32Array(wasm.HEAPF32.buffer, wasm._zur_response_shape(), 13).set(SHAPE_FIELDS(shape));
}

// dB of the left and right outputs of `shape` at each of `frequencies` (Hz).
export function responseInDb(shape, frequencies, sampleRate) {
    requestShape(shape);
    const left = [], right = [];
    for (let start = 0; start < frequencies.length; start += RESPONSE_POINTS) {
        const part = frequencies.slice(start, start + RESPONSE_POINTS);
        new Float64Array(wasm.HEAPF64.buffer, wasm._zur_response_frequencies(), part.length).set(part);
        wasm._zur_response(sampleRate, part.length);
        left.push(...new Float64Array(wasm.HEAPF64.buffer, wasm._zur_response_left(), part.length));
        right.push(...new Float64Array(wasm.HEAPF64.buffer, wasm._zur_response_right(), part.length));
    }
    return [left, right];
}

// The frequency in Hz where the larger of a shape's two channels peaks.
export function peakFrequency(shape, sampleRate) {
    requestShape(shape);
    return wasm._zur_peak_frequency(sampleRate);
}

// The shape zur_web.cpp lays out at `pointer`.
function shapeAt(pointer) {
    const v = new Float32Array(wasm.HEAPF32.buffer, pointer, 13);
    return {
        section1: { gain: v[0], a1: v[1], a2: v[2] },
        section2: { gain: v[3], a1: v[4], a2: v[5] },
        mix: v[6], pan: v[7], twoPole: v[8] === 1, sweepMode: v[9],
        freq: v[10], fmin: v[11], fmax: v[12],
    };
}

export class Zur {
    constructor(sampleRate) {
        this.handle = wasm._zur_create(sampleRate);
        if (!this.handle) throw new Error('ZUR: out of memory');
        const views = (pointer) => new Float32Array(wasm.HEAPF32.buffer, pointer, QUANTUM);
        this.input = views(wasm._zur_input(this.handle));
        this.left = views(wasm._zur_output(this.handle, 0));
        this.right = views(wasm._zur_output(this.handle, 1));
    }

    setParameter(index, value) { wasm._zur_set_parameter(this.handle, index, value); }
    getParameter(index) { return wasm._zur_get_parameter(this.handle, index); }
    name(index) { return this.text(wasm._zur_parameter_name, index); }
    label(index) { return this.text(wasm._zur_parameter_label, index); }
    display(index) { return this.text(wasm._zur_parameter_display, index); }

    selectProgram(program) { wasm._zur_select_program(this.handle, program); }
    program() { return wasm._zur_program(this.handle); }
    programName() { return wasm.UTF8ToString(wasm._zur_program_name(this.handle)); }

    // What the filter is as this instance last ran it (zur_web.cpp lays the
    // values out): for a picture of its response; it changes nothing.
    filterShape() { return shapeAt(wasm._zur_filter_shape(this.handle)); }

    // The same for the filter this instance's settings describe, as its next
    // quantum would start it (it need never have run); and that filter
    // designed for the normalised frequency `freq`.
    settingsShape() { return shapeAt(wasm._zur_settings_shape(this.handle)); }
    settingsShapeAt(freq) { return shapeAt(wasm._zur_settings_shape_at(this.handle, freq)); }

    // Processes `frames` frames (1 to QUANTUM) from the start of `input` into
    // the start of `left` and `right`.
    process(frames = QUANTUM) { wasm._zur_process(this.handle, frames); }

    // Frames `start` to `end` of a quantum of the browser's: `input` (a
    // channel, or undefined when nothing is connected) through the effect
    // into the same frames of `left` and `right`.
    run(input, left, right, start = 0, end = QUANTUM) {
        const frames = end - start;
        for (let n = 0; n < frames; ++n) this.input[n] = input ? input[start + n] : 0;
        this.process(frames);
        for (let n = 0; n < frames; ++n) left[start + n] = this.left[n];
        if (right) for (let n = 0; n < frames; ++n) right[start + n] = this.right[n];
    }

    destroy() {
        wasm._zur_destroy(this.handle);
        this.handle = 0;
    }

    text(request, index) { return wasm.UTF8ToString(request(this.handle, index)); }
}

// The effect for the browser: a small C interface over the same ZUR object
// the module entry creates, for the JavaScript of an AudioWorklet (and of the
// page, which keeps an instance of its own to read names and display texts).
//
// Each instance owns its audio buffers, one 128-frame quantum of input and
// two of output, in the wasm memory: the caller makes views on them once and
// copies each quantum in and out. zur_process allocates nothing and takes no
// lock: the real-time rules of the effect hold here too.
//
// Texts come back in a buffer of the instance, valid until its next text
// call, trimmed of nothing: the caller sees what a host would.
#include <cstring>
#include <new>

#include "response.h"
#include "zur.h"

namespace {

constexpr int kQuantum = 128;
constexpr aeIntPtr kHostVersion = 2400;
constexpr int kShapeValues = 13;
// The most frequencies one response request computes: a picture's pixel
// columns, 1920 CSS pixels at 4 device pixels each, and more.
constexpr int kResponsePoints = 8192;

// A response request's shape, frequencies and answers, shared by every
// instance: the browser calls them on one thread at a time.
float requestShape[kShapeValues] = {};
double requestFrequencies[kResponsePoints] = {};
double responseLeft[kResponsePoints] = {};
double responseRight[kResponsePoints] = {};

ZUR::FilterShape shapeOf(const float* v) {
    return {v[0],  v[1],  v[2], v[3],         v[4],
            v[5],  v[6],  v[7], v[8] == 1.0f, static_cast<aeLong>(v[9]),
            v[10], v[11], v[12]};
}

// The host of this binding answers the version request, as the module
// entry's hosts do; nothing else is asked of it.
aeIntPtr ZUR_CALL hostCallback(AEffect*, aeLong opcode, aeLong, aeIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kHostVersion : 0;
}

struct Instance {
    ZUR* effect = nullptr;      // destroyed by close
    AEffect* record = nullptr;  // the effect's
    float input[kQuantum] = {};
    float left[kQuantum] = {};
    float right[kQuantum] = {};
    // Larger than every text buffer the effect writes into, zeroed before
    // each request.
    char text[64] = {};
    // The filter's shape, as zur_filter_shape lays it out.
    float shape[kShapeValues] = {};

    aeIntPtr dispatch(aeLong op, aeLong index = 0, aeIntPtr value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const {
        return record->dispatcher(record, op, index, value, ptr, opt);
    }
    const char* textOf(aeLong op, aeLong index) {
        std::memset(text, 0, sizeof text);
        dispatch(op, index, 0, text);
        text[sizeof text - 1] = '\0';
        return text;
    }
};

}  // namespace

extern "C" {

// A new instance for the given sample rate, prepared as a host prepares one
// before its first block (opened, rate and block size told, mains on), or
// null when memory runs out.
Instance* zur_create(float sampleRate) {
    oome = false;  // a failure of an earlier instance does not count against this one
    ZUR* effect = new (std::nothrow) ZUR(hostCallback);
    if (!effect) return nullptr;
    Instance* z = new (std::nothrow) Instance;
    if (oome || !z) {
        delete effect;
        delete z;
        return nullptr;
    }
    z->effect = effect;
    z->record = effect->getAeffect();
    z->dispatch(effOpen);
    z->dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    z->dispatch(effSetBlockSize, 0, kQuantum);
    z->dispatch(effMainsChanged, 0, 1);
    return z;
}

// Mains off, then closed and destroyed, as a host lets an instance go.
void zur_destroy(Instance* z) {
    if (!z) return;
    z->dispatch(effMainsChanged, 0, 0);
    z->dispatch(effClose);  // destroys the effect
    delete z;
}

int zur_quantum() { return kQuantum; }
int zur_parameter_count() { return static_cast<int>(ZUR::kNumParams); }
int zur_program_count() { return static_cast<int>(ZUR::kNumPrograms); }
// The filter-order switch, which the record does not announce.
int zur_filter_order_index() { return static_cast<int>(ZUR::kPoleSwitchIndex); }

float* zur_input(Instance* z) { return z->input; }
float* zur_output(Instance* z, int channel) { return channel == 0 ? z->left : z->right; }

void zur_set_parameter(Instance* z, int index, float value) {
    z->record->setParameter(z->record, index, value);
}
float zur_get_parameter(Instance* z, int index) {
    return z->record->getParameter(z->record, index);
}
const char* zur_parameter_name(Instance* z, int index) { return z->textOf(effGetParamName, index); }
const char* zur_parameter_label(Instance* z, int index) {
    return z->textOf(effGetParamLabel, index);
}
const char* zur_parameter_display(Instance* z, int index) {
    return z->textOf(effGetParamDisplay, index);
}

void zur_select_program(Instance* z, int program) { z->dispatch(effSetProgram, 0, program); }
int zur_program(Instance* z) { return static_cast<int>(z->dispatch(effGetProgram)); }
const char* zur_program_name(Instance* z) { return z->textOf(effGetProgramName, 0); }

}  // extern "C"

namespace {

const float* packShape(Instance* z, const ZUR::FilterShape& f) {
    const float values[kShapeValues] = {f.section1Gain,
                                        f.section1A1,
                                        f.section1A2,
                                        f.section2Gain,
                                        f.section2A1,
                                        f.section2A2,
                                        f.mix,
                                        f.pan,
                                        f.twoPole ? 1.0f : 0.0f,
                                        static_cast<float>(f.sweepMode),
                                        f.freq,
                                        f.fmin,
                                        f.fmax};
    std::memcpy(z->shape, values, sizeof values);
    return z->shape;
}

}  // namespace

extern "C" {

// What the filter is as the instance last ran it, for a picture of its
// response: section 1's gain, a1 and a2, section 2's, mix, pan, 1 for the
// 2-pole filter (else 0), the sweep's mode (0 OFF, 1 Triangle, 2 Sin) and
// its frequency now, lowest and highest (1.0 is half the sample rate). Reads
// only; call it between quanta, on the thread that processes.
const float* zur_filter_shape(Instance* z) { return packShape(z, z->effect->filterShape()); }

// The same for the filter the instance's settings describe, as its next
// quantum would start it, whether or not it ever ran: for pictures drawn
// from an instance that only takes the controls.
const float* zur_settings_shape(Instance* z) { return packShape(z, z->effect->settingsShape()); }

// The same filter designed for the frequency `freq` (normalised), such as
// either end of the sweep.
const float* zur_settings_shape_at(Instance* z, float freq) {
    return packShape(z, z->effect->settingsShapeAt(freq));
}

// The response of a shape laid out as zur_filter_shape lays it out, written
// at zur_response_shape(), at the `count` (up to zur_response_points())
// frequencies in Hz written at zur_response_frequencies(): each channel's dB
// at zur_response_left() and zur_response_right().
float* zur_response_shape() { return requestShape; }
double* zur_response_frequencies() { return requestFrequencies; }
double* zur_response_left() { return responseLeft; }
double* zur_response_right() { return responseRight; }
int zur_response_points() { return kResponsePoints; }

void zur_response(double sampleRate, int count) {
    const ZUR::FilterShape shape = shapeOf(requestShape);
    for (int i = 0; i < count && i < kResponsePoints; ++i) {
        const filter_response::Magnitudes db =
            filter_response::decibelsAt(shape, requestFrequencies[i], sampleRate);
        responseLeft[i] = db.left;
        responseRight[i] = db.right;
    }
}

// Where the response of the shape at zur_response_shape() peaks, in Hz.
double zur_peak_frequency(double sampleRate) {
    return filter_response::peakFrequency(shapeOf(requestShape), sampleRate);
}

// Processes `frames` (1 to 128) frames from the start of the input buffer
// into the start of the output buffers.
void zur_process(Instance* z, int frames) {
    if (frames < 1 || frames > kQuantum) return;
    float* inputs[] = {z->input};
    float* outputs[] = {z->left, z->right};
    z->record->processReplacing(z->record, inputs, outputs, frames);
}

}  // extern "C"

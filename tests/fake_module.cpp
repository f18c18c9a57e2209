// Modules for the host program's tests, each built with one FAKE_* switch:
// modules that are broken in one way each, and modules that behave as real
// modules do where they stretch the letter of the interface or surprise a
// host. Most are a stereo pass-through, changed in the one way named.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "aeffect.h"

#if defined(FAKE_NO_MAIN)
ZUR_EXPORT int notTheEntry() { return 0; }
#else

namespace {

#if defined(FAKE_NO_INPUTS)
constexpr aeLong kInputs = 0;                     // an instrument: it makes a tone by itself
#else
constexpr aeLong kInputs = 2;
#endif
#if defined(FAKE_LOUD)
[[maybe_unused]] constexpr float kGain = 128.0f;  // an equaliser boosting by 42 dB
#else
[[maybe_unused]] constexpr float kGain = 1.0f;
#endif
#if defined(FAKE_THREE_OUTPUTS)
constexpr int kOutputs = 3;  // the third repeats the first input, each channel quieter
[[maybe_unused]] constexpr float kChannelGain[] = {1.0f, 0.75f, 0.5f};
#else
constexpr int kOutputs = 2;
[[maybe_unused]] constexpr float kChannelGain[] = {1.0f, 1.0f};
#endif
#if defined(FAKE_LONG_NAMES) || defined(FAKE_NAN_BEYOND_RANGE) || defined(FAKE_ASSERTS_RANGE) || \
    defined(FAKE_WRAPS_VALUES) || defined(FAKE_INFINITE_AT_ONE) || defined(FAKE_BAR_DISPLAY) ||  \
    defined(FAKE_FOREIGN_TEXTS) || defined(FAKE_NAN_READ_BACK) ||                                \
    defined(FAKE_FAILS_AT_MIXED_ENDS) || defined(FAKE_SUBNORMAL_TRAP) || defined(FAKE_BAR_LABEL)
constexpr aeLong kParams = 2;
#else
constexpr aeLong kParams = 0;
#endif

struct Instance {
    AEffect record;
    float rate = 0.0f;  // 0 until the host sets it
    double phase = 0.0;
    float state[2] = {};
    long blocks = 0;
    aeLong blockSize = 0;    // 0 until the host sets it
    bool on = false;         // mains on
    float gain = 1.0f;       // set through parameter 0, where there is one
    float shown = 0.0f;      // what the bar display shows
    float values[2] = {};    // the last value of parameters 0 and 1
    float firstRate = 0.0f;  // the rate at the first mains on
    std::minstd_rand rng;
};

#if defined(FAKE_SHARED_TABLE)
// A table every instance fills when it opens and the one that closes
// clears, although others still use it.
float sharedTable = 0.0f;
#endif

[[maybe_unused]] double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Keeps an allocation from being optimised away.
[[maybe_unused]] void* volatile kept = nullptr;

Instance* of(AEffect* e) { return static_cast<Instance*>(e->object); }

#if defined(FAKE_LONG_NAMES)
char programName[64] = "Cathedral Hall, Long Tail";
#endif

// Each instance seeds its modulation differently, as a reverb seeded from
// the clock would.
unsigned instancesMade = 0;

aeIntPtr ZUR_CALL dispatch(AEffect* e, aeLong op, aeLong index, aeIntPtr value, void* ptr,
                           float opt) {
    switch (op) {
        case effClose:
#if defined(FAKE_SHARED_TABLE)
            sharedTable = 0.0f;
#endif
            delete of(e);
            return 1;
        case effSetSampleRate: of(e)->rate = opt; return 0;
        case effSetBlockSize: of(e)->blockSize = static_cast<aeLong>(value); return 0;
        case effMainsChanged:
#if defined(FAKE_STRICT_HOST_ORDER)
            // Some modules take only 1 as on.
            of(e)->on = value == 1;
#else
            of(e)->on = value != 0;
#endif
            if (of(e)->on && of(e)->firstRate == 0.0f) of(e)->firstRate = of(e)->rate;
            return 0;
#if defined(FAKE_LONG_NAMES)
        // One program, whose name is longer than documented too.
        case effGetProgramName: std::strcpy(static_cast<char*>(ptr), programName); return 0;
        case effSetProgramName:
            std::snprintf(programName, sizeof programName, "%s", static_cast<char*>(ptr));
            return 0;
        case effGetParamName:
            // Within any buffer a host gives, but longer than documented.
            std::strcpy(static_cast<char*>(ptr), index == 0 ? "Frequency Range" : "Depth");
            return 0;
#endif
#if defined(FAKE_FOREIGN_TEXTS)
        // Texts of a module made abroad: parameter names in UTF-8, and a
        // label and a program name in an 8-bit code page (0xB1 is the
        // plus-minus sign, 0xE9 an e with an acute accent), which no
        // UTF-8 reader takes.
        case effGetParamName:
            std::strcpy(static_cast<char*>(ptr), index == 0 ? "H\xC3\xB6he" : "\xE2\x86\x95 Tiefe");
            return 0;
        case effGetParamLabel:
            std::strcpy(static_cast<char*>(ptr),
                        "\xB1"
                        "dB");
            return 0;
        case effGetProgramName: std::strcpy(static_cast<char*>(ptr), "Caf\xE9"); return 0;
#endif
#if defined(FAKE_BAR_LABEL)
        case effGetParamLabel: {
            // A unit drawn as a scale as long as the value: far longer for
            // values far beyond 1, which hosts never send.
            const int length = static_cast<int>(std::clamp(of(e)->shown * 6.0f, 0.0f, 1000.0f));
            std::memset(ptr, '=', static_cast<std::size_t>(length));
            static_cast<char*>(ptr)[length] = '\0';
            return 0;
        }
#endif
#if defined(FAKE_BAR_DISPLAY)
        case effGetParamDisplay: {
            // The value as a bar of 18 characters at full scale: far longer
            // for values far beyond 1, which hosts never send.
            const int length = static_cast<int>(std::clamp(of(e)->shown * 18.0f, 0.0f, 1000.0f));
            std::memset(ptr, '|', static_cast<std::size_t>(length));
            static_cast<char*>(ptr)[length] = '\0';
            return 0;
        }
#endif
        default: (void)index, (void)ptr, (void)value; return 0;
    }
}

void ZUR_CALL setParameter(AEffect* e, aeLong index, float value) {
    if (index == 0 || index == 1) of(e)->values[index] = value;
    if (index != 0) return;
#if defined(FAKE_NAN_BEYOND_RANGE)
    // A gain curve through a square root: below 0 it is not a number.
    of(e)->gain = std::sqrt(value) + std::sqrt(1.0f - value);
#elif defined(FAKE_ASSERTS_RANGE)
    // Insists on what the interface promises.
    if (!(value >= 0.0f && value <= 1.0f)) std::abort();
    of(e)->gain = value;
#elif defined(FAKE_WRAPS_VALUES)
    // Wraps a phase offset into 0 to 1 by subtracting: 1e30 never gets there.
    volatile float phase = value;
    while (phase > 1.0f) phase = phase - 1.0f;
    of(e)->gain = phase;
#elif defined(FAKE_BAR_DISPLAY) || defined(FAKE_BAR_LABEL)
    of(e)->shown = std::isfinite(value) ? value : 0.0f;
#elif defined(FAKE_INFINITE_AT_ONE)
    // A feedback amount whose gain grows without bound at the top of its range.
    of(e)->gain = 1.0f / (1.0f - value);
#else
    (void)e, (void)value;
#endif
}
#if defined(FAKE_NAN_READ_BACK)
// Reads its value back through a conversion that fails for every value.
float ZUR_CALL getParameter(AEffect*, aeLong) { return std::numeric_limits<float>::quiet_NaN(); }
#else
float ZUR_CALL getParameter(AEffect*, aeLong) { return 0.5f; }
#endif

#if defined(FAKE_UNRESOLVED_FUNCTION)
// A function of a library the module was meant to be linked with, which
// no library provides: bound lazily, the first block would end the process.
extern "C" void fakeLicenceCheck();
#endif

template <bool replacing>
void ZUR_CALL through(AEffect* e, float** in, float** out, aeLong frames) {
    Instance& self = *of(e);
#if defined(FAKE_EXITS_IN_PROCESS)
    // Gives up on the host as some protected modules do: a last word without
    // a line end, then the end of the process, with a status that says all
    // is well.
    std::fputs("fake: licence not found, quitting", stderr);
    std::exit(0);
#elif defined(FAKE_UNRESOLVED_FUNCTION)
    fakeLicenceCheck();
#endif
#if defined(FAKE_CRASH_IN_PROCESS)
    static int blocks = 0;
    if (++blocks == 3) std::raise(SIGSEGV);
#elif defined(FAKE_HANG_IN_PROCESS)
    for (volatile bool forever = true; forever;) {
    }
#elif defined(FAKE_NEEDS_RATE)
    if (self.rate <= 0.0f) {
        std::fprintf(stderr, "fake: sample rate has not been set\n");
        std::abort();
    }
#elif defined(FAKE_BURNS_PROCESSOR)
    // 15 ms of processor time for every block: more than a block of 512
    // frames at 44.1 kHz lasts (11.6 ms).
    for (const double until = threadSeconds() + 0.015; threadSeconds() < until;) {
    }
#elif defined(FAKE_BURNS_A_MILLISECOND)
    // 1 ms of processor time for every block, whatever its length.
    for (const double until = threadSeconds() + 0.001; threadSeconds() < until;) {
    }
#elif defined(FAKE_SLEEPS_IN_PROCESS)
    // Every fortieth block waits 15 ms, as a thread that was preempted does.
    if (self.blocks % 40 == 39) usleep(15000);
#elif defined(FAKE_SLOW_FIRST_BLOCK) || defined(FAKE_SLOW_ONE_IN_HUNDRED) || \
    defined(FAKE_SLOW_PAST_ONE_IN_HUNDRED)
    // 15 ms of processor time, beyond a block's 11.6 ms, for the first block
    // (setting up), every hundredth block, or both.
#if defined(FAKE_SLOW_FIRST_BLOCK)
    const bool slow = self.blocks == 0;
#elif defined(FAKE_SLOW_ONE_IN_HUNDRED)
    const bool slow = self.blocks % 100 == 99;
#else
    const bool slow = self.blocks % 100 == 99 || self.blocks == 0;
#endif
    for (const double until = threadSeconds() + (slow ? 0.015 : 0.0); threadSeconds() < until;) {
    }
#elif defined(FAKE_STRICT_HOST_ORDER)
    // Insists on being driven as the interface says: mains on, and never more
    // frames than the block size announced last.
    if (!self.on || frames > self.blockSize) {
        std::fprintf(stderr, "fake: %d frames in a block of %d announced, mains %s\n",
                     static_cast<int>(frames), static_cast<int>(self.blockSize),
                     self.on ? "on" : "off");
        std::abort();
    }
#elif defined(FAKE_ALLOCATES_IN_PROCESS)
    kept = new char[64];
    delete[] static_cast<char*>(kept);
#elif defined(FAKE_ALIGNS_IN_PROCESS)
    // A scratch buffer for vector instructions, taken for every block.
    if (posix_memalign(const_cast<void**>(&kept), 64, 256) == 0) std::free(kept);
#endif
    ++self.blocks;
    // Output that is no number, for the one case each of these gets wrong.
    [[maybe_unused]] bool broken = false;
#if defined(FAKE_FAILS_AT_MIXED_ENDS)
    // A crossfade between two parameters that divides by the distance of
    // their difference from 1: only opposite ends give 0 / 0.
    broken = std::fabs(self.values[0] - self.values[1]) == 1.0f;
#elif defined(FAKE_SUBNORMAL_TRAP)
    // Takes the reciprocal of each value that is not 0: a subnormal value's
    // overflows.
    for (float v : self.values)
        broken = broken || (v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min());
#elif defined(FAKE_SIZED_FOR_FIRST_RATE)
    // Sized its delay line for the rate of its first start: at a higher
    // rate it reads beyond it.
    broken = self.rate > self.firstRate;
#endif
#if defined(FAKE_RANDOM_OUTPUT)
    std::uniform_real_distribution<float> modulation(-0.01f, 0.01f);
#elif defined(FAKE_DEPENDS_ON_BLOCKS)
    // Smooths its gain once per block, as a module that reads its parameters
    // at the start of each block does: the output depends on the blocks.
    self.gain = 0.5f * self.gain + 0.25f;
#endif
    (void)in;
    for (int c = 0; c < kOutputs; ++c)
        for (aeLong n = 0; n < frames; ++n) {
#if defined(FAKE_NO_INPUTS)
            const float source = 0.25f * static_cast<float>(std::sin(self.phase + 0.01 * n));
#else
            const float source = in[c % 2][n] * kChannelGain[c];
#endif
#if defined(FAKE_RANDOM_OUTPUT)
            const float wet = kGain * source + modulation(self.rng);
#elif defined(FAKE_DECAYS_INTO_SUBNORMALS)
            // A one-pole smoother whose state decays through the subnormal
            // numbers once the input stops.
            const float wet = self.state[c] = 0.9f * self.state[c] + 0.1f * source;
#elif defined(FAKE_SHARED_TABLE)
            const float wet = sharedTable * source;
#elif defined(FAKE_DEPENDS_ON_BLOCKS)
            const float wet = self.gain * source;
#else
            const float wet = kGain * self.gain * source;
#endif
#if defined(FAKE_ACCUMULATE_REPLACES)
            constexpr bool adds = false;
#else
            constexpr bool adds = !replacing;
#endif
            out[c][n] = (adds ? out[c][n] : 0.0f) + wet;
            if (broken) out[c][n] = std::numeric_limits<float>::quiet_NaN();
        }
#if defined(FAKE_ACCUMULATE_READS_AFTER_WRITE)
    // Accumulating, it adds half the input again in a second pass, reading
    // the input after it wrote the output: with the input in the output
    // buffer, it reads its own sums.
    if (!replacing)
        for (int c = 0; c < kOutputs; ++c)
            for (aeLong n = 0; n < frames; ++n) out[c][n] += 0.5f * in[c % 2][n];
#endif
    self.phase += 0.01 * static_cast<double>(frames);
}

[[maybe_unused]] AEffect* makeInstance() {
#if defined(FAKE_BLOCK_IN_MAIN)
    // Waits for a licence server that never answers; signals do not end it.
    std::fprintf(stderr, "plughost: waiting for the licence server\n");
    std::fflush(stderr);
    for (;;) pause();
#elif defined(FAKE_SLOW_OPEN)
    usleep(40000);  // loads an impulse response
#elif defined(FAKE_ALIGNED_STATE)
    // Keeps its filter state in memory aligned for vector instructions, as
    // most modules that use them do, and gives up without it.
    void* state = nullptr;
    if (posix_memalign(&state, 64, 4096) != 0) {
        std::fprintf(stderr, "fake: no aligned memory (posix_memalign)\n");
        return nullptr;
    }
    std::free(state);
    state = std::aligned_alloc(32, 4096);
    if (!state) {
        std::fprintf(stderr, "fake: no aligned memory (aligned_alloc)\n");
        return nullptr;
    }
    std::free(state);
#endif
    auto* instance = new Instance();
#if defined(FAKE_SHARED_TABLE)
    sharedTable = 1.0f;
#endif
    instance->rng.seed(++instancesMade);
    AEffect& r = instance->record;
    std::memset(&r, 0, sizeof r);
    r.magic = kEffectMagic;
    r.object = instance;
    r.dispatcher = dispatch;
#if !defined(FAKE_NO_ACCUMULATE)
    r.process = through<false>;
#endif
    r.processReplacing = through<true>;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.numInputs = kInputs;
    r.numOutputs = kOutputs;
    r.numParams = kParams;
#if defined(FAKE_LONG_NAMES) || defined(FAKE_FOREIGN_TEXTS)
    r.numPrograms = 1;
#endif
    r.flags = effFlagsCanReplacing;
    r.uniqueID = fourCharCode('T', 'h', 'r', 'u');
    r.version = 1;
    return &r;
}

#if defined(FAKE_EXITS_WHEN_LOADED)
// A library that ends any program it is loaded into but the one it was made
// for, as sanitizer runtimes do.
[[gnu::constructor]] void refuseToBeLoaded() {
    std::fprintf(stderr, "fake: this library must be loaded first\n");
    std::exit(1);
}
#endif

}  // namespace

ZUR_EXPORT AEffect* ZUR_CALL fakeMain(audioMasterCallback) __asm__("main");

AEffect* ZUR_CALL fakeMain(audioMasterCallback) {
#if defined(FAKE_NULL_MAIN)
    return nullptr;
#elif defined(FAKE_BAD_MAGIC)
    static AEffect bad;
    std::memset(&bad, 0, sizeof bad);
    bad.magic = 0x12345678;
    return &bad;
#elif defined(FAKE_FOREIGN_MAIN)
    // An entry of some other kind, answering a number where a host expects
    // a record: reading the record ends the process.
    return reinterpret_cast<AEffect*>(static_cast<aeIntPtr>(42));
#else
    return makeInstance();
#endif
}
#endif

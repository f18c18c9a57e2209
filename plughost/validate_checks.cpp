/*
 * Runs a fixed list of checks against a loaded module; each check takes the module, the findings
 * so far and an outcome to fill. Most checks create fresh Plugin instances and start them with a
 * sample rate and block size, then mains on. They feed seeded noise through the process helper in
 * blocks, and judge the output with notFinite, peakOf and largestDifference. Results go through
 * fail, warn, skip, inform and detail on CheckOutcome. The checks that compare two instances
 * sample for sample first consult Findings.deterministic, and skip or narrow what they judge when
 * it is false.
 */
#include "validate_checks.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "allocations.h"

namespace {

// With 44100 Hz and 512 frames a block lasts about 11610 us, which checkBudget takes as its
// budget.
constexpr float kRate = 44100.0f;
constexpr aeLong kBlock = 512;

// plughost gives 256 bytes for a text; the probe buffer holds a guard beyond.
constexpr std::size_t kHostText = 256, kProbeText = 1024;

using Channels = std::vector<std::vector<float>>;

// %g keeps six significant digits, so 0.000123456789 prints as 0.000123457; 32 bytes hold any
// double printed this way.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The same seed always yields the same samples, uniform in [-0.5, 0.5), so two instances or two
// runs receive identical input.
std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(frames);
    for (float& s : v) s = dist(rng);
    return v;
}

// Sample rate and block size, then mains on: how a host starts an instance.
void start(Plugin& p, float rate = kRate, aeLong block = kBlock) {
    // The defaults let most checks start at 44100 Hz and 512 frames, while checkRatesAndBlocks and
    // checkRateChange pass their own values.
    p.configure(rate, block);
    p.setMains(true);
}

// The entry a host uses: replacing where the module offers it.
bool usual(const Plugin& p) { return p.canReplace(); }

// Processes `input` (fed to every input) in blocks of the given lengths,
// cycling through them, none longer than `announced`; the outputs hold
// `held` before each block. With `inPlace` the first input is the first
// output buffer, which then holds the input, as it does with `firstHoldsInput`
// in separate buffers: the two ways differ only in the sharing.
Channels process(const Plugin& p, aeLong announced, const std::vector<float>& input,
                 const std::vector<std::size_t>& blocks, bool replacing, float held = 0.0f,
                 bool inPlace = false, bool firstHoldsInput = false) {
    // Every output starts filled with `held`, so the accumulating entry can be seen adding to 0.5
    // rather than to silence.
    const auto outputs = static_cast<std::size_t>(p.outputs());
    Channels out(outputs, std::vector<float>(input.size(), held));
    // The first output is preloaded with the input in both modes, so an accumulating entry adds
    // onto the same values whether or not the buffer is shared.
    if (inPlace || firstHoldsInput) out[0] = input;
    // At least one input channel is made even for a module with none, so ins.data() always points
    // somewhere.
    Channels in(std::max<std::size_t>(static_cast<std::size_t>(p.inputs()), 1));
    // Clamped to 1 so a zero or negative announced size still advances pos and the loop ends.
    const auto most = static_cast<std::size_t>(std::max<aeLong>(announced, 1));
    std::vector<float*> ins, outs;
    std::size_t pos = 0;
    // Block lengths cycle through `blocks`, each cut to the announced size and to what is left:
    // 5000 frames in blocks of 512 give nine blocks of 512 and a last one of 392.
    for (std::size_t b = 0; pos < input.size(); ++b) {
        const std::size_t len = std::min({blocks[b % blocks.size()], most, input.size() - pos});
        ins.clear();
        outs.clear();
        // Output pointers are offset by pos, so each block writes straight into its place in the
        // whole-length output.
        for (auto& c : out) outs.push_back(c.data() + pos);
        // Each input channel gets a fresh copy of the same slice every block, so whatever the
        // module writes into its inputs reaches neither other channels nor later blocks.
        for (auto& c : in) {
            c.assign(input.begin() + static_cast<std::ptrdiff_t>(pos),
                     input.begin() + static_cast<std::ptrdiff_t>(pos + len));
            ins.push_back(c.data());
        }
        // Sharing works because out[0] was preloaded with the input, so at pos it holds exactly
        // this block's input.
        if (inPlace) ins[0] = outs[0];
        p.process(ins.data(), outs.data(), static_cast<aeLong>(len), replacing);
        pos += len;
    }
    return out;
}

// Processes in blocks of the announced size with the entry a host uses.
Channels process(const Plugin& p, const std::vector<float>& input, aeLong announced = kBlock) {
    // The block list has a single entry equal to the announced size, so only the last block can be
    // shorter.
    return process(p, announced, input, {static_cast<std::size_t>(announced)}, usual(p));
}

// The first sample that is not a finite number, as a reason; empty when
// every sample is one.
std::string notFinite(const Channels& out) {
    // Scans channel by channel and reports only the first sample that is NaN or infinite.
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t n = 0; n < out[c].size(); ++n)
            if (!std::isfinite(out[c][n]))
                return "channel " + std::to_string(c) + " sample " + std::to_string(n) + " is " +
                       number(out[c][n]);
    return "";
}

// Non-finite samples are skipped here, since notFinite reports them; empty output gives 0.
double peakOf(const Channels& out) {
    double peak = 0.0;
    for (const auto& c : out)
        for (float s : c)
            if (std::isfinite(s)) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    return peak;
}

// Level beyond full scale is no fault: an effect may boost.
void informOfPeak(CheckOutcome& o, double peak) {
    // A peak of 1 or less adds nothing; a peak of 2 is reported as +6.0 dBFS.
    if (peak <= 1.0) return;
    char text[96];
    std::snprintf(text, sizeof text, "output peaks at %.4g (%+.1f dBFS), beyond full scale", peak,
                  20.0 * std::log10(peak));
    o.inform(text);
}

// Walks the shape of `a`, taking the absolute difference of each pair of samples widened to
// double.
double largestDifference(const Channels& a, const Channels& b) {
    double largest = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t n = 0; n < a[c].size(); ++n) {
            const double d = std::fabs(static_cast<double>(a[c][n]) - b[c][n]);
            // A NaN difference (from a NaN sample, or infinity minus infinity) is taken and then
            // kept, because no later comparison against NaN is true; callers testing for 0 then
            // see a difference.
            largest = d > largest || d != d ? d : largest;
        }
    return largest;
}

// The skip reason shared by the checks that need two fresh instances to agree exactly.
constexpr const char* kNotDeterministic =
    "cannot be judged: two fresh instances give different output (see determinism)";

// Reads the module's record without starting it; every test adds its own failure, so several can
// be reported at once.
void checkRecord(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    const AEffect& e = p.record();
    // Inputs may be 0 to 64; outputs must be 1 to 64.
    if (e.numInputs < 0 || e.numInputs > 64) o.fail("inputs " + std::to_string(e.numInputs));
    if (e.numOutputs < 1 || e.numOutputs > 64) o.fail("outputs " + std::to_string(e.numOutputs));
    if (e.numParams < 0 || e.numPrograms < 0) o.fail("negative parameter or program count");
    if (!e.dispatcher || !e.setParameter || !e.getParameter)
        o.fail("the dispatcher, setParameter or getParameter entry is null");
    // A null replacing entry is a failure only when the flags announce replacing.
    if ((e.flags & effFlagsCanReplacing) && !e.processReplacing)
        o.fail("replacing is announced but its entry is null");
    // Fails when Plugin reports neither entry usable.
    if (!p.canReplace() && !p.canAccumulate()) o.fail("the module offers no processing entry");
    // Only a warning: the replacing entry is usable, and the checks drive that one through
    // usual().
    if (!e.process && p.canReplace())
        o.warn(
            "the accumulating entry is null: a host that only accumulates cannot use the "
            "module; plughost checks the replacing entry alone");
    o.detail = std::to_string(e.numInputs) + " in, " + std::to_string(e.numOutputs) + " out, " +
               std::to_string(e.numParams) + " parameters, " + std::to_string(e.numPrograms) +
               " programs; " +
               (p.canReplace() && p.canAccumulate() ? "replacing and accumulating"
                : p.canReplace()                    ? "replacing only"
                                                    : "accumulating only");
}

// 22050 frames (half a second at 44100 Hz) of seed-13 noise, fed to two instances started alike in
// the same blocks, so any difference comes from the module itself.
void checkDeterminism(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    const auto input = noise(22050, 13);
    Plugin a(m), b(m);
    start(a);
    start(b);
    // Only exact equality counts as deterministic; a NaN anywhere makes the difference NaN, and
    // NaN is not 0.
    const double difference = largestDifference(process(a, input), process(b, input));
    if (difference == 0.0) {
        o.detail = "two fresh instances give identical output for the same input and blocks";
        return;
    }
    // Marks the outcome. checkAccumulate, checkInPlace, checkBlocks and checkInstancesApart then
    // skip or narrow their comparison through f.deterministic, and checkState skips its sound
    // comparison.
    o.nondeterministic = true;
    o.detail = "two fresh instances differ by up to " + number(difference) +
               " for the same input and blocks (random modulation, say): the checks that "
               "compare instances are skipped";
}

// Each iteration opens an instance, starts it, turns mains off and destroys it at the end of the
// loop body; the check records no failure itself.
void checkOpenClose(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    for (int i = 0; i < 100; ++i) {
        Plugin p(m);
        start(p);
        p.setMains(false);
    }
    o.detail = "100 instances opened, started, stopped and closed";
}

// 6 rates times 8 block sizes times 2 entries make 96 runs, each on a fresh instance; a block of 1
// means 20000 calls over the 20000 frames.
void checkRatesAndBlocks(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    const auto input = noise(20000, 1);
    double peak = 0.0;
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f})
        for (std::size_t block : {1, 7, 64, 511, 512, 1000, 4096, 8192})
            for (bool replacing : {true, false}) {
                Plugin p(m);
                // An entry the module does not offer is skipped for that combination instead of
                // failing.
                if (replacing ? !p.canReplace() : !p.canAccumulate()) continue;
                start(p, rate, static_cast<aeLong>(block));
                // The announced size equals the block used, so every block is full length except
                // possibly the last.
                const Channels out =
                    process(p, static_cast<aeLong>(block), input, {block}, replacing);
                const std::string why = notFinite(out);
                if (!why.empty())
                    o.fail(std::to_string(static_cast<int>(rate)) + " Hz, block " +
                           std::to_string(block) + ": " + why);
                // The peak is gathered over every run and reported once, as information, after the
                // loops.
                peak = std::max(peak, peakOf(out));
            }
    o.detail = "22050 to 192000 Hz, blocks 1 to 8192: every sample finite";
    informOfPeak(o, peak);
}

// Instance a accumulates into outputs held at 0 and b into outputs held at 0.5; an adding entry
// gives b's output equal to a's plus 0.5, sample for sample.
void checkAccumulate(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    Plugin a(m), b(m);
    // Both tests need a module that offers accumulating and gives the same output from two
    // instances, since a and b are compared.
    if (!a.canAccumulate()) return o.skip("the module offers no accumulating entry");
    if (!f.deterministic) return o.skip(kNotDeterministic);
    start(a);
    start(b);
    const auto input = noise(5000, 2);
    const Channels silence = process(a, kBlock, input, {kBlock}, false, 0.0f);
    const Channels held = process(b, kBlock, input, {kBlock}, false, 0.5f);
    bool adds = true, replaces = true;
    std::string first;
    for (std::size_t c = 0; c < silence.size(); ++c)
        for (std::size_t n = 0; n < input.size(); ++n) {
            // The tolerance grows with the sample: for y = 0.3 it is 1.3e-6.
            const double y = silence[c][n], tolerance = 1e-6 * (1.0 + std::fabs(y));
            const bool added = std::fabs(held[c][n] - 0.5 - y) <= tolerance;
            // Replacing means b's output equals a's, so the 0.5 it held was lost; both flags
            // cannot hold at once, since 0.5 far exceeds the tolerance.
            replaces = replaces && std::fabs(held[c][n] - y) <= tolerance;
            // Only the first mismatch is kept, because adds turns false right after it.
            if (!added && adds)
                first = "channel " + std::to_string(c) + " sample " + std::to_string(n) +
                        ": into 0.5 gave " + number(held[c][n]) + ", into silence " + number(y);
            adds = adds && added;
        }
    // Adding passes; replacing throughout only warns; any other pattern fails with the first
    // mismatch.
    if (adds)
        o.detail = "output into 0.5 is output into silence plus 0.5";
    else if (replaces)
        o.warn(
            "the accumulating entry replaces what the outputs hold instead of adding to it: "
            "a host that mixes into its buffers loses what they held");
    else
        o.fail(first);
}

void checkInPlace(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    {
        Plugin p(m);
        if (p.inputs() == 0) return o.skip("the module has no inputs");
    }
    if (!f.deterministic) return o.skip(kNotDeterministic);
    const auto input = noise(5000, 3);
    // Each entry the module offers gets its own fresh pair of instances.
    for (bool replacing : {true, false}) {
        Plugin a(m), b(m);
        if (replacing ? !a.canReplace() : !a.canAccumulate()) continue;
        start(a);
        start(b);
        // The first output holds the input in a buffer of its own, so the only change in the
        // shared run is that the input pointer aliases it.
        const Channels separate = process(a, kBlock, input, {kBlock}, replacing, 0.0f, false, true);
        const Channels shared = process(b, kBlock, input, {kBlock}, replacing, 0.0f, true);
        // Only the first output channel is compared, since only it shares a buffer with the input.
        for (std::size_t n = 0; n < input.size(); ++n) {
            const double expected = separate[0][n];
            // Written as a negated comparison so that a NaN on either side fails.
            if (!(std::fabs(shared[0][n] - expected) <= 1e-6 * (1.0 + std::fabs(expected))))
                return o.fail(std::string(replacing ? "replacing" : "accumulating") + ", sample " +
                              std::to_string(n) + ": " + number(shared[0][n]) +
                              " with the input in the output buffer, " + number(expected) +
                              " with the same values in a buffer of its own");
        }
    }
    o.detail = "same output with the input in an output buffer";
}

// One instance processes in whole blocks of 4096, the other in random lengths of 1 to 700 frames,
// both announcing 4096 so no random block is cut.
void checkBlocks(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    if (!f.deterministic) return o.skip(kNotDeterministic);
    constexpr aeLong kLargest = 4096;
    const auto input = noise(30000, 4);
    Plugin a(m), b(m);
    start(a, kRate, kLargest);
    start(b, kRate, kLargest);
    std::vector<std::size_t> random;
    std::mt19937 rng(5);
    // rng() % 700 gives 0 to 699, so the lengths run from 1 to 700; the 200 lengths are cycled by
    // process.
    for (int i = 0; i < 200; ++i) random.push_back(1 + rng() % 700);
    const Channels whole =
        process(a, kLargest, input, {static_cast<std::size_t>(kLargest)}, usual(a));
    const double difference =
        largestDifference(whole, process(b, kLargest, input, random, usual(b)));
    // Any difference, however small, only warns.
    if (difference == 0.0)
        o.detail = "blocks of 4096 frames and random blocks give identical samples";
    else
        o.warn("the output depends on how the stream is split into blocks (up to " +
               number(difference) + " apart): renderings with other block sizes differ");
}

// Forty fresh instances; rounds 3, 7, …, 39 (ten of them) send values from `odd`, the rest send
// uniform values in [-1, 2).
void checkParameterFuzz(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> wide(-1.0f, 2.0f);
    // NaN, both infinities, huge values of either sign, and 1e-40, which is below the smallest
    // normal float and so is subnormal.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         1e30f,
                         -1e30f,
                         1e-40f};
    double peak = 0.0;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        Plugin p(m);
        start(p);
        const bool extreme = round % 4 == 3;
        for (aeLong i = 0; i < p.record().numParams; ++i)
            p.setParameter(i, extreme ? odd[rng() % std::size(odd)] : wide(rng));
        // Every round processes the same 4000 frames of seed-7 noise in blocks of 512.
        const Channels out = process(p, noise(4000, 7));
        const std::string why = notFinite(out);
        if (!why.empty()) o.fail("round " + std::to_string(round) + ": " + why);
        peak = std::max(peak, peakOf(out));
        // Read back after processing: a non-finite value is a failure when only finite values were
        // sent, and a warning otherwise.
        for (aeLong i = 0; i < p.record().numParams; ++i) {
            if (std::isfinite(p.getParameter(i))) continue;
            const std::string what =
                "parameter " + std::to_string(i) + " reads back a value that is not finite";
            // Sent a value that is not a number, a module may keep it as it came.
            if (extreme)
                o.warn(what + " after values that are not finite were sent");
            else
                o.fail(what + " after finite values were sent");
        }
    }
    o.detail = std::to_string(kRounds) + " rounds inside and outside 0 to 1: every sample finite";
    informOfPeak(o, peak);
}

// How long a text the module writes for a request is, -1 when it wrote
// nothing, or beyond `kHostText` when it wrote past the host's buffer.
long textLength(const Plugin& p, aeLong op, aeLong index) {
    // The 1024-byte buffer is filled with 'x' up to a final NUL, so bytes the module left alone
    // can be found from either end.
    char buffer[kProbeText];
    std::memset(buffer, 'x', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    p.dispatch(op, index, 0, buffer);
    // Every byte still 'x' means the module wrote nothing: -1.
    if (std::strspn(buffer, "x") == sizeof buffer - 1) return -1;
    // Scans back from the end to one past the last byte that is not 'x'; writing "Gain" and its
    // NUL changes bytes 0 to 4, so changed is 5.
    std::size_t changed = sizeof buffer - 1;
    while (changed > 0 && buffer[changed - 1] == 'x') --changed;
    const void* end = std::memchr(buffer, 0, kHostText);
    // No NUL within the host's 256 bytes, or writing past them, answers at least 257: a
    // 300-character text with its NUL gives 301.
    if (!end || changed > kHostText) return static_cast<long>(std::max(changed, kHostText + 1));
    // Otherwise the length up to the NUL, 4 for "Gain".
    return static_cast<const char*>(end) - buffer;
}

// Measures each text kind per index, keeps the longest per kind, and fails for each text that runs
// past the host's buffer.
void checkTexts(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    struct Kind {
        aeLong op;
        const char* what;
        std::size_t documented;  // characters the documented buffer holds
        // Starting at -1 keeps a kind whose texts were never written at -1, below every documented
        // size, so it is never warned about.
        long longest = -1;
        aeLong longestIndex = 0;
    };
    Kind kinds[] = {{effGetParamName, "parameter name", 12},
                    {effGetParamLabel, "parameter label", 16},
                    {effGetParamDisplay, "parameter display", 19},
                    {effGetProgramName, "program name", 23}};
    // Every call can fail separately, so one parameter can fail several times over the values
    // tried.
    auto measure = [&](Kind& k, aeLong index) {
        const long length = textLength(p, k.op, index);
        if (length > static_cast<long>(kHostText))
            o.fail(std::string("the ") + k.what + " of " + std::to_string(index) +
                   " runs beyond the host's buffer of " + std::to_string(kHostText) + " bytes");
        if (length > k.longest) {
            k.longest = length;
            k.longestIndex = index;
        }
    };
    // Parameter texts are measured after each of seven values, including values far outside 0 to
    // 1, since displays can grow with the value.
    for (float v : {0.0f, 0.5f, 1.0f, -3.0f, 7.0f, 1e30f, -1e30f})
        for (aeLong i = 0; i < p.record().numParams; ++i) {
            p.setParameter(i, v);
            for (int k = 0; k < 3; ++k) measure(kinds[k], i);
        }
    // Program names are read after selecting each program in turn.
    for (aeLong prog = 0; prog < p.record().numPrograms; ++prog) {
        p.dispatch(effSetProgram, 0, prog);
        measure(kinds[3], prog);
    }
    // Only lengths between the documented size and the host's buffer warn; longer ones have
    // already failed.
    for (const Kind& k : kinds)
        if (k.longest > static_cast<long>(k.documented) &&
            k.longest <= static_cast<long>(kHostText))
            o.warn(std::string("a ") + k.what + " (of " + std::to_string(k.longestIndex) +
                   ") has " + std::to_string(k.longest) + " characters, more than the " +
                   std::to_string(k.documented) +
                   " a host's buffer is documented to hold: a host "
                   "with such a buffer cuts it or overruns it");
    o.detail =
        "names, labels, displays and program names, for values inside and far outside 0 "
        "to 1, within their buffers";
}

// First pass selects each program, checks that it reads back, records its name and renames it; the
// second pass reselects each and compares the names.
void checkPrograms(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    const aeLong count = p.record().numPrograms;
    std::vector<std::string> factory;
    for (aeLong prog = 0; prog < count; ++prog) {
        p.dispatch(effSetProgram, 0, prog);
        // A second effGetProgram call supplies the number for the message.
        if (p.dispatch(effGetProgram) != prog)
            o.fail("program " + std::to_string(prog) + " was selected, but " +
                   std::to_string(p.dispatch(effGetProgram)) + " reads back");
        // The name before renaming lets the second pass tell a rename that was ignored from one
        // that went wrong.
        factory.push_back(p.programName());
        std::string name = "Check " + std::to_string(prog);
        p.dispatch(effSetProgramName, 0, 0, name.data());
    }
    // Runs only after every rename, so a name written into the wrong program shows up here.
    for (aeLong prog = 0; prog < count; ++prog) {
        p.dispatch(effSetProgram, 0, prog);
        const std::string name = p.programName();
        // The expected name passes; the name it had before warns; anything else fails, for
        // instance program 2 reading back "Check 1".
        if (name == "Check " + std::to_string(prog)) continue;
        if (name == factory[static_cast<std::size_t>(prog)])
            o.warn(
                "program names stay as they were when the host renames a program "
                "(program " +
                std::to_string(prog) + " keeps '" + name + "')");
        else
            o.fail("program " + std::to_string(prog) + " was renamed 'Check " +
                   std::to_string(prog) + "' but reads back '" + name + "'");
    }
    o.detail = std::to_string(count) + " programs selected and renamed";
}

// A second thread sets every parameter to random values and asks for its display, over and over,
// while this thread processes.
void checkSecondThread(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    std::atomic<bool> stop{false};
    std::thread control([&] {
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> v(0.0f, 1.0f);
        char text[kHostText];
        // stop is read only between full sweeps over the parameters; stop is atomic, so the store
        // below is seen.
        while (!stop)
            for (aeLong i = 0; i < p.record().numParams; ++i) {
                p.setParameter(i, v(rng));
                p.dispatch(effGetParamDisplay, i, 0, text);
            }
    });
    std::string why;
    // Up to 50 runs of 4096 frames (eight blocks of 512), ending at the first non-finite sample.
    for (int i = 0; i < 50 && why.empty(); ++i) why = notFinite(process(p, noise(4096, 9)));
    // The thread must be told to stop before join, or join would not return.
    stop = true;
    control.join();
    if (!why.empty()) o.fail(why);
    o.detail = "parameters changed from a second thread during processing: every sample finite";
}

// One block of input, fed to every input, and the output buffers, processed
// again and again with the entry a host uses.
struct OneBlock {
    // Every input channel holds a copy of the input; outputs start at zero; the pointer arrays are
    // built once so process does no allocation of its own.
    Channels in, out;
    std::vector<float*> ins, outs;
    OneBlock(const Plugin& p, const std::vector<float>& input)
        : in(std::max<std::size_t>(static_cast<std::size_t>(p.inputs()), 1), input),
          out(static_cast<std::size_t>(p.outputs()), std::vector<float>(input.size())) {
        for (auto& c : in) ins.push_back(c.data());
        for (auto& c : out) outs.push_back(c.data());
    }
    void process(const Plugin& p) {
        // The block length is the input's length, which checkBudget and checkAllocations set to
        // kBlock.
        p.process(ins.data(), outs.data(), static_cast<aeLong>(in[0].size()), usual(p));
    }
};

// Processor time used by the calling thread, in seconds, from its clock_gettime clock.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Processor time of the processing thread, which other work on the machine
// does not add to, unlike the time on the wall clock.
void checkBudget(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    // Sampling ends at whichever comes first, 2000 blocks or one second of summed processor time;
    // the loop always runs at least once, so times is never empty.
    constexpr int kMostBlocks = 2000;
    constexpr double kMostSeconds = 1.0;
    Plugin p(m);
    start(p);
    OneBlock block(p, noise(kBlock, 10));
    std::vector<double> times;
    double total = 0.0;
    while (static_cast<int>(times.size()) < kMostBlocks && total < kMostSeconds) {
        const double t0 = threadSeconds();
        block.process(p);
        times.push_back(threadSeconds() - t0);
        total += times.back();
    }
    // Sorting lets the median, the 99th percentile and the worst be read by index.
    std::sort(times.begin(), times.end());
    const double budget = kBlock / static_cast<double>(kRate);
    const double median = times[times.size() / 2];
    // With 2000 blocks the index is 1980, leaving 19 above it; with one block it is 0.
    const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    const double worst = times.back();
    char text[200];
    std::snprintf(text, sizeof text,
                  "processor time per block of %d frames at %.0f Hz, %zu blocks: median %.1f us, "
                  "99th percentile %.1f us, worst %.1f us, of a %.0f us budget (worst %.1f%%)",
                  static_cast<int>(kBlock), static_cast<double>(kRate), times.size(), median * 1e6,
                  p99 * 1e6, worst * 1e6, budget * 1e6, 100.0 * worst / budget);
    o.detail = text;
    // The 99th percentile over budget fails; only the worst over budget warns.
    if (p99 > budget)
        o.fail(std::string(text) +
               ": more than one block in a hundred takes longer to compute "
               "than it lasts");
    else if (worst > budget)
        o.warn("a block took " + number(worst * 1e6) + " us of processor time, beyond its " +
               number(budget * 1e6) + " us: an occasional drop-out");
}

// What a host saves of an instance: the program and every announced value.
struct Saved {
    // Stays 0 for a module with no programs.
    aeLong program = 0;
    std::vector<float> values;
};

// What the instance answers, not what was sent: the program it reports and getParameter for each
// announced index.
Saved readBack(const Plugin& p) {
    Saved s;
    s.program = static_cast<aeLong>(p.dispatch(effGetProgram));
    for (aeLong i = 0; i < p.record().numParams; ++i) s.values.push_back(p.getParameter(i));
    return s;
}

// A random program, then random values for every announced parameter;
// answers what was set.
Saved configureAtRandom(Plugin& p, std::mt19937& rng) {
    Saved s;
    p.configure(kRate, kBlock);
    if (p.record().numPrograms > 0) {
        // rng() % numPrograms picks a program from 0 to numPrograms − 1; this branch runs only
        // when numPrograms is positive.
        s.program = static_cast<aeLong>(rng() % static_cast<unsigned>(p.record().numPrograms));
        p.dispatch(effSetProgram, 0, s.program);
    }
    // Values in [0, 1), set in index order and recorded as sent.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (aeLong i = 0; i < p.record().numParams; ++i) {
        s.values.push_back(unit(rng));
        p.setParameter(i, s.values.back());
    }
    // Mains go on only after the program and values are set.
    p.setMains(true);
    return s;
}

// As hosts restore a session: sample rate and block size, mains on, every
// announced parameter in index order, mains on again. No program is selected.
void restoreAsHostsDo(Plugin& p, const Saved& s) {
    // savedA.program is never applied, and the program is not compared after a restore: only
    // values are.
    p.configure(kRate, kBlock);
    p.setMains(true);
    for (std::size_t i = 0; i < s.values.size(); ++i)
        p.setParameter(static_cast<aeLong>(i), s.values[i]);
    p.setMains(true);
}

void compareValues(const Saved& expected, const Saved& actual, const std::string& what,
                   CheckOutcome& o) {
    // Plain ==, so a NaN read back matches nothing, not even a saved NaN, and fails; returns at
    // the first mismatch, so each call fails at most once.
    for (std::size_t i = 0; i < expected.values.size(); ++i)
        if (!(actual.values[i] == expected.values[i])) {
            char text[200];
            // %.9g prints enough digits to tell any two floats apart.
            std::snprintf(text, sizeof text, "%s: parameter %zu reads back %.9g instead of %.9g",
                          what.c_str(), i, static_cast<double>(actual.values[i]),
                          static_cast<double>(expected.values[i]));
            return o.fail(text);
        }
}

void checkState(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    // Two instances set differently and alive at once, saved by reading back,
    // then each restored into a fresh instance.
    std::mt19937 rng(11);
    // Both instances are alive at once and drawn from one generator in turn, so they get different
    // programs and values.
    Plugin a(m), b(m);
    const Saved setA = configureAtRandom(a, rng);
    const Saved savedA = readBack(a);
    // What was set on b is not kept; only its read-back values are restored and compared.
    configureAtRandom(b, rng);
    const Saved savedB = readBack(b);
    if (savedA.program != setA.program)
        o.fail("program " + std::to_string(setA.program) + " was selected, but " +
               std::to_string(savedA.program) + " reads back");
    // Reads a again after b was set, so values that changed through b fail here.
    compareValues(savedA, readBack(a), "the first instance, once the second was set", o);
    Plugin restoredA(m), restoredB(m);
    restoreAsHostsDo(restoredA, savedA);
    restoreAsHostsDo(restoredB, savedB);
    compareValues(savedA, readBack(restoredA), "the first instance, restored", o);
    compareValues(savedB, readBack(restoredB), "the second instance, restored", o);
    o.detail = std::to_string(savedA.values.size()) +
               " values of each of two instances read back alike after a restore";
    // The sound comparison needs determinism, and its result is only information.
    if (!f.deterministic) return;
    // 44100 frames, one second at kRate.
    const auto input = noise(44100, 12);
    double largest = 0.0;
    // Each original and its restored copy process the same noise, and the largest difference of
    // the two pairs is kept.
    for (auto [original, restored] : {std::pair{&a, &restoredA}, std::pair{&b, &restoredB}})
        largest = std::max(largest,
                           largestDifference(process(*original, input), process(*restored, input)));
    o.inform(largest == 0.0 ? "restored instances sound the same as the originals over 1 s of noise"
                            : "restored instances differ from the originals by up to " +
                                  number(largest) + " over 1 s of noise");
}

// One second of seed-14 noise, then silence; subnormals are counted only in the silent part.
void checkSilenceAfterInput(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    std::vector<float> input = noise(44100, 14);
    // Padding with zeros gives 6 × 44100 = 264600 frames, five of them seconds of silence.
    input.resize(6 * 44100, 0.0f);
    const Channels out = process(p, input);
    const std::string why = notFinite(out);
    // Non-finite output fails first and ends the check before the scan for subnormals.
    if (!why.empty()) return o.fail(why);
    std::size_t subnormal = 0, first = input.size();
    for (const auto& c : out)
        for (std::size_t n = 44100; n < c.size(); ++n)
            if (std::fpclassify(c[n]) == FP_SUBNORMAL) {
                ++subnormal;
                // The earliest subnormal over all channels is kept, as a frame index.
                first = std::min(first, n);
            }
    if (subnormal > 0)
        o.warn(std::to_string(subnormal) +
               " subnormal samples in the 5 s after the input "
               "stopped, the first " +
               number(static_cast<double>(first - 44100) / 44100.0) +
               " s after it: the next effect in a chain may slow down on them");
    o.detail = "1 s of noise, then 5 s of silence: no subnormal numbers in the output";
}

void checkAllocations(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    // Skips before any instance is made.
    if (!allocations::available())
        return o.skip("this build of plughost cannot count allocations (a sanitizer owns them)");
    // The 16 warm-up blocks are processed but not counted, so allocations made on the first calls
    // do not count.
    constexpr int kWarmUp = 16, kCounted = 256;
    Plugin p(m);
    start(p);
    OneBlock block(p, noise(kBlock, 15));
    long counted = 0;
    for (int i = 0; i < kWarmUp + kCounted; ++i) {
        // Counting brackets only the processing call; each stop() adds what was counted since
        // start().
        if (i >= kWarmUp) allocations::start();
        block.process(p);
        if (i >= kWarmUp) counted += allocations::stop();
    }
    // The detail is set even after a warning, which carries the count.
    const std::string blocks = std::to_string(kCounted) + " blocks";
    if (counted > 0)
        o.warn("the module allocated memory " + std::to_string(counted) + " times in " + blocks +
               ": allocating can wait on a lock, and a real-time host may drop out");
    o.detail = "no memory allocated while processing " + blocks + " (after " +
               std::to_string(kWarmUp) + " to warm up)";
}

// A reference instance processes both halves in order; the survivor processes the first half while
// another instance exists, and the second after that one is destroyed.
void checkInstancesApart(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    const auto input = noise(8192, 16);
    // 8192 frames split into two halves of 4096.
    const std::vector<float> first(input.begin(), input.begin() + 4096),
        second(input.begin() + 4096, input.end());
    Plugin reference(m);
    start(reference);
    Channels expected = process(reference, first), expectedAfter = process(reference, second);
    Plugin survivor(m);
    start(survivor);
    Channels got;
    {
        Plugin closed(m);
        start(closed);
        // The other instance processes all the input before the survivor starts, and is destroyed
        // when this scope ends.
        process(closed, input);
        got = process(survivor, first);
    }
    const Channels gotAfter = process(survivor, second);
    std::string why = notFinite(got);
    if (why.empty()) why = notFinite(gotAfter);
    if (!why.empty()) return o.fail("after another instance was closed: " + why);
    // Finite output is required always; equality with the reference only for a deterministic
    // module.
    if (f.deterministic && (largestDifference(expected, got) != 0.0 ||
                            largestDifference(expectedAfter, gotAfter) != 0.0))
        return o.fail(
            "an instance sounds different once another instance was closed: "
            "instances share state");
    o.detail = "an instance processes on, unchanged, after another was closed";
}

// Half a second at 44100 Hz with blocks of 512, then mains off, restart at 96000 Hz with blocks of
// 256, and half a second more.
void checkRateChange(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p, 44100.0f, kBlock);
    const Channels before = process(p, noise(22050, 17));
    p.setMains(false);
    start(p, 96000.0f, 256);
    // Announcing 256 keeps the blocks within what was configured.
    const Channels after = process(p, noise(48000, 18), 256);
    // Both runs finish before either is judged, so the message tells which side of the change
    // failed.
    std::string why = notFinite(before);
    if (!why.empty()) return o.fail("at 44100 Hz: " + why);
    why = notFinite(after);
    if (!why.empty()) return o.fail("at 96000 Hz after the change: " + why);
    o.detail =
        "44100 Hz, then mains off, 96000 Hz and a smaller block, mains on: every sample "
        "finite";
}

}  // namespace

void CheckOutcome::warn(const std::string& why) {
    // An exact repeat of a message is dropped, so a warning raised inside a loop appears once per
    // distinct text.
    if (std::find(warnings.begin(), warnings.end(), why) == warnings.end()) warnings.push_back(why);
}

void CheckOutcome::inform(const std::string& what) {
    // Messages are joined with "; ", with no separator before the first.
    information += (information.empty() ? "" : "; ") + what;
}

const std::vector<Check>& validateChecks() {
    // Built once on the first call and returned by reference afterwards; determinism is listed
    // second, ahead of the checks that consult Findings.deterministic.
    static const std::vector<Check> checks = {
        {"record", checkRecord},
        {"determinism", checkDeterminism},
        {"open/close x100", checkOpenClose},
        {"rates and block sizes", checkRatesAndBlocks},
        {"accumulate adds", checkAccumulate},
        {"input is an output", checkInPlace},
        {"blocks change nothing", checkBlocks},
        {"parameter fuzz", checkParameterFuzz},
        {"texts", checkTexts},
        {"programs", checkPrograms},
        {"second thread", checkSecondThread},
        {"real-time budget", checkBudget},
        {"state", checkState},
        {"silence after input", checkSilenceAfterInput},
        {"allocations", checkAllocations},
        {"instances apart", checkInstancesApart},
        {"sample rate change", checkRateChange},
    };
    return checks;
}

// Processing as hosts rely on it: accumulating adds, the input may be an
// output buffer, the split into blocks changes nothing, silence decays to
// zero without subnormal numbers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "drive.h"

namespace validation {

void checkAccumulate(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    // Instances are made before the skips because the entry is asked of an instance.
    Plugin a(m), b(m);
    if (!a.canAccumulate()) return o.skip("the module offers no accumulating entry");
    if (!f.deterministic) return o.skip(kNotDeterministic);
    start(a);
    start(b);
    const auto input = noise(5000, 2);
    // Two fresh instances get the same input through the accumulating entry, into outputs holding
    // 0 and 0.5. If the entry adds, the second output is the first plus 0.5.
    const Channels silence = process(a, kBlock, input, {kBlock}, false, 0.0f);
    const Channels held = process(b, kBlock, input, {kBlock}, false, 0.5f);
    bool adds = true, replaces = true;
    std::string first;
    for (std::size_t c = 0; c < silence.size(); ++c)
        for (std::size_t n = 0; n < input.size(); ++n) {
            // The tolerance grows with the level, e.g. y = 2 allows 3e-6.
            const double y = silence[c][n], tolerance = 1e-6 * (1.0 + std::fabs(y));
            const bool added = std::fabs(held[c][n] - 0.5 - y) <= tolerance;
            // Output equal to the run into silence means the held 0.5 was overwritten.
            replaces = replaces && std::fabs(held[c][n] - y) <= tolerance;
            // Only the first sample that does not add is recorded, for the failure message.
            if (!added && adds)
                first = "channel " + std::to_string(c) + " sample " + std::to_string(n) +
                        ": into 0.5 gave " + number(held[c][n]) + ", into silence " + number(y);
            adds = adds && added;
        }
    // Adding passes; only replacing warns; anything else fails with the first mismatch. With no
    // outputs nothing is compared and the check passes.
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
    for (bool replacing : {true, false}) {
        Plugin a(m), b(m);
        if (replacing ? !a.canReplace() : !a.canAccumulate()) continue;
        start(a);
        start(b);
        // In separate buffers the first output also starts with the input, so both runs begin with
        // the same values and differ only in the sharing.
        const Channels separate = process(a, kBlock, input, {kBlock}, replacing, 0.0f, false, true);
        const Channels shared = process(b, kBlock, input, {kBlock}, replacing, 0.0f, true);
        // Only the first output channel, the one shared, is compared.
        for (std::size_t n = 0; n < input.size(); ++n) {
            const double expected = separate[0][n];
            // Written as a negated `<=` so that a NaN on either side fails too.
            if (!(std::fabs(shared[0][n] - expected) <= 1e-6 * (1.0 + std::fabs(expected))))
                return o.fail(std::string(replacing ? "replacing" : "accumulating") + ", sample " +
                              std::to_string(n) + ": " + number(shared[0][n]) +
                              " with the input in the output buffer, " + number(expected) +
                              " with the same values in a buffer of its own");
        }
    }
    o.detail = "same output with the input in an output buffer";
}

void checkBlocks(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    if (!f.deterministic) return o.skip(kNotDeterministic);
    // Both instances announce 4096, so the random blocks of at most 700 frames and the 4096-frame
    // blocks are all within the announced size.
    constexpr aeLong kLargest = 4096;
    const auto input = noise(30000, 4);
    Plugin a(m), b(m);
    start(a, kRate, kLargest);
    start(b, kRate, kLargest);
    std::vector<std::size_t> random;
    std::mt19937 rng(5);
    // Sizes from 1 to 700 frames, cycled by `process` until the input is used up.
    for (int i = 0; i < 200; ++i) random.push_back(1 + rng() % 700);
    const Channels whole =
        process(a, kLargest, input, {static_cast<std::size_t>(kLargest)}, usual(a));
    const double difference =
        largestDifference(whole, process(b, kLargest, input, random, usual(b)));
    // Equality is exact: any difference, however small, warns.
    if (difference == 0.0)
        o.detail = "blocks of 4096 frames and random blocks give identical samples";
    else
        o.warn("the output depends on how the stream is split into blocks (up to " +
               number(difference) + " apart): renderings with other block sizes differ");
}

void checkSilenceAfterInput(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    std::vector<float> input = noise(44100, 14);
    // 1 s of noise at 44100 frames a second, then zeros up to 6 s: 264600 frames.
    input.resize(6 * 44100, 0.0f);
    const Channels out = process(p, input);
    const std::string why = notFinite(out);
    if (!why.empty()) return o.fail(why);
    std::size_t subnormal = 0, first = input.size();
    for (const auto& c : out)
        for (std::size_t n = 44100; n < c.size(); ++n)
            if (std::fpclassify(c[n]) == FP_SUBNORMAL) {
                ++subnormal;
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

}  // namespace validation

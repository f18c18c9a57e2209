// Instances' lives: opened and closed in a row, started at every rate and
// block size, apart from one another, and started again at another rate.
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

void checkOpenClose(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    // Each instance goes out of scope at the end of its iteration, so every open is followed by a
    // close before the next.
    for (int i = 0; i < 100; ++i) {
        Plugin p(m);
        start(p);
        // Mains go off before the instance is closed, as a host does.
        p.setMains(false);
    }
    o.detail = "100 instances opened, started, stopped and closed";
}

void checkRatesAndBlocks(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    const auto input = noise(20000, 1);
    double peak = 0.0;
    // 6 rates, 8 block sizes and 2 entries give up to 96 instances; an entry the module does not
    // offer is skipped. Block 7 over 20000 frames gives 2857 full blocks, then one of 1 frame.
    for (float rate : {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f})
        for (std::size_t block : {1, 7, 64, 511, 512, 1000, 4096, 8192})
            for (bool replacing : {true, false}) {
                Plugin p(m);
                if (replacing ? !p.canReplace() : !p.canAccumulate()) continue;
                start(p, rate, static_cast<aeLong>(block));
                const Channels out =
                    process(p, static_cast<aeLong>(block), input, {block}, replacing);
                const std::string why = notFinite(out);
                // Only the first failing combination is kept; later ones still contribute to the
                // peak.
                if (!why.empty())
                    o.fail(std::to_string(static_cast<int>(rate)) + " Hz, block " +
                           std::to_string(block) + ": " + why);
                peak = std::max(peak, peakOf(out));
            }
    o.detail = "22050 to 192000 Hz, blocks 1 to 8192: every sample finite";
    informOfPeak(o, peak);
}

void checkInstancesApart(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    const auto input = noise(8192, 16);
    const std::vector<float> first(input.begin(), input.begin() + 4096),
        second(input.begin() + 4096, input.end());
    // The reference processes both halves in a row with no other instance around; it gives the
    // expected output.
    Plugin reference(m);
    start(reference);
    Channels expected = process(reference, first), expectedAfter = process(reference, second);
    Plugin survivor(m);
    start(survivor);
    Channels got;
    {
        Plugin closed(m);
        start(closed);
        process(closed, input);
        got = process(survivor, first);
    }
    const Channels gotAfter = process(survivor, second);
    std::string why = notFinite(got);
    if (why.empty()) why = notFinite(gotAfter);
    if (!why.empty()) return o.fail("after another instance was closed: " + why);
    // Output is compared only when fresh instances are identical; otherwise a difference could
    // come from nondeterminism alone. Non-finite output fails either way.
    if (f.deterministic && (largestDifference(expected, got) != 0.0 ||
                            largestDifference(expectedAfter, gotAfter) != 0.0))
        return o.fail(
            "an instance sounds different once another instance was closed: "
            "instances share state");
    o.detail = "an instance processes on, unchanged, after another was closed";
}

void checkRateChange(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p, 44100.0f, kBlock);
    const Channels before = process(p, noise(22050, 17));
    // Mains go off before the new rate and block size are set.
    p.setMains(false);
    start(p, 96000.0f, 256);
    // 48000 frames is half a second at 96000 Hz; the announced 256 matches the configured block.
    const Channels after = process(p, noise(48000, 18), 256);
    std::string why = notFinite(before);
    if (!why.empty()) return o.fail("at 44100 Hz: " + why);
    why = notFinite(after);
    if (!why.empty()) return o.fail("at 96000 Hz after the change: " + why);
    o.detail =
        "44100 Hz, then mains off, 96000 Hz and a smaller block, mains on: every sample "
        "finite";
}

}  // namespace validation

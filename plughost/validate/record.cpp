// The record a module answers, and whether two fresh instances sound alike.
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
    // Only a warning: the replacing entry is usable, and the checks drive that one.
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

void checkDeterminism(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    // 22050 frames (half a second at 44100 Hz) of seed-13 noise, fed to two instances started
    // alike in the same blocks, so any difference comes from the module itself.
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
    // Marks the outcome, so that the checks comparing instances are skipped, as the detail below
    // reports.
    o.nondeterministic = true;
    o.detail = "two fresh instances differ by up to " + number(difference) +
               " for the same input and blocks (random modulation, say): the checks that "
               "compare instances are skipped";
}

}  // namespace validation

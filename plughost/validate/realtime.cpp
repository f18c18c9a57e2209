// Real-time behaviour: processor time per block against the time the block
// lasts, and memory allocated while processing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "allocations.h"
#include "drive.h"

namespace validation {

// Processor time of the processing thread, which other work on the machine
// does not add to, unlike the time on the wall clock.
void checkBudget(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    // Sampling ends at whichever comes first: 2000 blocks, or one second of summed processor time,
    // so even a slow module finishes in about a second.
    constexpr int kMostBlocks = 2000;
    constexpr double kMostSeconds = 1.0;
    Plugin p(m);
    start(p);
    // The same buffers are processed every time, so only the processing call is timed.
    OneBlock block(p, noise(kBlock, 10));
    std::vector<double> times;
    double total = 0.0;
    while (static_cast<int>(times.size()) < kMostBlocks && total < kMostSeconds) {
        // The clock is read right around the call, so setting up the loop and pushing into the
        // vector are not timed.
        const double t0 = threadSeconds();
        block.process(p);
        times.push_back(threadSeconds() - t0);
        total += times.back();
    }
    // Sorting lets the median and the 99th percentile be read by index and the blocks over budget
    // be found by binary search.
    std::sort(times.begin(), times.end());
    // 512 frames at 44100 Hz give about 11610 us.
    const double budget = kBlock / static_cast<double>(kRate);
    const std::size_t count = times.size();
    // The loop runs at least once, since total starts at 0, so count is at least 1.
    const double median = times[count / 2];
    // The nearest rank: over budget exactly when more than one block in a
    // hundred is.
    const double p99 = times[(count * 99 + 99) / 100 - 1];
    const double worst = times.back();
    // upper_bound finds the first time strictly greater than the budget, so a block that takes
    // exactly the budget is not counted as over.
    const auto over = static_cast<std::size_t>(
        times.end() - std::upper_bound(times.begin(), times.end(), budget));
    char text[200];
    std::snprintf(text, sizeof text,
                  "processor time per block of %d frames at %.0f Hz, %zu blocks: median %.1f us, "
                  "99th percentile %.1f us, worst %.1f us, of a %.0f us budget (worst %.1f%%)",
                  static_cast<int>(kBlock), static_cast<double>(kRate), count, median * 1e6,
                  p99 * 1e6, worst * 1e6, budget * 1e6, 100.0 * worst / budget);
    o.detail = text;
    const std::string blocks = std::to_string(over) + " of " + std::to_string(count) + " blocks";
    // Integer arithmetic avoids rounding: of 2000 blocks, 21 over fails, while 1 to 20 over only
    // warn.
    if (over * 100 > count)
        o.fail(std::string(text) + ": more than one block in a hundred (" + blocks +
               ") takes longer to compute than it lasts");
    else if (over > 0)
        o.warn(blocks + " took longer to compute than a block lasts, the slowest " +
               number(worst * 1e6) + " us of processor time of its " + number(budget * 1e6) +
               " us: an occasional drop-out");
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
    const std::string blocks = std::to_string(kCounted) + " blocks";
    if (counted > 0)
        o.warn("the module allocated memory " + std::to_string(counted) + " times in " + blocks +
               ": allocating can wait on a lock, and a real-time host may drop out");
    // The detail is set even after a warning, which carries the count.
    o.detail = "no memory allocated while processing " + blocks + " (after " +
               std::to_string(kWarmUp) + " to warm up)";
}

}  // namespace validation

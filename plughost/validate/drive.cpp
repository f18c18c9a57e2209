/*
 * Implements the helpers the categories share: seeded noise, starting an instance, and feeding a
 * signal through it block by block with pointers into output buffers as long as the whole input.
 * It also gives measures over the result: the first non-finite sample, the peak, and the largest
 * difference. There is a per-thread processor clock, and a probe of how far a module writes into a
 * text buffer. Returned `Channels` are indexed by channel, then frame.
 */
#include "drive.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace validation {

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(frames);
    for (float& s : v) s = dist(rng);
    return v;
}

// Sample rate and block size are set before mains go on, the order a host uses.
void start(Plugin& p, float rate, aeLong block) {
    p.configure(rate, block);
    p.setMains(true);
}

Channels process(const Plugin& p, aeLong announced, const std::vector<float>& input,
                 const std::vector<std::size_t>& blocks, bool replacing, float held, bool inPlace,
                 bool firstHoldsInput) {
    const auto outputs = static_cast<std::size_t>(p.outputs());
    // Each output starts filled with `held`, so an accumulating entry's sum can be told apart from
    // a replacement.
    Channels out(outputs, std::vector<float>(input.size(), held));
    if (inPlace || firstHoldsInput) out[0] = input;
    // At least one input buffer exists, so `ins[0]` can be replaced for in-place runs even for a
    // module that announces no inputs.
    Channels in(std::max<std::size_t>(static_cast<std::size_t>(p.inputs()), 1));
    // An announced size of 0 or less counts as 1, so every block advances `pos` and the loop ends.
    const auto most = static_cast<std::size_t>(std::max<aeLong>(announced, 1));
    std::vector<float*> ins, outs;
    std::size_t pos = 0;
    for (std::size_t b = 0; pos < input.size(); ++b) {
        // E.g. blocks {700}, announced 512, 1000 frames: blocks of 512, then 488.
        const std::size_t len = std::min({blocks[b % blocks.size()], most, input.size() - pos});
        ins.clear();
        outs.clear();
        // Output pointers are offset by `pos` into the whole-length buffers, so each block writes
        // its frames in place and what `held` left there is what an accumulating entry adds to.
        for (auto& c : out) outs.push_back(c.data() + pos);
        for (auto& c : in) {
            // Inputs are copied afresh for each block, so a module that writes into its inputs
            // cannot change what later blocks or other channels receive.
            c.assign(input.begin() + static_cast<std::ptrdiff_t>(pos),
                     input.begin() + static_cast<std::ptrdiff_t>(pos + len));
            ins.push_back(c.data());
        }
        // The region `out[0]` points to already holds these input samples, because `out[0]` was
        // set to the input.
        if (inPlace) ins[0] = outs[0];
        p.process(ins.data(), outs.data(), static_cast<aeLong>(len), replacing);
        pos += len;
    }
    return out;
}

Channels process(const Plugin& p, const std::vector<float>& input, aeLong announced) {
    return process(p, announced, input, {static_cast<std::size_t>(announced)}, usual(p));
}

std::string notFinite(const Channels& out) {
    // Channels are scanned in order, so the lowest channel's first bad sample is the one reported.
    for (std::size_t c = 0; c < out.size(); ++c)
        for (std::size_t n = 0; n < out[c].size(); ++n)
            if (!std::isfinite(out[c][n]))
                return "channel " + std::to_string(c) + " sample " + std::to_string(n) + " is " +
                       number(out[c][n]);
    return "";
}

double peakOf(const Channels& out) {
    double peak = 0.0;
    for (const auto& c : out)
        for (float s : c)
            if (std::isfinite(s)) peak = std::max(peak, std::fabs(static_cast<double>(s)));
    return peak;
}

void informOfPeak(CheckOutcome& o, double peak) {
    // E.g. a peak of 2 gives "output peaks at 2 (+6.0 dBFS)".
    if (peak <= 1.0) return;
    char text[96];
    std::snprintf(text, sizeof text, "output peaks at %.4g (%+.1f dBFS), beyond full scale", peak,
                  20.0 * std::log10(peak));
    o.inform(text);
}

double largestDifference(const Channels& a, const Channels& b) {
    double largest = 0.0;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t n = 0; n < a[c].size(); ++n) {
            const double d = std::fabs(static_cast<double>(a[c][n]) - b[c][n]);
            // `d != d` holds only for NaN, so the first NaN is taken, and after it neither test is
            // true, so NaN stays the result. Sizes come from `a`; `b` must be at least as large.
            largest = d > largest || d != d ? d : largest;
        }
    return largest;
}
OneBlock::OneBlock(const Plugin& p, const std::vector<float>& input)
    : in(std::max<std::size_t>(static_cast<std::size_t>(p.inputs()), 1), input),
      out(static_cast<std::size_t>(p.outputs()), std::vector<float>(input.size())) {
    for (auto& c : in) ins.push_back(c.data());
    for (auto& c : out) outs.push_back(c.data());
}
void OneBlock::process(const Plugin& p) {
    p.process(ins.data(), outs.data(), static_cast<aeLong>(in[0].size()), usual(p));
}

double threadSeconds() {
    timespec t{};
    // Only this thread's processor time counts, so time the thread spends preempted is left out.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
// How long a text the module writes for a request is, -1 when it wrote
// nothing, or beyond `kHostText` when it wrote past the host's buffer.
long textLength(const Plugin& p, aeLong op, aeLong index) {
    char buffer[kProbeText];
    // The buffer is filled with 'x' and terminated, so that any byte the module writes shows as a
    // change.
    std::memset(buffer, 'x', sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    p.dispatch(op, index, 0, buffer);
    // Every byte is still 'x': the module wrote nothing.
    if (std::strspn(buffer, "x") == sizeof buffer - 1) return -1;
    std::size_t changed = sizeof buffer - 1;
    while (changed > 0 && buffer[changed - 1] == 'x') --changed;
    const void* end = std::memchr(buffer, 0, kHostText);
    // A terminator missing from the first `kHostText` bytes, or writes beyond them, both answer
    // more than `kHostText`. E.g. 300 characters and a terminator answer 301, while "Gain" answers
    // 4.
    if (!end || changed > kHostText) return static_cast<long>(std::max(changed, kHostText + 1));
    return static_cast<const char*>(end) - buffer;
}

}  // namespace validation

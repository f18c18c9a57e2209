// What the categories of `validate` share: the sample rate and block size
// they drive instances at, test signals, processing a signal through an
// instance as a host does, and judging what comes out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "checks.h"

namespace validation {

inline constexpr float kRate = 44100.0f;
inline constexpr aeLong kBlock = 512;

// plughost gives 256 bytes for a text; the probe buffer holds a guard beyond.
inline constexpr std::size_t kHostText = 256, kProbeText = 1024;

inline constexpr const char* kNotDeterministic =
    "cannot be judged: two fresh instances give different output (see determinism)";

using Channels = std::vector<std::vector<float>>;

// "%g" of a value, for messages.
std::string number(double value);

// White noise from -0.5 to 0.5, the same for the same seed.
std::vector<float> noise(std::size_t frames, unsigned seed);

// Sample rate and block size, then mains on: how a host starts an instance.
void start(Plugin& p, float rate = kRate, aeLong block = kBlock);

// The entry a host uses: replacing where the module offers it.
inline bool usual(const Plugin& p) { return p.canReplace(); }

// Processes `input` (fed to every input) in blocks of the given lengths,
// cycling through them, none longer than `announced`; the outputs hold
// `held` before each block. With `inPlace` the first input is the first
// output buffer, which then holds the input, as it does with `firstHoldsInput`
// in separate buffers: the two ways differ only in the sharing.
Channels process(const Plugin& p, aeLong announced, const std::vector<float>& input,
                 const std::vector<std::size_t>& blocks, bool replacing, float held = 0.0f,
                 bool inPlace = false, bool firstHoldsInput = false);

// Processes in blocks of the announced size with the entry a host uses.
Channels process(const Plugin& p, const std::vector<float>& input, aeLong announced = kBlock);

// The first sample that is not a finite number, as a reason; empty when
// every sample is one.
std::string notFinite(const Channels& out);

// The largest finite magnitude.
double peakOf(const Channels& out);

// Level beyond full scale is no fault: an effect may boost.
void informOfPeak(CheckOutcome& o, double peak);

// The largest difference of two outputs, NaN where one holds a NaN.
double largestDifference(const Channels& a, const Channels& b);

// One block of input, fed to every input, and the output buffers, processed
// again and again with the entry a host uses.
struct OneBlock {
    Channels in, out;
    std::vector<float*> ins, outs;
    OneBlock(const Plugin& p, const std::vector<float>& input);
    void process(const Plugin& p);
};

// How long a text the module writes for a request is, -1 when it wrote
// nothing, or beyond `kHostText` when it wrote past the host's buffer.
long textLength(const Plugin& p, aeLong op, aeLong index);

// Processor time of the calling thread, in seconds.
double threadSeconds();

}  // namespace validation

// Sample-rate conversion of a stream, piece by piece, for an input file
// rendered at another rate and for Opus output, which takes only a few
// rates. The conversion is libsoxr's at its very high quality (a passband
// flat to 0.1 dB up to 91% of the lower rate's Nyquist frequency, aliasing
// and imaging below -170 dB; linear phase).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "input.h"

struct soxr;

class Resampler {
public:
    // Channels one buffer each (`interleaved` false) or interleaved in one.
    Resampler(double from, double to, int channels, bool interleaved);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Takes up to `frames` frames of `in` (null: the stream has ended) and
    // gives up to `room` frames into `out`; `taken` and the answer say how
    // many. `in` and `out` point at the channels' buffers, or at the
    // interleaved buffer. Once the stream has ended, what is left comes out
    // call by call until a call gives nothing: in all, as many frames as the
    // input's duration holds at the new rate, rounded.
    std::int64_t convert(const void* in, std::int64_t frames, std::int64_t& taken, void* out,
                         std::int64_t room);
    // The frames `frames` input frames become.
    std::int64_t framesFor(std::int64_t frames) const;

private:
    soxr* state = nullptr;
    double ratio;
    std::int64_t takenInAll = 0, givenInAll = 0;
};

// `source` at another sample rate: as many frames as its duration holds at
// `rate`, rounded.
std::unique_ptr<Source> resampled(std::unique_ptr<Source> source, double rate);

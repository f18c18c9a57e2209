// The encoders that turn interleaved samples into the bytes of a file: the
// WAV and RF64 writer, libsndfile for the other formats, and conversion to
// a rate Opus takes.
#pragma once

#include <cstdint>
#include <memory>

#include "format.h"
#include "target.h"

// Encodes interleaved frames into the target.
class AudioWriter {
public:
    virtual ~AudioWriter() = default;
    virtual void write(const float* interleaved, std::int64_t frames) = 0;
    virtual void finish() = 0;
    // The frames the file holds at `rate` where the writer converts the
    // rate (Opus takes only a few); 0 frames where the file holds what was
    // written.
    struct Converted {
        std::int64_t frames = 0;
        int rate = 0;
    };
    virtual Converted converted() const { return {}; }
};

// The encoder for `format`, writing `channels` channels at `rate` into the
// target; `frames` is how many will come. Throws HostError where the format
// cannot hold them.
std::unique_ptr<AudioWriter> makeEncoder(const OutputTarget& target, const OutputFormat& format,
                                         int rate, int channels, std::int64_t frames);

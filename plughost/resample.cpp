/*
 * Converts sample rates through libsoxr. Resampler owns a soxr state and keeps running counts of
 * the frames taken and given. ResampledSource pulls 4096-frame chunks from another Source and
 * feeds them through the Resampler into the caller's channel buffers. Once the inner source is
 * exhausted, it hands soxr a null input to flush what is left, and it stops when a flushing call
 * gives nothing.
 */
#include "resample.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "module.h"

Resampler::Resampler(double from, double to, int channels, bool interleaved) : ratio(to / from) {
    // SOXR_FLOAT32_S takes one buffer per channel, and SOXR_FLOAT32_I takes one interleaved
    // buffer.
    const soxr_datatype_t type = interleaved ? SOXR_FLOAT32_I : SOXR_FLOAT32_S;
    const soxr_io_spec_t io = soxr_io_spec(type, type);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    state = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
    if (error) throw HostError(std::string("cannot convert the sample rate: ") + error);
}

Resampler::~Resampler() { soxr_delete(state); }

std::int64_t Resampler::convert(const void* in, std::int64_t frames, std::int64_t& taken, void* out,
                                std::int64_t room) {
    std::size_t used = 0, given = 0;
    // A null input is passed with a length of 0, which libsoxr takes as the end of the input, and
    // it gives out what it still holds.
    const soxr_error_t error = soxr_process(state, in, in ? static_cast<std::size_t>(frames) : 0,
                                            &used, out, static_cast<std::size_t>(room), &given);
    if (error) throw HostError(std::string("cannot convert the sample rate: ") + error);
    taken = static_cast<std::int64_t>(used);
    takenInAll += taken;
    auto gives = static_cast<std::int64_t>(given);
    // The converted stream ends where the input's duration does.
    if (!in) gives = std::clamp<std::int64_t>(framesFor(takenInAll) - givenInAll, 0, gives);
    givenInAll += gives;
    return gives;
}

std::int64_t Resampler::framesFor(std::int64_t frames) const {
    // Rounds to the nearest frame: 1000 frames from 44100 to 48000 Hz is 1088.44, so 1088.
    return std::llround(static_cast<double>(frames) * ratio);
}

namespace {

class ResampledSource : public Source {
public:
    ResampledSource(std::unique_ptr<Source> source, double newRate)
        : inner(std::move(source)),
          converter(inner->sampleRate(), newRate, inner->channels(), false),
          buffers(static_cast<std::size_t>(inner->channels()),
                  std::vector<float>(static_cast<std::size_t>(kChunk))) {
        channelCount = inner->channels();
        rate = newRate;
        length = converter.framesFor(inner->frames());
        exactLength = inner->lengthIsExact();
        for (auto& b : buffers) into.push_back(b.data());
        from.resize(buffers.size());
        to.resize(buffers.size());
    }

    std::int64_t read(float* const* out, std::int64_t frames) override {
        std::int64_t got = 0;
        while (got < frames && !drained) {
            // Refills only when the previous chunk is used up. A read shorter than the chunk marks
            // the inner source as ended.
            if (pending == 0 && !ended) {
                pending = inner->read(into.data(), kChunk);
                offset = 0;
                ended = pending < kChunk;
            }
            for (std::size_t c = 0; c < buffers.size(); ++c) {
                from[c] = buffers[c].data() + offset;
                to[c] = out[c] + got;
            }
            std::int64_t taken = 0;
            // pending is 0 here only after the inner source has ended, because otherwise it was
            // just refilled. So a null input always means the end of the stream.
            const std::int64_t given = converter.convert(pending > 0 ? from.data() : nullptr,
                                                         pending, taken, to.data(), frames - got);
            offset += taken;
            pending -= taken;
            got += given;
            // Drained once the source has ended, nothing is pending and a flushing call gave
            // nothing. From then on, read returns 0.
            if (ended && pending == 0 && given == 0) drained = true;
        }
        return got;
    }

private:
    static constexpr std::int64_t kChunk = 4096;
    std::unique_ptr<Source> inner;
    Resampler converter;
    std::vector<std::vector<float>> buffers;
    // Pointers into the buffers and the caller's channels, made once.
    std::vector<float*> into;
    std::vector<const float*> from;
    std::vector<float*> to;
    std::int64_t pending = 0, offset = 0;  // input frames read, not yet converted
    bool ended = false, drained = false;
};

}  // namespace

std::unique_ptr<Source> resampled(std::unique_ptr<Source> source, double rate) {
    // A source already at the rate is returned unchanged, with no converter.
    if (source->sampleRate() == rate) return source;
    return std::make_unique<ResampledSource>(std::move(source), rate);
}

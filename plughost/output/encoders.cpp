/*
 * Turns interleaved float frames into the bytes of the output file, writing onto the target's
 * descriptor. makeEncoder picks the writer: WAV and RF64 go to WavEncoder, which writes through
 * FdSink; every other container goes to SndfileEncoder through libsndfile; Opus at a rate it
 * cannot encode gets a SndfileEncoder wrapped in ResamplingWriter, which converts the rate first.
 * Each writer takes any number of write calls and then one finish. Write failures become
 * HostError, or ReaderGone when errno is EPIPE, so a closed reader of a pipe can be told apart
 * from other failures.
 */
#include "encoders.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "console.h"
#include "module.h"
#include "resample.h"
#include "wav.h"

namespace {

constexpr std::uint64_t kMostAiffBytes = 0xFFFFFFFFu - 64;  // its sizes are 32 bits too

// Reads errno at the moment it is called, so it must run before anything else can change errno.
std::string systemError() { return std::strerror(errno); }

// A ByteSink over a raw descriptor it does not own: nothing here closes it; the OutputTarget holds
// it.
class FdSink : public ByteSink {
public:
    FdSink(int descriptor, bool canSeekBack, std::string shown)
        : fd(descriptor), seekable(canSeekBack), name(std::move(shown)) {}
    void write(const void* data, std::size_t bytes) override {
        const auto* p = static_cast<const char*>(data);
        // ::write may take fewer bytes than asked, so the loop goes on from where the last call
        // stopped; EINTR is retried, and any other error or a zero return ends in fail().
        while (bytes > 0) {
            const ssize_t n = ::write(fd, p, bytes);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail();
            p += n;
            bytes -= static_cast<std::size_t>(n);
        }
    }
    // A single pwrite at an absolute offset, leaving the stream position alone; anything short of
    // every byte counts as a failure.
    void writeAt(std::uint64_t offset, const void* data, std::size_t bytes) override {
        if (pwrite(fd, data, bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes))
            fail();
    }
    bool canSeek() const override { return seekable; }

private:
    // Builds the message from errno before throwing, so errno must still hold the failing call's
    // code.
    [[noreturn]] void fail() const {
        const std::string why = "cannot write output '" + name + "': " + systemError();
        if (errno == EPIPE) throw ReaderGone(why);
        throw HostError(why);
    }
    int fd;
    bool seekable;
    std::string name;
};

class WavEncoder : public AudioWriter {
public:
    // The sink may seek back only when the target is not a stream; the last WavWriter argument is
    // true only for an .rf64 container.
    WavEncoder(const OutputTarget& target, const OutputFormat& format, int rate, int channels,
               std::int64_t frames)
        : sink(target.descriptor(), !target.isStream(), target.name()),
          wav(sink, samplesOf(format.encoding), channels, rate, frames,
              format.container == Container::Rf64) {
        // WavWriter can end up as RF64 even when plain WAV was asked for; only that case gets a
        // note, since an .rf64 name asked for it.
        if (wav.rf64() && format.container == Container::Wav)
            std::fprintf(ownErrors(),
                         "plughost: note: '%s' will hold more audio than a WAV header can count "
                         "(4 GiB); it is written as RF64\n",
                         target.name().c_str());
    }
    void write(const float* interleaved, std::int64_t frames) override {
        wav.write(interleaved, frames);
    }
    void finish() override { wav.finish(); }

private:
    // Any other encoding maps to Float32; chooseFormat pairs WAV and RF64 only with Float32, Pcm16
    // or Pcm24.
    static WavSamples samplesOf(Encoding e) {
        return e == Encoding::Pcm16   ? WavSamples::Pcm16
               : e == Encoding::Pcm24 ? WavSamples::Pcm24
                                      : WavSamples::Float32;
    }
    FdSink sink;
    WavWriter wav;
};

// Converts the audio to the rate of the writer it feeds, on the writing
// thread.
class ResamplingWriter : public AudioWriter {
public:
    // `from` is the rate of the incoming audio and `fileRate` the rate the inner writer is built
    // for; `samples` holds one piece of kPiece converted frames.
    ResamplingWriter(std::unique_ptr<AudioWriter> to, int from, int fileRate, int channelCount)
        : inner(std::move(to)),
          converter(from, fileRate, channelCount, true),
          rate(fileRate),
          channels(channelCount),
          samples(static_cast<std::size_t>(kPiece * channelCount)) {}
    void write(const float* interleaved, std::int64_t frames) override {
        pump(interleaved, frames);
    }
    // A null input makes pump drain what the converter still holds, so the tail reaches the file
    // before the inner writer ends it.
    void finish() override {
        pump(nullptr, 0);
        inner->finish();
    }
    // Reports the frames actually produced at the file's rate, which differ from the frames given
    // in.
    Converted converted() const override { return {written, rate}; }

private:
    static constexpr std::int64_t kPiece = 8192;
    // Each convert call consumes up to `frames` input frames, reporting them in `taken`, and
    // returns up to kPiece output frames. With input, the loop stops once all input is used and a
    // call filled less than a whole piece; a full piece means more may still be waiting. With null
    // input it stops when the converter gives nothing.
    void pump(const float* in, std::int64_t frames) {
        for (;;) {
            std::int64_t taken = 0;
            const std::int64_t given = converter.convert(in, frames, taken, samples.data(), kPiece);
            if (given > 0) inner->write(samples.data(), given);
            written += given;
            if (in) {
                in += taken * channels;
                frames -= taken;
                if (frames == 0 && given < kPiece) return;
            } else if (given == 0) {
                return;
            }
        }
    }
    std::unique_ptr<AudioWriter> inner;
    Resampler converter;
    int rate;
    int channels;
    std::vector<float> samples;
    std::int64_t written = 0;
};

// FLAC is the default container; makeEncoder sends WAV and RF64 elsewhere, so Container::Flac is
// the only one that lands on it. Float is the default sample format.
class SndfileEncoder : public AudioWriter {
public:
    SndfileEncoder(const OutputTarget& target, const OutputFormat& format, int rate, int channels,
                   std::int64_t frames)
        : name(target.name()) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        int container = SF_FORMAT_FLAC;
        switch (format.container) {
            case Container::Aiff: container = SF_FORMAT_AIFF; break;
            case Container::W64: container = SF_FORMAT_W64; break;
            case Container::Caf: container = SF_FORMAT_CAF; break;
            case Container::Ogg:
            case Container::Opus: container = SF_FORMAT_OGG; break;
            case Container::Mp3: container = SF_FORMAT_MPEG; break;
            default: break;
        }
        int samples = SF_FORMAT_FLOAT;
        switch (format.encoding) {
            case Encoding::Pcm16: samples = SF_FORMAT_PCM_16; break;
            case Encoding::Pcm24: samples = SF_FORMAT_PCM_24; break;
            case Encoding::Vorbis: samples = SF_FORMAT_VORBIS; break;
            case Encoding::Opus: samples = SF_FORMAT_OPUS; break;
            case Encoding::Mp3: samples = SF_FORMAT_MPEG_LAYER_III; break;
            case Encoding::Float32: break;
        }
        info.format = container | samples;
        // The check runs before the file is opened, so nothing is written. For stereo 24-bit audio
        // a frame takes 6 bytes, so about 715.8 million frames fit, roughly 4.1 hours at 48000 Hz.
        if (format.container == Container::Aiff) {
            const int bytes =
                samples == SF_FORMAT_PCM_16 ? 2 : (samples == SF_FORMAT_PCM_24 ? 3 : 4);
            if (static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels * bytes) >
                kMostAiffBytes)
                throw HostError("cannot write output '" + name +
                                "': an AIFF file holds at most 4 GiB of audio; write .wav (RF64 "
                                "beyond 4 GiB), .w64 or .flac");
        }
        // SF_FALSE leaves the descriptor open when libsndfile closes; the target keeps it for its
        // own commit. With a null handle, sf_strerror reports why the open failed.
        file = sf_open_fd(target.descriptor(), SFM_WRITE, &info, SF_FALSE);
        if (!file)
            throw HostError("cannot write output '" + name + "' as " + describe(format) + ": " +
                            sf_strerror(nullptr));
        // Integer formats clip instead of wrapping around.
        if (format.encoding == Encoding::Pcm16 || format.encoding == Encoding::Pcm24)
            sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // MP3: variable bit rate of high quality (116 kbit/s for noise through
        // ZUR, against 87 at libsndfile's default level).
        if (format.encoding == Encoding::Mp3) {
            int mode = SF_BITRATE_MODE_VARIABLE;
            double level = 0.2;
            sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
    }
    // Closes only when finish never ran, for instance after an exception; finish sets `file` to
    // null.
    ~SndfileEncoder() override {
        if (file) sf_close(file);
    }
    void write(const float* interleaved, std::int64_t frames) override {
        // Cleared so that an EPIPE seen afterwards comes from this write and not from an earlier
        // call.
        errno = 0;
        if (sf_writef_float(file, interleaved, frames) != frames) {
            const std::string why = "cannot write output '" + name + "': " + sf_strerror(file);
            if (errno == EPIPE) throw ReaderGone(why);
            throw HostError(why);
        }
    }
    // sf_close completes the file, so its last bytes can still fail here. The handle is set to
    // null first, so the destructor does not close it a second time.
    void finish() override {
        errno = 0;
        const int closed = sf_close(file);
        file = nullptr;
        if (closed != 0) {
            const std::string why =
                "cannot write output '" + name + "': " + sf_error_number(closed);
            if (errno == EPIPE) throw ReaderGone(why);
            throw HostError(why);
        }
    }

private:
    std::string name;
    SNDFILE* file = nullptr;
};

}  // namespace

// Opus only needs conversion when opusTakes refuses the rate; every other libsndfile format is
// written at the rate given.
std::unique_ptr<AudioWriter> makeEncoder(const OutputTarget& target, const OutputFormat& format,
                                         int rate, int channels, std::int64_t frames) {
    if (format.container == Container::Wav || format.container == Container::Rf64)
        return std::make_unique<WavEncoder>(target, format, rate, channels, frames);
    if (format.encoding != Encoding::Opus || opusTakes(rate))
        return std::make_unique<SndfileEncoder>(target, format, rate, channels, frames);
    // For example, 44100 Hz becomes 48000 and 11025 becomes 12000; 96000, above every Opus rate,
    // becomes 48000.
    const int taken = opusRateFor(rate);
    std::fprintf(ownErrors(),
                 "plughost: note: Opus encodes 8000, 12000, 16000, 24000 and 48000 Hz: the output "
                 "is converted from %d Hz to %d Hz\n",
                 rate, taken);
    return std::make_unique<ResamplingWriter>(
        std::make_unique<SndfileEncoder>(target, format, taken, channels, frames), rate, taken,
        channels);
}

/*
 * Chooses an output container and sample encoding from the file name and --format, prepares the
 * destination, and writes audio on a thread of its own. The destination is either a stream
 * (standard output, a pipe or a character device) or a temporary file beside the final name, which
 * commit renames over it; an uncommitted temporary is removed when the OutputTarget is destroyed.
 * OutputFile::append interleaves planar blocks into pieces and handOver queues them. The writer
 * thread meters each piece with LevelMeter and passes it to WavEncoder for WAV and RF64, or to
 * SndfileEncoder for the rest, wrapped in ResamplingWriter when Opus cannot take the rate. The
 * queue, the spare pieces, the failure message and the closing flag are shared between the threads
 * under one mutex and the condition variable `changed`.
 */
#include "output.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "module.h"
#include "options.h"
#include "resample.h"
#include "wav.h"

namespace {

// Smallest capacity of a piece in frames; OutputFile takes the larger of this and the largest
// block, so one appended block always fits into an empty piece.
constexpr std::int64_t kWriteFrames = 16384;
// Bound on symbolic link hops in followLinks, after which it reports ELOOP.
constexpr int kMostLinks = 40;
// SndfileEncoder compares frames times channels times bytes per sample against this before it
// opens an AIFF file.
constexpr std::uint64_t kMostAiffBytes = 0xFFFFFFFFu - 64;  // its sizes are 32 bits too

// Reads errno when called, so it must come before any call that can change errno.
std::string systemError() { return std::strerror(errno); }

// Gives the lowercased text after the last dot, or "" when there is no dot or the last dot lies in
// a folder name: "Song.WAV" gives "wav", "take.d/out" gives "", and "out." gives "".
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Used only in messages; the empty string is reached only for a value outside the enumeration.
const char* containerName(Container c) {
    switch (c) {
        case Container::Wav: return "WAV";
        case Container::Rf64: return "RF64";
        case Container::Aiff: return "AIFF";
        case Container::W64: return "W64";
        case Container::Caf: return "CAF";
        case Container::Flac: return "FLAC";
        case Container::Ogg: return "Ogg Vorbis";
        case Container::Opus: return "Ogg Opus";
        case Container::Mp3: return "MP3";
    }
    return "";
}

// On false, `c` is left untouched, so the caller's default (WAV in chooseFormat) stands.
bool containerByExtension(const std::string& ext, Container& c) {
    if (ext == "wav" || ext == "wave")
        c = Container::Wav;
    else if (ext == "rf64")
        c = Container::Rf64;
    else if (ext == "aiff" || ext == "aif" || ext == "aifc")
        c = Container::Aiff;
    else if (ext == "w64")
        c = Container::W64;
    else if (ext == "caf")
        c = Container::Caf;
    else if (ext == "flac")
        c = Container::Flac;
    else if (ext == "ogg" || ext == "oga")
        c = Container::Ogg;
    else if (ext == "opus")
        c = Container::Opus;
    else if (ext == "mp3")
        c = Container::Mp3;
    else
        return false;
    return true;
}

// Lossy formats take no choice of samples.
bool lossy(Container c) {
    // chooseFormat also uses this to refuse a sample option (float, pcm16, pcm24) for a lossy file
    // name.
    return c == Container::Ogg || c == Container::Opus || c == Container::Mp3;
}

// The encoding used when --format is left out: 24-bit for FLAC, the codec for the lossy
// containers, 32-bit float for WAV, RF64, AIFF, W64 and CAF.
Encoding naturalEncoding(Container c) {
    switch (c) {
        case Container::Flac: return Encoding::Pcm24;
        case Container::Ogg: return Encoding::Vorbis;
        case Container::Opus: return Encoding::Opus;
        case Container::Mp3: return Encoding::Mp3;
        default: return Encoding::Float32;
    }
}

// Opus encodes these rates only.
constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};

// The rate Opus output of audio at `rate` is written at: the audio's own
// where Opus takes it, otherwise the next higher it takes, or its highest.
int opusRateFor(int rate) {
    // The table is in rising order, so the first rate at least `rate` is the next higher: 44100
    // gives 48000, 11025 gives 12000, and 96000 runs past the table and gets 48000.
    for (int r : kOpusRates)
        if (r >= rate) return r;
    return kOpusRates[std::size(kOpusRates) - 1];
}

// Only an exact match counts, so 44100 is false and the output is converted.
bool opusTakes(int rate) {
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

// "/a/b" gives "/a", "/a" gives "/", and "b" gives ".".
std::string parentFolder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name leads to through symbolic links, when that file does not
// exist yet (a link that points at nothing yet is followed to what it names).
std::string followLinks(std::string path) {
    // Each hop ends when lstat fails (the name does not exist) or the name is not a link; the
    // caller tells a loop apart by errno being ELOOP after the call.
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
        char target[PATH_MAX];
        // readlink adds no terminating zero, so the string is built from the returned length `n`.
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) return path;
        const std::string to(target, static_cast<std::size_t>(n));
        // An absolute target replaces the path; a relative one is taken from the link's folder,
        // e.g. a link "/out/a.wav" to "../b.wav" gives "/out/../b.wav".
        path = to.front() == '/' ? to : parentFolder(path) + "/" + to;
    }
    errno = ELOOP;
    return path;
}

// Shortens a file name to `bytes`, without cutting a UTF-8 character in two.
std::string cutName(const std::string& name, std::size_t bytes) {
    // Steps back over continuation bytes (10xxxxxx): for "ab" followed by a two-byte character and
    // `bytes` 3, byte 3 is a continuation byte, so the cut moves to 2 and gives "ab".
    if (name.size() <= bytes) return name;
    std::size_t n = bytes;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return name.substr(0, n);
}

// A ByteSink over an open descriptor; it does not close the descriptor, which stays with
// OutputTarget. Every write error throws a HostError naming the output.
class FdSink : public ByteSink {
public:
    FdSink(int descriptor, bool canSeekBack, std::string shown)
        : fd(descriptor), seekable(canSeekBack), name(std::move(shown)) {}
    void write(const void* data, std::size_t bytes) override {
        const auto* p = static_cast<const char*>(data);
        // ::write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is retried.
        while (bytes > 0) {
            const ssize_t n = ::write(fd, p, bytes);
            if (n < 0 && errno == EINTR) continue;
            // A return of 0 is treated as failure too; otherwise the loop would spin without
            // progress.
            if (n <= 0) fail();
            p += n;
            bytes -= static_cast<std::size_t>(n);
        }
    }
    void writeAt(std::uint64_t offset, const void* data, std::size_t bytes) override {
        // Used for patching a header at an offset; any count other than all the bytes throws.
        if (pwrite(fd, data, bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(bytes))
            fail();
    }
    bool canSeek() const override { return seekable; }

private:
    [[noreturn]] void fail() const {
        throw HostError("cannot write output '" + name + "': " + systemError());
    }
    int fd;
    bool seekable;
    std::string name;
};

// Writes WAV and RF64 through WavWriter; the sink can seek back only when the target is a file and
// not a stream.
class WavEncoder : public AudioWriter {
public:
    WavEncoder(const OutputTarget& target, const OutputFormat& format, int rate, int channels,
               std::int64_t frames)
        : sink(target.descriptor(), !target.isStream(), target.name()),
          wav(sink, samplesOf(format.encoding), channels, rate, frames,
              format.container == Container::Rf64) {
        // WavWriter may switch to RF64 on its own when the expected audio exceeds what a WAV
        // header counts; the note is printed only when WAV was asked for.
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
    // Anything other than Pcm16 or Pcm24 is written as 32-bit float.
    static WavSamples samplesOf(Encoding e) {
        return e == Encoding::Pcm16   ? WavSamples::Pcm16
               : e == Encoding::Pcm24 ? WavSamples::Pcm24
                                      : WavSamples::Float32;
    }
    // Declared before `wav` so that it is constructed first; WavWriter is given this sink in its
    // constructor.
    FdSink sink;
    WavWriter wav;
};

// Converts the audio to the rate of the writer it feeds, on the writing
// thread; the converted stream lasts as long as the audio given.
class ResamplingWriter : public AudioWriter {
public:
    // `converted` holds one piece of kPiece interleaved frames of output at a time.
    ResamplingWriter(std::unique_ptr<AudioWriter> to, int from, int rate, int channelCount)
        : inner(std::move(to)),
          converter(from, rate, channelCount, true),
          channels(channelCount),
          converted(static_cast<std::size_t>(kPiece * channelCount)) {}
    void write(const float* interleaved, std::int64_t frames) override {
        // `heard` counts the input frames; the flush at finish uses it to end the output at the
        // length that much input converts to.
        heard += frames;
        pump(interleaved, frames);
    }
    void finish() override {
        pump(nullptr, 0);
        inner->finish();
    }

private:
    static constexpr std::int64_t kPiece = 8192;
    // Converts and forwards one piece at a time. With input it loops until the input is used up
    // and a piece comes back less than full; a null `in` flushes what the converter still holds.
    void pump(const float* in, std::int64_t frames) {
        for (;;) {
            std::int64_t taken = 0;
            std::int64_t given = converter.convert(in, frames, taken, converted.data(), kPiece);
            // How many frames the heard audio's length still allows, as counted by
            // converter.framesFor.
            const std::int64_t room = converter.framesFor(heard) - written;
            // While flushing, output beyond that length is dropped, and a negative room counts as
            // none.
            if (!in) given = std::clamp<std::int64_t>(room, 0, given);
            if (given > 0) inner->write(converted.data(), given);
            written += given;
            if (in) {
                in += taken * channels;
                frames -= taken;
                // A full piece may mean more output is waiting in the converter, so the loop runs
                // again even with no input left.
                if (frames == 0 && given < kPiece) return;
            } else if (given == 0) {
                return;
            }
        }
    }
    std::unique_ptr<AudioWriter> inner;
    Resampler converter;
    int channels;
    std::vector<float> converted;
    std::int64_t heard = 0, written = 0;
};

// Writes every container except WAV and RF64 through libsndfile, mapping the container and
// encoding to its format flags.
class SndfileEncoder : public AudioWriter {
public:
    SndfileEncoder(const OutputTarget& target, const OutputFormat& format, int rate, int channels,
                   std::int64_t frames)
        : name(target.name()) {
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        // FLAC is the fallback of this switch, so the Flac container falls to the default branch.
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
        // Bytes per sample are 2, 3 or 4 (float); e.g. six hours of 48000 Hz stereo float is
        // 1,036,800,000 frames times 8, about 8.3 GB, which is refused.
        if (format.container == Container::Aiff) {
            const int bytes =
                samples == SF_FORMAT_PCM_16 ? 2 : (samples == SF_FORMAT_PCM_24 ? 3 : 4);
            if (static_cast<std::uint64_t>(frames) * static_cast<std::uint64_t>(channels * bytes) >
                kMostAiffBytes)
                throw HostError("cannot write output '" + name +
                                "': an AIFF file holds at most 4 GiB of audio; write .wav (RF64 "
                                "beyond 4 GiB), .w64 or .flac");
        }
        // SF_FALSE leaves the descriptor open when libsndfile closes the file, so OutputTarget
        // keeps it and commits it.
        file = sf_open_fd(target.descriptor(), SFM_WRITE, &info, SF_FALSE);
        if (!file)
            throw HostError("cannot write output '" + name + "' as " + describe(format) + ": " +
                            sf_strerror(nullptr));
        // Integer formats clip instead of wrapping around.
        if (format.encoding == Encoding::Pcm16 || format.encoding == Encoding::Pcm24)
            sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        // MP3: variable bit rate of high quality (about 190 kbit/s for stereo).
        if (format.encoding == Encoding::Mp3) {
            int mode = SF_BITRATE_MODE_VARIABLE;
            double level = 0.2;
            sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        }
    }
    // Closes only a file that finish did not reach, e.g. after a write error.
    ~SndfileEncoder() override {
        if (file) sf_close(file);
    }
    void write(const float* interleaved, std::int64_t frames) override {
        if (sf_writef_float(file, interleaved, frames) != frames)
            throw HostError("cannot write output '" + name + "': " + sf_strerror(file));
    }
    // sf_close completes the file; `file` is cleared first so that the destructor does not close
    // it again, even when this throws.
    void finish() override {
        const int closed = sf_close(file);
        file = nullptr;
        if (closed != 0)
            throw HostError("cannot write output '" + name + "': " + sf_error_number(closed));
    }

private:
    std::string name;
    SNDFILE* file = nullptr;
};

}  // namespace

// The list shown in the error for an unknown extension.
const char* const kOutputExtensions =
    ".wav, .wave, .rf64, .aiff, .aif, .aifc, .w64, .caf, .flac, .ogg, .oga, .opus, .mp3";

// The name gives the container (WAV with no extension or for "-"); --format either names container
// and encoding (flac, vorbis, opus, mp3) or only the samples (float, pcm16, pcm24), leaving the
// container to the name. E.g. "x.flac" with pcm16 gives 16-bit FLAC; "x.flac" with nothing gives
// 24-bit FLAC.
OutputFormat chooseFormat(const std::string& path, const std::string& option) {
    Container byName = Container::Wav;
    const std::string ext = path == "-" ? "" : lowerExtension(path);
    const bool named = !ext.empty() && containerByExtension(ext, byName);
    OutputFormat f;
    bool namesContainer = true;
    if (option.empty())
        f = {byName, naturalEncoding(byName)};
    else if (option == "float" || option == "pcm16" || option == "pcm24") {
        f.encoding = option == "float"   ? Encoding::Float32
                     : option == "pcm16" ? Encoding::Pcm16
                                         : Encoding::Pcm24;
        namesContainer = false;
    } else if (option == "flac")
        f = {Container::Flac, Encoding::Pcm24};
    else if (option == "vorbis")
        f = {Container::Ogg, Encoding::Vorbis};
    else if (option == "opus")
        f = {Container::Opus, Encoding::Opus};
    else if (option == "mp3")
        f = {Container::Mp3, Encoding::Mp3};
    else
        throw UsageError("--format '" + option +
                         "' is not one of float, pcm16, pcm24, flac, vorbis, opus, mp3");

    // An unknown extension is refused unless --format names a container: "out.raw" with flac
    // writes FLAC under that name, "out.raw" with pcm16 is an error.
    if (!ext.empty() && !named && !(namesContainer && !option.empty()))
        throw UsageError("cannot write '" + path + "': plughost does not write ." + ext +
                         " files; it writes " + kOutputExtensions +
                         " (a name without an extension is WAV)");
    // Nothing to reconcile when only one of name and option says anything.
    if (!named || option.empty()) return f;
    // A container option must equal the name's container; a sample option fits FLAC unless it is
    // float, and any other container unless it is lossy, so "x.mp3" with pcm24 or "x.aiff" with
    // flac is refused.
    const bool fits = namesContainer ? byName == f.container
                                     : (byName == Container::Flac ? f.encoding != Encoding::Float32
                                                                  : !lossy(byName));
    if (!fits)
        throw UsageError("--format " + option + " contradicts the name '" + path +
                         "', which asks for " + containerName(byName) +
                         "; leave one of them out or make them agree");
    // A sample option takes its container from the name.
    if (!namesContainer) f.container = byName;
    return f;
}

// Lossy encodings add no sample size, e.g. "Ogg Opus"; others read as "24-bit FLAC" or "32-bit
// float WAV".
std::string describe(const OutputFormat& f) {
    std::string samples;
    switch (f.encoding) {
        case Encoding::Float32: samples = "32-bit float "; break;
        case Encoding::Pcm16: samples = "16-bit "; break;
        case Encoding::Pcm24: samples = "24-bit "; break;
        case Encoding::Vorbis:
        case Encoding::Opus:
        case Encoding::Mp3: break;
    }
    return samples + containerName(f.container);
}

// "-" duplicates standard output; an existing file that is not ordinary is opened directly and
// written as a stream; an ordinary file or a name that does not exist yet is written through a
// temporary file beside the final one.
OutputTarget::OutputTarget(const std::string& path) : shown(path) {
    if (path.empty()) throw UsageError("--output is empty");
    if (path == "-") {
        if (isatty(STDOUT_FILENO))
            throw HostError("standard output is a terminal; send it to a file or a pipe");
        // A descriptor of its own: in the child that writes the audio,
        // descriptor 1 takes what the module itself prints.
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) throw HostError("cannot write to standard output: " + systemError());
        stream = true;
        return;
    }
    const std::string why = "cannot write output '" + path + "': ";
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) throw HostError(why + "it is a folder");
        if (S_ISBLK(info.st_mode))
            throw HostError(why +
                            "it is a block device; plughost writes only to files, pipes "
                            "and character devices");
        if (!S_ISREG(info.st_mode)) {
            // Opened without O_CREAT, as it exists; O_NOCTTY keeps a terminal from becoming the
            // controlling terminal before it is refused just below.
            fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) throw HostError(why + systemError());
            if (isatty(fd)) {
                close(fd);
                fd = -1;
                throw HostError(why + "it is a terminal");
            }
            stream = true;
            return;
        }
        // realpath resolves links, so the rename in commit replaces the file a link points at and
        // leaves the link itself in place.
        char* real = realpath(path.c_str(), nullptr);
        if (!real) throw HostError(why + systemError());
        finalPath = real;
        std::free(real);
        // Only a file the user may write is replaced.
        const int probe = open(finalPath.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0)
            throw HostError(
                why + systemError() +
                (errno == EACCES ? " (plughost replaces only files you may write)" : ""));
        close(probe);
        replacing = true;
        // The permission bits, including setuid, setgid and sticky, restored on the new file in
        // commit.
        mode = info.st_mode & 07777;
        owner = info.st_uid;
        group = info.st_gid;
    } else if (errno == ENOENT) {
        // A name that points through links at nothing yet is followed, so the file is created
        // where the link leads.
        finalPath = followLinks(path);
        if (errno == ELOOP) throw HostError(why + systemError());
    } else {
        throw HostError(why + systemError());
    }

    // The temporary file, beside the final one so that the rename stays on
    // one file system; its name says what it is and fits the folder's limit.
    const std::string folder = parentFolder(finalPath);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 when it has no limit to report; 255 is used then.
    const std::size_t most = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    // O_EXCL creates only a new file; on EEXIST the next attempt adds a number:
    // "x.wav.plughost-partial-1234", then "…-1234-1". With a 255-byte limit and that 22-byte
    // suffix, the name is cut to 233 bytes.
    for (int attempt = 0; fd < 0; ++attempt) {
        const std::string suffix = ".plughost-partial-" + std::to_string(getpid()) +
                                   (attempt ? "-" + std::to_string(attempt) : "");
        temporary = folder + "/" +
                    cutName(fileName(finalPath), most > suffix.size() ? most - suffix.size() : 0) +
                    suffix;
        // 0666 is reduced by the umask; a replaced file gets its old mode back in commit.
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            const std::string error = systemError();
            temporary.clear();
            throw HostError(why + "cannot create a file in '" + folder + "': " + error);
        }
    }
}

// Removes the temporary file unless commit renamed it.
OutputTarget::~OutputTarget() {
    discard();
    if (fd >= 0) close(fd);
}

// A stream needs nothing more. A file is closed before the rename so that an error reported on
// close stops the replacement, and the rename stays on one file system.
void OutputTarget::commit() {
    if (stream) {
        committed = true;
        return;
    }
    if (replacing) {
        // Gives the new file the replaced file's permission bits, which O_CREAT's 0666 and the
        // umask would otherwise decide.
        fchmod(fd, static_cast<mode_t>(mode));
        // Giving a file away takes privileges; without them the file is ours.
        if (geteuid() == 0 && fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0)
            std::fprintf(ownErrors(), "plughost: warning: '%s' could not keep its owner: %s\n",
                         shown.c_str(), std::strerror(errno));
    }
    const int closed = close(fd);
    fd = -1;
    if (closed != 0) throw HostError("cannot write output '" + shown + "': " + systemError());
    // What the name leads to may have changed since the start; only an
    // ordinary file (or nothing) is replaced.
    struct stat info {};
    // lstat does not follow links, so a link or folder now at the final path stops the rename.
    if (lstat(finalPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        throw HostError("cannot write output '" + shown +
                        "': it is no longer an ordinary file; nothing was replaced");
    if (std::rename(temporary.c_str(), finalPath.c_str()) != 0)
        throw HostError("cannot write output '" + shown + "': " + systemError());
    committed = true;
}

// Streams have no temporary, so nothing is removed for them.
void OutputTarget::discard() {
    if (!committed && !temporary.empty()) unlink(temporary.c_str());
}

// Capacity is at least the largest block, the precondition append relies on.
OutputFile::OutputFile(OutputTarget& t, const OutputFormat& format, int sampleRate,
                       int channelCount, std::int64_t expectedFrames, std::int64_t largestBlock)
    : target(t),
      channels(channelCount),
      capacity(std::max(kWriteFrames, largestBlock)),
      meter(channelCount),
      current(newPiece()) {
    if (format.container == Container::Wav || format.container == Container::Rf64)
        encoder =
            std::make_unique<WavEncoder>(target, format, sampleRate, channels, expectedFrames);
    else if (format.encoding == Encoding::Opus && !opusTakes(sampleRate)) {
        // E.g. 44100 Hz audio: libsndfile is opened at 48000 Hz and ResamplingWriter converts in
        // front of it.
        const int rate = opusRateFor(sampleRate);
        std::fprintf(ownErrors(),
                     "plughost: note: Opus encodes 8000, 12000, 16000, 24000 and 48000 Hz: the "
                     "output is converted from %d Hz to %d Hz\n",
                     sampleRate, rate);
        encoder = std::make_unique<ResamplingWriter>(
            std::make_unique<SndfileEncoder>(target, format, rate, channels, expectedFrames),
            sampleRate, rate, channels);
    } else {
        encoder =
            std::make_unique<SndfileEncoder>(target, format, sampleRate, channels, expectedFrames);
    }
    // Started only after `encoder` is set, since writerLoop uses it at once.
    writer = std::thread(&OutputFile::writerLoop, this);
}

// Does not finish the encoder or commit; an uncommitted file is left for OutputTarget's destructor
// to remove.
OutputFile::~OutputFile() { finishWriter(); }

OutputFile::Piece OutputFile::newPiece() {
    Piece p;
    p.samples.resize(static_cast<std::size_t>(capacity * channels));
    return p;
}

// Takes planar channels (data[c][n]) and interleaves them; e.g. with capacity 16384, 16000 frames
// held and 512 more coming, 16512 exceeds it and the piece is handed over first.
void OutputFile::append(const float* const* data, std::int64_t frames) {
    if (current.frames + frames > capacity) handOver();
    float* to = current.samples.data() + current.frames * channels;
    for (std::int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) *to++ = data[c][n];
    current.frames += frames;
}

void OutputFile::handOver() {
    // Nothing to send, as when commit calls this right after a handover.
    if (current.frames == 0) return;
    Piece next;
    {
        std::unique_lock lock(mutex);
        // A failure on the writer thread is rethrown here, on the thread that appends.
        if (!failure.empty()) throw HostError(failure);
        // A few pieces in flight are enough to keep the writer busy.
        changed.wait(lock, [this] { return queue.size() < 4 || !failure.empty(); });
        if (!failure.empty()) throw HostError(failure);
        queue.push_back(std::move(current));
        changed.notify_all();
        // Reuses a piece the writer has finished with, so memory is allocated only while no spare
        // is left.
        if (!spare.empty()) {
            next = std::move(spare.back());
            spare.pop_back();
        }
    }
    if (next.samples.empty()) next = newPiece();
    // A spare still holds its old frame count.
    next.frames = 0;
    current = std::move(next);
}

// Exits only when the queue is empty and closing is set, so every piece queued before finishWriter
// is written.
void OutputFile::writerLoop() {
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !queue.empty() || closing; });
            if (queue.empty()) return;
            piece = std::move(queue.front());
            queue.pop_front();
            // Wakes handOver when it waits for room in the queue.
            changed.notify_all();
        }
        // Metered just before it is written: the writing then finds the piece
        // in this thread's cache.
        meter.add(piece.samples.data(), piece.frames);
        std::string error;
        try {
            encoder->write(piece.samples.data(), piece.frames);
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::lock_guard lock(mutex);
        // On error the remaining pieces are dropped and waiters woken, so handOver and commit see
        // the failure instead of waiting.
        if (!error.empty()) {
            failure = error;
            queue.clear();
            changed.notify_all();
            return;
        }
        // Returned for reuse by handOver.
        spare.push_back(std::move(piece));
    }
}

void OutputFile::finishWriter() {
    // Not joinable once joined, so a second call, e.g. from the destructor after commit, does
    // nothing.
    if (!writer.joinable()) return;
    {
        std::lock_guard lock(mutex);
        // Set under the mutex so the writer's wait sees it.
        closing = true;
        changed.notify_all();
    }
    writer.join();
}

// The last partial piece is queued and written, the writer joined, its failure checked, then the
// encoder completes the file before the target renames it; a throw at any step leaves the target
// uncommitted.
void OutputFile::commit() {
    handOver();
    finishWriter();
    if (!failure.empty()) throw HostError(failure);
    encoder->finish();
    target.commit();
}

// Keeps per channel the peak magnitude and the sum of squares in double, and counts samples whose
// magnitude is above 1 or NaN, since !(x <= 1) holds for NaN.
void LevelMeter::add(const float* x, std::int64_t frames) {
    const auto channels = static_cast<std::int64_t>(peak.size());
    const std::int64_t samples = frames * channels;
    // Eight running maxima and sums, so that no step waits on the one before;
    // with a channel count that divides eight, lane k always holds channel
    // k % channels.
    constexpr std::int64_t kLanes = 8;
    std::int64_t n = 0;
    // With 1, 2, 4 or 8 channels, a group of eight samples is a whole number of frames, so lane k
    // always meets channel k % channels; e.g. stereo lanes 0, 2, 4 and 6 hold channel 0. Other
    // counts take only the loop below.
    if (kLanes % channels == 0) {
        float p[kLanes];
        double s[kLanes];
        std::int64_t b[kLanes];
        for (std::int64_t k = 0; k < kLanes; ++k) {
            // Lanes start from the stored peak so the maximum carries over; the sums start at zero
            // and are added to the totals afterwards.
            p[k] = peak[k % channels];
            s[k] = 0.0;
            b[k] = 0;
        }
        for (; n + kLanes <= samples; n += kLanes)
            for (std::int64_t k = 0; k < kLanes; ++k) {
                const float v = x[n + k];
                const float magnitude = std::fabs(v);
                p[k] = p[k] < magnitude ? magnitude : p[k];
                s[k] += static_cast<double>(v) * static_cast<double>(v);
                b[k] += !(magnitude <= 1.0f);
            }
        for (std::int64_t k = 0; k < kLanes; ++k) {
            peak[k % channels] = std::max(peak[k % channels], p[k]);
            sumSquares[k % channels] += s[k];
            beyond += b[k];
        }
    }
    // The samples after the last full group of eight, or all of them; `n` starts on a frame
    // boundary, so n % channels is the channel.
    for (; n < samples; ++n) {
        const float v = x[n];
        const auto c = static_cast<std::size_t>(n % channels);
        peak[c] = std::max(peak[c], std::fabs(v));
        sumSquares[c] += static_cast<double>(v) * static_cast<double>(v);
        beyond += !(std::fabs(v) <= 1.0f);
    }
    counted += frames;
}

// The largest peak over all channels, 0 when there are none.
double LevelMeter::loudestPeak() const {
    return peak.empty() ? 0.0 : *std::max_element(peak.begin(), peak.end());
}

// The square root of the mean square per frame: a full-scale square wave gives 1.0, a full-scale
// sine about 0.707; 0 before any frames.
double LevelMeter::rmsOf(int channel) const {
    return counted > 0 ? std::sqrt(sumSquares[channel] / static_cast<double>(counted)) : 0.0;
}

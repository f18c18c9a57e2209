/*
 * Works out the container and sample encoding from an output name and the --format option. The
 * extension picks a container; the option picks either samples alone or a whole container, and the
 * two are checked for agreement. Also provides format names for messages and the sample rates Opus
 * accepts.
 */
#include "format.h"

#include <cctype>
#include <iterator>

#include "options.h"

namespace {

// Only a dot after the last slash counts: "take.2/mix" gives "", and "Mix.WAV" gives "wav".
std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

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

// `c` is written only when the extension matches.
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
    return c == Container::Ogg || c == Container::Opus || c == Container::Mp3;
}

// With no option, WAV, RF64, AIFF, W64 and CAF get 32-bit float, and FLAC gets 24-bit.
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

}  // namespace

// Returns the first rate in the ascending list that is at least `rate`, or the highest rate in the
// list.
int opusRateFor(int rate) {
    for (int r : kOpusRates)
        if (r >= rate) return r;
    return kOpusRates[std::size(kOpusRates) - 1];
}

bool opusTakes(int rate) {
    return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

const char* const kOutputExtensions =
    ".wav, .wave, .rf64, .aiff, .aif, .aifc, .w64, .caf, .flac, .ogg, .oga, .opus, .mp3";

OutputFormat chooseFormat(const std::string& path, const std::string& option) {
    // Wav stays the container when there is no recognised extension, which covers "-" and names
    // without an extension.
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

    // An unknown extension is allowed only when the option names a container: "out.raw" with
    // --format flac writes FLAC, while "out.raw" with pcm16 or no option is refused.
    if (!ext.empty() && !named && !(namesContainer && !option.empty()))
        throw UsageError("cannot write '" + path + "': plughost does not write ." + ext +
                         " files; it writes " + kOutputExtensions +
                         " (a name without an extension is WAV)");
    if (!named || option.empty()) return f;
    // A container option must match the name's container. A sample option fits any lossless name
    // except that FLAC refuses float, and fits no lossy name; "song.ogg" with --format pcm16 is
    // refused.
    const bool fits = namesContainer ? byName == f.container
                                     : (byName == Container::Flac ? f.encoding != Encoding::Float32
                                                                  : !lossy(byName));
    if (!fits)
        throw UsageError("--format " + option + " contradicts the name '" + path +
                         "', which asks for " + containerName(byName) +
                         "; leave one of them out or make them agree");
    // Example: "a.aiff" with --format pcm24 gives 24-bit AIFF.
    if (!namesContainer) f.container = byName;
    return f;
}

// Lossy encodings get no sample prefix, so Opus reads as just "Ogg Opus".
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

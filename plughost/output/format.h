// Which format an output name and --format ask for: the container from the
// extension, the samples from --format.
#pragma once

#include <string>

enum class Container { Wav, Rf64, Aiff, W64, Caf, Flac, Ogg, Opus, Mp3 };
enum class Encoding { Float32, Pcm16, Pcm24, Vorbis, Opus, Mp3 };

struct OutputFormat {
    Container container = Container::Wav;
    Encoding encoding = Encoding::Float32;
};

// The format for an output name and the --format option (empty when not
// given): the extension names the container (kOutputExtensions) and --format
// the samples (float, pcm16, pcm24; flac, vorbis, opus and mp3 name their
// container too). A name without an extension, a pipe and a device are WAV.
// Throws UsageError for an extension plughost cannot write and when the two
// contradict each other.
OutputFormat chooseFormat(const std::string& path, const std::string& formatOption);

// ".wav, .wave, .rf64, ...": the extensions plughost writes, for messages.
extern const char* const kOutputExtensions;

// "32-bit float WAV", for messages.
std::string describe(const OutputFormat& format);

// Opus encodes a few rates only: whether it takes `rate`, and the rate
// audio at `rate` is written at, the next higher it takes, or its highest.
bool opusTakes(int rate);
int opusRateFor(int rate);

// The `render` command: audio from a file or an embedded signal through a
// module, or a chain of modules, into a file, a pipe or standard output. The
// host drives each instance as a studio host does: sample rate, block size,
// program, parameters, mains on, the blocks, mains off. Automation events
// take effect at their exact frame (the block is split there), and a tail of
// silence may follow the input so that the effect's ring is not cut off.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "automation.h"
#include "chain.h"
#include "command.h"
#include "console.h"
#include "input.h"
#include "output.h"
#include "resample.h"

namespace {

// The options as the user typed them. planOf parses and range-checks them, and its messages quote
// this text, as in "--seconds 0.00001 gives no frames". app is the render subcommand; count() on
// it tells an option the user gave from its default.
struct Args {
    std::vector<std::string> files;  // the modules, then the input file
    std::string output, signal = "noise", mode = "replace", format, automate;
    std::string seconds = "10", rate = "44100", channel = "0", block = "512", tail = "0";
    std::string timeout = "30";
    SettingsOptions settings;
    bool quiet = false;
    CLI::App* app = nullptr;
};

// What the command line asks for, checked before anything is loaded.
struct Plan {
    std::vector<std::string> modules;
    std::string input;  // empty: the embedded signal
    std::string signal;
    std::string automate;  // the automation file, or empty
    double seconds = 0.0, rate = 0.0, tail = 0.0;
    bool convertInput = false;  // the input file is converted to `rate`
    int channel = 0;
    aeLong block = 0;
    // The longest a single call into a module may take, from --timeout. runRender hands it to the
    // child's options.
    double callSeconds = 0.0;
    // True for --mode replace and false for accumulate; it is passed on to Chain::prepare.
    bool replacing = true;
    OutputFormat format;
    std::vector<ModuleSettings> settings;
};

// A module is a shared object; a name that does not exist yet counts as one
// when it ends like one.
bool looksLikeModule(const std::string& path) {
    // A name that cannot be opened is judged by its ending alone: "fx/delay.so" counts as a
    // module, "take.wav" does not. A file that opens must start with the four ELF bytes, and one
    // shorter than four bytes is no module.
    std::ifstream in(path, std::ios::binary);
    if (!in) return path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0;
    char magic[4] = {};
    in.read(magic, 4);
    return in.gcount() == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' &&
           magic[3] == 'F';
}

Plan planOf(const Args& a) {
    Plan p;
    p.modules = a.files;
    // A single file is always taken as the module. With more, the last becomes the input only if
    // it does not look like a module. "a.so b.so in.wav" gives two modules and an input; "a.so
    // b.so" gives two modules and the embedded signal.
    if (p.modules.size() >= 2 && !looksLikeModule(p.modules.back())) {
        p.input = p.modules.back();
        p.modules.pop_back();
    }
    const bool file = !p.input.empty();
    // count() sees only options given on the command line, so the defaults of --seconds and
    // --signal never trip this check.
    for (const char* option : {"--seconds", "--signal"})
        if (file && a.app->count(option))
            throw UsageError(
                std::string(option) +
                " sets up the embedded signal; it has no effect with the input file '" + p.input +
                "'");
    if (!file && a.app->count("--channel"))
        throw UsageError("--channel picks a channel of an input file; the embedded signal has one");

    p.signal = a.signal;
    p.seconds = parseNumber("--seconds", a.seconds, 0.0, 86400.0);
    p.rate = static_cast<double>(parseWhole("--rate", a.rate, 1000, 768000));
    // Only an explicit --rate converts an input file. Otherwise the file keeps its own rate, and
    // p.rate serves only the embedded signal.
    p.convertInput = file && a.app->count("--rate") > 0;
    p.tail = parseNumber("--tail", a.tail, 0.0, 86400.0);
    // The channel stays 0 unless --channel is given; a given channel counts from 1.
    if (file && a.app->count("--channel"))
        p.channel = static_cast<int>(parseWhole("--channel", a.channel, 1, 4096));
    p.automate = a.automate;
    p.block = static_cast<aeLong>(parseWhole("--block", a.block, 1, 65536));
    p.callSeconds = callSeconds(a.timeout);
    p.replacing = a.mode == "replace";
    p.format = chooseFormat(a.output, a.format);
    // One ModuleSettings per module, so render can index the settings by each module's place in
    // the chain.
    p.settings = a.settings.parse(p.modules.size());
    if (!file) {
        checkSignal(p.signal, p.rate);
        // At least one frame must come out: --seconds 0.00001 at 44100 Hz is 0.441 frames, which
        // rounds to 0 and is refused.
        if (std::llround(p.seconds * p.rate) < 1)
            throw UsageError("--seconds " + a.seconds + " gives no frames at " + a.rate + " Hz");
    }
    return p;
}

// Loads the chain; a module that will not load but is an audio file was
// most likely given in the input's place.
std::unique_ptr<Chain> loadChain(const Plan& p) {
    try {
        return std::make_unique<Chain>(p.modules);
    } catch (const NotAModule& e) {
        // This only adds a hint. With no audio file among the names, the original NotAModule is
        // rethrown unchanged.
        for (const std::string& m : p.modules)
            if (isAudioFile(m))
                throw HostError("'" + m +
                                "' is an audio file, not a module: the modules come first, the "
                                "input last (render MODULE... [INPUT] -o OUTPUT)");
        throw;
    }
}

// " 0.588828 0.588828 (-4.60 -4.60 dBFS)"
std::string levelsText(const LevelMeter& levels, int channels, bool rms) {
    // Builds the values and the decibels side by side, one entry per channel, with no leading
    // blank before the first decibel entry. A value of 0.588828 gives 20 log10 = -4.60, while a
    // level of exactly 0 shows as -inf instead of the formatted logarithm.
    std::string values, decibels;
    char text[32];
    for (int c = 0; c < channels; ++c) {
        const double v = rms ? levels.rmsOf(c) : levels.peakOf(c);
        std::snprintf(text, sizeof text, " %.6f", v);
        values += text;
        std::snprintf(text, sizeof text, "%s%.2f", c ? " " : "", 20.0 * std::log10(v));
        decibels += v > 0.0 ? text : (c ? " -inf" : "-inf");
    }
    return values + " (" + decibels + " dBFS)";
}

// The order matters. The source and its rate conversion come first, because automation times
// become frames at its final rate. The chain is loaded, set and prepared before the output is
// opened. Mains go on before the first block and off after the last, and the file is committed
// only after that. Returns 0; any failure throws.
int render(const Plan& p, OutputTarget& target, bool quiet) {
    std::unique_ptr<Source> source =
        p.input.empty() ? makeSignal(p.signal, std::llround(p.seconds * p.rate), p.rate)
                        : openInputFile(p.input, p.channel);
    // An input file rendered at another rate is converted to it first.
    if (p.convertInput && source->sampleRate() != p.rate) {
        std::fprintf(ownErrors(),
                     "plughost: note: input '%s' is converted from %g Hz to %g Hz (--rate)\n",
                     p.input.c_str(), source->sampleRate(), p.rate);
        source = resampled(std::move(source), p.rate);
    }
    const double rate = source->sampleRate();
    std::vector<AutomationEvent> events;
    if (!p.automate.empty()) events = readAutomation(p.automate, rate);

    const std::unique_ptr<Chain> chain = loadChain(p);
    for (std::size_t i = 0; i < chain->size(); ++i)
        applySettings(chain->plugin(i), p.settings[i], p.modules[i]);
    // Every event is checked before any audio is made, so a bad line fails at once. Module numbers
    // are 0-based here and shown from 1 in the message.
    for (const AutomationEvent& e : events) {
        if (static_cast<std::size_t>(e.module) >= chain->size())
            throw HostError("automation file '" + p.automate + "', line " + std::to_string(e.line) +
                            " '" + e.text + "': module " + std::to_string(e.module + 1) +
                            " is beyond the chain of " + std::to_string(chain->size()));
        warnAboutParameter(chain->plugin(static_cast<std::size_t>(e.module)), e.index, e.value,
                           "automation line " + std::to_string(e.line));
    }
    chain->prepare(static_cast<float>(rate), p.block, p.replacing);
    if (chain->inputs() == 0) {
        const std::string unheard = p.input.empty() ? "embedded signal" : "input '" + p.input + "'";
        std::fprintf(ownErrors(),
                     "plughost: warning: module '%s' has no inputs: the %s is not heard, only "
                     "what the module makes by itself\n",
                     p.modules.front().c_str(), unheard.c_str());
    }

    // The output is announced as the promised input plus the tail: 2 s at 48000 Hz with --tail 1.5
    // gives 96000 + 72000 = 168000 frames. total shrinks later if the input delivers fewer frames
    // than it promised.
    const std::int64_t promised = source->frames();
    const std::int64_t tail = std::llround(p.tail * rate);
    std::int64_t total = promised + tail;
    OutputFile output(target, p.format, static_cast<int>(std::lround(rate)), chain->outputs(),
                      total, p.block);

    const int channels = source->channels();
    // One block-sized buffer per source channel. The pointer array is made once and serves both
    // Source::read and Chain::process.
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels),
                                       std::vector<float>(static_cast<std::size_t>(p.block)));
    std::vector<float*> inPointers;
    for (auto& b : in) inPointers.push_back(b.data());

    Progress progress(!quiet);
    const auto start = std::chrono::steady_clock::now();
    auto lastDrawn = start;
    std::size_t nextEvent = 0;
    std::int64_t pos = 0, taken = 0;
    bool inputEnded = false;
    chain->setMains(true);
    while (pos < total) {
        checkInterrupted();
        // Applies every event whose frame has been reached, in vector order, so events at the same
        // frame take effect in the order they are listed.
        for (; nextEvent < events.size() && events[nextEvent].frame <= pos; ++nextEvent) {
            const AutomationEvent& e = events[nextEvent];
            chain->plugin(static_cast<std::size_t>(e.module)).setParameter(e.index, e.value);
        }
        // A block ends at the block size, the end of the output or the next event.
        std::int64_t frames = std::min<std::int64_t>(p.block, total - pos);
        // Every event up to pos was just applied, so the next one lies beyond pos and frames stays
        // at least 1. With a block size of 512, pos 1000 and an event at 1200, the block is 200
        // frames, so the event lands exactly at frame 1200.
        if (nextEvent < events.size()) frames = std::min(frames, events[nextEvent].frame - pos);

        // Once a read comes up short, the source is never read again. Every remaining block is
        // tail and reads as 0 frames.
        const std::int64_t got = inputEnded ? 0 : source->read(inPointers.data(), frames);
        taken += got;
        if (!inputEnded && got < frames) {
            inputEnded = true;
            // A short input shortens the output to what was read plus the tail. The warning
            // appears only for a source whose length claims to be exact. With no tail and nothing
            // left to write, the loop stops before processing an empty block.
            if (taken < promised) {
                if (source->lengthIsExact())
                    std::fprintf(ownErrors(),
                                 "plughost: warning: input '%s' ends after %lld frames; its "
                                 "header promises %lld\n",
                                 p.input.c_str(), static_cast<long long>(taken),
                                 static_cast<long long>(promised));
                total = taken + tail;
                frames = std::min(frames, total - pos);
                if (frames <= 0) break;
            }
        }
        // Zeroes what the read did not fill: if 100 of a 512-frame block were read, frames 100 to
        // 511 of every channel are cleared.
        for (auto& b : in) std::fill(b.begin() + got, b.begin() + frames, 0.0f);  // the tail

        const float* const* out =
            chain->process(inPointers.data(), channels, static_cast<aeLong>(frames));
        output.append(out, frames);
        pos += frames;

        const auto now = std::chrono::steady_clock::now();
        // Redraws at most about ten times a second, and once more when the last frame is written
        // so that the final count is drawn.
        if (now - lastDrawn > std::chrono::milliseconds(100) || pos == total) {
            progress.draw(pos, total, std::chrono::duration<double>(now - start).count());
            lastDrawn = now;
        }
    }
    chain->setMains(false);
    progress.end();
    // Events past the final total were never reached by the loop, so only their count and the
    // first one's line are reported.
    if (nextEvent < events.size())
        std::fprintf(ownErrors(),
                     "plughost: warning: %zu automation event(s) from line %d on fall after the "
                     "end of the output and were not applied\n",
                     events.size() - nextEvent, events[nextEvent].line);
    // The commit comes only after the chain is switched off and every block has been appended, so
    // an earlier failure never reaches it.
    output.commit();

    const double seconds = static_cast<double>(pos) / rate;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Integer samples end at full scale: what lay beyond it is clipped.
    const std::int64_t clipped = output.levels().beyondFullScale();
    // Only the 16- and 24-bit integer encodings warn. The peak is shown in dBFS, so a peak of 1.5
    // shows as +3.52.
    if (clipped > 0 &&
        (p.format.encoding == Encoding::Pcm16 || p.format.encoding == Encoding::Pcm24))
        std::fprintf(ownErrors(),
                     "plughost: warning: %lld sample(s) beyond full scale were clipped in the %s "
                     "output (peak %+.2f dBFS); lower the level or write float samples\n",
                     static_cast<long long>(clipped), describe(p.format).c_str(),
                     20.0 * std::log10(output.levels().loudestPeak()));
    if (quiet) return 0;
    // With the audio on standard output, the summary goes with the messages.
    FILE* summary = target.toStandardOutput() ? ownErrors() : ownOutput();
    // A file at another rate holds another count of frames: both are told.
    const AudioWriter::Converted converted = output.converted();
    char inFile[96] = "";
    // A count above zero means the written file holds another rate; its own frame count is then
    // shown after the rendered one.
    if (converted.frames > 0)
        std::snprintf(inFile, sizeof inFile, " (%lld frames at %d Hz in the file)",
                      static_cast<long long>(converted.frames), converted.rate);
    std::fprintf(summary,
                 "frames %lld%s, %.3f s of audio; peak%s; RMS%s; wall %.3f s, %.1fx real time\n",
                 static_cast<long long>(pos), inFile, seconds,
                 levelsText(output.levels(), chain->outputs(), false).c_str(),
                 levelsText(output.levels(), chain->outputs(), true).c_str(), wall,
                 wall > 0 ? seconds / wall : 0.0);
    return 0;
}

int runRender(const Args& a) {
    // The plan is checked before the target is opened, so a usage error touches no file. The
    // target, and any temporary file with it, exists before the child starts.
    Plan plan = planOf(a);
    OutputTarget target(a.output);
    // Should plughost itself be killed, the child still removes what it was writing.
    ChildOptions options;
    options.orphanSignal = SIGTERM;
    options.callSeconds = plan.callSeconds;
    const int status = runGuarded(
        [&] {
            removeIfOrphaned(target.partialPath());
            try {
                return render(plan, target, a.quiet);
            } catch (const ReaderGone&) {
                return 0;  // the reader has what it wanted
            } catch (...) {
                // Any other failure removes the temporary file in the child before the error is
                // passed on.
                target.discard();
                throw;
            }
        },
        nullptr, options);
    // Whatever happened in the child: no partial file stays behind.
    target.discard();
    return status;
}

}  // namespace

Command addRenderCommand(CLI::App& app) {
    // Shared, so the action returned below keeps the options alive after this function returns;
    // CLI11 fills them in during parsing.
    auto a = std::make_shared<Args>();
    auto* r = app.add_subcommand(
        "render", "render audio through a module, or a chain of modules, into a file");
    // Kept so that planOf can tell options the user gave from their defaults.
    a->app = r;
    r->add_option(
         "MODULE... [INPUT]", a->files,
         "the module files, in the order the audio goes through them, then the input "
         "file (any format libsndfile reads; '-' for standard input); without an input file, the "
         "embedded signal")
        ->required()
        ->type_name("FILE");
    r->add_option("-o,--output", a->output,
                  std::string("output file, pipe or device; '-' for standard output. The format "
                              "follows the extension: ") +
                      kOutputExtensions + "; a name without one is WAV")
        ->required()
        ->allow_extra_args(false)
        ->type_name("FILE");
    r->add_option("--signal", a->signal,
                  "embedded input without an input file: noise, saw, impulse or sine:HZ")
        ->type_name("SIGNAL")
        ->capture_default_str();
    r->add_option("--seconds", a->seconds, "length of the embedded signal, up to 86400")
        ->type_name("SECONDS")
        ->capture_default_str();
    r->add_option("--rate", a->rate,
                  "sample rate of the embedded signal, 1000 to 768000 Hz; with an input file, the "
                  "rate it is converted to before the modules")
        ->type_name("HZ")
        ->capture_default_str();
    r->add_option("--channel", a->channel,
                  "take only this channel of the input file, from 1 (by default a file with as "
                  "many channels as the first module has inputs is fed channel for channel, "
                  "others are mixed down)")
        ->type_name("N");
    r->add_option("--tail", a->tail, "seconds of silence processed after the input ends")
        ->type_name("SECONDS")
        ->capture_default_str();
    r->add_option("--block", a->block, "block size in frames, 1 to 65536")
        ->type_name("FRAMES")
        ->capture_default_str();
    r->add_option("--mode", a->mode, "replace or accumulate")
        ->check(CLI::IsMember({"replace", "accumulate"}))
        ->type_name("MODE")
        ->capture_default_str();
    a->settings.addTo(*r, true);
    r->add_option("--automate", a->automate,
                  "file of 'SECONDS [M:]INDEX VALUE' lines, each applied at its exact frame")
        ->type_name("FILE");
    // Empty by default, in which case chooseFormat decides from the output's name.
    r->add_option("--format", a->format,
                  "samples: float, pcm16 or pcm24; or flac, vorbis, opus, mp3 (default: float; "
                  "24-bit for .flac)")
        ->type_name("FORMAT");
    addCallTimeout(*r, a->timeout);
    r->add_flag("-q,--quiet", a->quiet,
                "print nothing but warnings and errors: no progress bar, no summary");
    // The subcommand, together with the action run when it is chosen.
    return {r, [a] { return runRender(*a); }};
}

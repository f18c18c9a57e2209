// `plughost render` end to end: what reaches the module, in which order and
// at which frame, and what comes out.
#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <csignal>
#include <regex>

#include "plughost_harness.h"

namespace {

// Long enough for several chunks of reading and several pieces of writing, so
// blocks straddle both. The parameters stand on both sides of the input file:
// each --param takes one value.
TEST_F(Plughost, RenderEqualsDirectProcessing) {
    const auto input = noise(40000);
    writeAudio(path("in.wav"), input, 1);
    const Outcome r = run("render " + kZur + " --param 5=0.5 " + path("in.wav") + " -o " +
                          path("out.wav") + " --block 300 --param 0=0.4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("frames 40000"), std::string::npos) << r.out;
    const Audio rendered = readAudio(path("out.wav"));
    EXPECT_EQ(rendered.channels, 2);
    const auto direct =
        processDirectly(input, blocksOf(40000, 300), [](Instance& z, std::size_t pos) {
            if (pos == 0) {
                z.set(5, 0.5f);
                z.set(0, 0.4f);
            }
        });
    EXPECT_EQ(rendered.samples, direct);
}

// The summary's levels against the file written: an odd frame count leaves
// a tail after the metering's groups of samples, and a pan off centre makes
// the channels differ.
TEST_F(Plughost, SummaryGivesThePeakAndRmsOfEachChannel) {
    const Outcome r =
        run("render " + kZur + " --rate 1000 --seconds 40.001 --param 6=0.2 -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio rendered = readAudio(path("out.wav"));
    ASSERT_EQ(rendered.channels, 2);
    ASSERT_EQ(rendered.samples.size(), 2u * 40001);
    double peak[2] = {}, sum[2] = {};
    for (std::size_t n = 0; n < rendered.samples.size(); ++n) {
        const double v = rendered.samples[n];
        peak[n % 2] = std::max(peak[n % 2], std::fabs(v));
        sum[n % 2] += v * v;
    }
    // Each level as a value and in decibels relative to full scale.
    double shown[4] = {}, decibels[4] = {};
    const auto at = r.out.find("peak ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(
        std::sscanf(r.out.c_str() + at, "peak %lf %lf (%lf %lf dBFS); RMS %lf %lf (%lf %lf dBFS)",
                    &shown[0], &shown[1], &decibels[0], &decibels[1], &shown[2], &shown[3],
                    &decibels[2], &decibels[3]),
        8)
        << r.out;
    for (int c = 0; c < 2; ++c) {
        const double rms = std::sqrt(sum[c] / 40001);
        EXPECT_NEAR(shown[c], peak[c], 1e-6) << "peak of channel " << c;
        EXPECT_NEAR(shown[2 + c], rms, 1e-6) << "RMS of channel " << c;
        EXPECT_NEAR(decibels[c], 20.0 * std::log10(peak[c]), 0.005) << "peak of channel " << c;
        EXPECT_NEAR(decibels[2 + c], 20.0 * std::log10(rms), 0.005) << "RMS of channel " << c;
    }
    EXPECT_GT(std::fabs(shown[2] - shown[3]), 0.01) << r.out;  // the channels do differ
    // The time taken and the multiple of real time it gives, as figures.
    double wall = 0.0, multiple = 0.0;
    const auto took = r.out.find("wall ");
    ASSERT_NE(took, std::string::npos) << r.out;
    ASSERT_EQ(std::sscanf(r.out.c_str() + took, "wall %lf s, %lfx real time", &wall, &multiple), 2)
        << r.out;
    EXPECT_GT(multiple, 0.0) << r.out;
    if (wall >= 0.01) {
        EXPECT_NEAR(multiple, 40.001 / wall, 0.2 * 40.001 / wall) << r.out;
    }
}

// Lines out of order, comments, an extended index the module names (no
// warning) and an event past the end (a warning, not applied).
TEST_F(Plughost, AutomationSplitsTheBlockAtItsFrame) {
    const auto input = noise(1500);
    writeAudio(path("in.wav"), input, 1);
    std::ofstream(path("auto.txt")) << "# time index value\n\n"
                                       "0.02 1111 1.0  # to 2-pole\n"
                                       "0.01 6 1.0\n"
                                       "5 1:6 0.0\n";
    const Outcome r = run("render " + kZur + " " + path("in.wav") + " -o " + path("out.wav") +
                          " --automate " + path("auto.txt") + " -q");
    ASSERT_EQ(r.status, 0) << r.err;
    // 0.01 s is frame 441 and 0.02 s frame 882 at 44100 Hz.
    const auto direct =
        processDirectly(input, {441, 71, 370, 142, 476}, [](Instance& z, std::size_t pos) {
            if (pos == 441) z.set(6, 1.0f);
            if (pos == 882) z.set(1111, 1.0f);
        });
    EXPECT_EQ(readAudio(path("out.wav")).samples, direct);
    EXPECT_EQ(r.err.find("1111"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 automation event(s) from line 5 on fall after the end"),
              std::string::npos)
        << r.err;
}

// An automation file as Windows editors save it (a byte-order mark, CRLF
// line ends) renders as the same file without them; a whole number written
// otherwise than in digits is named as such.
TEST_F(Plughost, AutomationFilesFromOtherEditorsAndTheirWords) {
    writeAudio(path("in.wav"), noise(3000), 1);
    const auto render = [&](const std::string& text) {
        std::ofstream(path("auto.txt"), std::ios::binary) << text;
        return run("render " + kZur + " " + path("in.wav") + " -o " + path("out.wav") +
                   " --automate " + path("auto.txt") + " -q");
    };
    ASSERT_EQ(render("0.01 6 1.0\n0.03 1111 1\n").status, 0);
    const auto plain = readAudio(path("out.wav")).samples;
    const Outcome marked = render(
        "\xEF\xBB\xBF"
        "0.01 6 1.0\r\n0.03 1111 1\r\n");
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(readAudio(path("out.wav")).samples, plain);
    const struct {
        const char* line;
        const char* said;
    } words[] = {
        {"0.01 5e0 1.0\n", "index 5e0 is not written in digits alone: write 5"},
        {"0.01 6.0 1.0\n", "index 6.0 is not written in digits alone: write 6"},
        {"0.01 6.5 1.0\n", "index 6.5 is not a whole number"},
        {"\xEF\xBB\xBF"
         "x 6 1.0\n",
         "time 'x' is not a number"},
    };
    for (const auto& w : words) {
        const Outcome r = render(w.line);
        EXPECT_EQ(r.status, 1) << w.line;
        EXPECT_NE(r.err.find(w.said), std::string::npos) << w.line << "\n" << r.err;
        EXPECT_EQ(r.err.find("\xEF\xBB\xBF"), std::string::npos) << r.err;
    }
}

TEST_F(Plughost, AccumulateIntoSilenceMatchesReplaceInTwoPoleMode) {
    const std::string common =
        "render " + kZur + " --signal saw --seconds 0.5 --param 1111=1 --param 5=0.5 -q";
    ASSERT_EQ(run(common + " -o " + path("replace.wav")).status, 0);
    ASSERT_EQ(run(common + " --mode accumulate -o " + path("accumulate.wav")).status, 0);
    const auto replaced = readAudio(path("replace.wav")).samples;
    EXPECT_EQ(replaced.size(), 2u * 22050);
    EXPECT_EQ(readAudio(path("accumulate.wav")).samples, replaced);
}

// ZUR takes one input: a stereo file is mixed down to the average of its
// channels, unless one channel is picked.
TEST_F(Plughost, SeveralInputChannelsAreMixedDownOrPicked) {
    const auto a = noise(20000, 1), b = noise(20000, 2);  // more than one chunk read
    std::vector<float> stereo, mixed;
    for (std::size_t n = 0; n < a.size(); ++n) {
        stereo.push_back(a[n]);
        stereo.push_back(b[n]);
        mixed.push_back(static_cast<float>((static_cast<double>(a[n]) + b[n]) / 2.0));
    }
    writeAudio(path("stereo.wav"), stereo, 2);
    writeAudio(path("mixed.wav"), mixed, 1);
    writeAudio(path("right.wav"), b, 1);
    const std::string m = "render " + kZur + " ";
    ASSERT_EQ(run(m + path("stereo.wav") + " -q -o " + path("o1.wav")).status, 0);
    ASSERT_EQ(run(m + path("mixed.wav") + " -q -o " + path("o2.wav")).status, 0);
    ASSERT_EQ(run(m + path("stereo.wav") + " --channel 2 -q -o " + path("o3.wav")).status, 0);
    ASSERT_EQ(run(m + path("right.wav") + " -q -o " + path("o4.wav")).status, 0);
    EXPECT_EQ(readAudio(path("o1.wav")).samples, readAudio(path("o2.wav")).samples);
    EXPECT_EQ(readAudio(path("o3.wav")).samples, readAudio(path("o4.wav")).samples);
}

// A module of two inputs gets a stereo file channel for channel, and a mono
// file on both inputs.
TEST_F(Plughost, InputChannelsMatchingTheModuleAreFedChannelForChannel) {
    const std::string through = kFakes + "/fake_stereo_through.so";
    std::vector<float> stereo = noise(3000, 7);
    writeAudio(path("stereo.wav"), stereo, 2);
    const auto mono = noise(1500, 8);
    writeAudio(path("mono.wav"), mono, 1);
    ASSERT_EQ(
        run("render " + through + " " + path("stereo.wav") + " -q -o " + path("s.wav")).status, 0);
    ASSERT_EQ(run("render " + through + " " + path("mono.wav") + " -q -o " + path("m.wav")).status,
              0);
    EXPECT_EQ(readAudio(path("s.wav")).samples, stereo);
    std::vector<float> doubled;
    for (float s : mono) doubled.insert(doubled.end(), {s, s});
    EXPECT_EQ(readAudio(path("m.wav")).samples, doubled);
}

// Two instances in series: the first one's stereo output reaches the second's
// one input as the average of its channels; each takes its own parameters.
TEST_F(Plughost, ChainFeedsEachModuleFromTheOneBefore) {
    const auto input = noise(5000, 9);
    writeAudio(path("in.wav"), input, 1);
    const Outcome r =
        run("render " + kZur + " " + kZur + " " + path("in.wav") +
            " --param 1:5=0.5 --param 2:6=0.2 --program 2:3 -q -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;

    Module module;
    Instance first(module), second(module);
    first.set(5, 0.5f);
    second.dispatch(op::setProgram, 0, 3);
    second.set(6, 0.2f);
    std::vector<float> direct, l1, r1, mid, l2, r2, in;
    std::size_t pos = 0;
    for (std::size_t len : blocksOf(input.size(), 512)) {
        in.assign(input.begin() + static_cast<std::ptrdiff_t>(pos),
                  input.begin() + static_cast<std::ptrdiff_t>(pos + len));
        l1.assign(len, 0.0f), r1.assign(len, 0.0f), l2.assign(len, 0.0f), r2.assign(len, 0.0f);
        first.replace(in.data(), l1.data(), r1.data(), static_cast<aeLong>(len));
        mid.resize(len);
        for (std::size_t n = 0; n < len; ++n)
            mid[n] = static_cast<float>((static_cast<double>(l1[n]) + r1[n]) / 2.0);
        second.replace(mid.data(), l2.data(), r2.data(), static_cast<aeLong>(len));
        for (std::size_t n = 0; n < len; ++n) direct.insert(direct.end(), {l2[n], r2[n]});
        pos += len;
    }
    EXPECT_EQ(readAudio(path("out.wav")).samples, direct);

    // Matching counts pass channel for channel: ZUR then a pass-through is ZUR.
    ASSERT_EQ(run("render " + kZur + " " + kFakes + "/fake_stereo_through.so " + path("in.wav") +
                  " -q -o " + path("through.wav"))
                  .status,
              0);
    ASSERT_EQ(run("render " + kZur + " " + path("in.wav") + " -q -o " + path("alone.wav")).status,
              0);
    EXPECT_EQ(readAudio(path("through.wav")).samples, readAudio(path("alone.wav")).samples);

    const Outcome beyond =
        run("render " + kZur + " " + path("in.wav") + " --param 2:5=0.5 -q -o " + path("x.wav"));
    EXPECT_EQ(beyond.status, 2);
    EXPECT_NE(beyond.err.find("addresses module 2, but the chain has 1"), std::string::npos)
        << beyond.err;
}

// The tail is silence run through the module after the input: the filter's
// ring goes on instead of being cut off.
TEST_F(Plughost, TailProcessesSilenceAfterTheInput) {
    const auto input = noise(1000, 4);
    writeAudio(path("in.wav"), input, 1);
    const Outcome r =
        run("render " + kZur + " " + path("in.wav") + " --tail 0.1 -q -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<float> padded = input;
    padded.resize(1000 + 4410, 0.0f);
    const auto rendered = readAudio(path("out.wav")).samples;
    EXPECT_EQ(rendered,
              processDirectly(padded, blocksOf(padded.size(), 512), [](Instance&, std::size_t) {}));
    EXPECT_NE(rendered.back(), 0.0f);
}

// libsndfile cuts a WAV file short of its header to the frames present; a
// FLAC file ends early while reading. Both are rendered as far as they go,
// with a warning giving both counts.
TEST_F(Plughost, TruncatedInputWarnsAndRendersWhatIsThere) {
    const auto input = noise(20000, 3);
    // WAV files of each sample size cut 12000 frames and a byte short, so
    // the header's count must be read in frames of the right size.
    const struct {
        const char* name;
        int format, channels, frameBytes;
    } wavs[] = {{"in.wav", SF_FORMAT_FLOAT, 1, 4},
                {"in16.wav", SF_FORMAT_PCM_16, 2, 4},
                {"in24.wav", SF_FORMAT_PCM_24, 1, 3},
                {"in64.wav", SF_FORMAT_DOUBLE, 1, 8}};
    for (const auto& w : wavs) {
        std::vector<float> samples;
        for (float v : input)
            samples.insert(samples.end(), static_cast<std::size_t>(w.channels), v);
        writeAudio(path(w.name), samples, w.channels, SF_FORMAT_WAV | w.format);
        const auto bytes = fs::file_size(path(w.name));
        fs::resize_file(path(w.name),
                        bytes - 12000 * static_cast<std::uintmax_t>(w.frameBytes) - 1);
    }
    writeAudio(path("in.flac"), input, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    fs::resize_file(path("in.flac"), fs::file_size(path("in.flac")) / 2);

    for (const char* name : {"in.wav", "in16.wav", "in24.wav", "in64.wav", "in.flac"}) {
        const Outcome r = run("render " + kZur + " " + path(name) + " -o " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << name << r.err;
        const auto rendered = readAudio(path("out.wav")).samples;
        const std::size_t frames = rendered.size() / 2;
        EXPECT_GT(frames, 0u) << name;
        EXPECT_LT(frames, 20000u) << name;
        const std::string warning =
            "ends after " + std::to_string(frames) + " frames; its header promises 20000";
        EXPECT_NE(r.err.find(warning), std::string::npos) << name << ": " << r.err;
        EXPECT_EQ(r.err.find("warning", r.err.find("warning") + 1), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("frames " + std::to_string(frames) + ","), std::string::npos) << r.out;
    }
    EXPECT_EQ(readAudio(path("out.wav")).samples.size() % 2, 0u);
}

// The embedded signal is made as it is needed: an hour of it starts at once,
// memory stays small, and Ctrl-C stops it promptly.
TEST_F(Plughost, LongEmbeddedSignalStreamsAndStopsOnCtrlC) {
    const pid_t pid = spawn({"render", kZur, "--seconds", "3600", "-q", "-o", path("out.wav")});
    ASSERT_TRUE(eventually([&] { return !filesNamed("plughost-partial").empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kill(pid, SIGINT);
    EXPECT_EQ(waitFor(pid, kPatience), 130) << slurp(path("stderr.txt"));
    EXPECT_TRUE(filesNamed("out.wav").empty());
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "kilobytes at most, in the largest child";
}

// The amplitude of the component at `hz` in `samples` (interleaved, channel
// `channel` of `channels`) from `first` on, over `frames` frames.
// The tone at `hz` in frames [first, first + frames) of one channel, as a
// complex amplitude whose phase counts from the start of the file: a sine
// of amplitude A that starts at phase 0 gives -iA. Exact for tones that make
// whole periods in the frames measured.
std::complex<double> toneAt(const std::vector<float>& samples, int channels, int channel,
                            double rate, double hz, std::size_t first, std::size_t frames) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = first; n < first + frames; ++n) {
        const double x =
            samples[n * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
        sum += x * std::polar(1.0, -2.0 * M_PI * hz * static_cast<double>(n) / rate);
    }
    return 2.0 * sum / static_cast<double>(frames);
}

double amplitudeAt(const std::vector<float>& samples, int channels, int channel, double rate,
                   double hz, std::size_t first, std::size_t frames) {
    return std::abs(toneAt(samples, channels, channel, rate, hz, first, frames));
}

// An input file rendered at another rate is converted before the modules as
// a mastering converter would: each channel on its own; every tone of the
// band both rates share at its level and in its phase, high ones too (linear
// phase, no delay); what lies above the new Nyquist frequency filtered out
// instead of folded down. Up and down, by small and large ratios.
TEST_F(Plughost, RateConversionKeepsEachChannelItsLevelsAndPhaseAndFoldsNothingDown) {
    const std::string through = "render " + kFakes + "/fake_stereo_through.so ";
    for (const auto& rates : std::vector<std::pair<int, int>>{
             {44100, 48000}, {48000, 44100}, {44100, 22050}, {96000, 44100}, {22050, 96000}}) {
        const int from = rates.first, to = rates.second;
        // Tones on whole numbers of 2 Hz, so that each makes whole periods in
        // half a second: 80 % of the shared band on the left; on the right,
        // going down, one between the two Nyquist frequencies.
        const auto even = [](double hz) { return 2.0 * std::round(hz / 2.0); };
        const double high = even(0.8 * std::min(from, to) / 2.0);
        const double above = from > to ? even((from + to) / 4.0) : 0.0;
        const double fr = from;
        std::vector<float> in(3 * static_cast<std::size_t>(from / 2) * 2);  // 1.5 s, stereo
        for (std::size_t n = 0; n < in.size() / 2; ++n) {
            const double t = static_cast<double>(n) / fr;
            in[2 * n] = static_cast<float>(0.4 * std::sin(2 * M_PI * 1000 * t) +
                                           0.3 * std::sin(2 * M_PI * high * t));
            in[2 * n + 1] = static_cast<float>(0.25 * std::sin(2 * M_PI * 3000 * t) +
                                               0.3 * std::sin(2 * M_PI * above * t));
        }
        const std::string name = std::to_string(from) + "-" + std::to_string(to);
        writeAudio(path(name + ".wav"), in, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, from);
        const Outcome r = run(through + path(name + ".wav") + " --rate " + std::to_string(to) +
                              " -q -o " + path(name + ".out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "plughost: note: input '" + path(name + ".wav") + "' is converted from " +
                             std::to_string(from) + " Hz to " + std::to_string(to) +
                             " Hz (--rate)\n");
        const Audio a = readAudio(path(name + ".out.wav"));
        EXPECT_EQ(a.rate, to);
        ASSERT_EQ(a.samples.size(), 3u * static_cast<std::size_t>(to / 2) * 2) << name;
        const double rt = to;
        const auto tone = [&](int channel, double hz) {
            return toneAt(a.samples, 2, channel, rt, hz, static_cast<std::size_t>(to / 2),
                          static_cast<std::size_t>(to / 2));
        };
        const std::complex<double> sine(0.0, -1.0);
        // Errors at the level float samples carry (-170 dB), as a converter
        // of 28 bits gives; at the top of the band within 0.003 dB.
        EXPECT_LT(std::abs(tone(0, 1000) - 0.4 * sine), 4e-9) << name << " " << tone(0, 1000);
        EXPECT_LT(std::abs(tone(0, high) - 0.3 * sine), 1e-4) << name << " " << tone(0, high);
        EXPECT_LT(std::abs(tone(1, 3000) - 0.25 * sine), 4e-9) << name << " " << tone(1, 3000);
        // Neither channel carries the other's tones.
        EXPECT_LT(std::abs(tone(0, 3000)), 1e-5) << name;
        EXPECT_LT(std::abs(tone(1, 1000)), 1e-5) << name;
        EXPECT_LT(std::abs(tone(1, high)), 1e-5) << name;
        if (above > 0.0) {
            EXPECT_LT(std::abs(tone(1, to - above)), 1e-8) << name << " folded";
        }
    }
    // At the file's own rate nothing is converted.
    std::vector<float> sine(44100);
    for (std::size_t n = 0; n < sine.size(); ++n)
        sine[n] = 0.5f * static_cast<float>(
                             std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / 44100.0));
    writeAudio(path("sine.wav"), sine, 1);
    const Outcome same =
        run(through + path("sine.wav") + " --rate 44100 -q -o " + path("same.wav"));
    EXPECT_EQ(same.err, "");
    const Audio a = readAudio(path("same.wav"));
    ASSERT_EQ(a.samples.size(), 2 * sine.size());
    for (std::size_t n = 0; n < sine.size(); ++n) ASSERT_EQ(a.samples[2 * n], sine[n]) << n;
}

// Opus takes a few rates: other audio is written at the next rate it takes,
// 48 kHz above it, with a note, and the summary gives both counts of frames.
TEST_F(Plughost, OpusIsWrittenAtTheNextRateItTakes) {
    const struct {
        int rate, written;
    } cases[] = {{44100, 48000}, {88200, 48000}, {96000, 48000},
                 {11025, 12000}, {16000, 16000}, {48000, 48000}};
    for (const auto& c : cases) {
        const std::string rate = std::to_string(c.rate);
        const Outcome r = run("render " + kFakes + "/fake_stereo_through.so --signal sine:1000 " +
                              "--seconds 1 --rate " + rate + " -o " + path(rate + ".opus"));
        ASSERT_EQ(r.status, 0) << r.err;
        const Audio o = readAudio(path(rate + ".opus"));
        EXPECT_EQ(o.rate, c.written);
        // As long as the input, to the frame: the converter's tail is written too.
        const std::size_t frames = o.samples.size() / 2;
        EXPECT_EQ(frames, static_cast<std::size_t>(c.written)) << rate;
        EXPECT_NEAR(amplitudeAt(o.samples, 2, 0, c.written, 1000.0, frames / 4, frames / 2), 0.5,
                    0.02)
            << rate;
        const std::string note =
            "plughost: note: Opus encodes 8000, 12000, 16000, 24000 and "
            "48000 Hz: the output is converted from " +
            rate + " Hz to " + std::to_string(c.written) + " Hz\n";
        const std::string counts = "frames " + rate + " (" + std::to_string(frames) +
                                   " frames at " + std::to_string(c.written) + " Hz in the file), ";
        if (c.rate == c.written) {
            EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("frames " + rate + ", "), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
            EXPECT_NE(r.out.find(counts), std::string::npos) << counts << "\n" << r.out;
        }
    }
}

// On a terminal the progress bar's line is ended before the summary.
TEST_F(Plughost, TheSummaryStartsOnALineOfItsOwnAfterTheProgressBar) {
    const std::string command =
        std::string(PLUGHOST_PATH) + " render " + kZur + " --seconds 5 -o " + path("out.wav");
    // `script` gives the command a terminal and copies what it shows.
    const Outcome r = [&] {
        const std::string shown = path("terminal.txt");
        const int raw = std::system(
            ("script -qec '" + command + "' /dev/null >" + shown + " 2>&1 </dev/null").c_str());
        return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(shown), ""};
    }();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("100%  [0-9:]+ elapsed, [0-9:]+ left +\r?\n"
                                                    "frames 220500, ")))
        << r.out;
}

}  // namespace

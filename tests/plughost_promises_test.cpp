// The host program's promises at their exact points: where an automation
// event lands, in which order and on which module; the rate frames are
// counted at; blocks at the top of their range; what the embedded signals
// hold; the summary for channel counts the meter does not group evenly; and
// a truncated input with a tail.
#include <cmath>

#include "plughost_harness.h"

namespace {

// "Time times the sample rate, rounded": 0.0999909 s is frame 4409.6, so
// 4410; events at one time apply in file order; each event goes to the
// module it names.
TEST_F(Plughost, AutomationLandsOnTheRoundedFrameInFileOrder) {
    const auto input = noise(8000, 9);
    writeAudio(path("in.wav"), input, 1);
    std::ofstream(path("auto.txt")) << "0.0999909 6 0.9\n"
                                       "0.05 5 0.0\n"
                                       "0.05 5 0.5\n";
    const Outcome r = run("render " + kZur + " " + path("in.wav") + " -q -o " + path("out.wav") +
                          " --automate " + path("auto.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto direct = processDirectly(input, blocksSplitAt(8000, 512, {2205, 4410}),
                                        [](Instance& z, std::size_t pos) {
                                            if (pos == 2205) {
                                                z.set(5, 0.0f);
                                                z.set(5, 0.5f);
                                            }
                                            if (pos == 4410) z.set(6, 0.9f);
                                        });
    EXPECT_EQ(readAudio(path("out.wav")).samples, direct);
}

// Frames are counted at the input file's rate, not at --rate's default:
// 0.1 s of a 22050 Hz file is frame 2205.
TEST_F(Plughost, AutomationFramesFollowTheInputFilesRate) {
    const auto input = noise(6000, 10);
    writeAudio(path("in.wav"), input, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050);
    std::ofstream(path("auto.txt")) << "0.1 6 0.1\n";
    const Outcome r = run("render " + kZur + " " + path("in.wav") + " -q -o " + path("out.wav") +
                          " --automate " + path("auto.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(path("out.wav"));
    EXPECT_EQ(out.rate, 22050);
    const auto direct =
        processDirectly(input, blocksSplitAt(6000, 512, {2205}), [](Instance& z, std::size_t pos) {
            if (pos == 2205) z.set(6, 0.1f);
        });
    EXPECT_EQ(out.samples, direct);
}

// In a chain, "2:6" reaches the second module and no other: the first, a
// pass-through, ignores parameters.
TEST_F(Plughost, AutomationReachesTheModuleItNames) {
    const std::string chain =
        "render " + kFakes + "/fake_stereo_through.so " + kZur + " --seconds 0.2 -q -o ";
    ASSERT_EQ(run(chain + path("plain.wav")).status, 0);
    const auto plain = readAudio(path("plain.wav")).samples;
    for (const auto& [line, changes] : {std::pair{"0.05 2:6 0.1", true}, {"0.05 1:6 0.1", false}}) {
        std::ofstream(path("auto.txt")) << line << "\n";
        const Outcome r = run(chain + path("out.wav") + " --automate " + path("auto.txt"));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto out = readAudio(path("out.wav")).samples;
        ASSERT_EQ(out.size(), plain.size());
        // Up to the event the two agree; after it they differ only when ZUR got it.
        const std::size_t event = 2 * 2205;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + event, plain.begin())) << line;
        EXPECT_EQ(!std::equal(out.begin() + event, out.end(), plain.begin() + event), changes)
            << line;
    }
}

// Blocks at the top of --block's range, and a tail after an input that holds
// fewer frames than its header promises: the output is what a host gets
// from the same blocks, the tail the effect's ring on silence.
TEST_F(Plughost, LargestBlocksAndATailAfterATruncatedInput) {
    const auto input = noise(70000, 11);
    writeAudio(path("in.wav"), input, 1);
    const Outcome large =
        run("render " + kZur + " " + path("in.wav") + " --block 65536 -q -o " + path("out.wav"));
    ASSERT_EQ(large.status, 0) << large.err;
    EXPECT_EQ(readAudio(path("out.wav")).samples,
              processDirectly(input, {65536, 4464}, [](Instance&, std::size_t) {}));

    fs::resize_file(path("in.wav"), fs::file_size(path("in.wav")) - 4 * 62001);  // 7999 stay
    const Outcome tail =
        run("render " + kZur + " " + path("in.wav") + " --tail 0.1 -q -o " + path("tail.wav"));
    ASSERT_EQ(tail.status, 0) << tail.err;
    std::vector<float> heard(input.begin(), input.begin() + 7999);
    heard.resize(7999 + 4410, 0.0f);
    const auto rendered = readAudio(path("tail.wav")).samples;
    EXPECT_EQ(rendered,
              processDirectly(heard, blocksOf(heard.size(), 512), [](Instance&, std::size_t) {}));
    EXPECT_NE(rendered.back(), 0.0f) << "the ring goes on into the tail";
}

// The embedded signals, through a pass-through: their levels and pitches.
TEST_F(Plughost, EmbeddedSignalsHoldWhatTheirNamesSay) {
    const struct {
        const char* signal;
        double peak;       // largest magnitude
        int crossings;     // rising zero crossings in one second
        double tolerance;  // of the peak
    } cases[] = {
        {"noise", 0.5, -1, 0.01},
        {"saw", 0.5, 110, 0.005},
        {"sine:1000", 0.5, 1000, 1e-4},
        {"sine:55.5", 0.5, 55, 1e-4},
    };
    for (const auto& c : cases) {
        const Outcome r = run("render " + kFakes + "/fake_stereo_through.so --signal " + c.signal +
                              " --seconds 1 -q -o " + path("out.wav"));
        ASSERT_EQ(r.status, 0) << r.err;
        const Audio a = readAudio(path("out.wav"));
        ASSERT_EQ(a.samples.size(), 2u * 44100) << c.signal;
        double peak = 0.0, sum = 0.0;
        int rising = 0;
        for (std::size_t n = 0; n < 44100; ++n) {
            const double v = a.samples[2 * n];
            EXPECT_EQ(a.samples[2 * n + 1], a.samples[2 * n]);
            peak = std::max(peak, std::fabs(v));
            sum += v;
            if (n > 0 && a.samples[2 * n - 2] < 0.0f && v >= 0.0) ++rising;
        }
        EXPECT_LE(peak, 0.5 + 1e-6) << c.signal;
        EXPECT_NEAR(peak, c.peak, c.tolerance) << c.signal;
        EXPECT_NEAR(sum / 44100, 0.0, 0.01) << c.signal << ": no offset";
        if (c.crossings > 0) {
            EXPECT_NEAR(rising, c.crossings, 1) << c.signal;
        }
    }
    // Up to just below half the sample rate.
    EXPECT_EQ(run("render " + kFakes + "/fake_stereo_through.so --signal sine:22049 -q -o " +
                  path("high.wav"))
                  .status,
              0);
    const Outcome impulse =
        run("render " + kFakes + "/fake_stereo_through.so --signal impulse --seconds 0.01 -q -o " +
            path("impulse.wav"));
    ASSERT_EQ(impulse.status, 0);
    const auto samples = readAudio(path("impulse.wav")).samples;
    ASSERT_EQ(samples.size(), 2u * 441);
    EXPECT_EQ(samples[0], 1.0f);
    EXPECT_TRUE(std::all_of(samples.begin() + 2, samples.end(), [](float v) { return v == 0.0f; }));
}

// Three outputs do not fill the meter's groups of eight samples evenly: the
// summary's figures must still be each channel's own.
TEST_F(Plughost, SummaryForThreeOutputsIsEachChannelsOwn) {
    const Outcome r =
        run("render " + kFakes + "/fake_three_outputs.so --seconds 0.5001 -o " + path("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio a = readAudio(path("out.wav"));
    ASSERT_EQ(a.channels, 3);
    const std::size_t frames = a.samples.size() / 3;
    double peak[3] = {}, sum[3] = {};
    for (std::size_t n = 0; n < a.samples.size(); ++n) {
        peak[n % 3] = std::max(peak[n % 3], std::fabs(static_cast<double>(a.samples[n])));
        sum[n % 3] += static_cast<double>(a.samples[n]) * a.samples[n];
    }
    double shown[6] = {};
    const auto at = r.out.find("peak ");
    ASSERT_NE(at, std::string::npos) << r.out;
    ASSERT_EQ(
        std::sscanf(r.out.c_str() + at, "peak %lf %lf %lf (%*f %*f %*f dBFS); RMS %lf %lf %lf",
                    &shown[0], &shown[1], &shown[2], &shown[3], &shown[4], &shown[5]),
        6)
        << r.out;
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(shown[c], peak[c], 1e-6) << "peak of channel " << c;
        EXPECT_NEAR(shown[3 + c], std::sqrt(sum[c] / static_cast<double>(frames)), 1e-6)
            << "RMS of channel " << c;
    }
    EXPECT_GT(peak[0], peak[1]);
    EXPECT_GT(peak[1], peak[2]);
}

}  // namespace

// The filter's shape, read for pictures of its response: it is the filter
// the audio thread ran, so the response computed from it is the response
// measured through the effect, and with the sweep on it moves with the
// sweep. Reading it changes nothing.
#include <array>
#include <cmath>
#include <complex>
#include <vector>

#include "zur_probe.h"

namespace {

using Complex = std::complex<double>;

// The linear filter's magnitude at angle w for each output, from its shape:
// section 1 all-pole with gain g1; in 4-pole mode section 2 fed from section
// 1's state, out = (1 - mix) g1 (1 + g2 (A1 - 1)(A2 - 1)) + mix and the
// balance pan; in 2-pole mode the linear pan of section 1.
std::array<double, 2> magnitudes(const ZUR::FilterShape& s, double w) {
    const Complex z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const Complex a1 = 1.0 / (1.0 + static_cast<double>(s.section1A1) * z1 +
                              static_cast<double>(s.section1A2) * z2);
    if (s.twoPole) {
        const double m = static_cast<double>(s.section1Gain) * std::abs(a1);
        return {std::abs(s.pan) * m, std::abs(1.0 - s.pan) * m};
    }
    const Complex a2 = 1.0 / (1.0 + static_cast<double>(s.section2A1) * z1 +
                              static_cast<double>(s.section2A2) * z2);
    const double dry = 1.0 - s.mix, g1 = s.section1Gain, g2 = s.section2Gain;
    const double m =
        std::abs(dry * g1 * (1.0 + g2 * (a1 - 1.0) * (a2 - 1.0)) + static_cast<double>(s.mix));
    const auto gain = [](double g) { return std::fmin(1.0, std::fmax(0.0, g)); };
    return {gain(2.0 * (1.0 - s.pan)) * m, gain(2.0 * s.pan) * m};
}

struct Setting {
    const char* what;
    std::vector<std::pair<aeLong, float>> values;
};

// The effect after the values, then `input` through it in blocks of 512.
std::array<std::vector<float>, 2> run(const Setting& s, const std::vector<float>& input,
                                      ZUR::FilterShape* shape = nullptr) {
    ZURProbe z;
    z.resume();
    for (const auto& [index, value] : s.values) z.setParameter(index, value);
    std::array<std::vector<float>, 2> out{std::vector<float>(input.size()),
                                          std::vector<float>(input.size())};
    for (std::size_t at = 0; at < input.size(); at += 512) {
        float* inputs[] = {const_cast<float*>(input.data() + at)};
        float* outputs[] = {out[0].data() + at, out[1].data() + at};
        z.processReplacing(inputs, outputs, 512);
        if (shape && at == 0) *shape = z.filterShape();
    }
    return out;
}

TEST(FilterShape, GivesTheResponseMeasuredThroughTheEffect) {
    const Setting settings[] = {
        {"4-pole, Fres 0.3, mix 0.3, pan 0.8",
         {{5, 0.0f}, {0, 0.3f}, {7, 0.3f}, {6, 0.8f}, {1111, 0.0f}}},
        {"2-pole, Fres 0.45, pan 0.2", {{5, 0.0f}, {0, 0.45f}, {6, 0.2f}, {1111, 1.0f}}},
        {"4-pole, resonance 0.7, Q 0.4", {{5, 0.0f}, {1, 0.7f}, {2, 0.4f}}},
    };
    constexpr std::size_t kFrames = 65536;
    constexpr float kImpulse = 0.01f;
    for (const Setting& s : settings) {
        std::vector<float> pulse(kFrames), silence(kFrames);
        pulse[0] = kImpulse;
        ZUR::FilterShape shape{};
        const auto out = run(s, pulse, &shape);
        const auto still = run(s, silence);
        for (int c = 0; c < 2; ++c)
            for (double hz : {50.0, 300.0, 1000.0, 2500.0, 6000.0, 15000.0}) {
                const double w = 2.0 * M_PI * hz / 44100.0;
                Complex sum = 0.0;
                for (std::size_t n = 0; n < kFrames; ++n)
                    sum += std::polar((static_cast<double>(out[c][n]) - still[c][n]) / kImpulse,
                                      -w * static_cast<double>(n));
                const double measured = 20.0 * std::log10(std::abs(sum));
                const double computed = 20.0 * std::log10(magnitudes(shape, w)[c]);
                EXPECT_NEAR(computed, measured, 0.05)
                    << s.what << ", channel " << c << ", " << hz << " Hz";
            }
    }
}

TEST(FilterShape, FollowsTheSweepAndChangesNothing) {
    const Setting triangle{"Triangle", {{5, 0.5f}, {3, 0.9f}}};
    std::vector<float> input(512);
    ZURProbe z;
    z.resume();
    for (const auto& [index, value] : triangle.values) z.setParameter(index, value);
    float* inputs[] = {input.data()};
    std::vector<float> left(512), right(512);
    float* outputs[] = {left.data(), right.data()};
    z.processReplacing(inputs, outputs, 512);
    const ZUR::FilterShape first = z.filterShape();
    EXPECT_EQ(first.sweepMode, 1);
    EXPECT_LE(first.fmin, first.freq);
    EXPECT_LE(first.freq, first.fmax);
    // Reading it again and again changes neither it nor the sound.
    ZURProbe twin;
    twin.resume();
    for (const auto& [index, value] : triangle.values) twin.setParameter(index, value);
    std::vector<float> twinLeft(512), twinRight(512);
    float* twinOutputs[] = {twinLeft.data(), twinRight.data()};
    twin.processReplacing(inputs, twinOutputs, 512);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(z.filterShape().freq, first.freq);
    z.processReplacing(inputs, outputs, 512);
    twin.processReplacing(inputs, twinOutputs, 512);
    EXPECT_EQ(left, twinLeft);
    // The sweep moved, and the shape with it.
    const ZUR::FilterShape later = z.filterShape();
    EXPECT_NE(later.freq, first.freq);
    EXPECT_NE(later.section1A1, first.section1A1);
    EXPECT_EQ(later.fmin, first.fmin);
    EXPECT_EQ(later.fmax, first.fmax);
}

}  // namespace

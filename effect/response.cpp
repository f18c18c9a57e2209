/*
 * Computes the effect's frequency response from a FilterShape at one frequency. Each section's
 * all-pole response at the angular frequency in radians per sample is combined as the signal path
 * combines its sections, then scaled by each channel's pan gain. decibelsAt converts these
 * magnitudes to decibels, and peakFrequency scans them across the band for the loudest frequency.
 */
#include "response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace filter_response {

namespace {

struct Complex {
    double re, im;
};

// 1 / (1 + a1 e^-jw + a2 e^-2jw).
Complex allPole(double a1, double a2, double w) noexcept {
    // The denominator at e^jw; its reciprocal is its conjugate divided by its squared magnitude d.
    const double re = 1.0 + a1 * std::cos(w) + a2 * std::cos(2.0 * w);
    const double im = -(a1 * std::sin(w) + a2 * std::sin(2.0 * w));
    const double d = re * re + im * im;
    return {re / d, -im / d};
}

double clampGain(double g) noexcept { return std::min(1.0, std::max(0.0, g)); }

}  // namespace

Magnitudes magnitudesAt(const ZUR::FilterShape& s, double hz, double sampleRate) noexcept {
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    const Complex one = allPole(s.section1A1, s.section1A2, w);
    const double pan = s.pan;
    if (s.twoPole) {
        const double m = s.section1Gain * std::hypot(one.re, one.im);
        // Linear pan: the left channel takes pan and the right 1 - pan, as absolute values because
        // only the size of the magnitude counts.
        return {std::fabs(pan) * m, std::fabs(1.0 - pan) * m};
    }
    const Complex two = allPole(s.section2A1, s.section2A2, w);
    // 1 + g2 (A1 - 1)(A2 - 1), times g1, then the mix.
    const double pr = (one.re - 1.0) * (two.re - 1.0) - one.im * two.im;
    const double pi = (one.re - 1.0) * two.im + one.im * (two.re - 1.0);
    const double dry = 1.0 - s.mix;
    const double re = dry * s.section1Gain * (1.0 + s.section2Gain * pr) + s.mix;
    const double im = dry * s.section1Gain * s.section2Gain * pi;
    const double m = std::hypot(re, im);
    // Balance pan, clamped to 0 to 1. For example, pan 0.25 gives a left gain of 1.0 and a right
    // gain of 0.5.
    return {clampGain(2.0 * (1.0 - pan)) * m, clampGain(2.0 * pan) * m};
}

Magnitudes decibelsAt(const ZUR::FilterShape& shape, double hz, double sampleRate) noexcept {
    const Magnitudes m = magnitudesAt(shape, hz, sampleRate);
    // The 1e-9 floor keeps a zero magnitude finite, at -180 dB.
    const auto db = [](double v) { return 20.0 * std::log10(std::max(1e-9, v)); };
    return {db(m.left), db(m.right)};
}

double peakFrequency(const ZUR::FilterShape& shape, double sampleRate) noexcept {
    constexpr int kPoints = 4000;
    const double high = sampleRate / 2.0;
    double best = kLowest, most = -1.0;
    for (int i = 0; i < kPoints; ++i) {
        // The points are spaced logarithmically: i = 0 gives kLowest and i = kPoints - 1 gives
        // Nyquist.
        const double f = kLowest * std::pow(high / kLowest, static_cast<double>(i) / (kPoints - 1));
        const Magnitudes m = magnitudesAt(shape, f, sampleRate);
        const double larger = std::max(m.left, m.right);
        // The strict comparison keeps the lower frequency on a tie.
        if (larger > most) {
            best = f;
            most = larger;
        }
    }
    return best;
}

}  // namespace filter_response

// One section's filter design: the interpolated cotangent, the section's
// coefficients, and where each section sits relative to the prototype's peak.
//
// Each section is y[n] = g*u[n] - a1*y[n-1] - a2*y[n-2], the bilinear transform
// of the analog prototype 1/(B*s^2 + A*s + 1) with its numerator replaced by
// its value at DC, so g = 1 + a1 + a2 and the gain at DC is exactly 1.
// Intermediates are doubles; every stored value is rounded to float.
//
// Inline, and forced so: the control thread's design (CalcFil) and the signal
// path's sweep steps both run these, and the signal path keeps the filter's
// state in registers across a step only when nothing it calls there is out
// of line.
#pragma once

#include "zur.h"

#if defined(__GNUC__)
#define ZUR_INLINE [[gnu::always_inline]] inline
#else
#define ZUR_INLINE inline
#endif

ZUR_INLINE double ZUR::cot(float x) noexcept {
    // Table positions it interpolates between: 1 keeps clear of the infinite
    // entry 0, and 511.5 keeps the result well above zero, so both poles of
    // every section stay inside the unit circle.
    constexpr double kMinCotPosition = 1.0;
    constexpr double kMaxCotPosition = 511.5;
    double y = 512.0 * static_cast<double>(x);
    if (!(y >= kMinCotPosition))  // NaN included
        y = kMinCotPosition;
    else if (y > kMaxCotPosition)
        y = kMaxCotPosition;
    const int n = static_cast<int>(y);
    const double here = CotTable[n];
    const double next = n + 1 < kTableSize ? CotTable[n + 1] : 0.0;  // cot of a quarter turn
    return here + (y - n) * (next - here);
}

ZUR_INLINE ZUR::SectionCoefficients ZUR::designSection(float x, double a, double b) noexcept {
    const double k = cot(x);
    const double d = 1.0 + a * k + b * k * k;
    return {static_cast<float>(4.0 / d), static_cast<float>(2.0 * (1.0 - b * k * k) / d),
            static_cast<float>((1.0 - a * k + b * k * k) / d)};
}

ZUR_INLINE double ZUR::peakRatio(float freq, float peak) noexcept {
    return static_cast<double>(freq) / peak;
}

ZUR_INLINE float ZUR::section2Position(double ratio, float q) noexcept {
    return static_cast<float>((0.1 * q + 0.9) * ratio);
}

ZUR_INLINE void ZUR::storeSection1(const SectionCoefficients& c) noexcept {
    sec1Gain = c.gain;
    sec1A1 = c.a1;
    sec1A2 = c.a2;
}

ZUR_INLINE void ZUR::storeSection2(const SectionCoefficients& c) noexcept {
    sec2Gain = c.gain;
    sec2A1 = c.a1;
    sec2A2 = c.a2;
}

// The magnitude response of the filter as a ZUR::FilterShape describes it:
// the linear part of the signal path of one frame, for pictures of what the
// filter does. Every face that draws the response (the browser's page and
// module interface through WebAssembly, the LV2 plug-in's interface) takes
// it from here.
//
//   section 1:  y1 = g1 x - a11 y1[n-1] - a12 y1[n-2]
//   2-pole:     left = pan y1, right = (1 - pan) y1
//   section 2 takes section 1's state s1 = y1 - g1 x:
//               y2 = g2 s1 - a21 y2[n-1] - a22 y2[n-2]
//   4-pole:     o = g1 x + (y2 - g2 s1), out = (1 - mix) o + mix x,
//               left and right out times the balance pan's gains.
//
// The small constant the filter's input carries and the limiter are left
// out: a response is of the linear filter.
#pragma once

#include "zur.h"

namespace filter_response {

// The lowest frequency a picture shows, in Hz.
constexpr double kLowest = 20.0;

struct Magnitudes {
    double left, right;
};

// The gains of the left and right outputs for a unit sine at `hz`.
Magnitudes magnitudesAt(const ZUR::FilterShape& shape, double hz, double sampleRate) noexcept;

// The same in dB, floored at -180 dB.
Magnitudes decibelsAt(const ZUR::FilterShape& shape, double hz, double sampleRate) noexcept;

// The frequency in Hz where the larger of the two channels peaks, found on a
// grid of 4000 log-spaced points (0.18 % apart) from kLowest to half the
// sample rate.
double peakFrequency(const ZUR::FilterShape& shape, double sampleRate) noexcept;

}  // namespace filter_response

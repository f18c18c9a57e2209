/*
 * Accumulates, across calls, each channel's peak magnitude and sum of squares, the frames seen,
 * and the count of samples beyond full scale. RMS is computed on demand from the sum and the frame
 * count.
 */
#include "levels.h"

#include <algorithm>
#include <cmath>

void LevelMeter::add(const float* x, std::int64_t frames) {
    const auto channels = static_cast<std::int64_t>(peak.size());
    const std::int64_t samples = frames * channels;
    // Eight running maxima and sums, so that no step waits on the one before;
    // with a channel count that divides eight, lane k always holds channel
    // k % channels.
    constexpr std::int64_t kLanes = 8;
    std::int64_t n = 0;
    // The lane path runs only for 1, 2, 4 or 8 channels. With 3 channels a lane would mix
    // channels, so every sample goes through the plain loop below.
    if (kLanes % channels == 0) {
        float p[kLanes];
        double s[kLanes];
        std::int64_t b[kLanes];
        // Lanes start from the stored peaks, which keeps the maximum intact; sums and counts start
        // at zero and are added afterwards.
        for (std::int64_t k = 0; k < kLanes; ++k) {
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
                // Written as a negated comparison so that NaN, which fails every comparison, also
                // counts.
                b[k] += !(magnitude <= 1.0f);
            }
        for (std::int64_t k = 0; k < kLanes; ++k) {
            peak[k % channels] = std::max(peak[k % channels], p[k]);
            sumSquares[k % channels] += s[k];
            beyond += b[k];
        }
    }
    // Handles the samples left over when the count is not a multiple of eight, or all samples when
    // the lane path was skipped; n % channels is the right channel because each buffer starts on a
    // frame.
    for (; n < samples; ++n) {
        const float v = x[n];
        const auto c = static_cast<std::size_t>(n % channels);
        peak[c] = std::max(peak[c], std::fabs(v));
        sumSquares[c] += static_cast<double>(v) * static_cast<double>(v);
        beyond += !(std::fabs(v) <= 1.0f);
    }
    counted += frames;
}

double LevelMeter::loudestPeak() const {
    return peak.empty() ? 0.0 : *std::max_element(peak.begin(), peak.end());
}

// Example: a steady 0.5 on a channel gives 0.5; with no frames the result is 0.
double LevelMeter::rmsOf(int channel) const {
    return counted > 0 ? std::sqrt(sumSquares[channel] / static_cast<double>(counted)) : 0.0;
}

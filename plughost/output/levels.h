// The peak and RMS level of each channel of what is written, and how many
// samples lie beyond full scale.
#pragma once

#include <cstdint>
#include <vector>

// Peak and RMS of each channel.
class LevelMeter {
public:
    explicit LevelMeter(int channels) : peak(channels, 0.0f), sumSquares(channels, 0.0) {}
    // Adds `frames` frames of interleaved samples.
    void add(const float* interleaved, std::int64_t frames);
    double peakOf(int channel) const { return peak[channel]; }
    double rmsOf(int channel) const;
    // The largest peak of any channel.
    double loudestPeak() const;
    // Samples whose magnitude is more than 1.0 (or that are not numbers).
    std::int64_t beyondFullScale() const { return beyond; }

private:
    std::int64_t counted = 0, beyond = 0;
    std::vector<float> peak;
    std::vector<double> sumSquares;
};

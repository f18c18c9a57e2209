// Filter design: the cosine and cotangent tables, the analog prototype and
// its peak (CalcAB), and the coefficients of the one or two resonant sections
// for the frequency in force (CalcFil). Each section's formulas are in
// filterdesign.h. Intermediates are doubles; every stored value is rounded
// to float.
#include "filterdesign.h"

#include <cmath>
#include <limits>

namespace {

// Where the 2-pole prototype has (almost) no resonance peak, its peak frequency
// is held at this floor so the frequency ceiling stays positive and finite.
constexpr double kMinProtoPeak = 0.03;

std::array<float, ZUR::kTableSize> buildCotTable() {
    std::array<float, ZUR::kTableSize> table{};
    table[0] = std::numeric_limits<float>::infinity();  // cos 0 / sin 0
    for (int i = 1; i < ZUR::kTableSize; ++i) {
        const double a = 0.003068 * i;
        table[i] = static_cast<float>(std::cos(a) / std::sin(a));
    }
    return table;
}

std::array<float, ZUR::kTableSize> buildCosTable() {
    std::array<float, ZUR::kTableSize> table{};
    for (int i = 0; i < ZUR::kTableSize; ++i)
        table[i] = static_cast<float>(0.5 * (1.0 - std::cos(0.0122718 * i)));
    return table;
}

}  // namespace

// Filled once when the module is loaded, before any instance exists; their
// contents never change, so all instances and threads may read them freely.
const std::array<float, ZUR::kTableSize> ZUR::CotTable = buildCotTable();
const std::array<float, ZUR::kTableSize> ZUR::CosTable = buildCosTable();

void ZUR::CalcAB() noexcept {
    protoB = 3.0f;
    if (twoPole != 0) {
        protoA1 = static_cast<float>(1.0 / (3.0 * resonance + 0.1));
    } else {
        const double d = 1.0 / (10.0 * resonance + 0.35);
        const double m = 4.0 * q + 1.0;
        protoA1 = static_cast<float>(d / m);
        protoA2 = static_cast<float>(d * m);
    }

    const double b = protoB;
    const double a1 = protoA1;
    const double peakSquared = (2.0 * b - a1 * a1) * 0.5 / (b * b);
    protoPeak = static_cast<float>(
        peakSquared > kMinProtoPeak * kMinProtoPeak ? std::sqrt(peakSquared) : kMinProtoPeak);
    freqLimit = static_cast<float>(0.85 * protoPeak);

    if (lfoMode == 0) {
        if (fresFreq > freqLimit)
            fresFreq = freqLimit;
        else if (fmax > freqLimit)
            sweepWidth = static_cast<float>(static_cast<double>(freqLimit) - fresFreq);
    }
    if (curFreq > freqLimit) curFreq = freqLimit;
    designCaps = designCaps + 1u;  // the audio thread applies the same cap to its own sweep
}

void ZUR::CalcFil() noexcept {
    const double r = peakRatio(curFreq, protoPeak);
    storeSection1(designSection(static_cast<float>(r), protoA1, protoB));
    if (twoPole != 0) return;
    storeSection2(designSection(section2Position(r, q), protoA2, protoB));
}

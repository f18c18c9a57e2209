// Parameter values: random values from 0 to 1, the values hosts send;
// values beyond them, which hosts never send; values changed from a second
// thread while the audio runs.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "drive.h"

namespace validation {

namespace {

constexpr int kRounds = 40;

// What hosts never send: values a little and far outside 0 to 1, and values
// that are no finite number.
const float kOdd[] = {std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(),
                      1e30f,
                      -1e30f,
                      1e-40f,
                      -1e-40f};

// Values hosts send: round 0 every parameter at 0, round 1 at 1, every
// fourth round each at 0 or 1, the others anywhere from 0 to 1.
float valueInside(int round, std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    if (round < 2) return static_cast<float>(round);
    if (round % 4 == 3) return static_cast<float>(rng() % 2);
    return unit(rng);
}

// Every fourth round a value that is no finite number or is far out, the
// others a value from -1 to 0 or from 1 to 2.
float valueBeyond(int round, std::mt19937& rng) {
    if (round % 4 == 3) return kOdd[rng() % std::size(kOdd)];
    std::uniform_real_distribution<float> side(0.0f, 1.0f);
    const float distance = side(rng);
    return rng() % 2 ? 1.0f + distance : -distance;
}

// Rounds of fresh instances given a value for every announced parameter,
// then 4000 frames of noise. Calls `finding` with what went wrong; answers
// the loudest peak.
template <typename Value, typename Finding>
double fuzz(const LoadedModule& m, unsigned seed, Value value, Finding finding) {
    std::mt19937 rng(seed);
    double peak = 0.0;
    for (int round = 0; round < kRounds; ++round) {
        Plugin p(m);
        start(p);
        for (aeLong i = 0; i < p.record().numParams; ++i) p.setParameter(i, value(round, rng));
        const Channels out = process(p, noise(4000, 7));
        const std::string why = notFinite(out);
        if (!why.empty()) finding("round " + std::to_string(round) + ": " + why);
        peak = std::max(peak, peakOf(out));
        for (aeLong i = 0; i < p.record().numParams; ++i)
            if (!std::isfinite(p.getParameter(i)))
                finding("parameter " + std::to_string(i) +
                        " reads back a value that is not finite");
    }
    return peak;
}

}  // namespace

void checkParameterFuzz(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    const double peak = fuzz(m, 6, valueInside, [&](const std::string& why) { o.fail(why); });
    o.detail = std::to_string(kRounds) +
               " rounds of values from 0 to 1, the ends included: every sample finite";
    informOfPeak(o, peak);
}

void checkValuesBeyond(const LoadedModule& m, const Findings& f, CheckOutcome& o) {
    if (!f.valuesInsideHold)
        return o.skip("cannot be judged: the module fails with values from 0 to 1 (see " +
                      std::string(kParameterFuzz) + ")");
    const std::string unsent = " after a value outside 0 to 1 was sent; hosts send 0 to 1";
    std::string output, readBack;
    const double peak = fuzz(m, 19, valueBeyond, [&](const std::string& why) {
        std::string& first = why.starts_with("round") ? output : readBack;
        if (first.empty()) first = why;
    });
    for (const std::string* why : {&output, &readBack})
        if (!why->empty()) o.warn(*why + unsent);
    // The texts of what the module was sent last.
    Plugin p(m);
    start(p);
    for (float v : {-3.0f, 7.0f, 1e30f, -1e30f, kOdd[0], kOdd[1]})
        for (aeLong i = 0; i < p.record().numParams; ++i) {
            p.setParameter(i, v);
            for (aeLong op : {effGetParamName, effGetParamLabel, effGetParamDisplay})
                if (textLength(p, op, i) > static_cast<long>(kHostText))
                    o.warn("a text of parameter " + std::to_string(i) +
                           " runs beyond the host's buffer of " + std::to_string(kHostText) +
                           " bytes" + unsent);
        }
    o.detail = std::to_string(kRounds) +
               " rounds of values outside 0 to 1, NaN, infinities, ±1e30 and subnormals: every "
               "sample finite, every text within the host's buffer";
    informOfPeak(o, peak);
}

void checkSecondThread(const LoadedModule& m, const Findings&, CheckOutcome& o) {
    Plugin p(m);
    start(p);
    std::atomic<bool> stop{false};
    std::thread control([&] {
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> v(0.0f, 1.0f);
        char text[kHostText];
        while (!stop)
            for (aeLong i = 0; i < p.record().numParams; ++i) {
                p.setParameter(i, v(rng));
                p.dispatch(effGetParamDisplay, i, 0, text);
            }
    });
    std::string why;
    for (int i = 0; i < 50 && why.empty(); ++i) why = notFinite(process(p, noise(4096, 9)));
    stop = true;
    control.join();
    if (!why.empty()) o.fail(why);
    o.detail = "parameters changed from a second thread during processing: every sample finite";
}

}  // namespace validation

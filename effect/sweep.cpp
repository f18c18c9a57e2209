// How the audio thread exchanges the values it works with with the control
// thread (the view, taken and written back under the change count), and what
// it shows of them. The sweep step itself is in sweep.h.
//
// For pictures of the response, filterShape() reads what the audio thread
// last ran: the view, which only the audio thread writes.
#include "sweep.h"

#include <thread>

bool ZUR::takeView() noexcept {
    const std::uint32_t count = changes.load(std::memory_order_acquire);
    if (count & 1u) return false;  // a change is being written
    View fresh;
    fresh.sweep = {curFreq, sinePos, triangleStep, sineStep};
    fresh.fmin = fmin;
    fresh.fmax = fmax;
    ZUR_SEAM(ViewHalfRead);
    fresh.triangleIncrement = triangleIncrement;
    fresh.sineIncrement = sineIncrement;
    fresh.protoA1 = protoA1;
    fresh.protoA2 = protoA2;
    fresh.protoB = protoB;
    fresh.protoPeak = protoPeak;
    fresh.q = q;
    fresh.freqLimit = freqLimit;
    fresh.lfoMode = lfoMode;
    fresh.twoPole = twoPole;
    fresh.pan = pan;
    fresh.mix = mix;
    fresh.section1 = {sec1Gain, sec1A1, sec1A2};
    fresh.section2 = {sec2Gain, sec2A1, sec2A2};
    const std::uint32_t resets = sweepResets, caps = designCaps;
    // Nothing was written while the values were read, or they are not taken.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (changes.load(std::memory_order_relaxed) != count) return false;

    if (unwritten) {
        // A step of this thread that the shared values do not hold yet came
        // before the change: the change applies on top of it.
        if (resets == resetsSeen) {
            fresh.sweep.freq = view.sweep.freq;
            fresh.sweep.sinePos = view.sweep.sinePos;
        }
        fresh.sweep.triangleStep = view.sweep.triangleStep;
        fresh.sweep.sineStep = view.sweep.sineStep;
        if (caps != capsSeen && fresh.sweep.freq > fresh.freqLimit)
            fresh.sweep.freq = fresh.freqLimit;
        design(fresh);
    }
    if (!(fresh == view)) ++viewGeneration;
    view = fresh;
    seen = count;
    resetsSeen = resets;
    capsSeen = caps;
    if (unwritten) writeBack();
    return true;
}

void ZUR::beginChange() noexcept {
    if (changeDepth++ > 0) return;
    for (int attempt = 0;; ++attempt) {
        std::uint32_t count = changes.load(std::memory_order_relaxed);
        if ((count & 1u) == 0 &&
            changes.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel,
                                          std::memory_order_relaxed))
            break;
        // The audio thread is writing back a step: a handful of stores.
        if (attempt > 64) std::this_thread::yield();
    }
    std::atomic_thread_fence(std::memory_order_release);
}

void ZUR::endChange() noexcept {
    if (--changeDepth > 0) return;
    changes.fetch_add(1, std::memory_order_release);
}

ZUR::FilterShape ZUR::shapeOf(const View& v) noexcept {
    return {v.section1.gain, v.section1.a1, v.section1.a2, v.section2.gain, v.section2.a1,
            v.section2.a2,   v.mix,         v.pan,         v.twoPole != 0,  v.lfoMode,
            v.sweep.freq,    v.fmin,        v.fmax};
}

ZUR::FilterShape ZUR::filterShape() const noexcept { return shapeOf(view); }

ZUR::View ZUR::sharedView() const noexcept {
    View v{};  // every field read below; none left to chance
    v.sweep = {curFreq, sinePos, triangleStep, sineStep};
    v.fmin = fmin;
    v.fmax = fmax;
    v.triangleIncrement = triangleIncrement;
    v.sineIncrement = sineIncrement;
    v.protoA1 = protoA1;
    v.protoA2 = protoA2;
    v.protoB = protoB;
    v.protoPeak = protoPeak;
    v.q = q;
    v.freqLimit = freqLimit;
    v.lfoMode = lfoMode;
    v.twoPole = twoPole;
    v.pan = pan;
    v.mix = mix;
    v.section1 = {sec1Gain, sec1A1, sec1A2};
    v.section2 = {sec2Gain, sec2A1, sec2A2};
    return v;
}

ZUR::FilterShape ZUR::settingsShape() const noexcept { return shapeOf(sharedView()); }

ZUR::FilterShape ZUR::settingsShapeAt(float freq) const noexcept {
    View v = sharedView();
    v.sweep.freq = freq;
    design(v);
    return shapeOf(v);
}

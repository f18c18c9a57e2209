// The sweep: one step of the Triangle or Sin shape every 51 frames, each
// followed by the coefficients for the new frequency and written back for the
// control thread.
//
// A step and its design are a long chain of dependent operations (table
// lookups, divisions). Computed at the step itself they would hold up the
// filter's recursion, which needs the new coefficients in that very frame; so
// the signal path prepares each step ahead, in two parts some frames apart
// before it falls: first the new sweep values (prepareStep), then the two
// sections, which do not depend on each other (prepareSections). Each part is
// then a short chain that runs beside the recursion. At the step only the
// prepared values are taken. A new view voids the preparation, and the step
// is then computed afresh from the view: either way it is the same arithmetic
// on the same values.
//
// Inline, and forced so, like the design it runs: the signal path keeps the
// filter's state in registers across a step only when nothing it calls there
// is out of line.
#pragma once

#include "filterdesign.h"

// Nothing at all outside the test build that has the seams.
#if defined(ZUR_PROTOCOL_SEAMS)
#define ZUR_SEAM(point) \
    if (seam) seam(*this, Seam::point)
#else
#define ZUR_SEAM(point)
#endif

ZUR_INLINE ZUR::SweepState ZUR::nextSweep(aeLong mode, const View& v) noexcept {
    SweepState s = v.sweep;
    if (mode == 1) {
        const float freq = s.freq;
        if (!(v.fmin < freq)) s.triangleStep = v.triangleIncrement;
        if (!(v.fmax > freq)) s.triangleStep = -v.triangleIncrement;  // wins when both hold
        s.freq = static_cast<float>(static_cast<double>(freq) + s.triangleStep);
        return s;
    }
    constexpr int kLastEntry = kTableSize - 1;
    const float pos = s.sinePos;
    if (pos <= 1.0f) s.sineStep = v.sineIncrement;
    if (pos >= 511.0f) s.sineStep = -v.sineIncrement;
    const double p = static_cast<double>(pos) + s.sineStep;
    s.sinePos = static_cast<float>(p);
    // k = floor(p), held inside the table: a step larger than one entry can
    // carry p past either end. For p from 0 up to 511 truncation is floor.
    const int k = p > 0.0 ? (p < kLastEntry ? static_cast<int>(p) : kLastEntry) : 0;
    const double low = v.fmin;
    s.freq = static_cast<float>(low + (static_cast<double>(v.fmax) - low) * CosTable[k]);
    return s;
}

ZUR_INLINE void ZUR::design(View& v) noexcept {
    const double r = peakRatio(v.sweep.freq, v.protoPeak);
    v.section1 = designSection(static_cast<float>(r), v.protoA1, v.protoB);
    if (v.twoPole == 0) v.section2 = designSection(section2Position(r, v.q), v.protoA2, v.protoB);
}

ZUR_INLINE void ZUR::sweepStep(aeLong mode) noexcept {
    const bool prepared = ahead.parts == 2 && ahead.stamp == viewGeneration;
    ahead.parts = 0;
    if (prepared) {
        view.sweep = ahead.sweep;
        view.section1 = ahead.section1;
        if (view.twoPole == 0) view.section2 = ahead.section2;
    } else {
        view.sweep = nextSweep(mode, view);
        design(view);  // the new coefficients already apply to this frame
    }
    ahead.designedFreq = view.sweep.freq;
    ahead.designedStamp = viewGeneration;
    ahead.designed = true;
    writeBack();
}

ZUR_INLINE void ZUR::prepareStep(aeLong mode) noexcept {
    ahead.sweep = nextSweep(mode, view);
    ahead.ratio = peakRatio(ahead.sweep.freq, view.protoPeak);
    ahead.stamp = viewGeneration;
    ahead.parts = 1;
}

ZUR_INLINE void ZUR::prepareSections() noexcept {
    if (ahead.parts != 1 || ahead.stamp != viewGeneration) return;
    ahead.parts = 2;
    // Frequencies that compare equal give the same design: only 0 and -0
    // differ in their bits, and both design as the lowest frequency.
    if (ahead.designed && ahead.designedStamp == viewGeneration &&
        ahead.sweep.freq == ahead.designedFreq) {
        ahead.section1 = view.section1;
        ahead.section2 = view.section2;
        return;
    }
    ahead.section1 = designSection(static_cast<float>(ahead.ratio), view.protoA1, view.protoB);
    if (view.twoPole == 0)
        ahead.section2 =
            designSection(section2Position(ahead.ratio, view.q), view.protoA2, view.protoB);
}

ZUR_INLINE void ZUR::writeBack() noexcept {
    ZUR_SEAM(BeforeWriteBack);
    std::uint32_t expected = seen;
    if (!changes.compare_exchange_strong(expected, seen + 1, std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
        unwritten = true;  // a change came first: written after it
        return;
    }
    std::atomic_thread_fence(std::memory_order_release);
    curFreq = view.sweep.freq;
    ZUR_SEAM(WriteBackStoring);
    sinePos = view.sweep.sinePos;
    triangleStep = view.sweep.triangleStep;
    sineStep = view.sweep.sineStep;
    storeSection1(view.section1);
    if (view.twoPole == 0) storeSection2(view.section2);
    seen += 2;
    changes.store(seen, std::memory_order_release);
    unwritten = false;
}

// The magnitude response of the filter as it stands: from the coefficients
// of its sections, its mix and pan (what Zur.filterShape() gives), the
// linear part of the signal path of one frame, which is:
//   section 1:  y1 = g1 x - a11 y1[n-1] - a12 y1[n-2]
//   2-pole:     left = pan y1, right = (1 - pan) y1
//   section 2 takes section 1's state s1 = y1 - g1 x:
//               y2 = g2 s1 - a21 y2[n-1] - a22 y2[n-2]
//   4-pole:     o = g1 x + (y2 - g2 s1), out = (1 - mix) o + mix x,
//               left and right out times the balance pan's gains.
// The small constant the filter's input carries and the limiter are left
// out: a response is of the linear filter.

// The lowest frequency shown.
export const LOWEST = 20;

// 1 / (1 + a1 e^-jw + a2 e^-2jw), as [re, im].
function allPole(a1, a2, w) {
    const re = 1 + a1 * Math.cos(w) + a2 * Math.cos(2 * w);
    const im = -(a1 * Math.sin(w) + a2 * Math.sin(2 * w));
    const d = re * re + im * im;
    return [re / d, -im / d];
}

const clampGain = (g) => Math.min(1, Math.max(0, g));

// The magnitudes of the left and right outputs for a unit sine at `hz`.
export function magnitudesAt(shape, hz, sampleRate) {
    const w = (2 * Math.PI * hz) / sampleRate;
    const { section1: s1, section2: s2, mix, pan } = shape;
    const [r1, i1] = allPole(s1.a1, s1.a2, w);
    if (shape.twoPole) {
        const m = s1.gain * Math.hypot(r1, i1);
        return [Math.abs(pan) * m, Math.abs(1 - pan) * m];
    }
    const [r2, i2] = allPole(s2.a1, s2.a2, w);
    // 1 + g2 (A1 - 1)(A2 - 1), times g1, then the mix.
    const pr = (r1 - 1) * (r2 - 1) - i1 * i2, pi = (r1 - 1) * i2 + i1 * (r2 - 1);
    const dry = 1 - mix;
    const re = dry * s1.gain * (1 + s2.gain * pr) + mix;
    const im = dry * s1.gain * s2.gain * pi;
    const m = Math.hypot(re, im);
    return [clampGain(2 * (1 - pan)) * m, clampGain(2 * pan) * m];
}

// The plotted frequencies: `points` on a log scale from `low` to `high` Hz.
export function logFrequencies(low, high, points) {
    return Array.from({ length: points }, (_, i) => low * Math.pow(high / low, i / (points - 1)));
}

// dB of the left and right outputs at each frequency.
export function responseInDb(shape, frequencies, sampleRate) {
    const db = (m) => 20 * Math.log10(Math.max(1e-9, m));
    const left = [], right = [];
    for (const f of frequencies) {
        const [l, r] = magnitudesAt(shape, f, sampleRate);
        left.push(db(l));
        right.push(db(r));
    }
    return [left, right];
}

// The frequency in Hz where the larger of a shape's two channels peaks,
// found on a grid of 4000 log-spaced points (0.18 % apart) from LOWEST to
// half the sample rate.
export function peakFrequency(shape, sampleRate) {
    const frequencies = logFrequencies(LOWEST, sampleRate / 2, 4000);
    let best = frequencies[0], most = -Infinity;
    for (const f of frequencies) {
        const m = Math.max(...magnitudesAt(shape, f, sampleRate));
        if (m > most) [best, most] = [f, m];
    }
    return best;
}

// What the response picture shows at `sampleRate`, at `points` frequencies:
// the response of the settings' shape with the sweep OFF; with the sweep on,
// of the running processor's shape `live` (where the sweep stands now), or
// of the settings' (where it starts) while there is none, over the band the
// sweep's peak travels: from the peak of the filter at the sweep's lowest
// frequency to its peak at the highest (`ends`, the two shapes). `freq` is
// where the shown curve peaks.
export function responseView(settings, live, sampleRate, points, ends) {
    const nyquist = sampleRate / 2;
    const sweeping = settings.sweepMode !== 0;
    const shape = sweeping && live ? live : settings;
    const frequencies = logFrequencies(LOWEST, nyquist, points);
    return {
        sampleRate,
        frequencies,
        channels: responseInDb(shape, frequencies, sampleRate),
        kind: !sweeping ? 'still' : live ? 'sweep-now' : 'sweep-start',
        band: sweeping && ends ? ends.map((end) => peakFrequency(end, sampleRate)) : null,
        freq: peakFrequency(shape, sampleRate),
    };
}

// What the response picture shows: the magnitude response of the filter as
// a shape describes it (its sections' coefficients, mix and pan, what
// Zur.filterShape() gives), at log-spaced frequencies. The response itself
// is computed by the effect's own code (effect/response.cpp) through the
// WebAssembly build, the same code the LV2 plug-in's interface draws from.
import { peakFrequency, responseInDb } from './engine.js';

export { peakFrequency, responseInDb };

// The lowest frequency shown.
export const LOWEST = 20;

// The plotted frequencies: `points` on a log scale from `low` to `high` Hz.
export function logFrequencies(low, high, points) {
    return Array.from({ length: points }, (_, i) => low * Math.pow(high / low, i / (points - 1)));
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

// The named starting points of effect/presets.json (copied beside the page
// as presets.json), the same the LV2 bundle offers as presets: each gives
// the nine controls by the LV2 plug-in's port symbols.

// The port symbols with the effect's indices, in the order a program
// selection sends the values (and the LV2 plug-in, and the Web Audio
// Module's processor).
export const SEND_ORDER = [['fres', 0], ['resonance', 1], ['mix', 7], ['q', 2], ['filter_order', 1111],
    ['pan', 6], ['sweep_time', 3], ['sweep_range', 4], ['sweep', 5]];

// [{ symbol, label, comment, values }], or [] when the file cannot be had.
export async function loadPresets(url = new URL('./presets.json', import.meta.url)) {
    try {
        const response = await fetch(url);
        return (await response.json()).presets ?? [];
    } catch {
        return [];
    }
}

// A preset as the effect's steps: every value, in sending order.
export function presetSteps(preset) {
    return SEND_ORDER.map(([symbol, parameter]) => ({ parameter, value: preset.values[symbol] }));
}

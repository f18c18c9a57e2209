// A log-frequency, dB plot on a canvas, for the response picture and the
// live spectrum, on the page and in the Web Audio Module's interface. Its
// colours are the canvas's CSS properties --plot-background, --grid,
// --grid-text, --band and the curves' own.

import { LOWEST as LOW } from './response.js';

// A log-frequency, dB plot of curves ({ values(f) -> dB, colour, dashed }),
// over a shaded band of frequencies when one is given ([low, high] Hz).
export function plot(canvas, nyquist, floor, ceiling, curves, band) {
    // As many pixels as the screen shows, at a width of three heights.
    const wanted = Math.round(canvas.clientWidth * devicePixelRatio);
    if (wanted > 0 && canvas.width !== wanted) {
        canvas.width = wanted;
        canvas.height = Math.round(wanted / 3);
    }
    const g = canvas.getContext('2d');
    const { width, height } = canvas;
    const scale = devicePixelRatio;
    const css = getComputedStyle(canvas);
    g.fillStyle = css.getPropertyValue('--plot-background');
    g.fillRect(0, 0, width, height);
    const x = (f) => (Math.log(f / LOW) / Math.log(nyquist / LOW)) * width;
    const y = (db) => ((ceiling - db) / (ceiling - floor)) * height;
    if (band) {
        g.fillStyle = css.getPropertyValue('--band');
        const [low, high] = band.map((f) => x(Math.min(nyquist, Math.max(LOW, f))));
        g.fillRect(low, 0, Math.max(2, high - low), height);
    }
    g.strokeStyle = css.getPropertyValue('--grid');
    g.fillStyle = css.getPropertyValue('--grid-text');
    g.font = `${Math.round(11 * scale)}px system-ui, sans-serif`;
    g.lineWidth = scale;
    for (const f of [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
        if (f > nyquist * 0.9) continue;
        g.beginPath();
        g.moveTo(x(f), 0);
        g.lineTo(x(f), height);
        g.stroke();
        g.fillText(f >= 1000 ? `${f / 1000}k` : String(f), x(f) + 3 * scale, height - 4 * scale);
    }
    for (let db = Math.ceil(floor / 12) * 12; db <= ceiling; db += 12) {
        g.beginPath();
        g.moveTo(0, y(db));
        g.lineTo(width, y(db));
        g.stroke();
        g.fillText(`${db} dB`, 3 * scale, y(db) - 3 * scale);
    }
    for (const { values, colour, dashed } of curves) {
        // The second curve is dashed over the first, so that where the two
        // coincide both colours show, each as its key.
        g.lineWidth = (dashed ? 2 : 3) * scale;
        g.setLineDash(dashed ? [6 * scale, 6 * scale] : []);
        g.strokeStyle = css.getPropertyValue(colour);
        g.beginPath();
        for (let px = 0; px <= width; ++px) {
            const db = Math.max(floor - 10, Math.min(ceiling + 10, values(px)));
            if (px === 0) g.moveTo(px, y(db));
            else g.lineTo(px, y(db));
        }
        g.stroke();
    }
    g.setLineDash([]);
}

// The response picture of a responseView: each channel's curve, the right
// one dashed over the left, over the sweep's band.
export function plotResponse(canvas, view) {
    const curves = view.channels.map((db, c) => ({
        values: (px) => db[px], colour: c === 0 ? '--left' : '--right', dashed: c === 1,
    }));
    plot(canvas, view.sampleRate / 2, -48, 36, curves, view.band);
}

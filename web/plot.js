// A log-frequency, dB plot on a canvas, for the response picture and the
// live spectrum, on the page and in the Web Audio Module's interface. Its
// colours are the canvas's CSS properties --plot-background, --grid,
// --grid-text, --band and the curves' own.

import { LOWEST as LOW, responseView } from './response.js';

// Gives the canvas as many pixels as the screen shows of it, at a width of
// three heights; answers whether its size changed. A curve is computed for
// the canvas's width after this, never before.
export function fitCanvas(canvas) {
    const wanted = Math.round(canvas.clientWidth * devicePixelRatio);
    if (!(wanted > 0) || canvas.width === wanted) return false;
    canvas.width = wanted;
    canvas.height = Math.round(wanted / 3);
    return true;
}

// Calls `redraw` whenever one of the canvases is shown at another size or
// on a screen of another pixel density (a phone turned, a window moved to
// another screen). Answers a function that stops watching.
export function watchSize(canvases, redraw) {
    const resized = new ResizeObserver(() => redraw());
    for (const canvas of canvases) resized.observe(canvas);
    let density = null;
    const watchDensity = () => {
        density?.removeEventListener('change', onDensity);
        density = matchMedia(`(resolution: ${devicePixelRatio}dppx)`);
        density.addEventListener('change', onDensity);
    };
    function onDensity() {
        watchDensity();
        redraw();
    }
    watchDensity();
    return () => {
        resized.disconnect();
        density.removeEventListener('change', onDensity);
    };
}

// A log-frequency, dB plot of curves ({ values(px) -> dB, colour, dashed },
// px from 0 to the canvas's width), over a shaded band of frequencies when
// one is given ([low, high] Hz).
export function plot(canvas, nyquist, floor, ceiling, curves, band) {
    fitCanvas(canvas);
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
    // Grid lines on whole device pixels: sharp, not smeared over two rows.
    const crisp = (v) => Math.round(v - scale / 2) + scale / 2;
    // Frequency labels that would run into the one before are left out.
    let free = 0;
    for (const f of [50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000]) {
        if (f > nyquist * 0.9) continue;
        g.beginPath();
        g.moveTo(crisp(x(f)), 0);
        g.lineTo(crisp(x(f)), height);
        g.stroke();
        const text = f >= 1000 ? `${f / 1000}k` : String(f);
        const at = x(f) + 3 * scale;
        if (at < free) continue;
        g.fillText(text, at, height - 4 * scale);
        free = at + g.measureText(text).width + 6 * scale;
    }
    // A line every 12 dB; labelled every 12 dB where they are far enough
    // apart, else every 24; none in the bottom band of the frequency labels.
    const lineGap = (12 / (ceiling - floor)) * height;
    const every = lineGap >= 20 * scale ? 12 : 24;
    for (let db = Math.ceil(floor / 12) * 12; db <= ceiling; db += 12) {
        g.beginPath();
        g.moveTo(0, crisp(y(db)));
        g.lineTo(width, crisp(y(db)));
        g.stroke();
        if (db % every !== 0 || y(db) > height - 16 * scale || y(db) < 12 * scale) continue;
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

// Draws the response of `shapes` (settingsShapes(): the settings' shape and
// the sweep's ends) on the canvas, or of the running filter's shape `live`
// with the sweep on, at the canvas's size as the screen shows it: sized
// first, then computed for that size. Answers the view drawn.
export function drawResponse(canvas, shapes, live, sampleRate) {
    fitCanvas(canvas);
    const view = responseView(shapes.settings, live, sampleRate, canvas.width + 1, shapes.ends);
    plotResponse(canvas, view);
    return view;
}

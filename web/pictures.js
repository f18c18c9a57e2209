// The page's pictures: the filter's magnitude response and the live
// spectrum's axes, each drawn for the size and pixel density the screen
// shows it at, and drawn again when either changes.
//
// The response is drawn from the filter's shape (its coefficients, mix and
// pan), never by sending the effect anything: with the sweep OFF, the shape
// the settings' mirror holds; with the sweep on, the shape the running
// processor reports, which moves as the audio plays (before there is one,
// where the sweep starts), over the band the sweep's peak travels.
import { settingsShapes } from './engine.js';
import { drawResponse, plot, watchSize } from './plot.js';

const $ = (id) => document.getElementById(id);

const CAPTIONS = {
    'still': 'Magnitude response for the current settings, the sweep OFF',
    'sweep-now': 'Magnitude response where the sweep stands now, moving as the audio plays; ' +
        'shaded: the band the sweep covers',
    'sweep-start': 'Magnitude response where the sweep starts (press Play to see it move); ' +
        'shaded: the band the sweep covers',
};

export class Pictures {
    // `settings` (settings.js) gives the shape; `rate()` the rate the
    // filter runs at; `spectrumLive()` whether the live loop draws the
    // spectrum (else its axes are drawn here).
    constructor(settings, { rate, spectrumLive }) {
        this.settings = settings;
        this.rate = rate;
        this.spectrumLive = spectrumLive;
        this.liveShape = null;  // the running processor's latest report
        this.sweeping = false;  // the sweep is on: the running processor is asked
        this.pending = false;
        this.shown = null;
        watchSize([$('response'), $('spectrum')], () => this.schedule());
        this.schedule();
    }

    // A report of the running processor.
    take(shape) {
        this.liveShape = shape;
        this.schedule();
    }

    // The settings changed: the processor's last report is of the old filter.
    changed() {
        this.liveShape = null;
        this.schedule();
    }

    schedule() {
        if (this.pending) return;
        this.pending = true;
        requestAnimationFrame(() => {
            this.pending = false;
            this.draw();
        });
    }

    // What the response picture shows (responseView), as it would be drawn now.
    view() {
        const canvas = $('response');
        const shown = drawResponse(canvas, settingsShapes(this.settings.mirror), this.liveShape, this.rate());
        return shown;
    }

    draw() {
        this.shown = this.view();
        $('response-caption').textContent = CAPTIONS[this.shown.kind];
        this.sweeping = this.shown.kind !== 'still';
        if (!this.spectrumLive()) plot($('spectrum'), this.rate() / 2, -120, 0, []);
        performance.mark('zur-response-drawn');
    }
}

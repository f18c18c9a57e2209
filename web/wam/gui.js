// The Web Audio Module's own interface, which a web host shows for the
// plug-in: the programs, a control for each parameter with the effect's
// name, display text and label, and the response picture. It is bound to
// the audio node both ways: what the host sets (automation, a restored
// state) moves the controls, and a control moved sets the node's value.
//
// The texts come from an instance of its own (the mirror) given the values
// the processor gives its effect, in the same order; the picture from the
// filter's shape, as on the page: with the sweep OFF from a scratch
// instance, with the sweep on from the running processor.
import { PROGRAM_COUNT, Zur, shapeAfter } from '../engine.js';
import { plotResponse } from '../plot.js';
import { responseView } from '../response.js';
import { PARAMETERS, givenAtDefaults, sendChanged } from './parameters.js';

const STYLE = `
:host { display: block; font: 14px/1.4 system-ui, sans-serif; color: #1d2430; background: #fffdf8;
  padding: 0.8rem; border-radius: 8px; max-width: 44rem; container-type: inline-size;
  --plot-background: #1d2430; --grid: #3a4454; --grid-text: #9aa5b4;
  --left: #f2a541; --right: #5cc8e6; --band: #f2a5412e; }
h2 { margin: 0 0 0.5rem; font-size: 1rem; letter-spacing: 0.2em; color: #c76b00; }
.row { display: flex; flex-wrap: wrap; align-items: baseline; gap: 0 0.6rem; margin: 0.3rem 0; }
.row label { flex: 1 0 7rem; }
.row input { order: 1; flex: 1 0 100%; height: 2rem; margin: 0; accent-color: #c76b00; }
output, .unit { font-family: ui-monospace, monospace; white-space: pre; }
.unit { color: #5b6472; }
select { font: inherit; min-height: 2.2rem; max-width: 100%; }
canvas { width: 100%; display: block; border-radius: 6px; margin-top: 0.6rem; }
p { margin: 0.3rem 0 0; font-size: 0.85rem; color: #5b6472; }
`;

const CAPTIONS = {
    'still': 'Magnitude response for the current settings, the sweep OFF (left solid, right dashed)',
    'sweep-now': 'Magnitude response where the sweep stands now; shaded: the band the sweep covers',
    'sweep-start': 'Magnitude response where the sweep starts; shaded: the band the sweep covers',
};

class ZurGui extends HTMLElement {
    async bind(module) {
        this.module = module;
        this.node = module.audioNode;
        this.rate = module.audioContext.sampleRate;
        this.mirror = new Zur(this.rate);
        this.given = null;     // the values the mirror was given last, in sending order
        this.history = [];     // every step the mirror was given
        this.liveShape = null;
        this.changedAt = 0;
        const root = this.attachShadow({ mode: 'open' });
        root.innerHTML = `<style>${STYLE}</style><h2>ZUR</h2>
            <div class="row"><label for="program">Program</label><select id="program"></select></div>
            <div id="controls"></div>
            <canvas id="response" width="640" height="200" role="img" aria-label="Magnitude response"></canvas>
            <p id="caption"></p>`;
        const programs = root.getElementById('program');
        const placeholder = new Option('Set the values of a program…', '', true, true);
        placeholder.disabled = true;
        programs.add(placeholder);
        const catalogue = new Zur(this.rate);
        this.programValues = [];
        for (let p = 0; p < PROGRAM_COUNT; ++p) {
            catalogue.selectProgram(p);
            programs.add(new Option(`${p}: ${catalogue.programName()}`, String(p)));
            this.programValues.push(this.valuesOf(catalogue));
        }
        catalogue.destroy();
        programs.addEventListener('change', () => this.set(this.programValues[Number(programs.value)]));
        this.controls = new Map();
        for (const p of PARAMETERS) {
            const row = document.createElement('div');
            row.className = 'row';
            const label = document.createElement('label');
            label.htmlFor = `param-${p.id}`;
            label.textContent = this.mirror.name(p.index).trim();
            const input = document.createElement('input');
            Object.assign(input, { type: 'range', id: `param-${p.id}`, min: '0',
                max: String(p.choices ? p.choices.length - 1 : 1), step: p.choices ? '1' : '0.001' });
            const display = document.createElement('output');
            display.htmlFor = input.id;
            const unit = document.createElement('span');
            unit.className = 'unit';
            unit.textContent = this.mirror.label(p.index);
            input.addEventListener('input', () => this.set({ [p.id]: Number(input.value) }));
            row.append(label, input, display, unit);
            root.getElementById('controls').append(row);
            this.controls.set(p.id, { input, display });
        }
        // The processor starts from the defaults and gives nothing for them.
        const info = await this.node.getParameterInfo();
        this.given = givenAtDefaults(info);
        this.node.port.addEventListener('message', this.onShape = (event) => {
            if (event.data.zurShape) this.liveShape = event.data.zurShape;
        });
        this.running = true;
        this.follow();
    }

    // Each parameter's value in the module (a choice's position) as an
    // instance holds it.
    valuesOf(zur) {
        const values = {};
        for (const p of PARAMETERS) {
            const value = zur.getParameter(p.index);
            values[p.id] = p.choices ? Math.max(0, p.choices.findIndex((c) => Math.fround(c) === value)) : value;
        }
        return values;
    }

    // Sets values on the node, as a host would.
    set(values) {
        const updates = {};
        for (const [id, value] of Object.entries(values)) updates[id] = { id, value, normalized: false };
        this.node.setParameterValues(updates);
    }

    // Follows the node's values every frame while shown.
    async follow() {
        while (this.running) {
            const raw = await this.node.getParameterValues(false);
            if (!this.running) return;
            const values = Object.fromEntries(Object.values(raw).map(({ id, value }) => [id, value]));
            this.show(values);
            await new Promise((resolve) => requestAnimationFrame(resolve));
        }
    }

    show(values) {
        // What the processor gives its effect, given the mirror too.
        const steps = [];
        sendChanged((p) => values[p.id], this.given, (parameter, value) => steps.push({ parameter, value }));
        for (const step of steps) this.mirror.setParameter(step.parameter, step.value);
        this.history.push(...steps);
        if (steps.length) this.liveShape = null;
        for (const p of PARAMETERS) {
            const { input, display } = this.controls.get(p.id);
            if (this.shadowRoot.activeElement !== input) input.value = String(values[p.id]);
            display.value = this.mirror.display(p.index);
        }
        this.draw();
    }

    draw() {
        const settings = shapeAfter(this.history, this.rate);
        if (settings.sweepMode !== 0) this.node.port.postMessage({ zurShape: true });
        const canvas = this.shadowRoot.getElementById('response');
        this.shown = responseView(settings, this.liveShape, this.rate, canvas.width + 1);
        plotResponse(canvas, this.shown);
        this.shadowRoot.getElementById('caption').textContent = CAPTIONS[this.shown.kind];
    }

    release() {
        this.running = false;
        this.node.port.removeEventListener('message', this.onShape);
        this.mirror.destroy();
    }
}

if (!customElements.get('zur-wam-gui')) customElements.define('zur-wam-gui', ZurGui);

export async function createGui(module) {
    const gui = document.createElement('zur-wam-gui');
    await gui.bind(module);
    return gui;
}

// The Web Audio Module's own interface, which a web host shows for the
// plug-in: the programs, a control for each parameter with the effect's
// name, display text and label, and the response picture. It is bound to
// the audio node both ways: what the host sets (automation, a restored
// state) moves the controls, and a control moved sets the node's value.
//
// The texts come from an instance of its own (the mirror) given the values
// the processor gives its effect, in the same order; the picture from the
// filter's shape, as on the page: with the sweep OFF the mirror's, with the
// sweep on the running processor's. The mirror keeps its state, so a frame's
// work does not grow with the length of a session; the picture is drawn
// again only when the values, the running filter or its size change.
import { PROGRAM_COUNT, Zur, settingsShapes } from '../engine.js';
import { idleControls } from '../modes.js';
import { drawResponse, watchSize } from '../plot.js';
import { loadPresets } from '../presets.js';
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
.idle-note { order: 2; flex: 1 0 100%; font-size: 0.8rem; font-style: italic; color: #5b6472; }
.row:not(.idle) .idle-note { display: none; }
.row.idle label, .row.idle output { opacity: 0.55; }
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
        this.liveShape = null;
        this.stale = true;     // the picture is to be drawn again
        const root = this.attachShadow({ mode: 'open' });
        root.innerHTML = `<style>${STYLE}</style><h2>ZUR</h2>
            <div class="row"><label for="program">Program</label><select id="program"></select></div>
            <div class="row"><label for="preset">Preset</label><select id="preset"></select></div>
            <div id="controls"></div>
            <canvas id="response" width="640" height="200" role="img" aria-label="Magnitude response"></canvas>
            <p id="caption"></p>`;
        const programs = root.getElementById('program');
        const placeholder = new Option('Set the values of a program…', '', true, true);
        placeholder.disabled = true;
        programs.add(placeholder);
        // Each choice's positions named by the effect's display texts.
        this.choiceNames = new Map();
        for (const p of PARAMETERS.filter((p) => p.choices)) {
            this.choiceNames.set(p.id, p.choices.map((value) => {
                const probe = new Zur(this.rate);
                probe.setParameter(p.index, value);
                const name = probe.display(p.index).trim();
                probe.destroy();
                return name;
            }));
        }
        const catalogue = new Zur(this.rate);
        this.programValues = [];
        for (let p = 0; p < PROGRAM_COUNT; ++p) {
            catalogue.selectProgram(p);
            programs.add(new Option(`${p}: ${catalogue.programName()}`, String(p)));
            this.programValues.push(this.valuesOf(catalogue));
        }
        catalogue.destroy();
        programs.addEventListener('change', () => this.set(this.programValues[Number(programs.value)]));
        // The named starting points: a choice's position is the one its value names.
        const presets = await loadPresets();
        const presetMenu = root.getElementById('preset');
        const hint = new Option('Start from a preset…', '', true, true);
        hint.disabled = true;
        presetMenu.add(hint);
        presets.forEach((preset, i) => presetMenu.add(new Option(preset.label, String(i))));
        presetMenu.addEventListener('change', () => {
            const values = {};
            for (const p of PARAMETERS) {
                const v = presets[Number(presetMenu.value)].values[p.id];
                values[p.id] = p.choices ? p.choices.indexOf(v) : v;
            }
            this.set(values);
        });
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
            const note = document.createElement('span');
            note.className = 'idle-note';
            note.id = `idle-${p.id}`;
            input.setAttribute('aria-describedby', note.id);
            input.addEventListener('input', () => this.set({ [p.id]: Number(input.value) }));
            row.append(label, input, display, unit, note);
            root.getElementById('controls').append(row);
            this.controls.set(p.id, { row, input, display, note });
        }
        // The processor starts from the defaults and gives nothing for them.
        const info = await this.node.getParameterInfo();
        this.given = givenAtDefaults(info);
        this.node.port.addEventListener('message', this.onShape = (event) => {
            if (!event.data.zurShape) return;
            this.liveShape = event.data.zurShape;
            this.stale = true;
        });
        this.unwatch = watchSize([root.getElementById('response')], () => { this.stale = true; });
        this.running = true;
        this.follow();
    }

    // Each parameter's value in the module as an instance holds it: a
    // choice's position is the one of the mode the instance's value selects,
    // as its display text names it (SWEEP holds 0.99 for Sin, sent as 0.9).
    valuesOf(zur) {
        const values = {};
        for (const p of PARAMETERS) {
            const names = this.choiceNames.get(p.id);
            values[p.id] = names ? Math.max(0, names.indexOf(zur.display(p.index).trim())) : zur.getParameter(p.index);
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
        let changed = false;
        sendChanged((p) => values[p.id], this.given, (parameter, value) => {
            this.mirror.setParameter(parameter, value);
            changed = true;
        });
        if (changed) {
            this.liveShape = null;  // of the filter before the change
            this.stale = true;
        }
        const idle = idleControls(this.mirror.settingsShape());
        for (const p of PARAMETERS) {
            const { row, input, display, note } = this.controls.get(p.id);
            if (this.shadowRoot.activeElement !== input) input.value = String(values[p.id]);
            display.value = this.mirror.display(p.index);
            note.textContent = idle.get(p.index) ?? '';
            row.classList.toggle('idle', idle.has(p.index));
        }
        this.draw();
    }

    draw() {
        const shapes = settingsShapes(this.mirror);
        if (shapes.settings.sweepMode !== 0) this.node.port.postMessage({ zurShape: true });
        if (!this.stale) return;
        this.stale = false;
        const canvas = this.shadowRoot.getElementById('response');
        this.shown = drawResponse(canvas, shapes, this.liveShape, this.rate);
        this.shadowRoot.getElementById('caption').textContent = CAPTIONS[this.shown.kind];
    }

    release() {
        this.running = false;
        this.unwatch();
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

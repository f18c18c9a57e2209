// The page's controls: the programs and a slider for each parameter the
// module announces, and the filter order, each with the module's own name,
// display text and label, and a note where the control does nothing in the
// filter's current mode.
import { FILTER_ORDER, PARAMETER_COUNT, PROGRAM_COUNT, Zur } from './engine.js';
import { idleControls } from './modes.js';

const $ = (id) => document.getElementById(id);

export class Controls {
    // `settings` (settings.js) is what the controls send to and show.
    constructor(settings) {
        this.settings = settings;
        this.rows = new Map();  // parameter index -> { row, input, display, note }
        const programs = $('program');
        const catalogue = new Zur(44100);
        for (let p = 0; p < PROGRAM_COUNT; ++p) {
            catalogue.selectProgram(p);
            programs.add(new Option(`${p}: ${catalogue.programName()}`, String(p)));
        }
        catalogue.destroy();
        programs.addEventListener('change', () => settings.send({ program: Number(programs.value) }));
        const mirror = settings.mirror;
        for (const index of [...Array(PARAMETER_COUNT).keys(), FILTER_ORDER]) {
            const row = document.createElement('div');
            row.className = 'row control';
            const id = `param-${index}`;
            const label = document.createElement('label');
            label.htmlFor = id;
            label.textContent = mirror.name(index).trim();
            const input = document.createElement('input');
            Object.assign(input, { type: 'range', id, min: '0', max: '1' });
            // The filter order has two positions; the others move in thousandths.
            input.step = index === FILTER_ORDER ? '1' : '0.001';
            const display = document.createElement('output');
            display.htmlFor = id;
            display.id = `display-${index}`;
            const unit = document.createElement('span');
            unit.className = 'unit';
            unit.textContent = mirror.label(index);
            const note = document.createElement('span');
            note.className = 'idle-note';
            note.id = `idle-${index}`;
            input.setAttribute('aria-describedby', note.id);
            input.addEventListener('input', () => settings.send({ parameter: index, value: Number(input.value) }));
            // Let go, a slider shows the value the effect holds (a choice
            // holds its mode's value, not the position it was let go at).
            input.addEventListener('change', () => this.show(true));
            row.append(label, input, display, unit, note);
            $('controls').append(row);
            this.rows.set(index, { row, input, display, note });
        }
        this.show();
    }

    // Every control's position, text and note from the mirror: one change
    // can move another's text (a frequency bound, say). A slider being
    // dragged keeps its place unless `all`.
    show(all = false) {
        const mirror = this.settings.mirror;
        const idle = idleControls(mirror.settingsShape());
        for (const [index, { row, input, display, note }] of this.rows) {
            const value = mirror.getParameter(index);
            if ((all || document.activeElement !== input) && Number.isFinite(value)) input.value = String(value);
            display.value = mirror.display(index);
            input.setAttribute('aria-valuetext', `${display.value.trim()} ${mirror.label(index).trim()}`);
            note.textContent = idle.get(index) ?? '';
            row.classList.toggle('idle', idle.has(index));
        }
        $('program').value = String(mirror.program());
    }
}

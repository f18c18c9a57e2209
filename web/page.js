// The page: the settings and their link, the controls, the pictures, live
// audio and offline rendering, wired together. Each concern is a module of
// its own: settings.js and steps.js (the control sequence and the link),
// controls.js, pictures.js, live.js, sources.js, files.js and decode.js,
// render.js.
import { Controls } from './controls.js';
import { describeFile, readFile } from './files.js';
import { Live } from './live.js';
import { Pictures } from './pictures.js';
import { loadPresets, presetSteps } from './presets.js';
import { renderOffline, renderThrough, wavFile } from './render.js';
import { Settings } from './settings.js';
import { makeSource } from './sources.js';

const GENERATED_SECONDS = 10;  // a rendering of a built-in source
const $ = (id) => document.getElementById(id);
const status = (text) => { $('status').textContent = text; };

const settings = new Settings();
const controls = new Controls(settings);
let file = null;  // the loaded file (files.js)

const chosenSource = () => document.querySelector('input[name="source"]:checked').value;
const sourceOptions = () => ({ file, frequency: Number($('frequency').value), seconds: GENERATED_SECONDS });

const live = new Live(settings, {
    pictures: null, status, source: () => ({ kind: chosenSource(), options: sourceOptions() }),
});
const pictures = new Pictures(settings, {
    rate: () => live.sampleRate ?? 44100,
    spectrumLive: () => live.context !== null,
});
live.pictures = pictures;

// Each step: the controls, the picture and the address follow.
settings.listen(() => {
    controls.show();
    pictures.changed();
    window.history.replaceState(null, '', `#${settings.link()}`);
});

// ---- Files and rendering ---------------------------------------------------

function showRates() {
    const playRate = live.sampleRate;
    const renderRate = chosenSource() === 'file' && file ? file.rate : playRate ?? 44100;
    const play = playRate ? `Play runs the effect at the output's ${playRate} Hz` : 'Play runs the effect at the output\'s rate';
    const render = `Render at ${renderRate} Hz${chosenSource() === 'file' && file ? ', the file\'s own rate' : ''}`;
    $('rates').textContent = `${play}; ${render}. The filter's frequencies follow the rate it runs at ` +
        '(the texts speak of 44100 Hz): the same settings sound higher at a higher rate.';
}

async function loadFile(picked) {
    status(`Reading ${picked.name}…`);
    const loaded = await readFile(picked);
    if (!loaded) {
        const still = file ? `${file.name} is still loaded` : 'no file is loaded';
        status(`${picked.name} is not an audio file this page can read; ${still}.`);
        return;
    }
    file = loaded;
    $('file-name').textContent = `Loaded: ${file.name}`;
    document.querySelector('input[name="source"][value="file"]').checked = true;
    status(describeFile(file));
    showRates();
}

async function renderSource() {
    const kind = chosenSource();
    if (kind === 'microphone') {
        status('The microphone cannot be rendered offline: play it instead, or choose another source.');
        return;
    }
    if (kind === 'file' && !file) {
        status('Choose an audio file first.');
        return;
    }
    // A file renders whole at its own rate, then the tail; the other
    // sources for GENERATED_SECONDS at the output's rate.
    const sampleRate = kind === 'file' ? file.rate : live.sampleRate ?? 44100;
    const tail = Math.round(Math.max(0, Number($('tail').value) || 0) * sampleRate);
    const sourceFrames = kind === 'file' ? file.mono.length : GENERATED_SECONDS * sampleRate;
    const frames = sourceFrames + tail;
    const what = kind === 'file' ? `the whole of ${file.name}` : `${GENERATED_SECONDS} s of ${kind}`;
    const withTail = tail ? ` and ${(tail / sampleRate).toFixed(1)} s of tail` : '';
    status(`Rendering ${what}${withTail} at ${sampleRate} Hz…`);
    const channels = await renderThrough((context) => makeSource(context, kind, { ...sourceOptions(), offline: true }),
        frames, sampleRate, settings.steps);
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(wavFile(channels, sampleRate));
    link.hidden = false;
    status(`Rendered ${(frames / sampleRate).toFixed(1)} s at ${sampleRate} Hz (${what}${withTail}): ` +
        'download zur.wav (32-bit float, stereo).');
}

// ---- Wiring ------------------------------------------------------------------

function wire() {
    $('play').addEventListener('click', async () => {
        if (live.playing) live.stop();
        else await live.play();
        showRates();
    });
    $('render').addEventListener('click', renderSource);
    $('reset').addEventListener('click', () => {
        settings.reset();
        status('Reset: program 0, as a new instance has it.');
    });
    const frequency = $('frequency');
    frequency.addEventListener('input', () => {
        $('frequency-text').value = `${frequency.value} Hz`;
        live.setFrequency(Number(frequency.value));
    });
    $('file').addEventListener('change', (e) => e.target.files[0] && loadFile(e.target.files[0]));
    // A file dragged over the page outlines it; dropped anywhere, it loads.
    document.addEventListener('dragover', (e) => {
        e.preventDefault();
        document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', (e) => {
        if (!e.relatedTarget) document.body.classList.remove('dragging');
    });
    document.addEventListener('drop', (e) => {
        e.preventDefault();
        document.body.classList.remove('dragging');
        const dropped = e.dataTransfer?.files[0];
        if (dropped) loadFile(dropped);
    });
    for (const radio of document.querySelectorAll('input[name="source"]'))
        radio.addEventListener('change', () => {
            showRates();
            if (live.playing) live.play();
        });
}

// The named starting points: chosen, every value is sent in sending order.
async function offerPresets() {
    const menu = $('preset');
    const presets = await loadPresets();
    for (const [i, preset] of presets.entries()) {
        const option = new Option(preset.label, String(i));
        option.title = preset.comment;
        menu.add(option);
    }
    menu.addEventListener('change', () => {
        const preset = presets[Number(menu.value)];
        presetSteps(preset).forEach((step) => settings.send(step));
        status(`${preset.label}: ${preset.comment}.`);
        menu.value = '';
    });
}

wire();
showRates();
const presetsOffered = offerPresets();

// Settings from a link: what the controls could have sent is taken, the
// rest named in the status line.
const { taken, ignored } = settings.follow(location.hash);
const takenText = taken ? `Ready with the ${taken} change${taken === 1 ? '' : 's'} of the link` : 'Ready';
const ignoredText = ignored.length
    ? `; ignored what the page's controls cannot set: ${ignored.map(({ part, why }) => `"${part}" (${why})`).join(', ')}`
    : '';
status(`${takenText}${ignoredText}: choose a source and press Play.`);
if (ignored.length) window.history.replaceState(null, '', `#${settings.link()}`);

window.zur = {
    ready: presetsOffered,
    renderOffline,
    response: () => pictures.view(),
    // The control sequence so far, as the processor's messages.
    steps: () => settings.steps.map((step) => ({ ...step })),
};

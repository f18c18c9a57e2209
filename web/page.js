// The page: sources, the controls the module announces, the pictures, and
// offline rendering. The audio runs in the AudioWorklet processor 'zur'; the
// page keeps an instance of the effect of its own (the mirror) that receives
// every change the processor receives, in the same order, to read the
// module's names, labels and display texts without asking the audio thread.
import { CHANNELS } from './channels.js';
import { FILTER_ORDER, PARAMETER_COUNT, PROGRAM_COUNT, Zur, applyStep, shapeAfter } from './engine.js';
import { headerRate, mixDown, readWav } from './decode.js';
import { plot, plotResponse } from './plot.js';
import { LOWEST, responseView } from './response.js';

const PROCESSOR_URL = new URL('./processor.js', import.meta.url);
const RENDER_SECONDS = 30;  // the longest rendering of a file
const GENERATED_SECONDS = 10;  // a rendering of a built-in source
// The built-in sources' level: -18 dBFS at their peaks, room for the
// resonance's gain (+24 dB and more) before the output limiter.
const SOURCE_LEVEL = 0.125;
const $ = (id) => document.getElementById(id);

// ---- Offline rendering ---------------------------------------------------

// A node of the processor that takes `steps` (the processor's messages)
// before its first quantum.
function zurNode(context, steps) {
    return new AudioWorkletNode(context, 'zur', { ...CHANNELS, processorOptions: { steps } });
}

// Renders what `connect(context)` makes (a node, started at 0) through the
// processor into two Float32Arrays of `frames` frames.
async function renderThrough(connect, frames, sampleRate, steps) {
    if (frames === 0) return [new Float32Array(0), new Float32Array(0)];
    const context = new OfflineAudioContext({ numberOfChannels: 2, length: frames, sampleRate });
    await context.audioWorklet.addModule(PROCESSOR_URL);
    const node = zurNode(context, steps);
    node.connect(context.destination);
    (await connect(context)).connect(node);
    const rendered = await context.startRendering();
    return [rendered.getChannelData(0), rendered.getChannelData(1)];
}

// The mono `input` through the effect, in 128-frame quanta: `program` (a
// program number) first when given, then `params`, [index, value] pairs in
// array order.
function renderOffline({ input, sampleRate = 44100, program, params = [] }) {
    const steps = params.map(([parameter, value]) => ({ parameter, value }));
    if (program !== undefined) steps.unshift({ program });
    return renderThrough((context) => {
        const buffer = context.createBuffer(1, input.length, sampleRate);
        buffer.copyToChannel(input, 0);
        const source = new AudioBufferSourceNode(context, { buffer });
        source.start(0);
        return source;
    }, input.length, sampleRate, steps);
}

// A 32-bit float stereo WAV file of the two channels.
function wavFile([left, right], sampleRate) {
    const frames = left.length;
    const data = frames * 2 * 4;
    const bytes = new DataView(new ArrayBuffer(58 + data));
    const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF');
    bytes.setUint32(4, 50 + data, true);
    text(8, 'WAVE');
    text(12, 'fmt ');
    bytes.setUint32(16, 18, true);
    bytes.setUint16(20, 3, true);  // IEEE float
    bytes.setUint16(22, 2, true);
    bytes.setUint32(24, sampleRate, true);
    bytes.setUint32(28, sampleRate * 8, true);
    bytes.setUint16(32, 8, true);
    bytes.setUint16(34, 32, true);
    bytes.setUint16(36, 0, true);
    text(38, 'fact');
    bytes.setUint32(42, 4, true);
    bytes.setUint32(46, frames, true);
    text(50, 'data');
    bytes.setUint32(54, data, true);
    for (let n = 0, at = 58; n < frames; ++n, at += 8) {
        bytes.setFloat32(at, left[n], true);
        bytes.setFloat32(at + 4, right[n], true);
    }
    return new Blob([bytes.buffer], { type: 'audio/wav' });
}

// ---- The settings --------------------------------------------------------

// Every program selection and parameter change since the page loaded, in
// order, as the processor's messages: replayed, they give any new instance
// (a rendering, the response, the live node) the state of the mirror
// exactly. Nothing shorter would: a change can depend on everything before
// it, a program selection included.
const history = [];
let mirror = null;
let liveNode = null;

function send(message) {
    history.push(message);
    applyStep(mirror, message);
    liveNode?.port.postMessage(message);
    showValues();
    window.history.replaceState(null, '', `#${linkOf(history)}`);
}

// The page's address carries the control sequence, so that a link gives the
// same controls and the same samples: "#p3,5=0.5,0=0.45" is program 3, then
// parameter 5 at 0.5, then parameter 0 at 0.45.
function linkOf(steps) {
    return steps.map((s) => (Number.isInteger(s.program) ? `p${s.program}` : `${s.parameter}=${s.value}`)).join(',');
}

// The steps of an address's fragment, or null when it holds something else.
function stepsOf(fragment) {
    const text = decodeURIComponent(fragment.replace(/^#/, ''));
    if (text === '') return [];
    const steps = [];
    for (const part of text.split(',')) {
        const program = /^p(\d+)$/.exec(part);
        const value = /^(\d+)=(-?[0-9.]+(?:e-?\d+)?)$/.exec(part);
        if (program && Number(program[1]) < PROGRAM_COUNT) steps.push({ program: Number(program[1]) });
        else if (value && Number.isFinite(Number(value[2]))) steps.push({ parameter: Number(value[1]), value: Number(value[2]) });
        else return null;
    }
    return steps;
}

const selectProgram = (program) => send({ program });
const setParameter = (parameter, value) => send({ parameter, value });

// ---- Controls --------------------------------------------------------------

const controls = new Map();  // parameter index -> { input, display }

function buildControls() {
    const programs = $('program');
    const catalogue = new Zur(44100);
    for (let p = 0; p < PROGRAM_COUNT; ++p) {
        catalogue.selectProgram(p);
        programs.add(new Option(`${p}: ${catalogue.programName()}`, String(p)));
    }
    catalogue.destroy();
    programs.addEventListener('change', () => selectProgram(Number(programs.value)));

    const box = $('controls');
    const indices = [...Array(PARAMETER_COUNT).keys(), FILTER_ORDER];
    for (const index of indices) {
        const row = document.createElement('div');
        row.className = 'row control';
        const id = `param-${index}`;
        const label = document.createElement('label');
        label.htmlFor = id;
        label.textContent = mirror.name(index).trim();
        const input = document.createElement('input');
        input.type = 'range';
        input.id = id;
        input.min = '0';
        input.max = '1';
        // The filter order has two positions; the others move in thousandths.
        input.step = index === FILTER_ORDER ? '1' : '0.001';
        const display = document.createElement('output');
        display.htmlFor = id;
        display.id = `display-${index}`;
        const unit = document.createElement('span');
        unit.className = 'unit';
        unit.textContent = mirror.label(index);
        input.addEventListener('input', () => setParameter(index, Number(input.value)));
        row.append(label, input, display, unit);
        box.append(row);
        controls.set(index, { input, display });
    }
    showValues();
}

// Every control's position and display text from the mirror: one change can
// move another's text (a frequency bound, say).
function showValues() {
    for (const [index, { input, display }] of controls) {
        const value = mirror.getParameter(index);
        if (document.activeElement !== input && Number.isFinite(value)) input.value = String(value);
        display.value = mirror.display(index);
        input.setAttribute('aria-valuetext', `${display.value.trim()} ${mirror.label(index).trim()}`);
    }
    $('program').value = String(mirror.program());
    scheduleResponse();
}

// ---- The magnitude response ------------------------------------------------
//
// Drawn from the filter's shape (its coefficients, mix and pan), never by
// sending the effect anything: with the sweep OFF, the shape a scratch
// instance takes from the settings (every step of the history, then one
// quantum of silence, so that it designs its filter as the first quantum of
// audio does); with the sweep on, the shape the running processor reports,
// which moves as the audio plays (before there is one, where the sweep
// starts), with the band the sweep covers.

let responsePending = false;
let liveShape = null;  // the running processor's latest report
let liveShapeWanted = false;  // the sweep is on: the running processor is asked

function scheduleResponse() {
    if (responsePending) return;
    responsePending = true;
    requestAnimationFrame(() => {
        responsePending = false;
        drawResponse();
    });
}


// What the response picture shows: the plotted frequencies (one per pixel
// column), the dB of each channel there, which shape it is and the band
// the sweep covers (null with the sweep OFF).
function response() {
    const sampleRate = liveContext?.sampleRate ?? 44100;
    return responseView(shapeAfter(history, sampleRate), liveShape, sampleRate, $('response').width + 1);
}

const CAPTIONS = {
    'still': 'Magnitude response for the current settings, the sweep OFF',
    'sweep-now': 'Magnitude response where the sweep stands now, moving as the audio plays; ' +
        'shaded: the band the sweep covers',
    'sweep-start': 'Magnitude response where the sweep starts (press Play to see it move); ' +
        'shaded: the band the sweep covers',
};

function drawResponse() {
    const r = response();
    plotResponse($('response'), r);
    $('response-caption').textContent = CAPTIONS[r.kind];
    performance.mark('zur-response-drawn');
    liveShapeWanted = r.kind !== 'still';
}

// ---- Live audio --------------------------------------------------------------

let liveContext = null;
let source = null;  // { node, stop() }
// The loaded file: its name, its rate, its channels mixed down to the one
// the effect takes (as plughost mixes them), and how it was read.
let file = null;
let analysers = null;
let noiseBuffer = null;

async function startContext() {
    if (liveContext) return;
    liveContext = new AudioContext();
    await liveContext.audioWorklet.addModule(PROCESSOR_URL);
    liveNode = zurNode(liveContext, history);
    liveNode.port.onmessage = (event) => {
        if (!event.data.shape) return;
        liveShape = event.data.shape;
        scheduleResponse();
    };
    const splitter = new ChannelSplitterNode(liveContext, { numberOfOutputs: 2 });
    analysers = {
        channels: [0, 1].map(() => new AnalyserNode(liveContext, { fftSize: 2048 })),
        spectrum: new AnalyserNode(liveContext, { fftSize: 8192, smoothingTimeConstant: 0.75 }),
    };
    liveNode.connect(splitter);
    analysers.channels.forEach((a, c) => splitter.connect(a, c));
    liveNode.connect(analysers.spectrum);
    liveNode.connect(liveContext.destination);
    drawLive();
}

function noise(context, seconds) {
    const buffer = context.createBuffer(1, Math.round(seconds * context.sampleRate), context.sampleRate);
    const samples = buffer.getChannelData(0);
    for (let n = 0; n < samples.length; ++n) samples[n] = SOURCE_LEVEL * (2 * Math.random() - 1);
    return buffer;
}

// The chosen source's node in `context`, started; null when it has none yet.
async function makeSource(context, kind, offline) {
    if (kind === 'noise') {
        const buffer = offline ? noise(context, GENERATED_SECONDS) : (noiseBuffer ??= noise(context, 4));
        const node = new AudioBufferSourceNode(context, { buffer, loop: !offline });
        node.start(0);
        return node;
    }
    if (kind === 'sawtooth' || kind === 'sine') {
        const frequency = Number($('frequency').value);
        const oscillator = new OscillatorNode(context, { type: kind, frequency });
        const gain = new GainNode(context, { gain: SOURCE_LEVEL });
        oscillator.connect(gain);
        oscillator.start(0);
        gain.oscillator = oscillator;
        gain.stop = () => oscillator.stop();
        return gain;
    }
    if (kind === 'file') {
        if (!file) return null;
        // At the file's own rate; a live context at another rate converts it.
        const buffer = context.createBuffer(1, file.mono.length, file.rate);
        buffer.copyToChannel(file.mono, 0);
        const node = new AudioBufferSourceNode(context, { buffer, loop: !offline });
        node.start(0);
        return node;
    }
    if (kind === 'microphone') {
        const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
        const node = new MediaStreamAudioSourceNode(context, { mediaStream: stream });
        node.stopStream = () => stream.getTracks().forEach((t) => t.stop());
        return node;
    }
    return null;
}

const chosenSource = () => document.querySelector('input[name="source"]:checked').value;

async function play() {
    stop();
    await startContext();
    await liveContext.resume();
    const kind = chosenSource();
    let node;
    try {
        node = await makeSource(liveContext, kind, false);
    } catch (error) {
        status(`The microphone is not available: ${error.message}`);
        return;
    }
    if (!node) {
        status('Choose an audio file first.');
        return;
    }
    node.connect(liveNode);
    source = node;
    $('play').textContent = 'Stop';
    const converted = kind === 'file' && file.rate !== liveContext.sampleRate
        ? ` (converted from its ${file.rate} Hz to the output's ${liveContext.sampleRate} Hz)` : '';
    status(`Playing ${kind === 'file' ? file.name : kind}${converted}.`);
}

function stop() {
    if (!source) return;
    source.disconnect();
    if (source.stop) source.stop();
    source.stopStream?.();
    source = null;
    $('play').textContent = 'Play';
    status('Stopped.');
}

const status = (text) => { $('status').textContent = text; };

const timeData = new Float32Array(2048);
let spectrumData = null;

function drawLive() {
    for (const [c, analyser] of analysers.channels.entries()) {
        analyser.getFloatTimeDomainData(timeData);
        let peak = 0;
        for (const v of timeData) peak = Math.max(peak, Math.abs(v));
        const db = peak > 0 ? 20 * Math.log10(peak) : -Infinity;
        $(`level-${c}`).value = Math.max(-60, db);
        $(`level-${c}-text`).value = Number.isFinite(db) ? `${db.toFixed(1)} dBFS` : '-inf dBFS';
    }
    const { spectrum } = analysers;
    spectrumData ??= new Float32Array(spectrum.frequencyBinCount);
    spectrum.getFloatFrequencyData(spectrumData);
    const nyquist = liveContext.sampleRate / 2;
    const width = $('spectrum').width;
    const values = (px) => {
        const f = LOWEST * Math.pow(nyquist / LOWEST, px / width);
        const v = spectrumData[Math.min(spectrumData.length - 1, Math.round((f / nyquist) * spectrumData.length))];
        return Number.isFinite(v) ? v : -200;
    };
    plot($('spectrum'), nyquist, -120, 0, [{ values, colour: '--left' }]);
    // With the sweep on, the running processor is asked where it stands.
    if (liveShapeWanted) liveNode.port.postMessage({ shape: true });
    else liveShape = null;
    requestAnimationFrame(drawLive);
}

// ---- Files, rendering, the rest of the page ----------------------------------

// Reads a picked or dropped file: a WAV file here, exactly as plughost reads
// it; another the browser decodes, at its own rate where its header gives
// it. A file that cannot be read leaves the loaded one, and says so.
async function loadFile(picked) {
    status(`Reading ${picked.name}…`);
    let loaded;
    try {
        const bytes = await picked.arrayBuffer();
        const wav = readWav(bytes);
        if (wav) {
            loaded = { rate: wav.rate, channels: wav.channels, how: `${wav.description}, read as plughost reads it` };
        } else {
            const header = headerRate(bytes);
            const rate = header?.rate ?? 44100;
            const decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
            const channels = [...Array(decoded.numberOfChannels).keys()].map((c) => decoded.getChannelData(c));
            loaded = {
                rate, channels,
                how: header ? `${header.kind}, decoded by the browser at its own rate`
                    : 'decoded by the browser, which converted it to 44100 Hz (its own rate is not known to the page)',
            };
        }
    } catch {
        loaded = null;
    }
    if (!loaded) {
        const still = file ? `${file.name} is still loaded` : 'no file is loaded';
        status(`${picked.name} is not an audio file this page can read; ${still}.`);
        return;
    }
    file = { name: picked.name, rate: loaded.rate, mono: mixDown(loaded.channels) };
    const seconds = (file.mono.length / file.rate).toFixed(1);
    const count = loaded.channels.length;
    $('file-name').textContent = `Loaded: ${file.name}`;
    document.querySelector('input[name="source"][value="file"]').checked = true;
    status(`${file.name}: ${seconds} s, ${count} channel${count === 1 ? '' : 's'} at ${file.rate} Hz (${loaded.how}).`);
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
    // A file renders at its own rate, the other sources at the output's.
    const sampleRate = kind === 'file' ? file.rate : liveContext?.sampleRate ?? 44100;
    const frames = kind === 'file' ? Math.min(file.mono.length, RENDER_SECONDS * sampleRate)
        : GENERATED_SECONDS * sampleRate;
    const seconds = (frames / sampleRate).toFixed(1);
    status(`Rendering ${seconds} s…`);
    const channels = await renderThrough((context) => makeSource(context, kind, true), frames, sampleRate, history);
    const link = $('download');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(wavFile(channels, sampleRate));
    link.hidden = false;
    status(`Rendered ${seconds} s at ${sampleRate} Hz: download zur.wav (32-bit float, stereo).`);
}

function wire() {
    $('play').addEventListener('click', () => (source ? stop() : play()));
    $('render').addEventListener('click', renderSource);
    const frequency = $('frequency');
    frequency.addEventListener('input', () => {
        $('frequency-text').value = `${frequency.value} Hz`;
        source?.oscillator?.frequency.setValueAtTime(Number(frequency.value), liveContext.currentTime);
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
        const file = e.dataTransfer?.files[0];
        if (file) loadFile(file);
    });
    for (const radio of document.querySelectorAll('input[name="source"]'))
        radio.addEventListener('change', () => source && play());
}

mirror = new Zur(44100);
buildControls();
// The spectrum's axes, empty until Play.
plot($('spectrum'), 22050, -120, 0, []);
wire();
// Settings from a link.
const linked = stepsOf(location.hash);
if (linked === null) status(`The address's settings (${location.hash}) are not ones this page wrote; they are ignored.`);
else if (linked.length) {
    linked.forEach(send);
    status(`Ready with the ${linked.length} change${linked.length === 1 ? '' : 's'} of the link: choose a source and press Play.`);
} else status('Ready: choose a source and press Play.');

window.zur = {
    ready: Promise.resolve(),
    renderOffline,
    response,
    // The control sequence so far, as the processor's messages.
    steps: () => history.map((step) => ({ ...step })),
};

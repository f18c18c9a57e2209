// The Web Audio Module's processor: the SDK's processor (events, parameter
// state, state save and restore) around the same effect the page's
// processor runs. Before each stretch of a quantum, every parameter whose
// value changed since the last stretch goes to the effect, in the order a
// program selection sends them, so a restored state gives what the same
// values sent by a host give. A value beyond a parameter's range is clamped
// before it is stored; one that is no finite number is refused.
import { Zur } from '../engine.js';
import { MODULE_ID, PARAMETERS, SEND_ORDER, givenAtDefaults, sendChanged, withinRange } from './parameters.js';

const scope = globalThis.webAudioModules.getModuleScope(MODULE_ID);
const { WamProcessor, WamParameterInfo } = scope;

// The parameters' info from the effect itself: names, labels and program 0's
// values, the choices named by the effect's display texts.
function parameterInfo() {
    const zur = new Zur(sampleRate);
    const info = {};
    for (const parameter of PARAMETERS) {
        const { id, index, choices } = parameter;
        const label = zur.name(index).trim();
        const units = zur.label(index).trim();
        if (choices) {
            const initial = zur.display(index);
            const names = choices.map((value) => {
                const probe = new Zur(sampleRate);
                probe.setParameter(index, value);
                const name = probe.display(index).trim();
                probe.destroy();
                return name;
            });
            const defaultValue = Math.max(0, names.indexOf(initial.trim()));
            info[id] = new WamParameterInfo(id, { type: 'choice', label, choices: names, defaultValue });
        } else {
            const defaultValue = zur.getParameter(index);
            info[id] = new WamParameterInfo(id, { type: 'float', label, units, defaultValue, minValue: 0, maxValue: 1 });
        }
    }
    zur.destroy();
    return info;
}

class ZurWamProcessor extends WamProcessor {
    constructor(options) {
        super(options);
        this.zur = new Zur(sampleRate);
        // The value last sent for each parameter, in sending order.
        this.sent = new Float32Array(SEND_ORDER.length);
        this.stretches = 0;  // stretches processed
        this.changedAt = 0;  // the stretches processed when a value was last sent
        // Made once, so that a quantum allocates nothing.
        this.valueOf = (parameter) => this._parameterState[parameter.id].value;
        this.give = (index, value) => {
            this.zur.setParameter(index, value);
            this.changedAt = this.stretches;
        };
    }

    _generateWamParameterInfo() { return parameterInfo(); }

    // The parameters start at their defaults, the values the effect was
    // created with: nothing is sent for them.
    _initialize() {
        super._initialize();
        this.sent.set(givenAtDefaults(this._parameterInfo));
    }

    _setParameterValue(update, interpolate) {
        const parameter = PARAMETERS.find((p) => p.id === update.id);
        if (!parameter) return;
        // A normalised value maps 0 to 1 onto the range; it is clamped there.
        const value = update.normalized ? withinRange({}, update.value) : withinRange(parameter, update.value);
        if (value === null) return;
        super._setParameterValue({ ...update, value }, interpolate);
    }

    _process(startSample, endSample, inputs, outputs) {
        sendChanged(this.valueOf, this.sent, this.give);
        ++this.stretches;
        this.zur.run(inputs[0][0], outputs[0][0], outputs[0][1], startSample, endSample);
    }

    // { zurShape: true } from the interface asks where the filter stands; the
    // answer comes once a stretch has run with the values last sent.
    async _onMessage(message) {
        if (!message.data?.zurShape) return super._onMessage(message);
        if (this.stretches > this.changedAt) this.port.postMessage({ zurShape: this.zur.filterShape() });
    }

    destroy() {
        this.zur.destroy();
        super.destroy();
    }
}

if (!scope.ZurWamProcessor) {
    scope.ZurWamProcessor = ZurWamProcessor;
    registerProcessor(MODULE_ID, ZurWamProcessor);
}

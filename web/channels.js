// The channels of a node of the effect, for the AudioWorkletNode options:
// one input, which the browser mixes down to mono, and two output channels.
export const CHANNELS = {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCount: 1,
    channelCountMode: 'explicit',
    channelInterpretation: 'speakers',
};

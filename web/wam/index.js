// ZUR as a Web Audio Module: the default export is the plug-in's class, for
// web hosts. A host initialises the SDK's environment in its audio context,
// then creates instances:
//
//   const [groupId] = await initializeWamHost(context);
//   const { default: Zur } = await import('.../wam/index.js');
//   const zur = await Zur.createInstance(groupId, context);
//   source.connect(zur.audioNode).connect(context.destination);
//
// The node's getState() gives { parameterValues }, which setState() (or
// createInstance's initial state) restores. createGui() gives the plug-in's
// interface, an element to show; destroyGui(gui) lets it go.
import { CHANNELS } from '../channels.js';
import { WamNode, WebAudioModule } from './sdk.js';

export default class ZurModule extends WebAudioModule {
    constructor(groupId, audioContext) {
        super(groupId, audioContext);
        this._descriptorUrl = new URL('./descriptor.json', import.meta.url).href;
    }

    async initialize(state) {
        await this._loadDescriptor();
        this.audioNode = await this.createAudioNode(state);
        this.initialized = true;
        return this;
    }

    async createGui() {
        const { createGui } = await import('./gui.js');
        return createGui(this);
    }

    destroyGui(gui) {
        gui.release();
        gui.remove();
    }

    async createAudioNode(initialState) {
        await WamNode.addModules(this.audioContext, this.moduleId);
        await this.audioContext.audioWorklet.addModule(new URL('./processor.js', import.meta.url));
        const node = new WamNode(this, { ...CHANNELS });
        await node._initialize();
        if (initialState) await node.setState(initialState);
        return node;
    }
}

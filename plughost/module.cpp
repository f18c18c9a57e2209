/*
 * Loads a module file with the dynamic loader, finds its main entry and calls it with a minimal
 * host callback to get an instance record. Plugin then calls that record's dispatcher, parameter
 * and process entries. Every call into module code, loading and unloading included, runs inside a
 * WatchedCall that names what is running. A LoadedModule has to outlive each Plugin made from it,
 * since the record's entries live in the loaded code and the Plugin destructor still calls into
 * them. Helpers check announced channel counts and turn flags and four-character codes into text.
 */
#include "module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr aeIntPtr kHostVersion = 2400;
constexpr aeLong kMostChannels = 64;
constexpr std::size_t kTextBuffer = 256;

// Every request gets 0 except the version query, so a module sees a host that offers nothing
// beyond the record's own calls.
aeIntPtr ZUR_CALL hostCallback(AEffect*, aeLong opcode, aeLong, aeIntPtr, void*, float) {
    switch (opcode) {
        case audioMasterVersion: return kHostVersion;
        case audioMasterPinConnected: return 0;  // every pin is connected
        default: return 0;  // automation notices, idle, identifiers: nothing to do
    }
}

}  // namespace

LoadedModule::LoadedModule(const std::string& path) : path_(path) {
    struct stat info {};
    // Checked first because a folder can be opened but not read, and would otherwise be reported
    // as not a shared library.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw NotAModule("cannot load module '" + path + "': it is a folder");
    // A file that does not start as a shared object is named for what it is
    // not, rather than for the loader's reading of it ("file too short").
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char magic[4] = {};
        const std::size_t got = std::fread(magic, 1, sizeof magic, f);
        std::fclose(f);
        // Fewer than 4 bytes, or bytes other than those a shared object starts with, mean it is
        // not one. A file fopen cannot open skips this check and gets the loader's own message.
        if (got < sizeof magic || std::memcmp(magic,
                                              "\x7F"
                                              "ELF",
                                              4) != 0)
            throw NotAModule("cannot load module '" + path +
                             "': it is not a shared library, which a module is");
    }
    // A bare file name would make the loader search its library path.
    const std::string where = path.find('/') == std::string::npos ? "./" + path : path;
    {
        WatchedCall watched(WatchedCall::Loading);
        // A bare name such as "fx.so" was given "./" first, so the loader opens that file.
        // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than
        // during a later call.
        handle = dlopen(where.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) throw NotAModule("cannot load module '" + path + "': " + dlerror());
    entry = reinterpret_cast<MainProc>(dlsym(handle, "main"));
    if (!entry) {
        // Looked up before dlclose, after which the handle cannot be used.
        const bool lv2 = dlsym(handle, "lv2_descriptor") != nullptr;
        dlclose(handle);
        if (lv2)
            throw NotAModule("'" + path +
                             "' is the binary of an LV2 plug-in, not a module of this interface: "
                             "use its bundle (the folder that holds it) through an LV2 host");
        throw NotAModule("module '" + path + "' has no 'main' entry");
    }
}

LoadedModule::~LoadedModule() {
    WatchedCall watched(WatchedCall::Unloading);
    dlclose(handle);
}

AEffect* LoadedModule::createInstance() const {
    AEffect* effect = nullptr;
    {
        WatchedCall watched(WatchedCall::Main);
        effect = entry(hostCallback);
    }
    if (!effect)
        throw NotAModule("module '" + path_ + "' created no instance ('main' answered null)");
    if (effect->magic != kEffectMagic) {
        // 16 bytes hold "0x", eight hex digits and the terminator.
        char magic[16];
        std::snprintf(magic, sizeof magic, "0x%08X", static_cast<unsigned>(effect->magic));
        throw NotAModule("module '" + path_ + "' answered a record with the wrong magic " + magic);
    }
    return effect;
}

// The record is opened as soon as it exists and closed in the destructor.
Plugin::Plugin(const LoadedModule& module) : effect(module.createInstance()) { dispatch(effOpen); }

Plugin::~Plugin() {
    if (mainsOn) setMains(false);
    dispatch(effClose);
}

aeIntPtr Plugin::dispatch(aeLong op, aeLong index, aeIntPtr value, void* ptr, float opt) const {
    WatchedCall watched(static_cast<int>(op));
    return effect->dispatcher(effect, op, index, value, ptr, opt);
}

void Plugin::setParameter(aeLong index, float value) const {
    WatchedCall watched(WatchedCall::SetParameter);
    effect->setParameter(effect, index, value);
}

float Plugin::getParameter(aeLong index) const {
    WatchedCall watched(WatchedCall::GetParameter);
    return effect->getParameter(effect, index);
}

std::string Plugin::text(aeLong op, aeLong index) const {
    char buffer[kTextBuffer] = {};
    dispatch(op, index, 0, buffer);
    // The buffer starts zeroed, so a module that writes nothing gives an empty string. The last
    // byte is forced to end the text at 255 characters at most.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

bool Plugin::namesParameter(aeLong index) const {
    char buffer[kTextBuffer] = {};
    dispatch(effGetParamName, index, 0, buffer);
    return buffer[0] != '\0';
}

void Plugin::configure(float sampleRate, aeLong blockSize) const {
    // The sample rate travels in the float argument, the block size in the integer value.
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
}

void Plugin::setMains(bool on) {
    dispatch(effMainsChanged, 0, on ? 1 : 0);
    mainsOn = on;
}

void Plugin::process(float** in, float** out, aeLong frames, bool replacing) const {
    // The offer is checked before any module code is entered.
    if (replacing ? !canReplace() : !canAccumulate())
        throw HostError(std::string("the module does not offer ") +
                        (replacing ? "replacing" : "accumulating") + " processing");
    WatchedCall watched(replacing ? WatchedCall::ProcessReplacing : WatchedCall::Process);
    (replacing ? effect->processReplacing : effect->process)(effect, in, out, frames);
}

void checkChannelCounts(const Plugin& plugin) {
    if (plugin.inputs() < 0 || plugin.inputs() > kMostChannels || plugin.outputs() < 1 ||
        plugin.outputs() > kMostChannels)
        throw HostError("the module announces " + std::to_string(plugin.inputs()) +
                        " input(s) and " + std::to_string(plugin.outputs()) +
                        " output(s); this host takes 0 to 64 inputs and 1 to 64 outputs");
}

std::vector<std::string> flagNames(aeLong flags) {
    const struct {
        aeLong bit;
        const char* name;
    } known[] = {{effFlagsHasEditor, "HasEditor"},
                 {effFlagsHasClip, "HasClip"},
                 {effFlagsHasVu, "HasVu"},
                 {effFlagsCanMono, "CanMono"},
                 {effFlagsCanReplacing, "CanReplacing"}};
    std::vector<std::string> names;
    // rest keeps the set bits that no name took. Each of its low 32 bits then gets a numbered
    // name, so a set bit 7 missing from the table shows as "unnamed-bit-7".
    aeLong rest = flags;
    for (const auto& k : known)
        if (flags & k.bit) {
            names.push_back(k.name);
            rest &= ~k.bit;
        }
    for (int bit = 0; bit < 32; ++bit)
        if (rest & static_cast<aeLong>(1u << bit))
            names.push_back("unnamed-bit-" + std::to_string(bit));
    return names;
}

std::string fourCharText(aeLong code) {
    std::string text;
    // Reads the most significant byte first, so 0x41420A43 gives "AB.C".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c =
            static_cast<unsigned char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    return text;
}

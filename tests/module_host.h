// A small host for tests: loads the built module as a host does and talks to
// it only through `main`, the record and the host callback.
#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>
#include <vector>

#include "aeffect.h"
#include "host_numbers.h"

struct HostRequest {
    AEffect* effect;
    aeLong opcode;
    aeLong index;
    aeIntPtr value;
};

// Both members are static and live for the whole process, so every instance and every test shares
// them; ModuleTest::SetUp clears `requests` and restores `versionAnswer` before each test.
struct TestHost {
    static inline std::vector<HostRequest> requests;
    static inline aeIntPtr versionAnswer = 2400;

    // Each call is recorded first; only master::version gets an answer, `versionAnswer`, and every
    // other opcode gets 0. A test sets `versionAnswer` to 0 to see how `main` handles a host that
    // gives no version.
    static aeIntPtr ZUR_CALL callback(AEffect* e, aeLong opcode, aeLong index, aeIntPtr value,
                                      void*, float) {
        requests.push_back({e, opcode, index, value});
        return opcode == master::version ? versionAnswer : 0;
    }
};

using MainProc = AEffect*(ZUR_CALL*)(audioMasterCallback);

// Loads the module the way a host on this platform does.
class Module {
public:
#if defined(_WIN32)
    // If the library or its `main` cannot be found, `entry` stays null, so `loaded()` reports
    // false and `create()` gives null instead of calling through a bad pointer.
    Module() {
        handle = LoadLibraryA(ZUR_MODULE_PATH);
        // Through void*: a function pointer of the loader's generic type.
        if (handle)
            entry =
                reinterpret_cast<MainProc>(reinterpret_cast<void*>(GetProcAddress(handle, "main")));
    }
    ~Module() {
        if (handle) FreeLibrary(handle);
    }
    static std::string error() {
        return "LoadLibrary failed, code " + std::to_string(GetLastError());
    }
#else
    Module() {
        handle = dlopen(ZUR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle) entry = reinterpret_cast<MainProc>(dlsym(handle, "main"));
    }
    ~Module() {
        if (handle) dlclose(handle);
    }
    static std::string error() {
        const char* e = dlerror();
        return e ? e : "no main";
    }
#endif
    // A copy would unload the same library twice, once from each destructor.
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    AEffect* create() const { return createWith(TestHost::callback); }
    // Passing nullptr here lets a test call `main` with no callback at all.
    AEffect* createWith(audioMasterCallback callback) const {
        return entry ? entry(callback) : nullptr;
    }
    bool loaded() const { return entry != nullptr; }

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    MainProc entry = nullptr;
};

// One instance, driven through its record.
class Instance {
public:
    // `e` is whatever `main` returned, which can be null; of the members, only `close()` checks
    // it.
    explicit Instance(const Module& module) : e(module.create()) {}
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* record() const { return e; }
    aeIntPtr dispatch(aeLong op, aeLong index = 0, aeIntPtr value = 0, void* ptr = nullptr,
                      float opt = 0.0f) const {
        return e->dispatcher(e, op, index, value, ptr, opt);
    }
    void set(aeLong index, float value) const { e->setParameter(e, index, value); }
    float get(aeLong index) const { return e->getParameter(e, index); }
    std::string text(aeLong op, aeLong index = 0) const {
        // The buffer is filled in advance, so an opcode that writes nothing hands back
        // "(untouched)", and tests compare against that text to see that the module left an index
        // alone.
        char buffer[64] = "(untouched)";
        dispatch(op, index, 0, buffer);
        return buffer;
    }
    std::string display(aeLong index) const { return text(op::getParamDisplay, index); }
    void replace(float* in, float* left, float* right, aeLong frames) const {
        // One input and two outputs, matching the record's numInputs and numOutputs.
        float* inputs[] = {in};
        float* outputs[] = {left, right};
        e->processReplacing(e, inputs, outputs, frames);
    }
    // `e` is cleared after the first close, so the destructor after an explicit `close()` sends
    // nothing more; a second call answers 0.
    aeIntPtr close() {
        aeIntPtr answer = 0;
        if (e) answer = dispatch(op::close);
        e = nullptr;
        return answer;
    }

private:
    AEffect* e;
};

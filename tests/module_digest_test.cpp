// The module's output for a fixed set of settings, each reduced to a digest
// of every sample's bits and compared with a committed table. Every
// platform and compiler the project builds with must compute the same
// samples to the last bit, so one that computes differently fails here by
// the name of the setting. Where the LV2 bundle is built, its binary is run
// through its descriptor too (no LV2 host needed) and held to a table of its
// own.
//
// A deliberate change of the sound changes the tables: run this program with
// ZUR_PRINT_DIGESTS=1 to print them as this build computes them.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#if defined(ZUR_LV2_BINARY)
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#endif

#include "module_host.h"

namespace {

constexpr std::size_t kFrames = 16384;

// Input and settings from a generator whose every result is the same on
// every platform: a 32-bit linear congruential sequence.
class Sequence {
public:
    explicit Sequence(std::uint32_t seed) : state(seed) {}
    std::uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // -1 to 1 times `scale` (a power of two, so the product is exact).
    float sample(float scale) {
        return static_cast<float>(static_cast<std::int32_t>(next())) * (scale / 2147483648.0f);
    }
    // 0 to 1.
    float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }

private:
    std::uint32_t state;
};

// "name 3": appended, not inserted, which GCC 12 misreads as an overlap.
std::string numbered(const char* name, std::uint32_t n) {
    std::string text = name;
    text += ' ';
    text += std::to_string(n);
    return text;
}

std::vector<float> noise(std::uint32_t seed, float scale) {
    Sequence s(seed);
    std::vector<float> v(kFrames);
    for (float& x : v) x = s.sample(scale);
    return v;
}

// FNV-1a over each sample's bits, least significant byte first.
class Digest {
public:
    void add(float sample) {
        const auto bits = std::bit_cast<std::uint32_t>(sample);
        for (int shift = 0; shift < 32; shift += 8) {
            value ^= (bits >> shift) & 0xFFu;
            value *= 0x100000001B3ull;
        }
    }
    std::uint64_t get() const { return value; }

private:
    std::uint64_t value = 0xCBF29CE484222325ull;
};

struct Setting {
    std::string name;
    std::function<void(const Instance&)> apply;  // program and values
    float scale = 0.5f;                          // input level
    std::uint32_t seed = 1;                      // input noise
    bool accumulate = false;                     // into buffers holding 0.25
    std::uint32_t randomBlocks = 0;              // a seed for block lengths; 0: 512 each
};

std::vector<Setting> settings() {
    std::vector<Setting> s;
    s.push_back({"program 0", [](const Instance& z) { z.dispatch(op::setProgram, 0, 0); }});
    // The factory programs are alike: values are set in two programs, and
    // the first is selected again, which sends what it kept.
    s.push_back({"program 2 recalled", [](const Instance& z) {
                     Sequence v(4242);
                     for (aeLong program : {2, 11}) {
                         z.dispatch(op::setProgram, 0, program);
                         for (aeLong i = 0; i < 8; ++i) z.set(i, v.unit());
                     }
                     z.dispatch(op::setProgram, 0, 2);
                 }});
    for (const auto& shape : {std::pair{"off", 0.0f}, {"triangle", 0.5f}, {"sine", 0.9f}}) {
        const float value = shape.second;
        s.push_back(
            {std::string("SWEEP ") + shape.first, [value](const Instance& z) { z.set(5, value); }});
    }
    s.push_back({"2-pole, program 5", [](const Instance& z) {
                     z.dispatch(op::setProgram, 0, 5);
                     z.set(1111, 1.0f);
                 }});
    s.push_back({"2-pole, SWEEP triangle", [](const Instance& z) {
                     z.set(1111, 1.0f);
                     z.set(5, 0.5f);
                 }});
    for (std::uint32_t seed = 1; seed <= 6; ++seed)
        s.push_back({numbered("random values", seed),
                     [seed](const Instance& z) {
                         Sequence v(seed * 7919u);
                         for (aeLong i : {0, 1, 2, 3, 4, 5, 6, 7, 1111}) z.set(i, v.unit());
                     },
                     0.5f, seed, false, seed});
    s.push_back({"near silence", [](const Instance&) {}, 1.0f / 1048576.0f});
    s.push_back({"overload", [](const Instance& z) { z.set(1, 0.9f); }, 8.0f});
    s.push_back({"accumulating", [](const Instance&) {}, 0.5f, 2, true});
    s.push_back(
        {"accumulating, 2-pole", [](const Instance& z) { z.set(1111, 1.0f); }, 0.5f, 3, true});
    return s;
}

std::uint64_t digestOf(const Module& module, const Setting& setting) {
    Instance z(module);
    z.dispatch(op::setSampleRate, 0, 0, nullptr, 44100.0f);
    z.dispatch(op::setBlockSize, 0, 1024);
    setting.apply(z);
    z.dispatch(op::mainsChanged, 0, 1);
    std::vector<float> in = noise(setting.seed, setting.scale);
    const float held = setting.accumulate ? 0.25f : 0.0f;
    std::vector<float> left(kFrames, held), right(kFrames, held);
    Sequence blocks(setting.randomBlocks);
    AEffect* e = z.record();
    for (std::size_t pos = 0; pos < kFrames;) {
        const std::size_t wanted = setting.randomBlocks ? 1 + blocks.next() % 1024 : 512;
        const std::size_t n = std::min(wanted, kFrames - pos);
        float* inputs[] = {in.data() + pos};
        float* outputs[] = {left.data() + pos, right.data() + pos};
        (setting.accumulate ? e->process : e->processReplacing)(e, inputs, outputs,
                                                                static_cast<aeLong>(n));
        pos += n;
    }
    Digest d;
    for (std::size_t n = 0; n < kFrames; ++n) {
        d.add(left[n]);
        d.add(right[n]);
    }
    return d.get();
}

struct Expected {
    const char* name;
    std::uint64_t digest;
};

// As computed on x86-64 Linux with GCC; the same on every target.
const Expected kModuleDigests[] = {
#include "module_digests.inc"
};

bool printing() { return std::getenv("ZUR_PRINT_DIGESTS") != nullptr; }

void check(const char* table, const Expected* expected, std::size_t count,
           const std::vector<std::pair<std::string, std::uint64_t>>& got) {
    if (printing()) {
        std::printf("%s:\n", table);
        for (const auto& [name, digest] : got)
            std::printf("{\"%s\", 0x%016llXull},\n", name.c_str(),
                        static_cast<unsigned long long>(digest));
        return;
    }
    ASSERT_EQ(count, got.size()) << table << ": the settings and the table disagree";
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(got[i].first, expected[i].name);
        EXPECT_EQ(got[i].second, expected[i].digest)
            << table << ", " << got[i].first << ": the samples differ from the committed ones";
    }
}

TEST(Digests, TheModuleComputesTheCommittedSamples) {
    Module module;
    ASSERT_TRUE(module.loaded()) << Module::error();
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const Setting& s : settings()) got.emplace_back(s.name, digestOf(module, s));
    check("module", kModuleDigests, std::size(kModuleDigests), got);
}

#if defined(ZUR_LV2_BINARY)

const Expected kLv2Digests[] = {
#include "lv2_digests.inc"
};

// The LV2 binary through its descriptor, as an LV2 host drives it: every
// control port connected, its value read before each block.
std::uint64_t lv2DigestOf(const LV2_Descriptor* d, const float (&controls)[9], float scale,
                          std::uint32_t seed) {
    LV2_Handle h = d->instantiate(d, 44100.0, "", nullptr);
    if (!h) return 0;
    std::vector<float> in = noise(seed, scale), left(kFrames), right(kFrames);
    float values[9];
    std::copy(std::begin(controls), std::end(controls), values);
    for (std::uint32_t port = 0; port < 9; ++port) d->connect_port(h, 3 + port, &values[port]);
    d->activate(h);
    for (std::size_t pos = 0; pos < kFrames; pos += 512) {
        d->connect_port(h, 0, in.data() + pos);
        d->connect_port(h, 1, left.data() + pos);
        d->connect_port(h, 2, right.data() + pos);
        d->run(h, 512);
    }
    d->deactivate(h);
    d->cleanup(h);
    Digest digest;
    for (std::size_t n = 0; n < kFrames; ++n) {
        digest.add(left[n]);
        digest.add(right[n]);
    }
    return digest.get();
}

TEST(Digests, TheLv2BinaryComputesTheCommittedSamples) {
    void* handle = dlopen(ZUR_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* d = entry(0);
    ASSERT_NE(d, nullptr);
    // Ports 3 to 11: the eight parameters in index order, then the filter order.
    const float defaults[9] = {0.25f, 0.25f, 0.1f, 0.2f, 0.2f, 0.9f, 0.5f, 0.0f, 0.0f};
    std::vector<std::pair<std::string, std::uint64_t>> got;
    got.emplace_back("program 0's values", lv2DigestOf(d, defaults, 0.5f, 1));
    float twoPole[9];
    std::copy(std::begin(defaults), std::end(defaults), twoPole);
    twoPole[8] = 1.0f;
    twoPole[5] = 0.5f;
    got.emplace_back("2-pole, SWEEP triangle", lv2DigestOf(d, twoPole, 0.5f, 2));
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        Sequence v(seed * 104729u);
        float random[9];
        for (float& x : random) x = v.unit();
        got.emplace_back(numbered("random values", seed), lv2DigestOf(d, random, 0.5f, seed));
    }
    check("lv2", kLv2Digests, std::size(kLv2Digests), got);
    dlclose(handle);
}

#endif

}  // namespace

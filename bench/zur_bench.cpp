// Speed of the signal path against the limit of its recursion.
//
// Each frame's output depends on the previous frame's state, so the path
// cannot run faster than the latency of that dependency chain. The limit
// kernels below are that chain alone, with exactly the effect's numerics
// (double intermediates, every stored state rounded to float), state in
// registers, constant coefficients and nothing else. Every case of the effect
// is reported as a ratio to the kernel with the same number of sections,
// measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zur.h"

namespace {

std::vector<float> noise(std::size_t frames) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(frames);
    for (float& s : v) s = dist(rng);
    return v;
}

// Coefficients of the effect right after creation, near 0.1 of the Nyquist frequency.
constexpr float kG1 = 0.09996765f, kA11 = -1.855377f, kA12 = 0.9553450f;
constexpr float kG2 = 0.08101302f, kA21 = -1.840698f, kA22 = 0.9217106f;

template <bool fourPole>
[[gnu::noinline]] void limitKernel(const float* in, float* out0, float* out1, int frames,
                                   float* state) {
    float z1 = state[0], z2 = state[1], q1 = state[2], q2 = state[3];
    for (int n = 0; n < frames; ++n) {
        const double u = (static_cast<double>(in[n]) + 0.0001) * kG1;
        const float s1 = z1;
        const double y1 = u + s1;
        const float next2 = static_cast<float>(-kA12 * y1);
        z1 = static_cast<float>(z2 - kA11 * y1);
        z2 = next2;
        if constexpr (fourPole) {
            const float s2 = q1;
            const double y2 = kG2 * static_cast<double>(s1) + s2;
            const float section2Next2 = static_cast<float>(-kA22 * y2);
            q1 = static_cast<float>(q2 - kA21 * y2);
            q2 = section2Next2;
            const auto o = static_cast<float>(u + s2);
            out0[n] = o;
            out1[n] = o;
        } else {
            out0[n] = static_cast<float>(y1);
            out1[n] = static_cast<float>(y1);
        }
    }
    state[0] = z1;
    state[1] = z2;
    state[2] = q1;
    state[3] = q2;
}

void setRate(benchmark::State& state, int block) {
    state.SetItemsProcessed(state.iterations() * block);
    // Frames per iteration, for the summary's time per frame.
    state.counters["frames"] = block;
}

template <bool fourPole>
void BM_Limit(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const auto in = noise(static_cast<std::size_t>(block));
    std::vector<float> out0(in.size()), out1(in.size());
    float st[4] = {};
    for (auto _ : state) {
        limitKernel<fourPole>(in.data(), out0.data(), out1.data(), block, st);
        benchmark::DoNotOptimize(out0.data());
    }
    setRate(state, block);
}

// Effect cases: range(0) block, range(1) 4-pole?, range(2) sweep 0/1/2,
// range(3) replacing?, range(4) silent input?
void BM_Effect(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    ZUR effect(nullptr);
    effect.setParameter(ZUR::kPoleSwitchIndex, state.range(1) ? 0.0f : 1.0f);
    effect.setParameter(5, state.range(2) == 0 ? 0.0f : state.range(2) == 1 ? 0.5f : 0.9f);
    auto in = noise(static_cast<std::size_t>(block));
    if (state.range(4)) std::fill(in.begin(), in.end(), 0.0f);
    std::vector<float> out0(in.size()), out1(in.size());
    float* inputs[] = {in.data()};
    float* outputs[] = {out0.data(), out1.data()};
    const bool replacing = state.range(3) != 0;
    for (auto _ : state) {
        if (replacing)
            effect.processReplacing(inputs, outputs, block);
        else
            effect.process(inputs, outputs, block);
        benchmark::DoNotOptimize(out0.data());
    }
    setRate(state, block);
}

}  // namespace

// The fastest repetition: on a shared machine other work only ever adds time,
// so the minimum is the steadiest estimate of what the code itself costs.
double fastest(const std::vector<double>& times) {
    return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

// The repetition a fifth of the way up from the fastest: when it lies far
// above the fastest, few repetitions ran undisturbed.
double fifth(const std::vector<double>& times) {
    if (times.empty()) return 0.0;
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 5];
}

BENCHMARK_TEMPLATE(BM_Limit, true)
    ->Name("limit/4pole")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("fifth", fifth);
BENCHMARK_TEMPLATE(BM_Limit, false)
    ->Name("limit/2pole")
    ->Arg(32)
    ->Arg(512)
    ->Arg(4096)
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("fifth", fifth);
BENCHMARK(BM_Effect)
    ->Name("zur")
    ->ComputeStatistics("min", fastest)
    ->ComputeStatistics("fifth", fifth)
    ->ArgNames({"block", "4pole", "sweep", "replace", "silent"})
    ->ArgsProduct({{32, 512, 4096}, {0, 1}, {0, 1, 2}, {0, 1}, {0}})
    ->Args({512, 1, 0, 1, 1})
    ->Args({512, 1, 2, 1, 1})
    ->Args({512, 0, 2, 1, 1});

namespace {

// Collects the time per frame of every case while the console shows them:
// with repetitions their fastest and the one a fifth of the way up, else the
// single run.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Iteration && run.repetitions > 1))
                continue;
            const auto frames = run.counters.find("frames");
            if (frames == run.counters.end()) continue;
            const double ns = run.GetAdjustedRealTime() / frames->second.value;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration) {
                fastest[name] = fifth[name] = ns;
            } else if (run.aggregate_name == "min") {
                fastest[name] = ns;
            } else if (run.aggregate_name == "fifth") {
                fifth[name] = ns;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> fastest, fifth;
};

std::string effectName(int block, bool fourPole, int sweep, bool replace, bool silent) {
    return "zur/block:" + std::to_string(block) + "/4pole:" + (fourPole ? "1" : "0") +
           "/sweep:" + std::to_string(sweep) + "/replace:" + (replace ? "1" : "0") +
           "/silent:" + (silent ? "1" : "0");
}

// A case whose fastest fifth of repetitions spreads more than this above its
// fastest was disturbed by other work: too noisy to judge a target by.
constexpr double kMostSpread = 0.10;

// The table of the README, every case at block size 512 with its spread
// (the repetition a fifth of the way up over the fastest), then the three
// targets. A target is met, missed,
// or not judged where a case it compares is too noisy: a busy machine never
// makes a target look missed.
void printSummary(const Collector& c) {
    auto at = [](const std::map<std::string, double>& t, const std::string& name) {
        const auto it = t.find(name);
        return it == t.end() ? 0.0 : it->second;
    };
    auto spread = [&](const std::string& name) {
        const double f = at(c.fastest, name), m = at(c.fifth, name);
        return f > 0.0 && m > 0.0 ? m / f - 1.0 : 0.0;
    };
    auto noisy = [&](const std::string& name) { return spread(name) > kMostSpread; };
    int met = 0, missed = 0, unjudged = 0;
    // "1.09x" and a verdict against `most`, for the ratio of case a to case b.
    auto judge = [&](const std::string& a, const std::string& b, double most) {
        const double ratio = at(c.fastest, a) / at(c.fastest, b);
        char text[96];
        if (noisy(a) || noisy(b)) {
            ++unjudged;
            std::snprintf(text, sizeof text, "%6.2fx  not judged: too noisy", ratio);
        } else {
            const bool good = ratio <= most;
            (good ? met : missed)++;
            std::snprintf(text, sizeof text, "%6.2fx%s", ratio, good ? "" : "  over the target");
        }
        return std::string(text);
    };

    std::printf("\n%-40s %9s %9s %12s %9s %8s\n", "case, block 512", "ns/frame", "Mframes/s",
                "x real time", "vs limit", "spread");
    auto row = [&](const std::string& label, const std::string& name, const std::string& limit) {
        const double ns = at(c.fastest, name);
        if (ns == 0.0 || at(c.fastest, limit) == 0.0) return;
        // A kernel is its own limit: there is nothing to judge.
        const std::string versus = name == limit ? "  1.00x" : judge(name, limit, 1.15);
        std::printf("%-40s %9.2f %9.0f %12.0f %s %7.0f%%\n", label.c_str(), ns, 1e3 / ns,
                    1e9 / ns / 44100.0, versus.c_str(), 100.0 * spread(name));
    };
    row("limit kernel, one section", "limit/2pole/512", "limit/2pole/512");
    row("limit kernel, two sections", "limit/4pole/512", "limit/4pole/512");
    const char* sweeps[] = {"OFF", "Triangle", "Sin"};
    for (int poles : {2, 4})
        for (int replace : {1, 0})
            for (int sweep = 0; sweep < 3; ++sweep)
                row(std::to_string(poles) + "-pole " + (replace ? "processReplacing" : "process") +
                        ", sweep " + sweeps[sweep],
                    effectName(512, poles == 4, sweep, replace, false),
                    std::string("limit/") + (poles == 4 ? "4pole" : "2pole") + "/512");

    std::printf("\nblock 32 against block 4096, per frame (target at most 1.10):\n");
    for (int poles : {2, 4})
        for (int sweep = 0; sweep < 3; ++sweep) {
            const std::string small = effectName(32, poles == 4, sweep, true, false);
            const std::string large = effectName(4096, poles == 4, sweep, true, false);
            if (at(c.fastest, small) == 0.0 || at(c.fastest, large) == 0.0) continue;
            std::printf("  %d-pole, sweep %-8s %s\n", poles, sweeps[sweep],
                        judge(small, large, 1.10).c_str());
        }
    std::printf("\nsilent input against noise, per frame (target at most 1.10):\n");
    for (auto [poles, sweep] : {std::pair{4, 0}, std::pair{4, 2}, std::pair{2, 2}}) {
        const std::string silent = effectName(512, poles == 4, sweep, true, true);
        const std::string noise = effectName(512, poles == 4, sweep, true, false);
        if (at(c.fastest, silent) == 0.0 || at(c.fastest, noise) == 0.0) continue;
        std::printf("  %d-pole, sweep %-8s %s\n", poles, sweeps[sweep],
                    judge(silent, noise, 1.10).c_str());
    }
    std::printf("\ntargets: %d met, %d missed", met, missed);
    if (unjudged > 0)
        std::printf(
            ", %d not judged: a case they compare was disturbed (its fastest fifth of "
            "repetitions spread more than %.0f%%); run make bench again on a quiet machine",
            unjudged, 100.0 * kMostSpread);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h")
            std::printf(
                "usage: zur_bench [OPTIONS]\n"
                "Speed of the effect's signal path against the limit of its recursion, then a\n"
                "table of every case at block size 512 and the targets (make bench runs it with\n"
                "25 repetitions in random order). The options are Google Benchmark's:\n\n");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    printSummary(collector);
    return 0;
}

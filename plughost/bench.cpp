// The `bench` command: frames per second of each processing kind, in blocks
// of noise, after the program and parameter values asked for.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "json.h"
#include "report.h"

namespace {

// Option values are kept as the text given and parsed, with their ranges, in runBench, where a bad
// one is reported through the JSON answer like any other failure.
struct Args {
    std::string module, block = "512", seconds = "1", rate = "44100", mode = "both", timeout = "30";
    bool json = false;
    SettingsOptions settings;
};

// One measured processing kind: replacing is true for replacing processing and false for
// accumulating.
struct Result {
    bool replacing;
    double framesPerSecond;
};

// Processor time of this process, the module's own threads included: other
// work on the machine does not add to it, as it does to the wall clock's.
double processorSeconds() {
    // Whole seconds and nanoseconds merge into one double: 2 s and 500000000 ns give 2.5.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Warms up, then processes whole blocks until at least `seconds` of
// processor time have passed; answers frames per second of processor time.
double measure(const Plugin& plugin, aeLong block, double seconds, bool replacing) {
    const auto frames = static_cast<std::size_t>(block);
    // At least one input buffer is made even when the module reports no inputs.
    std::vector<std::vector<float>> ins(static_cast<std::size_t>(std::max(plugin.inputs(), 1)),
                                        std::vector<float>(frames));
    std::vector<std::vector<float>> outs(static_cast<std::size_t>(plugin.outputs()),
                                         std::vector<float>(frames));
    // Seed 1 gives the same noise on every run; the buffers are filled once and fed on every call.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& b : ins)
        for (float& s : b) s = noise(rng);
    std::vector<float*> inPointers, outPointers;
    for (auto& b : ins) inPointers.push_back(b.data());
    for (auto& b : outs) outPointers.push_back(b.data());

    // 64 blocks go through before the clock starts, and they are not counted.
    for (int i = 0; i < 64; ++i)
        plugin.process(inPointers.data(), outPointers.data(), block, replacing);
    std::int64_t done = 0;
    const double start = processorSeconds();
    double elapsed = 0.0;
    // The clock is read only after each round of 16 blocks, so the run may pass `seconds` by up to
    // a round, and `done` counts exactly the frames that `elapsed` covers: with block 512, three
    // rounds make 24576 frames. checkInterrupted throws Interrupted once a signal has arrived,
    // which ends a long measurement.
    while (elapsed < seconds) {
        checkInterrupted();
        for (int i = 0; i < 16; ++i)
            plugin.process(inPointers.data(), outPointers.data(), block, replacing);
        done += 16 * static_cast<std::int64_t>(block);
        elapsed = processorSeconds() - start;
    }
    // elapsed is at least `seconds`, which runBench keeps at 0.01 or more, so the divisor is never
    // zero.
    return static_cast<double>(done) / elapsed;
}

// Measures each processing kind asked for and the module offers, and prints the table.
int measureAll(const Args& a, aeLong block, double seconds, double rate,
               const ModuleSettings& settings) {
    LoadedModule module(a.module);
    Plugin plugin(module);
    checkChannelCounts(plugin);
    // Program and parameter values reach the module before rate, block and mains are set, and
    // before anything is timed.
    applySettings(plugin, settings, a.module);
    // Each kind the module offers; one asked for by name must be offered.
    std::vector<bool> kinds;
    // Replacing is tried first, so it leads the results. With --mode both, a kind the module lacks
    // draws a warning and is skipped; a kind asked for by name that the module lacks ends the
    // command.
    for (bool replacing : {true, false}) {
        const char* name = replacing ? "replace" : "accumulate";
        if (a.mode != "both" && a.mode != name) continue;
        if (replacing ? plugin.canReplace() : plugin.canAccumulate())
            kinds.push_back(replacing);
        else if (a.mode == name)
            throw HostError("module '" + a.module + "' does not offer " +
                            (replacing ? "replacing" : "accumulating") + " processing");
        else
            std::fprintf(ownErrors(),
                         "plughost: warning: module '%s' does not offer %s processing; "
                         "it is not measured\n",
                         a.module.c_str(), replacing ? "replacing" : "accumulating");
    }
    // Reached only with --mode both when the module offers neither kind.
    if (kinds.empty()) throw HostError("module '" + a.module + "' offers no processing entry");

    // Rate and block are set before mains is switched on, and mains is switched off once every
    // kind has been measured.
    plugin.configure(static_cast<float>(rate), block);
    plugin.setMains(true);
    std::vector<Result> results;
    for (bool replacing : kinds)
        results.push_back({replacing, measure(plugin, block, seconds, replacing)});
    plugin.setMains(false);

    std::ostringstream out;
    // framesPerSecond is rounded to a whole number and realTime to one decimal: 2205000 frames/s
    // at 44100 Hz gives 50.0.
    if (a.json) {
        Json j = {
            {"module", a.module}, {"rate", rate}, {"block", block}, {"results", Json::array()}};
        for (const Result& r : results)
            j["results"].push_back({{"mode", r.replacing ? "replace" : "accumulate"},
                                    {"framesPerSecond", std::round(r.framesPerSecond)},
                                    {"realTime", std::round(r.framesPerSecond / rate * 10) / 10}});
        out << jsonText(j);
    } else {
        char heading[64];
        std::snprintf(heading, sizeof heading, "x real time at %.0f Hz", rate);
        std::vector<std::vector<std::string>> rows = {{"mode", "block", "frames/s", heading}};
        for (const Result& r : results) {
            char fps[32], times[32];
            std::snprintf(fps, sizeof fps, "%.0f", r.framesPerSecond);
            std::snprintf(times, sizeof times, "%.1f", r.framesPerSecond / rate);
            rows.push_back(
                {r.replacing ? "replace" : "accumulate", std::to_string(block), fps, times});
        }
        out << table(rows, {false, true, true, true});
    }
    // Everything is written at once, after all measuring.
    std::fputs(out.str().c_str(), ownOutput());
    return 0;
}

int runBench(const Args& a) {
    const JsonAnswer answer{a.json, "module", a.module};
    return answer.guard([&] {
        // Options are parsed inside answer.guard, so in JSON mode a bad value also prints a JSON
        // error before the exception goes on. Settings are parsed for one module only.
        const aeLong block = static_cast<aeLong>(parseWhole("--block", a.block, 1, 65536));
        const double seconds = parseNumber("--seconds", a.seconds, 0.01, 600.0);
        const double rate = static_cast<double>(parseWhole("--rate", a.rate, 1000, 768000));
        const ModuleSettings settings = a.settings.parse(1).front();
        ChildOptions options;
        options.callSeconds = callSeconds(a.timeout);
        // The measurement runs in a child process. The inner guard answers in JSON for errors
        // thrown there, and the callback does so in the parent for a crash, a hang or an early
        // exit.
        return runGuarded(
            [&] {
                return answer.guard([&] { return measureAll(a, block, seconds, rate, settings); });
            },
            [&](const std::string& why) { answer.failed(why); }, options);
    });
}

}  // namespace

Command addBenchCommand(CLI::App& app) {
    // Args lives in a shared_ptr held by the returned closure, so the values CLI11 writes into it
    // at parse time are still there when the command runs.
    auto a = std::make_shared<Args>();
    auto* b = app.add_subcommand("bench",
                                 "measure processing speed: frames per second of processor time");
    b->add_option("MODULE", a->module, "the module file")->required()->type_name("FILE");
    b->add_option("--block", a->block, "block size in frames, 1 to 65536")
        ->type_name("FRAMES")
        ->capture_default_str();
    b->add_option("--seconds", a->seconds,
                  "processor time measured per processing kind, 0.01 to 600")
        ->type_name("SECONDS")
        ->capture_default_str();
    b->add_option("--rate", a->rate, "sample rate, for the real-time multiple")
        ->type_name("HZ")
        ->capture_default_str();
    b->add_option("--mode", a->mode, "replace, accumulate or both")
        ->type_name("MODE")
        ->check(CLI::IsMember({"replace", "accumulate", "both"}))
        ->capture_default_str();
    b->add_flag("--json", a->json, "print JSON for scripts");
    // false: a single module, so the settings take no module prefix.
    a->settings.addTo(*b, false);
    addCallTimeout(*b, a->timeout);
    return {b, [a] { return runBench(*a); }};
}

// The `info` command: the record, every announced parameter with its value
// and texts, and every program's name, read after the program and parameter
// values asked for, so that a user can see what a setting means.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "json.h"
#include "report.h"

namespace {

// Options are bound to these fields while parsing. The timeout stays text until callSeconds checks
// it when the command runs.
struct Args {
    std::string module;
    std::string timeout = "30";
    bool json = false;
    SettingsOptions settings;
};

// A snapshot of one parameter, taken before anything else changes it.
struct Parameter {
    aeLong index;
    std::string name, label, display;
    float value;
};

// Each index from 0 to numParams - 1 is read, so a module announcing 0 parameters yields an empty
// list.
std::vector<Parameter> parametersOf(const Plugin& plugin) {
    std::vector<Parameter> params;
    for (aeLong i = 0; i < plugin.record().numParams; ++i)
        params.push_back({i, plugin.parameterName(i), plugin.parameterLabel(i),
                          plugin.parameterDisplay(i), plugin.getParameter(i)});
    return params;
}

// Selecting each program is the only way to read its name; the current
// program is selected again afterwards.
std::vector<std::string> programNamesOf(const Plugin& plugin) {
    std::vector<std::string> names;
    const auto current = static_cast<aeLong>(plugin.dispatch(effGetProgram));
    for (aeLong p = 0; p < plugin.record().numPrograms; ++p) {
        plugin.dispatch(effSetProgram, 0, p);
        names.push_back(plugin.programName());
    }
    plugin.dispatch(effSetProgram, 0, current);
    return names;
}

// A module's text as people read it, quoted so that its blanks show.
std::string quoted(const std::string& text) { return "'" + utf8(text) + "'"; }

// The magic is written as "0x" and eight upper-case hex digits. That is ten characters and a
// terminator, which fit in 16.
std::string magicText(const AEffect& e) {
    char magic[16];
    std::snprintf(magic, sizeof magic, "0x%08X", static_cast<unsigned>(e.magic));
    return magic;
}

// A text exactly as the module wrote it, and trimmed beside it.
void addTexts(Json& object, const std::string& key, const std::string& text) {
    // For the key "name", both "name" and "nameTrimmed" are written.
    object[key] = text;
    object[key + "Trimmed"] = trimmed(text);
}

std::string describe(const Args& a, const Plugin& plugin) {
    const AEffect& e = plugin.record();
    // This is read before programNamesOf walks every program, so it shows the program the settings
    // selected.
    const auto program = static_cast<aeLong>(plugin.dispatch(effGetProgram));
    const auto params = parametersOf(plugin);  // before the program walk changes them
    const auto programs = programNamesOf(plugin);
    const auto flags = flagNames(e.flags);
    std::ostringstream out;

    // The JSON branch returns here, so the text tables below are built only without --json.
    if (a.json) {
        Json j = {{"module", a.module},          {"magic", magicText(e)},
                  {"uniqueID", e.uniqueID},      {"uniqueIDText", fourCharText(e.uniqueID)},
                  {"version", e.version},        {"inputs", e.numInputs},
                  {"outputs", e.numOutputs},     {"flags", e.flags},
                  {"flagNames", flags},          {"program", program},
                  {"parameters", Json::array()}, {"programs", Json::array()}};
        for (const Parameter& p : params) {
            Json entry = {{"index", p.index}};
            addTexts(entry, "name", p.name);
            addTexts(entry, "label", p.label);
            entry["value"] = jsonNumber(p.value);
            addTexts(entry, "display", p.display);
            j["parameters"].push_back(entry);
        }
        for (std::size_t i = 0; i < programs.size(); ++i) {
            // The index is the position in the walk, which is also the program number that was
            // selected for it.
            Json entry = {{"index", i}};
            addTexts(entry, "name", programs[i]);
            j["programs"].push_back(entry);
        }
        return jsonText(j);
    }

    // The flags are shown as the number followed by each name flagNames gives.
    std::string flagText = std::to_string(e.flags);
    for (const auto& f : flags) flagText += " " + f;
    out << table(
        {{"module", a.module},
         {"magic", magicText(e)},
         {"identifier", quoted(fourCharText(e.uniqueID)) + " (" + std::to_string(e.uniqueID) + ")"},
         {"version", std::to_string(e.version)},
         {"inputs", std::to_string(e.numInputs)},
         {"outputs", std::to_string(e.numOutputs)},
         {"flags", flagText},
         {"program", std::to_string(program)}},
        {});
    std::vector<std::vector<std::string>> rows = {{"index", "name", "label", "value", "display"}};
    for (const Parameter& p : params)
        rows.push_back({std::to_string(p.index), quoted(p.name), quoted(p.label),
                        shortestFloat(p.value), quoted(p.display)});
    out << "\nparameters (" << params.size() << ")\n" << table(rows, {true});
    // The same rows vector is reused for the programs table, with its header replaced.
    rows = {{"index", "name"}};
    for (std::size_t i = 0; i < programs.size(); ++i)
        rows.push_back({std::to_string(i), quoted(programs[i])});
    out << "\nprograms (" << programs.size() << ")\n" << table(rows, {true});
    return out.str();
}

int runInfo(const Args& a) {
    // There are three layers of reporting. This outer guard answers a bad --program, --param or
    // --timeout before any child starts. The inner guard answers load and settings failures inside
    // the child. onCrash answers a crash or a call that overran the timeout.
    const JsonAnswer answer{a.json, "module", a.module};
    return answer.guard([&] {
        // The settings are parsed for a single module, and the first entry is taken.
        const ModuleSettings settings = a.settings.parse(1).front();
        ChildOptions options;
        options.callSeconds = callSeconds(a.timeout);
        return runGuarded(
            [&] {
                return answer.guard([&] {
                    // Loading, applying settings and describing all run in the child. A module
                    // that crashes in any of these steps is therefore caught by runGuarded.
                    // Settings are applied before describe so the values shown reflect them.
                    LoadedModule module(a.module);
                    Plugin plugin(module);
                    applySettings(plugin, settings, a.module);
                    std::fputs(describe(a, plugin).c_str(), ownOutput());
                    return 0;
                });
            },
            [&](const std::string& why) { answer.failed(why); }, options);
    });
}

}  // namespace

Command addInfoCommand(CLI::App& app) {
    // Shared ownership keeps Args alive after this function returns. The parser writes into its
    // fields, and the run lambda holds a copy of the pointer.
    auto args = std::make_shared<Args>();
    auto* info = app.add_subcommand(
        "info", "describe the record, the parameters with their values and texts, the programs");
    info->add_option("MODULE", args->module, "the module file")->required()->type_name("FILE");
    info->add_flag("--json", args->json, "print JSON for scripts (also when loading fails)");
    args->settings.addTo(*info, false);
    addCallTimeout(*info, args->timeout);
    return {info, [args] { return runInfo(*args); }};
}

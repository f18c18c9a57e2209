/*
 * Shared machinery for the commands. reportErrors turns an exception into a message and an exit
 * status. runGuarded runs work in a child process through it and turns an interruption, a hang, a
 * crash or an early exit into an error, and JsonAnswer also writes failures as JSON for scripts.
 * The settings helpers declare and parse --program, --param and --steps, and applySettings sends
 * them to a module in that order, warning about unusual parameters and refusing programs out of
 * range.
 */
#include "command.h"

#include <cstdio>

#include "console.h"
#include "json.h"
#include "report.h"

int reportErrors(const std::function<int()>& work) {
    try {
        return work();
    } catch (const Interrupted& e) {
        std::fprintf(ownErrors(), "plughost: interrupted\n");
        return interruptedStatus(e.signal);
    } catch (const UsageError& e) {
        std::fprintf(ownErrors(), "plughost: error: %s (see --help)\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(ownErrors(), "plughost: error: %s\n", e.what());
        return kExitFailure;
    }
}

int runGuarded(const std::function<int()>& work,
               const std::function<void(const std::string& why)>& onCrash,
               const ChildOptions& options) {
    const ChildOutcome outcome =
        runInChild([&](std::string&) { return reportErrors(work); }, options);
    // The child was killed after an interruption. The flag is set in this process too, so
    // checkInterrupted throws and reportErrors prints it and answers 128 plus the signal.
    if (outcome.interrupted)
        return reportErrors([] {
            checkInterrupted();
            return kExitFailure;
        });
    if (!outcome.crashed() && !outcome.hung && !outcome.endedEarly) return outcome.status;
    // Hung is tested first, since a hung child ends by SIGKILL yet crashed() excludes it.
    // endedEarly is only set when the child exited rather than died by a signal.
    const std::string why = outcome.hung         ? hungText(outcome, options.callSeconds)
                            : outcome.endedEarly ? endedText(outcome)
                                                 : crashText(outcome.signal);
    std::fprintf(ownErrors(), "plughost: error: %s\n", why.c_str());
    if (onCrash) onCrash(why);
    return kExitFailure;
}

void JsonAnswer::failed(const std::string& why) const {
    // Writes nothing outside JSON mode; in it, writes an object holding the key with its value and
    // the error.
    if (json) std::fputs(jsonText({{key, what}, {"error", why}}).c_str(), ownOutput());
}

int JsonAnswer::guard(const std::function<int()>& work) const {
    try {
        return work();
    } catch (const std::exception& e) {
        failed(e.what());
        // The exception is rethrown after the JSON answer, so reportErrors still prints it and
        // picks the exit status.
        throw;
    }
}

void addCallTimeout(CLI::App& app, std::string& seconds) {
    app.add_option("--timeout", seconds,
                   "seconds one call into the module may take before it counts as hung and "
                   "is stopped, 0.1 to 86400")
        ->type_name("SECONDS")
        ->capture_default_str();
}

// Values below 0.1 are refused here, so a limit of 0 (none) cannot be asked for through this
// option.
double callSeconds(const std::string& text) { return parseNumber("--timeout", text, 0.1, 86400.0); }

void SettingsOptions::addTo(CLI::App& app, bool chain) {
    // For a chain, options take an M: prefix naming the module and the help says so; for one
    // module both strings are empty.
    const std::string module = chain ? "[M:]" : "";
    const std::string which = chain ? " (M: the module of the chain, from 1; default 1)" : "";
    app.add_option("--program", programs, "select program " + module + "N first" + which)
        ->type_name(module + "N")
        ->allow_extra_args(false);
    app.add_option("--param", parameters,
                   module + "INDEX=VALUE, one per --param, sent in order after the program")
        ->type_name(module + "INDEX=VALUE")
        ->allow_extra_args(false);
    app.add_option("--steps", steps,
                   "program selections and parameter values, sent in this order after "
                   "--program and --param, as the browser's page writes them in its address: "
                   "'p2,0=0.251,6=0.4' (the whole address may be given)" +
                       which)
        ->type_name(module + "STEPS")
        ->allow_extra_args(false);
}

std::vector<ModuleSettings> SettingsOptions::parse(std::size_t modules) const {
    std::vector<ProgramSetting> p;
    std::vector<ParameterSetting> v;
    // Each option is parsed in the order given, and settingsPerModule divides the three kinds
    // among `modules` modules.
    for (const auto& text : programs) p.push_back(parseProgramSetting("--program", text));
    for (const auto& text : parameters) v.push_back(parseParameterSetting("--param", text));
    std::vector<StepsSetting> s;
    for (const auto& text : steps) s.push_back(parseStepsSetting("--steps", text));
    return settingsPerModule(p, v, s, modules);
}

void warnAboutParameter(const Plugin& plugin, aeLong index, float value, const std::string& what) {
    // This only warns; the value is still sent. A parameter outside numParams passes if the module
    // names it, and the range test is negated so that NaN also warns.
    const bool announced = index >= 0 && index < plugin.record().numParams;
    if (!announced && !plugin.namesParameter(index))
        std::fprintf(ownErrors(),
                     "plughost: warning: %s: parameter %d is neither announced nor named by the "
                     "module\n",
                     what.c_str(), static_cast<int>(index));
    if (!(value >= 0.0f && value <= 1.0f))
        std::fprintf(ownErrors(), "plughost: warning: %s: the value %g is outside 0 to 1\n",
                     what.c_str(), static_cast<double>(value));
}

namespace {

void selectProgram(const Plugin& plugin, aeLong program, const std::string& what,
                   const std::string& module) {
    const aeLong count = plugin.record().numPrograms;
    // Only the upper end is checked. With 8 programs the message names 0 to 7, and with none every
    // program is refused.
    if (program >= count)
        throw UsageError(what + " is out of range: module '" + module + "' has " +
                         (count > 0 ? "programs 0 to " + std::to_string(count - 1)
                                    : std::string("no programs")));
    plugin.dispatch(effSetProgram, 0, program);
}

void sendValue(const Plugin& plugin, aeLong index, float value, const std::string& option) {
    // The label reads, for example, '--param 3=0.5'.
    warnAboutParameter(plugin, index, value,
                       option + " " + std::to_string(index) + "=" + shortestFloat(value));
    plugin.setParameter(index, value);
}

}  // namespace

void applySettings(const Plugin& plugin, const ModuleSettings& settings,
                   const std::string& module) {
    // A negative program means none was asked for. The order is the program, then the --param
    // values, then the steps in their own order.
    if (settings.program >= 0)
        selectProgram(plugin, settings.program, "--program " + std::to_string(settings.program),
                      module);
    for (const ParameterSetting& p : settings.parameters)
        sendValue(plugin, p.index, p.value, "--param");
    for (const Step& s : settings.steps)
        if (s.isProgram)
            selectProgram(plugin, s.number, "--steps: p" + std::to_string(s.number), module);
        else
            sendValue(plugin, s.number, s.value, "--steps:");
}

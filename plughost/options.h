// Reading the values of command-line options: numbers within their range,
// parameter settings and program numbers. Every error names the option.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "aeffect.h"

// The command line asks for something that cannot be done; the exit status is 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A finite number from `min` to `max`, e.g. for "--seconds".
double parseNumber(const std::string& option, const std::string& text, double min, double max);
// A whole number from `min` to `max`.
std::int64_t parseWhole(const std::string& option, const std::string& text, std::int64_t min,
                        std::int64_t max);

// "[M:]INDEX=VALUE": a parameter value for module M of a chain (counting
// from 1; the first when M is left out).
struct ParameterSetting {
    int module = 0;  // counting from 0
    aeLong index = 0;
    float value = 0.0f;
};
ParameterSetting parseParameterSetting(const std::string& option, const std::string& text);

// "[M:]N": the program to select on module M.
struct ProgramSetting {
    int module = 0;
    aeLong program = 0;
};
ProgramSetting parseProgramSetting(const std::string& option, const std::string& text);

// One step of a sequence: a program selected or a parameter value sent.
struct Step {
    bool isProgram = false;
    aeLong number = 0;  // the program, or the parameter's index
    float value = 0.0f;
};

// "[M:]STEPS": program selections and parameter values for module M, in the
// order they are sent, as the browser's page writes them in its address:
// "p2,0=0.251,6=0.4" (a whole address, up to its '#', may stand before them;
// parts may be escaped as in an address).
struct StepsSetting {
    int module = 0;
    std::vector<Step> steps;
};
StepsSetting parseStepsSetting(const std::string& option, const std::string& text);

// What one module of a chain is given before it runs: the program, the
// parameter values, then the steps.
struct ModuleSettings {
    aeLong program = -1;  // -1: the module's own
    std::vector<ParameterSetting> parameters;
    std::vector<Step> steps;
};

// Sorts program, parameter and step settings by module; throws UsageError
// for a module number beyond the chain, or a module given two programs or
// two sequences of steps.
std::vector<ModuleSettings> settingsPerModule(const std::vector<ProgramSetting>& programs,
                                              const std::vector<ParameterSetting>& parameters,
                                              const std::vector<StepsSetting>& steps,
                                              std::size_t modules);

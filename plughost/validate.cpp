// The `validate` command: a module checked from outside, through its record
// only, category by category (validate_checks.h says what each checks and
// how severe its findings are). Each category runs in a child process of its
// own, so that a module that crashes fails that category and the others
// still run; one that does not return from a call in time is stopped, and
// nothing else is checked.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "json.h"
#include "report.h"
#include "validate/checks.h"

namespace {

// The order of the values matters: validate uses them as indices into its four verdict counts.
enum class Verdict { Pass, Warn, Fail, Skip };

const char* label(Verdict v) {
    switch (v) {
        case Verdict::Pass: return "PASS";
        case Verdict::Warn: return "WARN";
        case Verdict::Fail: return "FAIL";
        case Verdict::Skip: return "SKIP";
    }
    return "";
}

// The shortest %g form, such as "30" or "0.5", used for the time limit in messages.
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A failure outranks warnings, and warnings outrank a skip, so a check that both warned and
// skipped counts as Warn.
Verdict verdictOf(const CheckOutcome& o) {
    if (!o.failure.empty()) return Verdict::Fail;
    if (!o.warnings.empty()) return Verdict::Warn;
    if (!o.skipped.empty()) return Verdict::Skip;
    return Verdict::Pass;
}

// The outcome as the child reports it: a line per field, "key text", with
// any line break in a text (a module's names may hold one) made a blank.
std::string serialise(const CheckOutcome& o, bool notAModule) {
    std::string out;
    // Takes the text by value so it can blank line breaks in its own copy. Each field must stay on
    // one line for parse to split them.
    auto field = [&](const char* key, std::string text) {
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        out += std::string(key) + " " + text + "\n";
    };
    if (notAModule) field("notamodule", "");
    if (o.nondeterministic) field("nondeterministic", "");
    if (!o.failure.empty()) field("failure", o.failure);
    for (const auto& w : o.warnings) field("warning", w);
    if (!o.skipped.empty()) field("skipped", o.skipped);
    // Detail is always written, and parse takes it as proof that the child answered. A report
    // without it therefore marks a child that ended before finishing.
    field("detail", o.detail);
    if (!o.information.empty()) field("information", o.information);
    return out;
}

struct Result {
    const char* name;
    CheckOutcome outcome;
    bool notAModule = false;
    bool hung = false;
    bool crashed = false;
    bool reported = false;  // the child answered at all
};

// Splits each line at its first blank into a key and a text, and a line without a blank has empty
// text. failure and skipped keep the last value, warnings accumulate, and unknown keys are
// ignored.
void parse(const std::string& report, Result& r) {
    std::size_t pos = 0;
    while (pos < report.size()) {
        std::size_t end = report.find('\n', pos);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t blank = line.find(' ');
        const std::string key = line.substr(0, blank);
        const std::string text = blank == std::string::npos ? "" : line.substr(blank + 1);
        CheckOutcome& o = r.outcome;
        if (key == "notamodule")
            r.notAModule = true;
        else if (key == "nondeterministic")
            o.nondeterministic = true;
        else if (key == "failure")
            o.failure = text;
        else if (key == "warning")
            o.warnings.push_back(text);
        else if (key == "skipped")
            o.skipped = text;
        else if (key == "detail")
            o.detail = text, r.reported = true;
        else if (key == "information")
            o.information = text;
    }
}

// The child loads the module itself and catches every std::exception into the outcome, so load
// failures are reported too. The parent then looks, in order, for an interruption, a hang or crash
// in a beyond-contract check, a hang, a crash, and finally the report.
Result runCheck(const std::string& path, const Check& check, const Findings& findings,
                double callSeconds) {
    ChildOptions options;
    options.callSeconds = callSeconds;
    const ChildOutcome child = runInChild(
        [&](std::string& report) {
            CheckOutcome o;
            bool notAModule = false;
            try {
                LoadedModule module(path);
                check.run(module, findings, o);
            } catch (const NotAModule& e) {
                o.fail(e.what());
                notAModule = true;
            } catch (const std::exception& e) {
                o.fail(e.what());
            }
            report = serialise(o, notAModule);
            return 0;
        },
        options);
    Result r{check.name, {}};
    // An interrupted run comes back with an empty outcome; validate calls checkInterrupted right
    // after this returns.
    if (child.interrupted) return r;
    // Values hosts never send: whatever the module does with them is
    // contained in this category and counts as a warning.
    if (check.beyondContract && (child.hung || child.crashed())) {
        r.outcome.warn(child.hung ? "the module does not return from " + child.hungIn + " within " +
                                        seconds(callSeconds) +
                                        " s when a value outside 0 to 1 is sent (it was "
                                        "stopped); hosts send 0 to 1"
                                  : "the module crashes when a value outside 0 to 1 is sent (" +
                                        signalText(child.signal) + "); hosts send 0 to 1");
        r.outcome.detail = "stopped at the first crash or hang";
        return r;
    }
    if (child.hung) {
        r.outcome.fail(hungText(child, callSeconds));
        // A hang sets hung, which makes validate stop after this category.
        r.hung = true;
        return r;
    }
    if (child.crashed()) {
        // A crash sets crashed; in the first category, validate counts that as not a module.
        r.outcome.fail(crashText(child.signal));
        r.crashed = true;
        return r;
    }
    parse(child.report, r);
    // Without a detail line the report is incomplete. An early end is described by endedText, and
    // anything else by its exit status.
    if (!r.reported && child.endedEarly)
        r.outcome.fail(endedText(child));
    else if (!r.reported)
        r.outcome.fail("the check ended without a verdict (exit status " +
                       std::to_string(child.status) + ")");
    return r;
}

// A failed or skipped check prints its reason, and a passed one its detail. A warned check prints
// only its WARN lines, which follow any verdict line. Information is indented to the text column,
// under the name.
void print(const Result& r) {
    const CheckOutcome& o = r.outcome;
    const Verdict v = verdictOf(o);
    auto line = [&](const char* verdict, const std::string& text) {
        std::fprintf(ownOutput(), "%s  %-22s %s\n", verdict, r.name, utf8(text).c_str());
    };
    if (v == Verdict::Fail) line("FAIL", o.failure);
    if (v == Verdict::Skip) line("SKIP", o.skipped);
    if (v == Verdict::Pass) line("PASS", o.detail);
    for (const auto& w : o.warnings) line("WARN", w);
    if (!o.information.empty())
        std::fprintf(ownOutput(), "      %-22s %s\n", "", utf8(o.information).c_str());
    // Flushed so that each verdict shows as soon as its child is done.
    std::fflush(ownOutput());
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

struct Args {
    std::string module;
    std::string timeout = "30";
    std::vector<std::string> categories;
    bool json = false, strict = false;
};

// The record and the determinism probe always run: the others rely on them.
// Values beyond 0 to 1 are judged only where the values from 0 to 1 hold.
bool selected(const Args& a, const Check& c) {
    const auto& all = validateChecks();
    // The first two checks are recognised by their position in validateChecks, not by name.
    if (a.categories.empty() || &c == &all[0] || &c == &all[1]) return true;
    auto named = [&](const std::string& name) {
        return std::find(a.categories.begin(), a.categories.end(), name) != a.categories.end();
    };
    // Naming the values-beyond category also runs the parameter fuzz, whose verdict sets
    // findings.valuesInsideHold.
    return named(c.name) || (c.name == std::string(kParameterFuzz) && named(kValuesBeyond));
}

void checkCategoryNames(const Args& a) {
    // Every name given must match some check. The message lists all known names, each quoted and
    // separated by a comma.
    for (const std::string& name : a.categories) {
        bool known = false;
        std::string names;
        for (const Check& c : validateChecks()) {
            known = known || name == c.name;
            names += std::string(names.empty() ? "" : ", ") + "'" + c.name + "'";
        }
        if (!known) throw UsageError("--category '" + name + "' is none of " + names);
    }
}

// Runs the categories asked for, in order, and prints each verdict and the summary.
int validate(const Args& a) {
    // The time limit and the category names are both checked before any child is started.
    const double limit = callSeconds(a.timeout);
    checkCategoryNames(a);
    Findings findings;
    std::vector<Result> results;
    bool notAModule = false, hung = false, unusable = false;
    for (const Check& c : validateChecks()) {
        if (!selected(a, c)) continue;
        Result r = runCheck(a.module, c, findings, limit);
        checkInterrupted();
        // The findings gathered so far go into every later check, so a nondeterministic result or
        // a failed parameter fuzz changes what later categories rely on.
        if (r.outcome.nondeterministic) findings.deterministic = false;
        if (r.name == std::string(kParameterFuzz) && verdictOf(r.outcome) == Verdict::Fail)
            findings.valuesInsideHold = false;
        const bool first = results.empty();
        results.push_back(r);
        if (!a.json) print(r);
        // Without a usable record nothing else can be checked; a module that
        // does not return from a call is not checked further.
        // A record that cannot even be read, without a crash, is no record.
        notAModule = r.notAModule || (first && r.crashed);
        // A failing first check without a hang makes the record unusable. After a crash this is
        // true alongside notAModule, which takes precedence in the messages and the exit status.
        unusable = first && !r.hung && verdictOf(r.outcome) == Verdict::Fail;
        hung = r.hung;
        if (notAModule || unusable || hung) break;
    }
    // Indexed by the Verdict's value: Pass 0, Warn 1, Fail 2, Skip 3. warnings counts every single
    // warning, not the categories that warned.
    std::size_t count[4] = {}, warnings = 0;  // categories by verdict, and warnings
    for (const Result& r : results) {
        ++count[static_cast<int>(verdictOf(r.outcome))];
        warnings += r.outcome.warnings.size();
    }
    const std::size_t failed = count[static_cast<int>(Verdict::Fail)];
    const std::size_t skipped = count[static_cast<int>(Verdict::Skip)];
    // A run passes when no category failed and the file was a module; with --strict it must also
    // have no warnings at all.
    const bool passed = failed == 0 && !notAModule && (!a.strict || warnings == 0);

    if (a.json) {
        Json j = {{"module", a.module}, {"categories", Json::array()}};
        for (const Result& r : results) {
            const CheckOutcome& o = r.outcome;
            const Verdict v = verdictOf(o);
            Json category = {
                {"category", r.name}, {"verdict", label(v)}, {"passed", v != Verdict::Fail}};
            if (v == Verdict::Fail) category["failure"] = o.failure;
            if (v == Verdict::Skip) category["skipped"] = o.skipped;
            category["detail"] = o.detail;
            category["warnings"] = o.warnings;
            if (!o.information.empty()) category["information"] = o.information;
            j["categories"].push_back(category);
        }
        j["notAModule"] = notAModule;
        // stopped reports only a hang.
        j["stopped"] = hung;
        j["failed"] = failed;
        j["warnings"] = warnings;
        j["skipped"] = skipped;
        j["strict"] = a.strict;
        j["passed"] = passed;
        std::fputs(jsonText(j).c_str(), ownOutput());
    } else if (notAModule) {
        std::fprintf(ownOutput(), "not a module of this interface; nothing else was checked\n");
    } else {
        if (unusable)
            std::fprintf(ownOutput(), "the record is not usable; nothing else was checked\n");
        if (hung)
            std::fprintf(ownOutput(), "stopped: the module did not return from a call in time\n");
        // "15 passed, 1 warning, 1 skipped": the categories of each verdict.
        std::string summary = std::to_string(count[static_cast<int>(Verdict::Pass)]) + " passed";
        if (failed) summary += ", " + std::to_string(failed) + " failed";
        // The summary counts the categories that warned, while --strict looks at the number of
        // warnings: two warnings in one category show as "1 warning".
        if (const std::size_t warned = count[static_cast<int>(Verdict::Warn)])
            summary += ", " + counted(warned, "warning", "warnings");
        if (skipped) summary += ", " + std::to_string(skipped) + " skipped";
        if (a.strict && warnings && !failed) summary += " (warnings fail with --strict)";
        std::fprintf(ownOutput(), "%s\n", summary.c_str());
    }
    // Not being a module takes precedence over pass or fail for the exit status.
    return notAModule ? kExitNotAModule : (passed ? 0 : kExitFailure);
}

int runValidate(const Args& a) {
    const JsonAnswer answer{a.json, "module", a.module};
    return answer.guard([&] { return validate(a); });
}
}  // namespace

Command addValidateCommand(CLI::App& app) {
    // Shared, so the returned action keeps the options alive after parsing.
    auto a = std::make_shared<Args>();
    auto* v = app.add_subcommand(
        "validate",
        "check the module category by category, each in a child process (exit status 0: "
        "nothing failed, 1: a check failed, 3: not a module)");
    v->add_option("MODULE", a->module, "the module file")->required()->type_name("FILE");
    addCallTimeout(*v, a->timeout);
    // Each --category takes one name; the option is repeated for more.
    v->add_option("--category", a->categories,
                  "check only this category (repeatable; the record and determinism always "
                  "run)")
        ->type_name("NAME")
        ->allow_extra_args(false);
    v->add_flag("--strict", a->strict, "warnings fail too (exit status 1), for module authors");
    v->add_flag("--json", a->json, "print JSON for scripts");
    return {v, [a] { return runValidate(*a); }};
}

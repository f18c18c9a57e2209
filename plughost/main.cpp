// plughost: a command-line host for effect modules of this interface. It
// loads a module as a studio host does and uses only what the record offers.
// Each command lives in a file of its own; command.h says what they share.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "command.h"

namespace {

// Edits (insertions, deletions, substitutions) that turn one word into another.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The name a word is a few edits from, or the start of; empty when none is.
std::string nearest(const std::string& word, const std::vector<std::string>& names) {
    std::string best;
    std::size_t bestDistance = 3;
    for (const std::string& name : names) {
        const std::size_t d = name.starts_with(word) ? 1 : distance(word, name);
        if (d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

// "; did you mean 'render'?" for a word near a command; otherwise the list
// of commands.
std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
    if (const std::string best = nearest(word, names); !best.empty())
        return "; did you mean '" + best + "'?";
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return "; the commands are " + list;
}

// The long options a command takes, as they are typed: "--program".
std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options())
        for (const std::string& name : option->get_lnames())
            if (name != "help") names.push_back("--" + name);
    return names;
}

// What the command line holds beyond what the command takes, as an error:
// the first unknown option with the nearest known one, or the first word
// nothing takes. Empty when nothing is left over.
std::string leftOver(const CLI::App& app, const CLI::App* command) {
    const CLI::App& where = command ? *command : app;
    const std::vector<std::string> extra = where.remaining();
    if (extra.empty()) return "";
    const std::string what = command ? " for '" + command->get_name() + "'" : "";
    for (const std::string& word : extra)
        if (word.size() > 1 && word[0] == '-') {
            const std::string option = word.substr(0, word.find('='));
            const std::string best =
                option.starts_with("--") ? nearest(option, optionNames(where)) : "";
            return "unknown option '" + option + "'" + what +
                   (best.empty() ? "" : "; did you mean '" + best + "'?");
        }
    return "unexpected argument '" + extra.front() + "'" + what;
}

// The option library's words for a mistake, in the words of plughost's other
// messages: "--output is given 2 times; give it once" rather than "--output:
// At Most 1 required but received 2".
std::string plainWords(const std::string& message) {
    static const std::pair<std::regex, const char*> rewrites[] = {
        {std::regex("^(-[-\\w]+): At Most 1 required but received ([0-9]+)$"),
         "$1 is given $2 times; give it once"},
        {std::regex("^(-[-\\w]+): 1 required (\\S+) missing$"), "$1 needs a value: $1 $2"},
        {std::regex("^(-[-\\w]+): (.*) not in \\{(.*)\\}$"), "$1 '$2' is not one of $3"},
    };
    for (const auto& [pattern, words] : rewrites)
        if (std::regex_match(message, pattern)) {
            std::string plain = std::regex_replace(message, pattern, words);
            // "replace,accumulate,both" reads as a list.
            if (plain.find("is not one of") != std::string::npos)
                plain = std::regex_replace(plain, std::regex(",(?=\\w)"), ", ");
            return plain;
        }
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "plughost: load effect modules, inspect them, render audio through them and "
        "check them"};
    app.name("plughost");
    app.set_version_flag("--version", "plughost " ZUR_VERSION);
    app.require_subcommand(1);
    const std::vector<Command> commands = {addInfoCommand(app), addRenderCommand(app),
                                           addBenchCommand(app), addValidateCommand(app),
                                           addListCommand(app)};
    if (argc <= 1) {
        std::cout << app.help();
        return 0;
    }
    // A first word that is no option and no command is a mistyped command.
    if (const std::string first = argv[1]; !first.starts_with("-")) {
        std::vector<std::string> names;
        for (const Command& c : commands) names.push_back(c.app->get_name());
        if (std::find(names.begin(), names.end(), first) == names.end()) {
            std::fprintf(stderr, "plughost: error: unknown command '%s'%s (see --help)\n",
                         first.c_str(), suggestion(first, names).c_str());
            return kExitUsage;
        }
    }
    // Unknown options are left over instead of failing the parse, so that
    // the error can name them.
    app.allow_extras();
    for (const Command& c : commands) c.app->allow_extras();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
        std::fprintf(stderr, "plughost: error: %s (see --help)\n", plainWords(e.what()).c_str());
        return kExitUsage;
    }

    const CLI::App* chosen = nullptr;
    for (const Command& c : commands)
        if (*c.app) chosen = c.app;
    for (const CLI::App* where : {static_cast<const CLI::App*>(nullptr), chosen})
        if (const std::string error = leftOver(app, where); !error.empty()) {
            std::fprintf(stderr, "plughost: error: %s (see --help)\n", error.c_str());
            return kExitUsage;
        }

    catchInterruptions();
    if (chosen)
        for (const Command& c : commands)
            if (c.app == chosen) return reportErrors(c.run);
    return kExitUsage;
}

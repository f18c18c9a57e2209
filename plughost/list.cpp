// The `list` command: every module in a folder and below it, each loaded in a
// child process of its own, so that a file that fails or crashes is listed as
// such and the listing goes on.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "command.h"
#include "console.h"
#include "json.h"
#include "report.h"

namespace fs = std::filesystem;

namespace {

// Filled by the options of addListCommand. The timeout stays text until listFolder hands it to
// callSeconds, and all only affects the plain listing, never the JSON.
struct Args {
    std::string folder;
    std::string timeout = "30";
    bool json = false, verbose = false, all = false;
};

// The path below the folder listed, which every row shares.
std::string shown(const std::string& path, const std::string& folder) {
    // lexically_relative works on the text alone: with folder "/m", "/m/fx/a.so" becomes
    // "fx/a.so". A path it cannot relate gives an empty result, and one outside the folder starts
    // with "..". Both of those keep the full path.
    const std::string relative = fs::path(path).lexically_relative(folder).string();
    return relative.empty() || relative.starts_with("..") ? path : relative;
}

// A table whose lines are cut to the terminal's width, marked with "...".
std::string fitted(const std::string& text, std::size_t width) {
    // A width of 0 leaves every line as it is.
    if (width == 0) return text;
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Lines that fit are kept whole. A width of 3 or less leaves no room for "...", so the
        // line is kept whole too.
        if (columns(line) > width && width > 3) {
            // The first width - 3 characters, never part of one.
            std::size_t end = 0;
            // Counts only bytes that start a UTF-8 character, skipping continuation bytes, and
            // stops on the byte that starts character width - 3 counting from 0. So end is the
            // byte length of the first width - 3 characters: with width 10 a line keeps 7
            // characters, then "...".
            for (std::size_t kept = 0; end < line.size(); ++end)
                if ((static_cast<unsigned char>(line[end]) & 0xC0) != 0x80 && kept++ == width - 3)
                    break;
            line = line.substr(0, end) + "...";
        }
        out += line + "\n";
    }
    return out;
}

// A reason as the listing shows it, beside the file's name: without the
// path, which the row names already.
std::string reasonBeside(std::string reason, const std::string& path) {
    auto replace = [&](const std::string& from, const std::string& to) {
        for (std::size_t at; (at = reason.find(from)) != std::string::npos;)
            reason.replace(at, from.size(), to);
    };
    // The quoted form goes first: "cannot load module '/m/a.so': it is a folder" becomes "cannot
    // load the file: it is a folder". Then a leading "/m/a.so: " is dropped.
    replace("module '" + path + "'", "the file");
    replace(path + ": ", "");
    return reason;
}

// The files that are no module, a line each: the name, then the reason in a
// column no wider than the names need up to kWidest; a longer name has the
// reason on the next line.
std::string otherFiles(const std::vector<std::pair<std::string, std::string>>& rows) {
    constexpr std::size_t kWidest = 32;
    // Names longer than kWidest do not widen the column, so one long name cannot push every reason
    // far right. With names "a.so" and "reverb.so" the width is 9.
    std::size_t width = 4;  // "file"
    for (const auto& [name, reason] : rows)
        if (columns(name) <= kWidest) width = std::max(width, columns(name));
    auto padded = [&](const std::string& text) {
        // Pads to width + 2 columns. The min keeps the subtraction from wrapping for a text wider
        // than width, which then gets just two blanks.
        return text + std::string(width + 2 - std::min(width, columns(text)), ' ');
    };
    std::string out = "  " + padded("file") + "why it is not a module\n";
    // A name wider than the column gets a line of its own, and its reason starts on the next line
    // under the reason column.
    for (const auto& [name, reason] : rows)
        out +=
            "  " +
            (columns(name) <= width ? padded(name) : name + "\n  " + std::string(width + 2, ' ')) +
            reason + "\n";
    return out;
}

// One row of the listing; the counts and identifier are filled only when problem is empty.
struct Entry {
    std::string path;
    std::string problem;  // empty for a module
    std::string identifier;
    aeLong id = 0, inputs = 0, outputs = 0, params = 0, programs = 0;
};

// What a walk through the folders finds: the module files (shared objects,
// by their name), the `*.so` links that lead nowhere, and the folders it
// could not read, each with the reason.
struct Found {
    std::vector<std::string> files;
    // Each pair is a path and the reason it is listed there.
    std::vector<std::pair<std::string, std::string>> brokenLinks, unreadable;
};

// Links to folders are not followed, so that a link back up cannot loop.
void walk(const fs::path& folder, Found& found) {
    std::error_code error;
    // The error_code forms keep an unreadable folder from throwing. The loop stops at its first
    // error, and the folder is recorded after whatever entries were read before it.
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::path& p = it->path();
        std::error_code kind;
        // is_symlink looks at the entry itself, while is_directory follows links, so the !link
        // test keeps a link to a folder from being walked.
        const bool link = it->is_symlink(kind);
        if (!link && it->is_directory(kind)) {
            walk(p, found);
        } else if (p.extension() == ".so") {
            // status follows a link, so a link to a regular file is listed just like the file, and
            // a .so that is a folder is passed over. A missing target fails with
            // no_such_file_or_directory and is described by where the link leads; any other error
            // is shown by its message.
            const fs::file_status target = fs::status(p, kind);
            if (fs::is_regular_file(target))
                found.files.push_back(p.string());
            else if (link && !fs::exists(target))
                found.brokenLinks.emplace_back(
                    p.string(), kind && kind != std::errc::no_such_file_or_directory
                                    ? "the link cannot be followed: " + kind.message()
                                    : "the link leads to '" + fs::read_symlink(p, kind).string() +
                                          "', which does not exist");
        }
    }
    if (error) found.unreadable.emplace_back(folder.string(), error.message());
}

Found candidates(const std::string& folder) {
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    // Errors on the folder the user named are fatal; folders below it only bring warnings.
    if (error) throw HostError("cannot list '" + folder + "': " + error.message());
    if (!fs::is_directory(status))
        throw HostError("cannot list '" + folder + "': it is not a folder");
    Found found;
    walk(folder, found);
    // A top folder that cannot be opened is walked no further, so its entry is the only one. It is
    // reported as an error rather than as an empty listing.
    if (!found.unreadable.empty() && found.unreadable.front().first == folder)
        throw HostError("cannot list '" + folder + "': " + found.unreadable.front().second);
    std::sort(found.files.begin(), found.files.end());
    return found;
}

// Loads and opens the module in a child process, which answers through the report text: "module "
// then identifier, inputs, outputs, parameters and programs, or "problem " then the exception's
// message. The plugin is declared after the module, so it is closed before the module is unloaded.
Entry probe(const std::string& path, const ChildOptions& options) {
    const ChildOutcome child = runInChild(
        [&](std::string& report) {
            try {
                LoadedModule module(path);
                Plugin plugin(module);
                const AEffect& e = plugin.record();
                std::ostringstream out;
                out << e.uniqueID << ' ' << e.numInputs << ' ' << e.numOutputs << ' ' << e.numParams
                    << ' ' << e.numPrograms;
                report = "module " + out.str();
            } catch (const std::exception& ex) {
                report = std::string("problem ") + ex.what();
            }
            return 0;
        },
        options);
    Entry entry;
    entry.path = path;
    // A hang or crash outranks any report, and a report outranks an early end. A child that gives
    // neither gets the last fallback text.
    if (child.hung) {
        entry.problem = hungText(child, options.callSeconds);
    } else if (child.crashed()) {
        entry.problem = crashText(child.signal);
    } else if (child.report.rfind("module ", 0) == 0) {
        // Skips the 7 characters of "module " and reads the five numbers in the order the child
        // wrote them.
        std::istringstream in(child.report.substr(7));
        in >> entry.id >> entry.inputs >> entry.outputs >> entry.params >> entry.programs;
        entry.identifier = fourCharText(entry.id);
    } else if (child.report.rfind("problem ", 0) == 0) {
        entry.problem = child.report.substr(8);
    } else if (child.endedEarly) {
        entry.problem = endedText(child);
    } else {
        entry.problem = "the check ended without an answer";
    }
    return entry;
}

// Probes every candidate and prints the listing.
int listFolder(const Args& a) {
    ChildOptions options;
    options.callSeconds = callSeconds(a.timeout);
    options.passModuleOutput = a.verbose;
    const Found found = candidates(a.folder);
    std::vector<Entry> entries;
    for (const std::string& path : found.files) {
        entries.push_back(probe(path, options));
        checkInterrupted();
    }
    // Broken links join as rows with their reason. The second sort then places them among the
    // probed files by path.
    for (const auto& [path, why] : found.brokenLinks) {
        Entry broken;
        broken.path = path;
        broken.problem = why;
        entries.push_back(broken);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& x, const Entry& y) { return x.path < y.path; });
    // These warnings go out in both the plain and the JSON form, before the listing itself.
    for (const auto& [path, why] : found.unreadable)
        std::fprintf(ownErrors(),
                     "plughost: warning: cannot read the folder '%s': %s; what it holds is not "
                     "listed\n",
                     path.c_str(), why.c_str());
    if (a.json) {
        // The JSON lists every file with either its figures or its error, whatever --all says, and
        // uses full paths rather than the shown ones.
        Json j = {{"folder", a.folder}, {"modules", Json::array()}, {"unreadable", Json::array()}};
        for (const auto& [path, why] : found.unreadable)
            j["unreadable"].push_back({{"path", path}, {"error", why}});
        for (const Entry& e : entries) {
            Json entry = {{"path", e.path}};
            if (e.problem.empty()) {
                entry["uniqueID"] = e.id;
                entry["uniqueIDText"] = e.identifier;
                entry["inputs"] = e.inputs;
                entry["outputs"] = e.outputs;
                entry["parameters"] = e.params;
                entry["programs"] = e.programs;
            } else {
                entry["error"] = e.problem;
            }
            j["modules"].push_back(entry);
        }
        std::cout << jsonText(j);
        return 0;
    }
    // The header is row 0, so modules.size() - 1 is the number of modules, and a size of 2 means
    // exactly one.
    std::vector<std::vector<std::string>> modules = {
        {"module", "identifier", "inputs", "outputs", "parameters", "programs"}};
    std::vector<std::pair<std::string, std::string>> others;
    for (const Entry& e : entries)
        if (e.problem.empty())
            modules.push_back({utf8(shown(e.path, a.folder)), "'" + utf8(e.identifier) + "'",
                               std::to_string(e.inputs), std::to_string(e.outputs),
                               std::to_string(e.params), std::to_string(e.programs)});
        else
            others.emplace_back(utf8(shown(e.path, a.folder)),
                                utf8(reasonBeside(e.problem, e.path)));
    const std::size_t width = terminalWidth();
    const std::size_t rejected = others.size();
    std::cout << "in " << a.folder << ": " << modules.size() - 1
              << (modules.size() == 2 ? " module" : " modules");
    if (rejected > 0 && !a.all)
        std::cout << "; " << rejected << (rejected == 1 ? " other file" : " other files")
                  << " (*.so) not listed (--all lists them with the reason)";
    std::cout << "\n";
    if (modules.size() > 1)
        std::cout << fitted(table(modules, {false, false, true, true, true, true}), width);
    // A blank line parts the two tables only when the first one was printed.
    if (a.all && !others.empty())
        std::cout << (modules.size() > 1 ? "\n" : "") << fitted(otherFiles(others), width);
    return 0;
}

int runList(const Args& a) {
    const JsonAnswer answer{a.json, "folder", a.folder};
    return answer.guard([&] { return listFolder(a); });
}
}  // namespace

Command addListCommand(CLI::App& app) {
    // Held by a shared pointer because parsing writes into its fields after this function returns,
    // and the run closure keeps it alive.
    auto a = std::make_shared<Args>();
    auto* l = app.add_subcommand(
        "list",
        "list every module (*.so) in a folder and below it, with its identifier, "
        "channels, parameters and programs");
    l->add_option("FOLDER", a->folder, "the folder to search")->required()->type_name("FOLDER");
    l->add_flag("--all", a->all,
                "list the other files (*.so) too, with the reason each is not a module");
    l->add_flag("--json", a->json, "print JSON for scripts (every file, with the reason)");
    l->add_flag("--verbose", a->verbose,
                "show what the files print themselves while they load, each line marked");
    addCallTimeout(*l, a->timeout);
    return {l, [a] { return runList(*a); }};
}

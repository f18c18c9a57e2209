// The commands of `plughost` as a user and a script meet them: help, exit
// statuses, messages that name the cause, info, bench and list (validate
// has a file of its own).
#include <pwd.h>

#include <regex>
#include <set>

#include "plughost_harness.h"

namespace {

TEST_F(Plughost, WithoutArgumentsItPrintsHelpAndItKnowsItsVersion) {
    const Outcome bare = run("");
    EXPECT_EQ(bare.status, 0);
    for (const char* command : {"info", "render", "bench", "validate", "list"})
        EXPECT_NE(bare.out.find(command), std::string::npos) << command;
    const Outcome version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("plughost ") + PROJECT_VERSION_TEXT + "\n");
}

// A mistyped command is named as such, with the nearest command; help names
// the kind of every value and its default.
TEST_F(Plughost, AMistypedCommandIsNamedAndHelpNamesEveryKindOfValue) {
    const struct {
        const char* word;
        std::string message;
    } typos[] = {
        {"rende", "unknown command 'rende'; did you mean 'render'?"},
        {"infp", "unknown command 'infp'; did you mean 'info'?"},
        {"val", "unknown command 'val'; did you mean 'validate'?"},
        {"foo", "unknown command 'foo'; the commands are info, render, bench, validate, list"},
    };
    for (const auto& t : typos) {
        const Outcome r = run(std::string(t.word) + " " + kZur);
        EXPECT_EQ(r.status, 2) << t.word;
        EXPECT_EQ(r.err, "plughost: error: " + t.message + " (see --help)\n");
    }
    // An unknown option is named, with the nearest option of its command.
    const struct {
        std::string args, message;
    } options[] = {
        {"render " + kZur + " --prog 3 -o x.wav",
         "unknown option '--prog' for 'render'; did you mean '--program'?"},
        {"render " + kZur + " --tial=2 -o x.wav",
         "unknown option '--tial' for 'render'; did you mean '--tail'?"},
        {"validate --categry texts " + kZur,
         "unknown option '--categry' for 'validate'; did you mean '--category'?"},
        {"list --alll .", "unknown option '--alll' for 'list'; did you mean '--all'?"},
        {"bench --xyzzy " + kZur, "unknown option '--xyzzy' for 'bench'"},
        {"info -q " + kZur, "unknown option '-q' for 'info'"},
        {"info " + kZur + " more", "unexpected argument 'more' for 'info'"},
        // What the option library finds, in the same words as the rest.
        {"render " + kZur + " -o a.wav -o b.wav", "--output is given 2 times; give it once"},
        {"info --timeout 3 --timeout 4 " + kZur, "--timeout is given 2 times; give it once"},
        {"render " + kZur + " -o", "--output needs a value: --output FILE"},
        {"bench --mode fast " + kZur, "--mode 'fast' is not one of replace, accumulate, both"},
    };
    for (const auto& o : options) {
        const Outcome r = run(o.args);
        EXPECT_EQ(r.status, 2) << o.args;
        EXPECT_EQ(r.err, "plughost: error: " + o.message + " (see --help)\n") << o.args;
    }
    EXPECT_FALSE(fs::exists("x.wav"));
    const Outcome help = run("render --help");
    for (const char* shown :
         {"--seconds SECONDS=10", "--rate HZ=44100", "--block FRAMES=512", "--tail SECONDS=0",
          "--channel N", "-o,--output FILE", "--timeout SECONDS=30", "--format FORMAT",
          "--signal SIGNAL=noise", "--mode MODE:{replace,accumulate}=replace"})
        EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
    for (const char* command : {"info", "render", "bench", "validate", "list"})
        EXPECT_EQ(run(std::string(command) + " --help").out.find(" TEXT"), std::string::npos)
            << command;
}

// The long options `plughost COMMAND --help` lists.
std::set<std::string> optionsOf(const std::string& help) {
    std::set<std::string> names;
    static const std::regex option("^  (?:-\\w,)?(--[\\w-]+)");
    std::istringstream in(help);
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, option)) names.insert(m[1].str());
    return names;
}

// What the shell completion offers and the manual page says are what
// plughost does: each command's options and no others, the categories
// validate takes and no others, the exit statuses as they come.
TEST_F(Plughost, TheCompletionAndTheManualPageSayWhatPlughostDoes) {
    const std::string script = std::string(SOURCE_DIR) + "/plughost/plughost.bash";
    const auto offered = [&](const std::string& words, int index) {
        std::ofstream(path("complete.sh"))
            << "source '" << script << "'\nCOMP_WORDS=(" << words << ")\nCOMP_CWORD=" << index
            << "\n_plughost\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
        EXPECT_EQ(std::system(("bash " + path("complete.sh") + " >" + path("offered.txt")).c_str()),
                  0);
        std::set<std::string> offers;
        std::istringstream in(slurp(path("offered.txt")));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) offers.insert(line);
        return offers;
    };
    std::string manual = slurp(std::string(SOURCE_DIR) + "/plughost/plughost.1.in");
    manual = std::regex_replace(manual, std::regex("\\\\-"), "-");
    for (const char* command : {"info", "render", "bench", "validate", "list"}) {
        const std::set<std::string> options = optionsOf(run(std::string(command) + " --help").out);
        ASSERT_GE(options.size(), 3u) << command;
        EXPECT_EQ(offered(std::string("plughost ") + command + " --", 2), options) << command;
        EXPECT_NE(manual.find(std::string(".SS ") + command), std::string::npos) << command;
        for (const std::string& option : options)
            EXPECT_TRUE(option == "--help" || manual.find(option) != std::string::npos)
                << command << " " << option;
    }
    json j;
    ASSERT_TRUE(readJson(run("validate --json " + kZur).out, j));
    std::set<std::string> categories;
    for (const json& c : j["categories"]) categories.insert(c["category"]);
    EXPECT_EQ(offered("plughost validate --category ''", 3), categories);

    // "3 for a file that is not a module", "2 bad usage": as plughost answers.
    std::smatch m;
    const std::string flat = std::regex_replace(manual, std::regex("\\s+"), " ");
    ASSERT_TRUE(std::regex_search(flat, m, std::regex("([0-9]+) for a file that is not a module")));
    EXPECT_EQ(std::stoi(m[1].str()), run("validate " + kFakes + "/fake_no_main.so").status);
    ASSERT_TRUE(std::regex_search(flat, m, std::regex("([0-9]+) bad usage")));
    EXPECT_EQ(std::stoi(m[1].str()), run("info --program x " + kZur).status);
    ASSERT_TRUE(std::regex_search(flat, m, std::regex("([0-9]+) failure")));
    EXPECT_EQ(std::stoi(m[1].str()), run("info " + path("missing.so")).status);
}

// Every numeric option refuses what is not a number, not finite or out of
// range, naming the option; a bad command line exits with 2.
TEST_F(Plughost, NumericOptionsRejectWhatIsNotAUsableNumber) {
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"render " + kZur + " --seconds nan", "--seconds nan is not a finite number"},
        {"render " + kZur + " --seconds inf", "--seconds inf is not a finite number"},
        {"render " + kZur + " --seconds abc", "--seconds 'abc' is not a number"},
        {"render " + kZur + " --seconds=-1", "--seconds -1 is out of range: 0 to 86400"},
        {"render " + kZur + " --seconds 1e-9", "--seconds 1e-9 gives no frames"},
        {"render " + kZur + " --rate nan", "--rate nan is not a finite number"},
        {"render " + kZur + " --rate 44100.5", "--rate 44100.5 is not a whole number"},
        {"render " + kZur + " --rate 10", "--rate 10 is out of range: 1000 to 768000"},
        {"render " + kZur + " --tail=-inf", "--tail -inf is not a finite number"},
        {"render " + kZur + " --block 0", "--block 0 is out of range: 1 to 65536"},
        // A sine must lie below half the sample rate.
        {"render " + kZur + " --signal sine:22050", "sine:22050"},
        {"render " + kZur + " --rate 8000 --signal sine:4000", "sine:4000"},
        {"render " + kZur + " --block abc", "--block 'abc' is not a number"},
        {"render " + kZur + " --program=-1", "--program -1 is out of range"},
        {"render " + kZur + " --param 5", "--param '5': expected [MODULE:]INDEX=VALUE"},
        {"render " + kZur + " --param x=1", "--param 'x=1': index 'x' is not a number"},
        {"render " + kZur + " --param 5=nan", "--param '5=nan': value nan is not a finite number"},
        {"render " + kZur + " --param 0:5=1", "--param '0:5=1': module 0 is out of range"},
        {"bench " + kZur + " --seconds nan", "--seconds nan is not a finite number"},
        {"bench " + kZur + " --seconds 0", "--seconds 0 is out of range: 0.01 to 600"},
        {"info " + kZur + " --param 5=1e39", "value 1e39 is out of range"},
        {"render " + kZur + " --program 16",
         "--program 16 is out of range: module '" + kZur + "' has programs 0 to 15"},
        {"info " + kFakes + "/fake_stereo_through.so --program 0",
         "--program 0 is out of range: module '" + kFakes +
             "/fake_stereo_through.so' has no programs"},
    };
    for (const auto& c : cases) {
        const bool rendering = c.args.rfind("render", 0) == 0;
        const Outcome r = run(c.args + (rendering ? " -o " + path("out.wav") : ""));
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
}

// Options that would have no effect in the combination given are refused.
TEST_F(Plughost, OptionsWithoutEffectAreRefused) {
    writeAudio(path("in.wav"), noise(100), 1);
    const std::string in = " " + path("in.wav") + " -o " + path("out.wav");
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {kZur + in + " --seconds 3", "--seconds sets up the embedded signal"},
        {kZur + in + " --signal saw", "--signal sets up the embedded signal"},
        {kZur + " --channel 1 -o " + path("out.wav"), "--channel picks a channel of an input"},
        {kZur + in + " --program 1 --program 2", "--program is given twice for module 1"},
        {kZur + in + " --channel 2",
         "--channel 2 is out of range: input '" + path("in.wav") + "' has 1 channel(s)"},
    };
    for (const auto& c : cases) {
        const Outcome r = run("render " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST_F(Plughost, EveryFailureNamesItsCause) {
    writeAudio(path("empty.wav"), {}, 1);
    writeAudio(path("mono.wav"), noise(100), 1);
    std::ofstream(path("notaudio.wav")) << "not audio";
    std::ofstream(path("notamodule.so")) << "not a module";
    fs::create_directory(path("folder"));
    std::ofstream(path("bad.txt")) << "0.1 5 0.5\n";
    const struct {
        std::string line;
        std::string message;
    } automation[] = {
        // Each message quotes the line as it stands, and only text it holds.
        {"0.2 five 0.5", "line 2 '0.2 five 0.5': index 'five' is not a number"},
        {"-1 5 0.5", "line 2 '-1 5 0.5': time -1 is negative"},
        {"nan 5 0.5", "line 2 'nan 5 0.5': time nan is not a finite number"},
        {"abc 5 0.5", "line 2 'abc 5 0.5': time 'abc' is not a number"},
        {"0.2 5 nan  # odd", "line 2 '0.2 5 nan  # odd': value nan is not a finite number"},
        {"0.2 x:5 0.5", "line 2 '0.2 x:5 0.5': module 'x' is not a number"},
        {"0.2 5", "line 2 '0.2 5': expected SECONDS [MODULE:]INDEX VALUE, got 2 field(s)"},
        {"0.2 3:5 0.1", "line 2 '0.2 3:5 0.1': module 3 is beyond the chain of 1"},
    };
    const std::string zur = kZur;
    struct Case {
        std::string args;
        std::string message;
    };
    std::vector<Case> cases = {
        {path("missing.so"), "cannot load module"},
        {path("notamodule.so"), "cannot load module '" + path("notamodule.so") +
                                    "': it is not a shared library, which a module is"},
#if defined(ZUR_LV2_BINARY)
        {ZUR_LV2_BINARY, std::string("'") + ZUR_LV2_BINARY +
                             "' is the binary of an LV2 plug-in, not a module of this "
                             "interface: use its bundle"},
#endif
        {path("folder"), "cannot load module '" + path("folder") + "': it is a folder"},
        {kFakes + "/fake_no_main.so", "has no 'main' entry"},
        {kFakes + "/fake_null_main.so", "'main' answered null"},
        {kFakes + "/fake_bad_magic.so", "wrong magic 0x12345678"},
        {kFakes + "/fake_foreign_main.so", "the module crashed (signal "},
        {path("mono.wav") + " " + zur,
         "'" + path("mono.wav") + "' is an audio file, not a module: the modules come first"},
        {zur + " " + path("nothere.wav"),
         "cannot read input '" + path("nothere.wav") + "': No such file or directory"},
        {zur + " " + path("folder"), "cannot read input '" + path("folder") + "': it is a folder"},
        {zur + " " + path("notaudio.wav"), "cannot read input"},
        {zur + " " + path("empty.wav"), "holds no audio frames"},
        {zur + " --automate " + path("nofile.txt"),
         "cannot read automation file '" + path("nofile.txt") + "': No such file or directory"},
        {zur + " --automate " + path("folder"),
         "automation file '" + path("folder") + "': it is a folder"},
    };
    for (const auto& a : automation) {
        const std::string file = path("auto" + std::to_string(cases.size()) + ".txt");
        std::ofstream(file) << "0.1 5 0.5\n" << a.line << "\n";
        cases.push_back({zur + " --automate " + file, a.message});
    }
    for (const auto& c : cases) {
        const std::string out = path("out.wav");
        const Outcome r = run("render " + c.args + " -q -o " + out);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.args;
        EXPECT_TRUE(filesNamed("partial").empty()) << c.args;
    }
}

TEST_F(Plughost, ParameterWarningsOnlyWhereTheModuleMayNotExpectTheValue) {
    const std::string args = "render " + kZur + " --seconds 0.1 -q -o " + path("out.wav");
    EXPECT_EQ(run(args + " --param 1111=1 --param 5=0.5").err, "");
    const Outcome r = run(args + " --param 5=1.5 --param 1234=0.5");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("--param 5=1.5: the value 1.5 is outside 0 to 1"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("parameter 1234 is neither announced nor named"), std::string::npos)
        << r.err;
}

TEST_F(Plughost, InfoDescribesTheRecordInAlignedColumns) {
    const Outcome text = run("info " + kZur);
    ASSERT_EQ(text.status, 0) << text.err;
    // Every parameter, the first and the last included, in one table.
    for (const char* line :
         {"  identifier  'QKV1' (1363891761)\n", "  flags       20 HasVu CanReplacing\n",
          "parameters (8)\n"
          "  index  name            label               value  display\n"
          "      0  'Fres'          'Hz'                0.25   ' 397 '\n"
          "      1  'Resonance'     '      '            0.25   ' 18.8'\n"
          "      2  'Q        '     '      '            0.1    '  3.9'\n"
          "      3  'SweepTime'     'ms'                0.2    '4000'\n"
          "      4  'SweepRange'    'Hz'                0.2    'f = 2073'\n"
          "      5  'SWEEP'         '    '              0.99   'Sin      '\n"
          "      6  '      PAN   '  'l<------------>r'  0.5    '---------I---------'\n"
          "      7  'MIX'           'FX<->Clean'        0      ' 0 %'\n\n",
          "programs (16)\n  index  name\n      0  'ZUR Tidewander 1.03'\n",
          "     15  'ZUR Tidewander 1.03'\n"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;

    // After the calls asked for: the values and texts they lead to.
    const Outcome set = run("info " + kZur + " --program 2 --param 5=0.5 --param 2=0.3");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("  program     2\n"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("0.5263158  'Triangle '"), std::string::npos) << set.out;
    EXPECT_NE(set.out.find("0.3        '  5.5'"), std::string::npos) << set.out;
}

TEST_F(Plughost, InfoJsonCarriesTheExactTextsAndReportsFailuresAsJson) {
    const Outcome info = run("info --json " + kZur);
    ASSERT_EQ(info.status, 0) << info.err;
    json j;
    ASSERT_TRUE(readJson(info.out, j));
    EXPECT_EQ(j["uniqueIDText"], "QKV1");
    EXPECT_EQ(j["module"], kZur);
    ASSERT_EQ(j["parameters"].size(), 8u);
    ASSERT_EQ(j["programs"].size(), 16u);
    EXPECT_EQ(j["parameters"][6], json::parse(R"({"index": 6, "name": "      PAN   ",
        "nameTrimmed": "PAN", "label": "l<------------>r", "labelTrimmed": "l<------------>r",
        "value": 0.5, "display": "---------I---------", "displayTrimmed": "---------I---------"})"));
    EXPECT_EQ(j["parameters"][2]["value"], 0.1);
    EXPECT_EQ(j["parameters"][2]["display"], "  3.9");
    EXPECT_EQ(j["programs"][15], json::parse(R"({"index": 15, "name": "ZUR Tidewander 1.03",
        "nameTrimmed": "ZUR Tidewander 1.03"})"));
}

// --steps reaches the module in the order written, after --program and
// --param: a program selected last sets its own values over one sent before.
TEST_F(Plughost, StepsReachTheModuleInTheirOrder) {
    const auto valuesAfter = [&](const std::string& settings) {
        const Outcome r = run("info --json " + kZur + " " + settings);
        json j;
        EXPECT_EQ(r.status, 0) << settings << "\n" << r.err;
        EXPECT_TRUE(readJson(r.out, j)) << settings;
        std::vector<double> values = {j["program"].get<double>()};
        for (const json& p : j["parameters"]) values.push_back(p["value"].get<double>());
        return values;
    };
    EXPECT_EQ(valuesAfter("--steps p2,0=0.251"), valuesAfter("--program 2 --param 0=0.251"));
    EXPECT_EQ(valuesAfter("--steps 0=0.9,p1"), valuesAfter("--program 1"));
    EXPECT_EQ(valuesAfter("--param 0=0.3 --steps 5=0.5,0=0.7"),
              valuesAfter("--param 0=0.3 --param 5=0.5 --param 0=0.7"));
    EXPECT_NE(valuesAfter("--steps p2,0=0.251"), valuesAfter(""));
}

// With --json a command answers in JSON also when it fails: the module and
// the one-line error, for a file that is missing, a module that crashes and
// an option out of range.
TEST_F(Plughost, JsonCommandsAnswerFailuresInJson) {
    const std::string missing = path("missing.so"), crashing = kFakes + "/fake_foreign_main.so";
    struct Case {
        std::string args, module;
        int status;
    } cases[] = {
        {"info --json " + missing, missing, 1},
        {"info --json " + crashing, crashing, 1},
        {"info --json --program x " + kZur, kZur, 2},
        {"bench --json --seconds 0.01 " + missing, missing, 1},
        {"bench --json --seconds 0.01 " + crashing, crashing, 1},
        {"bench --json --block 0 " + kZur, kZur, 2},
        {"validate --json --timeout 0 " + kZur, kZur, 2},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        json j;
        ASSERT_TRUE(readJson(r.out, j)) << c.args;
        EXPECT_FALSE(errorMessage(r.err).empty()) << c.args << "\n" << r.err;
        EXPECT_EQ(j, json({{"module", c.module}, {"error", errorMessage(r.err)}})) << c.args;
    }
    const Outcome list = run("list --json " + path("nothere"));
    EXPECT_EQ(list.status, 1);
    json j;
    ASSERT_TRUE(readJson(list.out, j));
    EXPECT_EQ(j, json({{"folder", path("nothere")}, {"error", errorMessage(list.err)}}));
}

// Texts outside ASCII reach a script as the characters they are: UTF-8 as
// written, and the bytes of an 8-bit code page as the characters they stand
// for, in valid JSON; and a person the same characters, in columns that
// stay aligned.
TEST_F(Plughost, TextsOutsideAsciiShowAsTheirCharacters) {
    const std::string module = kFakes + "/fake_foreign_texts.so";
    const Outcome text = run("info " + module);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("  index  name       label  value  display\n"
                            "      0  'H\u00f6he'     '\u00b1dB'  0.5    ''\n"
                            "      1  '\u2195 Tiefe'  '\u00b1dB'  0.5    ''\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("      0  'Caf\u00e9'\n"), std::string::npos) << text.out;
    const Outcome programs = run("validate --category programs " + module);
    EXPECT_NE(programs.out.find("(program 0 keeps 'Caf\u00e9')\n"), std::string::npos)
        << programs.out;

    const Outcome info = run("info --json " + module);
    ASSERT_EQ(info.status, 0) << info.err;
    json j;
    ASSERT_TRUE(readJson(info.out, j));
    ASSERT_EQ(j["parameters"].size(), 2u);
    EXPECT_EQ(j["parameters"][0]["name"], "H\u00f6he");
    EXPECT_EQ(j["parameters"][1]["name"], "\u2195 Tiefe");
    EXPECT_EQ(j["parameters"][1]["label"], "\u00b1dB");
    EXPECT_EQ(j["programs"][0]["name"], "Caf\u00e9");

    // A folder and its module named outside ASCII, and a far value's text.
    const std::string folder = path("Kl\u00e4nge");
    fs::create_directories(folder);
    fs::copy_file(module, folder + "/gr\u00fc\u00df.so");
    const Outcome list = run("list --json '" + folder + "'");
    ASSERT_EQ(list.status, 0) << list.err;
    ASSERT_TRUE(readJson(list.out, j));
    EXPECT_EQ(j["folder"], folder);
    ASSERT_EQ(j["modules"].size(), 1u);
    EXPECT_EQ(j["modules"][0]["path"], folder + "/gr\u00fc\u00df.so");

    const Outcome checked = run("validate --json --category 'values beyond 0 to 1' " + kZur);
    ASSERT_TRUE(readJson(checked.out, j));
    bool plusMinus = false;
    for (const json& c : j["categories"])
        plusMinus = plusMinus || c["detail"].get<std::string>().find("\u00b1") != std::string::npos;
    EXPECT_TRUE(plusMinus) << checked.out;
}

TEST_F(Plughost, BenchTakesSettingsModesAndJson) {
    const Outcome r = run("bench " + kZur +
                          " --seconds 0.01 --block 64 --mode replace --program 3 --param 5=0.5 "
                          "--json");
    ASSERT_EQ(r.status, 0) << r.err;
    json j;
    ASSERT_TRUE(readJson(r.out, j));
    EXPECT_EQ(j["module"], kZur);
    EXPECT_EQ(j["block"], 64);
    EXPECT_EQ(j["rate"], 44100);
    ASSERT_EQ(j["results"].size(), 1u);
    EXPECT_EQ(j["results"][0]["mode"], "replace");
    EXPECT_GT(j["results"][0]["framesPerSecond"].get<double>(), 0.0);
    const Outcome both = run("bench " + kZur + " --seconds 0.01 --json");
    ASSERT_TRUE(readJson(both.out, j));
    ASSERT_EQ(j["results"].size(), 2u);
    EXPECT_EQ(j["results"][0]["mode"], "replace");
    EXPECT_EQ(j["results"][1]["mode"], "accumulate");
}

// Frames per second and the multiple of real time count processor time: a
// module that computes for 1 ms a block, whatever else the machine does,
// gives 1000 blocks a second.
TEST_F(Plughost, BenchFiguresAreFramesPerSecondOfProcessorTime) {
    const std::string module = kFakes + "/fake_burns_a_millisecond.so";
    for (const int block : {512, 64}) {
        // Half a second of processor time, so that no one-time cost in it
        // (a page fault, a cold cache) weighs on the figure.
        const Outcome r = run("bench " + module + " --seconds 0.5 --mode replace --rate 8000 " +
                              "--json --block " + std::to_string(block));
        ASSERT_EQ(r.status, 0) << r.err;
        json j;
        ASSERT_TRUE(readJson(r.out, j));
        const double fps = j["results"][0]["framesPerSecond"];
        const double times = j["results"][0]["realTime"];
        EXPECT_NEAR(fps, 1000.0 * block, 0.05 * 1000.0 * block) << r.out;
        EXPECT_NEAR(times, fps / 8000.0, 0.05 + 1e-9) << r.out;
        const Outcome text = run("bench " + module + " --seconds 0.2 --mode replace --rate 8000 " +
                                 "--block " + std::to_string(block));
        EXPECT_TRUE(std::regex_search(
            text.out, std::regex("x real time at 8000 Hz\n  replace +" + std::to_string(block) +
                                 " +[0-9]+ +[0-9]+\\.[0-9]\n")))
            << text.out;
    }
}

// Every file in the folder and below it that could be a module is tried in
// a child process of its own: one that crashes is listed as such.
TEST_F(Plughost, ListShowsEveryModuleAndWhyOtherFilesAreNotOnes) {
    fs::create_directories(path("plugins/deeper"));
    fs::copy_file(kZur, path("plugins/zur.so"));
    for (const char* fake : {"fake_stereo_through.so", "fake_no_main.so", "fake_foreign_main.so"})
        fs::copy_file(kFakes + "/" + fake, path(std::string("plugins/deeper/") + fake));
    // A library that ends the process loading it, deep in a long path.
    const std::string deep = "plugins/runtime/libraries/of/another/toolchain";
    fs::create_directories(path(deep));
    fs::copy_file(kFakes + "/fake_exits_when_loaded.so", path(deep + "/exits.so"));
    std::ofstream(path("plugins/readme.txt")) << "not a module";
    // By default the modules alone, by their path below the folder; --all
    // adds the other files with the reason.
    const std::string p = path("plugins");
    const Outcome modules = run("list " + p);
    ASSERT_EQ(modules.status, 0) << modules.err;
    const std::string rows[] = {"\n  zur\\.so +'QKV1' +1 +2 +8 +16\n",
                                "\n  deeper/fake_stereo_through\\.so +'Thru' +2 +2 +0 +0\n"};
    EXPECT_EQ(modules.out.rfind("in " + p +
                                    ": 2 modules; 3 other files (*.so) not listed (--all "
                                    "lists them with the reason)\n",
                                0),
              0u)
        << modules.out;
    for (const std::string& row : rows)
        EXPECT_TRUE(std::regex_search(modules.out, std::regex(row))) << row << modules.out;
    EXPECT_EQ(modules.out.find("fake_no_main"), std::string::npos) << modules.out;
    const Outcome r = run("list --all " + p);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& row :
         {rows[0], rows[1],
          std::string("\n  deeper/fake_foreign_main\\.so +the module crashed \\(signal "),
          std::string("\n  deeper/fake_no_main\\.so +the file has no 'main' entry\n"),
          // A name too long for the column has the reason on the next line.
          std::string("\n  runtime/libraries/of/another/toolchain/exits\\.so\n +the module "
                      "ended the process \\(exit status 1\\) instead of returning from loading "
                      "the module\n")})
        EXPECT_TRUE(std::regex_search(r.out, std::regex(row))) << row << "\n" << r.out;
    // The reasons name no path: the row does.
    EXPECT_EQ(r.out.find(p), r.out.rfind(p)) << r.out;
    EXPECT_EQ(r.out.find("readme"), std::string::npos);

    // Sorted by path, whatever order the folder gives.
    EXPECT_LT(r.out.find("deeper/fake_stereo_through.so"), r.out.find("zur.so")) << r.out;
    EXPECT_LT(r.out.find("deeper/fake_foreign_main.so"), r.out.find("deeper/fake_no_main.so"))
        << r.out;
    EXPECT_LT(r.out.find("deeper/fake_no_main.so"), r.out.find("runtime/")) << r.out;
    // On a terminal, lines are cut to its width.
    const std::string shown = path("terminal.txt");
    ASSERT_EQ(std::system(("script -qec 'stty cols 40; " + std::string(PLUGHOST_PATH) +
                           " list --all " + p + "' /dev/null >" + shown + " 2>&1 </dev/null")
                              .c_str()),
              0);
    std::istringstream lines(slurp(shown));
    bool cut = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("in ", 0) == 0) continue;  // the heading names the folder whole
        EXPECT_LE(line.size(), 40u) << line;
        cut = cut || line.ends_with("...");
    }
    EXPECT_TRUE(cut) << slurp(shown);

    // JSON lists every file, modules and others, each as the text does.
    const Outcome listed = run("list --json " + p);
    EXPECT_EQ(listed.status, 0) << listed.err;
    json j;
    ASSERT_TRUE(readJson(listed.out, j));
    EXPECT_EQ(j["folder"], p);
    std::size_t files = 0, loaded = 0;
    for (const auto& entry : fs::recursive_directory_iterator(p))
        files += entry.path().extension() == ".so";
    ASSERT_EQ(j["modules"].size(), files) << listed.out;
    for (const json& entry : j["modules"]) {
        loaded += !entry.contains("error");
        if (entry["path"] == p + "/zur.so") {
            EXPECT_EQ(entry, json::parse(R"({"path": ")" + p + R"(/zur.so", "uniqueID": 1363891761,
                "uniqueIDText": "QKV1", "inputs": 1, "outputs": 2, "parameters": 8,
                "programs": 16})"));
        } else if (entry.contains("error")) {
            EXPECT_EQ(entry.size(), 2u) << entry;
        }
    }
    EXPECT_GE(loaded, 2u) << listed.out;
    EXPECT_GE(files - loaded, 2u) << listed.out;
    EXPECT_EQ(run("list " + path("nothere")).status, 1);
}

// What list cannot list it names: a link that leads nowhere is one of the
// other files, with where it leads; a folder it may not read is a warning,
// and a list of its own in JSON. Counts of one are singular; a line as wide
// as the terminal is whole, one character more is cut.
TEST_F(Plughost, ListNamesBrokenLinksAndFoldersItCannotRead) {
    fs::permissions(dir, fs::perms::all);
    const std::string p = path("mods");
    fs::create_directories(p + "/locked");
    fs::copy_file(kZur, p + "/zur.so");
    fs::copy_file(kZur, p + "/locked/hidden.so");
    fs::create_symlink("/nowhere/gone.so", p + "/gone.so");
    fs::create_symlink("loop.so", p + "/loop.so");
    // The user may not read the locked folder: as root, plughost runs as
    // another user, from copies that user may run.
    std::string program = PLUGHOST_PATH;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        program = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                  " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups " +
                  path("plughost");
        fs::copy_file(PLUGHOST_PATH, path("plughost"));
    }
    fs::permissions(p + "/locked", fs::perms::owner_all);
    const auto list = [&](const std::string& args) {
        const int raw = std::system((program + " list " + args + " >" + path("out.txt") + " 2>" +
                                     path("err.txt") + " </dev/null")
                                        .c_str());
        return Outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(path("out.txt")),
                       slurp(path("err.txt"))};
    };
    const std::string warning = "plughost: warning: cannot read the folder '" + p +
                                "/locked': Permission denied; what it holds is not listed\n";
    const Outcome text = list("--all " + p);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, warning);
    EXPECT_EQ(text.out,
              "in " + p +
                  ": 1 module\n"
                  "  module  identifier  inputs  outputs  parameters  programs\n"
                  "  zur.so  'QKV1'           1        2           8        16\n\n"
                  "  file     why it is not a module\n"
                  "  gone.so  the link leads to '/nowhere/gone.so', which does not exist\n"
                  "  loop.so  the link cannot be followed: Too many levels of symbolic "
                  "links\n");
    EXPECT_EQ(list(p).out.rfind("in " + p + ": 1 module; 2 other files (*.so) not listed", 0), 0u);
    fs::remove(p + "/loop.so");
    EXPECT_EQ(list(p).out.rfind("in " + p + ": 1 module; 1 other file (*.so) not listed", 0), 0u);

    const Outcome answer = list("--json " + p);
    EXPECT_EQ(answer.err, warning);
    json j;
    ASSERT_TRUE(readJson(answer.out, j));
    EXPECT_EQ(j["unreadable"],
              json::parse(R"([{"path": ")" + p + R"(/locked", "error": "Permission denied"}])"));
    ASSERT_EQ(j["modules"].size(), 2u);
    EXPECT_EQ(j["modules"][0], json({{"path", p + "/gone.so"},
                                     {"error",
                                      "the link leads to '/nowhere/gone.so', which does "
                                      "not exist"}}));
    EXPECT_EQ(j["modules"][1]["path"], p + "/zur.so");

    // On a terminal exactly as wide as the widest line, nothing is cut.
    const std::size_t widest = 69;  // the reason of gone.so, above
    for (const std::size_t cols : {widest, widest - 1}) {
        const std::string shown = path("terminal.txt");
        ASSERT_EQ(
            std::system(("script -qec 'stty cols " + std::to_string(cols) + "; " + program +
                         " list --all " + p + " 2>/dev/null' /dev/null >" + shown + " </dev/null")
                            .c_str()),
            0);
        std::string screen = slurp(shown);
        std::erase(screen, '\r');
        const std::string line =
            "  gone.so  the link leads to '/nowhere/gone.so', which does not exist\n";
        ASSERT_EQ(line.size(), widest + 1);
        const std::string expected = cols == widest ? line : line.substr(0, cols - 3) + "...\n";
        EXPECT_NE(screen.find(expected), std::string::npos) << cols << "\n" << screen;
    }
}

// A module that ends the process (while loading, or in a block, even with
// a status that says all is well) or that needs a function no library has
// is named as such by every command, with the last words it printed, line
// end or not; no command takes it for a module that works, and no render
// leaves a file.
TEST_F(Plughost, ModulesThatEndTheProcessOrCannotBeBoundAreNamed) {
    const std::string exitsLoading = kFakes + "/fake_exits_when_loaded.so";
    const std::string exitsInBlock = kFakes + "/fake_exits_in_process.so";
    const std::string unbound = kFakes + "/fake_unresolved_function.so";
    const std::string loadingWords = "[module] fake: this library must be loaded first\n";
    const std::string blockWords = "[module] fake: licence not found, quitting\n";
    const std::string endedLoading =
        "the module ended the process (exit status 1) instead of returning from loading the "
        "module";
    const std::string endedInBlock =
        "the module ended the process (exit status 0) instead of returning from "
        "processReplacing";
    const std::string missing = unbound + ": undefined symbol: fakeLicenceCheck";
    const std::string out = path("out.wav");
    const struct {
        std::string args, words, error;
    } cases[] = {
        {"info " + exitsLoading, loadingWords, endedLoading},
        {"render " + exitsLoading + " --seconds 1 -o " + out, loadingWords, endedLoading},
        {"bench --seconds 0.01 " + exitsLoading, loadingWords, endedLoading},
        {"render " + exitsInBlock + " --seconds 1 -o " + out, blockWords, endedInBlock},
        {"bench --seconds 0.01 " + exitsInBlock, blockWords, endedInBlock},
        {"info " + unbound, "", missing},
        {"render " + unbound + " --seconds 1 -o " + out, "", missing},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err.find("exit status 127"), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.words + "plughost: error: "), std::string::npos) << c.args << "\n"
                                                                                << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.args;
        EXPECT_TRUE(filesNamed("partial").empty()) << c.args;
    }

    // validate names the same causes.
    const Outcome loading = run("validate " + exitsLoading);
    EXPECT_EQ(loading.status, 1);
    EXPECT_NE(loading.out.find("FAIL  record                 " + endedLoading + "\n"),
              std::string::npos)
        << loading.out;
    const Outcome inBlock = run("validate " + exitsInBlock);
    EXPECT_EQ(inBlock.status, 1);
    EXPECT_NE(inBlock.out.find("FAIL  determinism            " + endedInBlock + "\n"),
              std::string::npos)
        << inBlock.out;
    const Outcome bound = run("validate " + unbound);
    EXPECT_EQ(bound.status, 3);
    EXPECT_NE(bound.out.find("FAIL  record                 cannot load module '" + unbound +
                             "': " + missing + "\n"),
              std::string::npos)
        << bound.out;

    // list counts neither as a module, and says why.
    fs::create_directories(path("mods"));
    fs::copy_file(exitsInBlock, path("mods/quits.so"));
    fs::copy_file(unbound, path("mods/unbound.so"));
    const Outcome listed = run("list --json " + path("mods"));
    json j;
    ASSERT_TRUE(readJson(listed.out, j));
    ASSERT_EQ(j["modules"].size(), 2u);
    // Loading alone does not run a block: the module that quits in one
    // loads as a module; the one that cannot be bound does not.
    EXPECT_FALSE(j["modules"][0].contains("error")) << j;
    EXPECT_EQ(j["modules"][1]["error"], "cannot load module '" + path("mods/unbound.so") +
                                            "': " + path("mods/unbound.so") +
                                            ": undefined symbol: fakeLicenceCheck")
        << j;
}

// A module named without a folder is the file of that name in the current
// folder, as a user means it, never a library of that name the loader
// finds elsewhere.
TEST_F(Plughost, AModuleNamedWithoutAFolderIsTheFileHere) {
    fs::create_directories(path("elsewhere"));
    fs::copy_file(kFakes + "/fake_stereo_through.so", path("zur.so"));
    fs::copy_file(kZur, path("elsewhere/zur.so"));
    for (const std::string command : {"info zur.so", "validate --category record zur.so",
                                      "render zur.so --seconds 0.1 -q -o here.wav"}) {
        const int raw = std::system(("cd " + path("") + " && LD_LIBRARY_PATH=" + path("elsewhere") +
                                     " " + PLUGHOST_PATH + " " + command + " >" + path("out.txt") +
                                     " 2>&1 </dev/null")
                                        .c_str());
        EXPECT_EQ(WEXITSTATUS(raw), 0) << command << "\n" << slurp(path("out.txt"));
        const std::string shown = slurp(path("out.txt"));
        if (command.starts_with("info")) {
            EXPECT_NE(shown.find("'Thru'"), std::string::npos) << shown;
        } else if (command.starts_with("validate")) {
            EXPECT_NE(shown.find("PASS  record                 2 in, 2 out"), std::string::npos)
                << shown;
        }
    }
    // The stereo pass-through's output: its input on both channels, where
    // ZUR's would be filtered.
    const Audio a = readAudio(path("here.wav"));
    ASSERT_EQ(a.channels, 2);
    ASSERT_FALSE(a.samples.empty());
    EXPECT_EQ(a.samples[0], a.samples[1]);
    EXPECT_EQ(fs::exists(path("elsewhere/here.wav")), false);
}

// A module that does not return from its entry: every command gives up on
// it after the time limit for one call, naming the call, passes on what the
// module printed, marked as the module's, and leaves no partial file; list
// goes on with the next file. The limit leaves room for the modules that do
// return on a busy machine, under a sanitizer too.
TEST_F(Plughost, EveryCommandStopsAModuleThatDoesNotReturn) {
    const std::string blocking = kFakes + "/fake_block_in_main.so";
    const std::string hung =
        "plughost: error: the module did not return from main within 2 s; "
        "it was stopped\n";
    for (const std::string& args :
         {"info --timeout 2 " + blocking, "bench --timeout 2 " + blocking,
          "render --timeout 2 " + blocking + " --seconds 1 -o " + path("out.wav")}) {
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_NE(r.err.find(hung), std::string::npos) << args << "\n" << r.err;
        EXPECT_NE(r.err.find("[module] plughost: waiting for the licence server\n"),
                  std::string::npos)
            << args << "\n"
            << r.err;
    }
    EXPECT_TRUE(filesNamed("out.wav").empty());
    const Outcome processing = run("render --timeout 2 " + kFakes +
                                   "/fake_hang_in_process.so --seconds 1 -o " + path("out.wav"));
    EXPECT_EQ(processing.status, 1);
    EXPECT_NE(processing.err.find("did not return from processReplacing within 2 s"),
              std::string::npos)
        << processing.err;
    EXPECT_TRUE(filesNamed("out.wav").empty());

    fs::create_directories(path("plugins"));
    for (const std::string& file : {kZur, blocking, kFakes + "/fake_stereo_through.so"})
        fs::copy_file(file, path("plugins/" + fs::path(file).filename().string()));
    const Outcome list = run("list --all --timeout 2 " + path("plugins"));
    EXPECT_EQ(list.status, 0) << list.err;
    for (const char* row : {" zur\\.so +'QKV1'", " fake_stereo_through\\.so +'Thru'",
                            " fake_block_in_main\\.so +the module did not return from main "
                            "within 2 s"})
        EXPECT_TRUE(std::regex_search(list.out, std::regex(row))) << row << "\n" << list.out;
    // What the files print while they load is shown only when asked for.
    EXPECT_EQ(list.err.find("licence"), std::string::npos) << list.err;
    const Outcome verbose = run("list --verbose --timeout 2 " + path("plugins"));
    EXPECT_NE(verbose.err.find("[module] plughost: waiting for the licence server"),
              std::string::npos)
        << verbose.err;
}

// Ctrl-C, a closed terminal and kill stop a command promptly even while its
// module blocks and ignores signals; nothing partial stays behind.
TEST_F(Plughost, SignalsStopACommandWhoseModuleBlocks) {
    const std::string blocking = kFakes + "/fake_block_in_main.so";
    const struct {
        std::vector<std::string> args;
        int signal, status;
    } cases[] = {
        {{"render", blocking, "--seconds", "1", "-o", path("out.wav")}, SIGTERM, 143},
        {{"info", blocking}, SIGINT, 130},
        {{"validate", blocking}, SIGHUP, 129},
        {{"bench", blocking}, SIGTERM, 143},
    };
    for (const auto& c : cases) {
        // Nothing of the case before may be taken for this one's words.
        fs::remove(path("stderr.txt"));
        const pid_t pid = spawn(c.args);
        // The module says it waits once it has been called.
        eventually(
            [&] { return slurp(path("stderr.txt")).find("licence server") != std::string::npos; });
        kill(pid, c.signal);
        // Half a second of grace, then the child is ended; the bound only
        // keeps a broken build from hanging the suite.
        EXPECT_EQ(waitFor(pid, kPatience), c.status) << c.args[0] << " " << strsignal(c.signal);
        EXPECT_NE(slurp(path("stderr.txt")).find("plughost: interrupted"), std::string::npos)
            << c.args[0];
        EXPECT_TRUE(filesNamed("out.wav").empty()) << c.args[0];
    }
}

// A null processing entry is one the module does not offer: it is never
// called, and a command that needs it says so.
TEST_F(Plughost, AProcessingEntryTheModuleDoesNotOfferIsNeverCalled) {
    const std::string module = kFakes + "/fake_no_accumulate.so";
    const Outcome accumulate =
        run("render " + module + " --mode accumulate --seconds 0.1 -o " + path("out.wav"));
    EXPECT_EQ(accumulate.status, 1);
    EXPECT_NE(accumulate.err.find("does not offer accumulating processing; use --mode replace"),
              std::string::npos)
        << accumulate.err;
    EXPECT_EQ(run("render " + module + " --seconds 0.1 -q -o " + path("out.wav")).status, 0);

    const Outcome both = run("bench " + module + " --seconds 0.01");
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_NE(both.out.find("replace"), std::string::npos) << both.out;
    EXPECT_EQ(both.out.find("accumulate"), std::string::npos) << both.out;
    EXPECT_NE(both.err.find("does not offer accumulating processing; it is not measured"),
              std::string::npos)
        << both.err;
    const Outcome only = run("bench " + module + " --seconds 0.01 --mode accumulate");
    EXPECT_EQ(only.status, 1);
    EXPECT_NE(only.err.find("does not offer accumulating processing"), std::string::npos);
}

// An instrument has no inputs: what it renders is its own sound, and the
// user is told the input is not heard.
TEST_F(Plughost, RenderTellsWhenTheInputIsNotHeard) {
    const Outcome r =
        run("render " + kFakes + "/fake_no_inputs.so --seconds 0.1 -q -o " + path("out.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("has no inputs: the embedded signal is not heard, only what the module "
                         "makes by itself"),
              std::string::npos)
        << r.err;
    const Audio out = readAudio(path("out.wav"));
    EXPECT_GT(*std::max_element(out.samples.begin(), out.samples.end()), 0.2f);
    EXPECT_EQ(run("render " + kZur + " --seconds 0.1 -q -o " + path("zur.wav")).err, "");
}

}  // namespace

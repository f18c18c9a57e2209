// `plughost validate` against the module and against small modules, each
// showing one behaviour of real modules: a fault it must blame, or a
// deviation from the letter of the interface that hosts live with and it
// must only warn about, or something it must not blame at all.
#include <regex>

#include "plughost_harness.h"

namespace {

const char* const kCategories[] = {"record",
                                   "determinism",
                                   "open/close x100",
                                   "rates and block sizes",
                                   "accumulate adds",
                                   "input is an output",
                                   "blocks change nothing",
                                   "parameter fuzz",
                                   "values beyond 0 to 1",
                                   "texts",
                                   "programs",
                                   "second thread",
                                   "real-time budget",
                                   "state",
                                   "silence after input",
                                   "allocations",
                                   "instances apart",
                                   "sample rate change"};

// Where a sanitizer owns the allocation functions, plughost cannot count
// allocations and skips that category.
#if PLUGHOST_COUNTS_ALLOCATIONS
constexpr bool kCountsAllocations = true;
#else
constexpr bool kCountsAllocations = false;
#endif

// The summary pattern of a whole run ("15 passed, 1 warning, 1 skipped"),
// with the allocations category skipped where it is.
std::string summaryOf(const std::string& pattern) {
    std::smatch m;
    static const std::regex summary(
        "^([\\s\\S]*?)([0-9]+) passed([\\s\\S]*?)(, ([0-9]+) skipped)?\\n\\$$");
    if (kCountsAllocations || !std::regex_match(pattern, m, summary)) return pattern;
    const int skipped = m[5].matched ? std::stoi(m[5].str()) : 0;
    return m[1].str() + std::to_string(std::stoi(m[2].str()) - 1) + " passed" + m[3].str() + ", " +
           std::to_string(skipped + 1) + " skipped\\n$";
}

// Lines whose verdict (the first four characters) is `verdict`.
std::vector<std::string> linesOf(const std::string& out, const std::string& verdict) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(verdict + "  ", 0) == 0) lines.push_back(line);
    return lines;
}

TEST_F(Plughost, ValidatePassesTheModuleInEveryCategoryWithoutAWarning) {
    const Outcome text = run("validate --strict " + kZur);
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    const std::size_t skipped = kCountsAllocations ? 0 : 1;
    EXPECT_EQ(linesOf(text.out, "PASS").size(), std::size(kCategories) - skipped) << text.out;
    for (const std::string category : kCategories) {
        const bool skip = !kCountsAllocations && category == "allocations";
        EXPECT_NE(text.out.find((skip ? "SKIP  " : "PASS  ") + category), std::string::npos)
            << category;
    }
    for (const char* verdict : {"WARN", "FAIL"})
        EXPECT_TRUE(linesOf(text.out, verdict).empty()) << text.out;
    EXPECT_EQ(linesOf(text.out, "SKIP").size(), skipped) << text.out;
    EXPECT_TRUE(std::regex_search(text.out, std::regex(summaryOf("\n18 passed\n$")))) << text.out;
    EXPECT_NE(text.out.find("8 values of each of two instances read back alike after a restore"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("restored instances differ from the originals by up to"),
              std::string::npos)
        << text.out;
    // The budget is judged on processor time, and its figures are all there.
    std::smatch budget;
    ASSERT_TRUE(std::regex_search(
        text.out, budget,
        std::regex("PASS  real-time budget +processor time per block of 512 frames at "
                   "44100 Hz, ([0-9]+) blocks: median ([0-9.]+) us, 99th percentile "
                   "([0-9.]+) us, worst ([0-9.]+) us, of a 11610 us budget")))
        << text.out;
    // The figures are of the blocks measured, in their order.
    const double median = std::stod(budget[2]), p99 = std::stod(budget[3]);
    const double worst = std::stod(budget[4]);
    EXPECT_EQ(budget[1], "2000");
    EXPECT_GT(median, 0.0);
    EXPECT_LE(median, p99);
    EXPECT_LE(p99, worst);

    // JSON: the same categories in the same order, and the summary.
    const Outcome answer = run("validate --json " + kZur);
    EXPECT_EQ(answer.status, 0);
    json j;
    ASSERT_TRUE(readJson(answer.out, j));
    EXPECT_EQ(j["module"], kZur);
    ASSERT_EQ(j["categories"].size(), std::size(kCategories));
    for (std::size_t i = 0; i < std::size(kCategories); ++i) {
        const json& c = j["categories"][i];
        const bool skip = !kCountsAllocations && c["category"] == "allocations";
        EXPECT_EQ(c["category"], kCategories[i]);
        EXPECT_EQ(c["verdict"], skip ? "SKIP" : "PASS") << c;
        EXPECT_EQ(c["passed"], true) << c;
        EXPECT_EQ(c["warnings"], json::array()) << c;
        // The text gives the same verdict.
        EXPECT_NE(text.out.find(c["verdict"].get<std::string>() + "  " +
                                c["category"].get<std::string>()),
                  std::string::npos)
            << c;
    }
    json summary = j;
    summary.erase("module");
    summary.erase("categories");
    EXPECT_EQ(summary, json({{"notAModule", false},
                             {"stopped", false},
                             {"failed", 0},
                             {"warnings", 0},
                             {"skipped", skipped},
                             {"strict", false},
                             {"passed", true}}));
}

// What validate says of one small module: lines its output must hold, its
// exit status, and its exit status with --strict.
struct Verdicts {
    const char* fake;
    const char* options;
    std::vector<std::string> lines;
    int status, strictStatus;
    std::vector<std::string> absent = {};
};

void PrintTo(const Verdicts& v, std::ostream* os) { *os << v.fake; }

class ValidateVerdicts : public Plughost, public ::testing::WithParamInterface<Verdicts> {};

TEST_P(ValidateVerdicts, BlameOnlyRealFaults) {
    const Verdicts& v = GetParam();
    const std::string module = kFakes + "/fake_" + v.fake + ".so";
    const Outcome r = run("validate " + std::string(v.options) + " " + module);
    EXPECT_EQ(r.status, v.status) << r.out << r.err;
    // Every line starts after a line break.
    const std::string out = "\n" + r.out;
    const bool whole = std::string(v.options).find("--category") == std::string::npos;
    for (const std::string& line : v.lines) {
        const std::string pattern = whole ? summaryOf(line) : line;
        EXPECT_TRUE(std::regex_search(out, std::regex(pattern))) << pattern << "\n" << r.out;
    }
    for (const std::string& line : v.absent)
        EXPECT_FALSE(std::regex_search(out, std::regex(line))) << line << "\n" << r.out;
    if (v.strictStatus != v.status) {
        const std::string strict = "validate --strict " + std::string(v.options) + " " + module;
        EXPECT_EQ(run(strict).status, v.strictStatus);
    }
}

const std::string kSkippedAsRandom =
    "cannot be judged: two fresh instances give different output \\(see determinism\\)";

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ValidateVerdicts,
    ::testing::Values(
        // Deviations hosts live with: a warning, and a failure only with --strict.
        Verdicts{"accumulate_replaces",
                 "",
                 {"\nWARN  accumulate adds +the accumulating entry replaces what the outputs hold "
                  "instead of adding to it",
                  "PASS  input is an output", "\n16 passed, 1 warning, 1 skipped\n$"},
                 0,
                 1},
        Verdicts{"no_accumulate",
                 "",
                 {"\nWARN  record +the accumulating entry is null",
                  "\nSKIP  accumulate adds +the module offers no accumulating entry",
                  "\n15 passed, 1 warning, 2 skipped\n$"},
                 0,
                 1},
        Verdicts{"long_names",
                 "",
                 {"\nWARN  texts +a parameter name \\(of 0\\) has 15 characters, more than the 12",
                  "\nWARN  texts +a program name \\(of 0\\) has 25 characters, more than the 23",
                  "\n17 passed, 1 warning\n$"},
                 0,
                 1},
        kCountsAllocations
            ? Verdicts{"allocates_in_process",
                       "--category allocations",
                       {"\nWARN  allocations +the module allocated memory 256 times in 256 blocks"},
                       0,
                       1}
            : Verdicts{"allocates_in_process",
                       "--category allocations",
                       {"\nSKIP  allocations +this build of plughost cannot count allocations"},
                       0,
                       0},
        // Aligned memory is counted as any other.
        kCountsAllocations
            ? Verdicts{"aligns_in_process",
                       "--category allocations",
                       {"\nWARN  allocations +the module allocated memory 256 times in 256 blocks"},
                       0,
                       1}
            : Verdicts{"aligns_in_process",
                       "--category allocations",
                       {"\nSKIP  allocations +this build of plughost cannot count allocations"},
                       0,
                       0},
        Verdicts{"decays_into_subnormals",
                 "--category 'silence after input'",
                 {"\nWARN  silence after input +[0-9]+ subnormal samples in the 5 s after the "
                  "input stopped"},
                 0,
                 1},
        // Behaviours that are no fault at all.
        Verdicts{
            "random_output",
            "",
            {"\nPASS  determinism +two fresh instances differ by up to 0\\.0[0-9]+ for the "
             "same input and blocks",
             "\nSKIP  accumulate adds +" + kSkippedAsRandom,
             "\nSKIP  input is an output +" + kSkippedAsRandom,
             "\nSKIP  blocks change nothing +" + kSkippedAsRandom, "\n14 passed, 4 skipped\n$"},
            0,
            0},
        Verdicts{"loud",
                 "",
                 {"output peaks at 64 \\(\\+36\\.1 dBFS\\), beyond full scale",
                  "\n17 passed, 1 skipped\n$"},
                 0,
                 0},
        // Without programs there are none to select.
        Verdicts{"needs_rate",
                 "",
                 {"\nSKIP  programs +the module announces no programs \\(numPrograms 0\\)\n",
                  "\n17 passed, 1 skipped\n$"},
                 0,
                 0},
        Verdicts{
            "no_inputs",
            "",
            {"\nSKIP  input is an output +the module has no inputs", "\n16 passed, 2 skipped\n$"},
            0,
            0},
        // 40 ms for every instance it opens: its 100 opens take 4 s, four
        // times the limit, while no single call takes a twenty-fifth of it
        // (room for a busy machine).
        Verdicts{"slow_open",
                 "--timeout 1 --category 'open/close x100'",
                 {"\nPASS  open/close x100", "\n3 passed\n$"},
                 0,
                 0},
        // Waiting on the wall clock is not computing: only processor time counts.
        Verdicts{"sleeps_in_process",
                 "--category 'real-time budget'",
                 {"\nPASS  real-time budget +processor time per block"},
                 0,
                 0},
        // Values hosts never send: what the module does with them is a
        // warning, its crash and its hang included, and the categories
        // after it still run.
        Verdicts{"nan_beyond_range",
                 "",
                 {"\nPASS  parameter fuzz +40 rounds of values from 0 to 1",
                  "\nWARN  values beyond 0 to 1 +round [0-9]+: channel 0 sample 0 is -?nan after a "
                  "value outside 0 to 1 was sent; hosts send 0 to 1",
                  "\n16 passed, 1 warning, 1 skipped\n$"},
                 0,
                 1},
        Verdicts{"asserts_range",
                 "",
                 {"\nWARN  values beyond 0 to 1 +the module crashes when a value outside 0 to 1 "
                  "is sent \\(signal 6, Aborted\\); hosts send 0 to 1",
                  "\nPASS  texts", "\n16 passed, 1 warning, 1 skipped\n$"},
                 0,
                 1},
        Verdicts{"wraps_values",
                 "--timeout 2",
                 {"\nWARN  values beyond 0 to 1 +the module does not return from setParameter "
                  "within 2 s when a value outside 0 to 1 is sent \\(it was stopped\\); "
                  "hosts send 0 to 1",
                  "\nPASS  texts", "\n16 passed, 1 warning, 1 skipped\n$"},
                 0,
                 1,
                 {"\nstopped"}},
        // A display as long as the value is large: within the host's buffer
        // for values from 0 to 1, beyond it for the values hosts never send.
        Verdicts{
            "bar_display",
            "--category texts --category 'values beyond 0 to 1'",
            {"\nPASS  texts",
             "\nWARN  values beyond 0 to 1 +a text of parameter 0 runs beyond "
             "the host's buffer of 256 bytes after a value outside 0 to 1 was sent; hosts send "
             "0 to 1"},
            0,
            1},
        // A unit label as long as the value is large: measured after the
        // values hosts never send, as the display is.
        Verdicts{"bar_label",
                 "--category 'values beyond 0 to 1'",
                 {"\nPASS  parameter fuzz",
                  "\nWARN  values beyond 0 to 1 +a text of parameter 0 runs beyond the host's "
                  "buffer of 256 bytes after a value outside 0 to 1 was sent"},
                 0,
                 1},
        // A value that reads back as no number fails both parameter
        // categories that see it, and a restore cannot give it back;
        // naming values beyond 0 to 1 alone runs the values from 0 to 1
        // first.
        Verdicts{"nan_read_back",
                 "--category 'values beyond 0 to 1' --category state",
                 {"\nFAIL  parameter fuzz +parameter 0 reads back a value that is not finite\n",
                  "\nSKIP  values beyond 0 to 1 +cannot be judged: the module fails with values "
                  "from 0 to 1",
                  "\nFAIL  state +parameter 0 reads back nan, which a host cannot save and send "
                  "back\n"},
                 1,
                 1},
        // Only opposite ends, 0 for one parameter and 1 for the other, break
        // it: parameter fuzz mixes the ends across parameters.
        Verdicts{"fails_at_mixed_ends",
                 "--category 'parameter fuzz'",
                 {"\nFAIL  parameter fuzz +round [0-9]+: channel 0 sample 0 is -?nan\n"},
                 1,
                 1},
        // Only a subnormal value breaks it: values beyond 0 to 1 sends them.
        Verdicts{"subnormal_trap",
                 "--category 'values beyond 0 to 1'",
                 {"\nPASS  parameter fuzz",
                  "\nWARN  values beyond 0 to 1 +round [0-9]+: channel 0 sample 0 is -?nan after "
                  "a value outside 0 to 1 was sent"},
                 0,
                 1},
        // Sized for the rate of its first start, it fails at a higher one.
        Verdicts{"sized_for_first_rate",
                 "--category 'sample rate change'",
                 {"\nFAIL  sample rate change +at 96000 Hz after the change: channel 0 sample 0 "
                  "is -?nan\n"},
                 1,
                 1},
        // Accumulating, it reads its input after writing its output; its
        // replacing entry is sound.
        Verdicts{"accumulate_reads_after_write",
                 "--category 'input is an output'",
                 {"\nFAIL  input is an output +accumulating, sample 0: "},
                 1,
                 1},
        // Aligned memory, which the allocation counter hands on as any other.
        Verdicts{"aligned_state", "", {"\n17 passed, 1 skipped\n$"}, 0, 0},
        // Program names that stay as they were are a warning, not a failure.
        Verdicts{"foreign_texts",
                 "--category programs",
                 {"\nWARN  programs +program names stay as they were when the host renames a "
                  "program \\(program 0 keeps 'Caf"},
                 0,
                 1},
        // Every instance switched on before its blocks, and never more frames
        // than the block size announced last, whatever validate changes: the
        // module aborts otherwise.
        Verdicts{"strict_host_order", "", {"\n17 passed, 1 skipped\n$"}, 0, 0},
        // A module whose output depends on how the stream is split.
        Verdicts{"depends_on_blocks",
                 "--category 'blocks change nothing'",
                 {"\nWARN  blocks change nothing +the output depends on how the stream is split "
                  "into blocks \\(up to 0\\.[0-9]+ apart\\)"},
                 0,
                 1},
        // One slow block among thousands is a drop-out to warn of; exactly
        // one in a hundred still is; one more fails.
        Verdicts{"slow_first_block",
                 "--category 'real-time budget'",
                 {"\nWARN  real-time budget +1 of 2000 blocks took longer to compute than a block "
                  "lasts, the slowest 1[5-9][0-9.]+ us of processor time of its 11610 us"},
                 0,
                 1},
        Verdicts{"slow_one_in_hundred",
                 "--category 'real-time budget'",
                 {"\nWARN  real-time budget +20 of 2000 blocks took longer to compute"},
                 0,
                 1},
        Verdicts{"slow_past_one_in_hundred",
                 "--category 'real-time budget'",
                 {"\nFAIL  real-time budget +processor time per block of 512 frames at 44100 "
                  "Hz, 2000 blocks: median [0-9.]+ us, 99th percentile 1[5-9][0-9.]+ us, .*: "
                  "more than one block in a hundred \\(21 of 2000 blocks\\) takes longer"},
                 1,
                 1},
        // Faults.
        // The ends 0 and 1 are values hosts send.
        Verdicts{"infinite_at_one",
                 "--category 'parameter fuzz'",
                 {"\nFAIL  parameter fuzz +round 1: channel 0 sample 0 is -?inf"},
                 1,
                 1},
        // A table shared by the instances, cleared by the one that closes.
        Verdicts{"shared_table",
                 "--category 'instances apart'",
                 {"\nFAIL  instances apart +an instance sounds different once another "
                  "instance was closed: instances share state"},
                 1,
                 1},
        Verdicts{"burns_processor",
                 "--category 'real-time budget'",
                 {"\nFAIL  real-time budget +processor time per block of 512 frames at 44100 "
                  "Hz, [0-9]+ blocks: median 1[5-9][0-9.]+ us, .*: more than one block in a "
                  "hundred \\(([0-9]+) of \\1 blocks\\) takes longer to compute than it lasts"},
                 1,
                 1},
        // A crash fails each category that processes; the others still run.
        Verdicts{"crash_in_process",
                 "",
                 {"\nPASS  record", "\nFAIL  rates and block sizes +the module crashed \\(signal ",
                  "\nPASS  texts", "\nFAIL  state +the module crashed",
                  "\nSKIP  values beyond 0 to 1 +cannot be judged: the module fails with values "
                  "from 0 to 1 \\(see parameter fuzz\\)",
                  "\n[0-9]+ passed, [0-9]+ failed, [23] skipped\n$"},
                 1,
                 1},
        // A module that does not return is stopped, and nothing else is checked.
        // The limit leaves room for the calls that do return, on a busy
        // machine and under a sanitizer.
        Verdicts{"hang_in_process",
                 "--timeout 3",
                 {"\nPASS  record",
                  "\nFAIL  determinism +the module did not return from "
                  "processReplacing within 3 s; it was stopped",
                  "\nstopped: the module did not return from a call in time\n"},
                 1,
                 1,
                 {"open/close"}},
        Verdicts{"block_in_main",
                 "--timeout 3",
                 {"\nFAIL  record +the module did not return from main within 3 s"},
                 1,
                 1,
                 {"determinism"}}));

// A file that is no module is answered with status 3 and nothing else is
// checked; one whose entry crashes is no module either.
TEST_F(Plughost, ValidateTellsNotAModule) {
    for (const char* fake : {"fake_foreign_main.so", "fake_bad_magic.so", "fake_no_main.so"}) {
        const Outcome r = run("validate " + kFakes + "/" + fake);
        EXPECT_EQ(r.status, 3) << fake << r.out;
        EXPECT_NE(r.out.find("FAIL  record"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("not a module of this interface; nothing else was checked"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("determinism"), std::string::npos) << r.out;
    }
    const Outcome answer = run("validate --json " + kFakes + "/fake_foreign_main.so");
    EXPECT_EQ(answer.status, 3);
    json j;
    ASSERT_TRUE(readJson(answer.out, j));
    EXPECT_EQ(j["notAModule"], true);
    EXPECT_EQ(j["passed"], false);
    ASSERT_EQ(j["categories"].size(), 1u);
    EXPECT_EQ(j["categories"][0]["verdict"], "FAIL");
    EXPECT_EQ(
        j["categories"][0]["failure"].get<std::string>().rfind("the module crashed (signal ", 0),
        0u)
        << answer.out;
}

// JSON carries each category's verdict and its warnings; --strict makes a
// warning fail.
TEST_F(Plughost, ValidateJsonCarriesSeverity) {
    const std::string module = kFakes + "/fake_accumulate_replaces.so";
    const Outcome answer = run("validate --json " + module);
    EXPECT_EQ(answer.status, 0);
    json j;
    ASSERT_TRUE(readJson(answer.out, j));
    json warned;
    for (const json& c : j["categories"])
        if (c["verdict"] != "PASS" && c["verdict"] != "SKIP") warned.push_back(c);
    ASSERT_EQ(warned.size(), 1u) << answer.out;
    EXPECT_EQ(warned[0]["category"], "accumulate adds");
    EXPECT_EQ(warned[0]["verdict"], "WARN");
    EXPECT_EQ(warned[0]["passed"], true);
    ASSERT_EQ(warned[0]["warnings"].size(), 1u);
    EXPECT_EQ(
        warned[0]["warnings"][0].get<std::string>().rfind("the accumulating entry replaces", 0),
        0u);
    EXPECT_EQ(j["failed"], 0);
    EXPECT_EQ(j["warnings"], 1);
    EXPECT_EQ(j["skipped"],
              kCountsAllocations ? 1 : 2);  // programs, and allocations where not counted
    EXPECT_EQ(j["strict"], false);
    EXPECT_EQ(j["passed"], true);
    const Outcome strict = run("validate --json --strict " + module);
    EXPECT_EQ(strict.status, 1);
    ASSERT_TRUE(readJson(strict.out, j));
    EXPECT_EQ(j["strict"], true);
    EXPECT_EQ(j["passed"], false);
    EXPECT_EQ(run("validate --category nothing " + module).status, 2);
}

// What a module prints itself reaches the user marked as the module's.
TEST_F(Plughost, ValidateMarksWhatTheModulePrints) {
    const Outcome r = run("validate --timeout 3 " + kFakes + "/fake_block_in_main.so");
    EXPECT_NE(r.err.find("[module] plughost: waiting for the licence server\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("licence"), std::string::npos) << r.out;
}

}  // namespace

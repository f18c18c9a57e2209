// Where `plughost render` writes, and what it leaves behind when it cannot
// finish: never a replaced link, pipe or foreign file, never a partial file.
#include <pwd.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <set>

#include "plughost_harness.h"

namespace {

const std::string kOneSecond = "render " + kZur + " --seconds 1 -q";

bool isLink(const std::string& p) { return fs::is_symlink(fs::symlink_status(p)); }

// Reads the output of a render through a named pipe while it is written.
TEST_F(Plughost, PipesAndLinksAreWrittenThroughNotReplaced) {
    std::string target = path("target.wav");
    std::ofstream(target) << "old";
    fs::create_symlink(target, path("link.wav"));
    fs::create_symlink(path("made.wav"), path("dangling.wav"));
    fs::create_symlink("/dev/null", path("null.wav"));
    ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0644), 0);

    for (const char* name : {"link.wav", "dangling.wav", "null.wav"}) {
        const Outcome r = run(kOneSecond + " -o " + path(name));
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_TRUE(isLink(path(name))) << name << " was replaced";
    }
    EXPECT_EQ(readAudio(target).samples.size(), 2u * 44100);
    EXPECT_EQ(readAudio(path("made.wav")).samples.size(), 2u * 44100);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    std::string piped;
    std::thread reader([&] { piped = slurp(path("fifo.wav")); });
    const Outcome r = run(kOneSecond + " -o " + path("fifo.wav"));
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_fifo(path("fifo.wav")));
    std::ofstream(path("piped.wav"), std::ios::binary) << piped;
    EXPECT_EQ(readAudio(path("piped.wav")).samples.size(), 2u * 44100);
    EXPECT_TRUE(filesNamed("partial").empty());
}

TEST_F(Plughost, StandardOutputTakesTheAudioAndTheSummaryGoesToStandardError) {
    const Outcome r = run("render " + kZur + " --seconds 1 -o -");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio(path("stdout.txt")).samples.size(), 2u * 44100);
    EXPECT_NE(r.err.find("frames 44100,"), std::string::npos) << r.err;
    // Quiet is quiet: no summary, and nothing else but the audio.
    const Outcome quiet = run(kOneSecond + " -o -");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(readAudio(path("stdout.txt")).samples.size(), 2u * 44100);
}

// plughost as a filter in a pipe: the input from standard input (a pipe,
// which cannot seek) renders what the same file renders, in each format
// libsndfile reads; a reader that stops early ends the render quietly,
// whatever the format written.
TEST_F(Plughost, StandardInputIsAnInputAndAReaderThatStopsEarlyIsNoError) {
    const std::vector<float> in = noise(30000);
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                             SF_FORMAT_AIFF | SF_FORMAT_FLOAT}) {
        writeAudio(path("in.audio"), in, 1, format, 22050);
        const Outcome file = run("render " + kZur + " --param 0=0.6 " + path("in.audio") + " -o " +
                                 path("file.wav"));
        ASSERT_EQ(file.status, 0) << file.err;
        const Outcome piped = run("render " + kZur + " --param 0=0.6 - -o " + path("piped.wav"),
                                  "cat " + path("in.audio") + " |");
        ASSERT_EQ(piped.status, 0) << piped.err;
        const Audio a = readAudio(path("file.wav")), b = readAudio(path("piped.wav"));
        EXPECT_EQ(b.rate, 22050);
        EXPECT_EQ(b.samples.size(), 2u * 30000);
        EXPECT_EQ(a.samples, b.samples) << format;
    }
    const Outcome empty = run("render " + kZur + " - -o " + path("none.wav"), "true |");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("cannot read input '-'"), std::string::npos) << empty.err;

    for (const char* format : {"float", "pcm16", "flac", "vorbis"}) {
        const std::string command = "( " + std::string(PLUGHOST_PATH) + " render " + kZur +
                                    " --seconds 60 --format " + format + " -o - 2>" +
                                    path("err.txt") + "; echo $? >" + path("status.txt") +
                                    " ) | head -c 1000 >" + path("head.bin");
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(slurp(path("status.txt")), "0\n") << format;
        EXPECT_EQ(slurp(path("err.txt")), "") << format;
        EXPECT_EQ(slurp(path("head.bin")).size(), 1000u) << format;
    }
}

// As root the test runs plughost as another user; otherwise the file is one
// of its own without write permission. Either way the user may not write it.
TEST_F(Plughost, RefusesToReplaceAFileTheUserMayNotWrite) {
    fs::permissions(dir, fs::perms::all);  // a folder anyone may write
    const std::string precious = path("precious.wav");
    std::ofstream(precious) << "precious";
    std::string as, program = PLUGHOST_PATH, module = kZur;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chmod(precious.c_str(), 0644), 0);
        as = "setpriv --reuid=" + std::to_string(nobody->pw_uid) +
             " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
        // That user may not reach the build folder; copies here it may run.
        program = path("plughost");
        module = path("zur.so");
        fs::copy_file(PLUGHOST_PATH, program);
        fs::copy_file(kZur, module);
        fs::permissions(program,
                        fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
        fs::permissions(module,
                        fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    } else {
        ASSERT_EQ(chmod(precious.c_str(), 0444), 0);
    }
    const std::string command = as + program + " render " + module + " --seconds 1 -q -o " +
                                precious + " 2>" + path("err.txt");
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_NE(slurp(path("err.txt")).find("Permission denied"), std::string::npos)
        << slurp(path("err.txt"));
    EXPECT_EQ(slurp(precious), "precious");
    EXPECT_TRUE(filesNamed("partial").empty());
}

// A replaced file keeps its permissions, and root replacing a user's file
// leaves it that user's.
TEST_F(Plughost, AReplacedFileKeepsItsPermissions) {
    const std::string out = path("out.wav");
    std::ofstream(out) << "old";
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const passwd* nobody = getpwnam("nobody");
    const bool root = geteuid() == 0 && nobody;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    const Outcome r = run(kOneSecond + " -o " + out);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(fs::status(out).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(readAudio(out).samples.size(), 2u * 44100);
    struct stat info {};
    ASSERT_EQ(stat(out.c_str(), &info), 0);
    if (root) {
        EXPECT_EQ(info.st_uid, nobody->pw_uid);
        EXPECT_EQ(info.st_gid, nobody->pw_gid);
    } else {
        EXPECT_EQ(info.st_uid, geteuid());
    }
}

TEST_F(Plughost, FailuresLeaveNoPartialFile) {
    fs::create_directory(path("folder.wav"));
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--seconds 1 --rate 768000 -o " + path("out.flac"),
         "flac does not support this sample rate"},
        {"-o " + path("out.aiff") + " --rate 96000 --seconds 86400",
         "an AIFF file holds at most 4 GiB"},
        {"--seconds 1 -o " + path("folder.wav"), "it is a folder"},
        {"--seconds 1 -o " + path("missing/out.wav"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        const Outcome r = run("render " + kZur + " -q " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(dir))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, (std::set<std::string>{"folder.wav", "stdout.txt", "stderr.txt"}))
            << c.args;
    }
}

// A render stopped by a signal from the terminal, a closed terminal or kill
// removes its temporary file, whose name says what it is while it exists.
TEST_F(Plughost, SignalsStopTheRenderAndRemoveThePartialFile) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGHUP, 129}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        const pid_t pid = spawn(
            {"render", kZur, "--seconds", "86400", "--rate", "1000", "-q", "-o", path("out.wav")});
        std::vector<std::string> partial;
        eventually([&] { return !(partial = filesNamed("plughost-partial")).empty(); });
        ASSERT_EQ(partial.size(), 1u);
        EXPECT_EQ(partial[0].rfind("out.wav.plughost-partial-", 0), 0u) << partial[0];
        kill(pid, c.signal);
        EXPECT_EQ(waitFor(pid, kPatience), c.status) << strsignal(c.signal);
        EXPECT_TRUE(filesNamed("out.wav").empty()) << strsignal(c.signal);
    }
}

// The processes of a render, the host's own and the children, in the
// process table: the ones whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold blanks.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

bool alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// plughost killed outright (kill -9, the out-of-memory killer) cannot clean
// up: its child, which holds the module, ends by itself and removes the
// partial file, also while the module does not return from a call.
TEST_F(Plughost, KillingPlughostEndsItsChildAndLeavesNoPartialFile) {
    for (const std::string& module : {kZur, kFakes + "/fake_hang_in_process.so"}) {
        const pid_t pid = spawn({"render", module, "--seconds", "86400", "--rate", "1000",
                                 "--timeout", "600", "-q", "-o", path("out.wav")});
        std::vector<pid_t> children;
        eventually([&] {
            return !filesNamed("plughost-partial").empty() && !(children = childrenOf(pid)).empty();
        });
        ASSERT_EQ(children.size(), 1u) << module;
        // Processing under way, in the module, when the host dies.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGKILL);
        EXPECT_EQ(waitFor(pid, kPatience), 128 + SIGKILL);
        EXPECT_TRUE(eventually([&] { return !alive(children[0]); })) << module;
        if (alive(children[0])) kill(children[0], SIGKILL);
        EXPECT_TRUE(filesNamed("out.wav").empty()) << module;
    }
}

// A name as long as the file system allows still gets its temporary file.
TEST_F(Plughost, AnOutputNameAtTheFileSystemLimitWorks) {
    const std::string name = std::string(251, 'n') + ".wav";
    const Outcome r = run(kOneSecond + " -o " + path(name));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readAudio(path(name)).samples.size(), 2u * 44100);
}

TEST_F(Plughost, AModuleThatCrashesWhileRenderingIsReportedAndLeavesNothing) {
    const Outcome r =
        run("render " + kFakes + "/fake_crash_in_process.so --seconds 1 -q -o " + path("out.wav"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the module crashed (signal "), std::string::npos) << r.err;
    EXPECT_TRUE(filesNamed("out.wav").empty());
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint64_t u64(const std::string& b, std::size_t at) {
    return u32(b, at) | (static_cast<std::uint64_t>(u32(b, at + 4)) << 32);
}

// Four hours of stereo float are more than a WAV header can count: the file
// is RF64 from its first byte, sized for the whole render. (Reading the header
// off a pipe and closing it stops the render after its first bytes.)
TEST_F(Plughost, OutputBeyondFourGibibytesIsRf64FromTheStart) {
    const std::string command = std::string(PLUGHOST_PATH) + " render " + kZur +
                                " --seconds 14400 -q -o - 2>" + path("err.txt") +
                                " | head -c 80 > " + path("header.bin");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Outcome r{0, "", slurp(path("err.txt"))};
    const std::string header = slurp(path("header.bin"));
    ASSERT_EQ(header.size(), 80u) << r.err;
    EXPECT_EQ(header.substr(0, 4), "RF64");
    EXPECT_EQ(header.substr(12, 4), "ds64");
    const std::uint64_t frames = 14400ull * 44100;
    EXPECT_EQ(u64(header, 28), frames * 2 * 4);  // the size of the audio
    EXPECT_EQ(u64(header, 36), frames);
    EXPECT_NE(r.err.find("written as RF64"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("crashed"), std::string::npos) << r.err;

    ASSERT_EQ(run(kOneSecond + " -o " + path("small.wav")).status, 0);
    EXPECT_EQ(slurp(path("small.wav")).substr(0, 4), "RIFF");
}

// Float samples are a format of their own in a WAV header: it carries the
// size of its extension (none) and the sample count, as readers expect.
TEST_F(Plughost, FloatWavHeadersCarryWhatReadersExpect) {
    ASSERT_EQ(run(kOneSecond + " -o " + path("out.wav")).status, 0);
    const std::string b = slurp(path("out.wav"));
    ASSERT_GT(b.size(), 64u);
    EXPECT_EQ(b.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(b, 16), 18u);
    EXPECT_EQ(u32(b, 20) & 0xFFFF, 3u);  // IEEE float
    EXPECT_EQ(b.substr(38, 4), "fact");
    EXPECT_EQ(u32(b, 46), 44100u);
    EXPECT_EQ(b.substr(50, 4), "data");
    EXPECT_EQ(u32(b, 54), 44100u * 8);
    EXPECT_EQ(u32(b, 4), b.size() - 8);
}

TEST_F(Plughost, TheFormatFollowsTheNameUnlessFormatSaysOtherwise) {
    const struct {
        const char* name;
        const char* option;
        int format;  // 0: refused as a contradiction
        const char* rate = "44100";
    } cases[] = {
        {"a.wav", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"b.WAV", "pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"c.rf64", "pcm24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24},
        {"d.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"e.w64", "pcm24", SF_FORMAT_W64 | SF_FORMAT_PCM_24},
        {"f.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"g.flac", "pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"h.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"OUT.FLAC", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"o.caf", "", SF_FORMAT_CAF | SF_FORMAT_FLOAT},
        {"p.caf", "pcm16", SF_FORMAT_CAF | SF_FORMAT_PCM_16},
        {"q.mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"r.opus", "", SF_FORMAT_OGG | SF_FORMAT_OPUS, "48000"},
        {"s.out", "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"i.out", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"j", "", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"k.wav", "flac", 0},
        {"l.flac", "float", 0},
        {"m.ogg", "pcm16", 0},
        {"n.aiff", "vorbis", 0},
        {"t.mp3", "pcm24", 0},
    };
    for (const auto& c : cases) {
        const std::string option = *c.option ? std::string(" --format ") + c.option : "";
        const Outcome r = run("render " + kZur + " --seconds 0.2 -q --rate " + c.rate + " -o " +
                              path(c.name) + option);
        if (c.format == 0) {
            EXPECT_EQ(r.status, 2) << c.name << option;
            EXPECT_NE(r.err.find("contradicts the name"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path(c.name)));
            continue;
        }
        ASSERT_EQ(r.status, 0) << c.name << option << r.err;
        const Audio a = readAudio(path(c.name));
        EXPECT_EQ(a.format, c.format) << c.name << option;
        // Lossy encoders pad to whole frames of their own.
        const std::size_t frames = std::stoul(c.rate) / 5;
        if ((c.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG &&
            (c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_OPUS)
            EXPECT_EQ(a.samples.size(), 2 * frames) << c.name << option;
        else
            EXPECT_NEAR(static_cast<double>(a.samples.size()), 2.0 * static_cast<double>(frames),
                        2.0 * 2048)
                << c.name;
    }
    // MP3 is written at a high variable bit rate: ten seconds of noise
    // through ZUR take 116 kbit/s (87 at the encoder's default level).
    ASSERT_EQ(run("render " + kZur + " --seconds 10 -q -o " + path("rate.mp3")).status, 0);
    EXPECT_GT(static_cast<double>(fs::file_size(path("rate.mp3"))) * 8 / 10 / 1000, 100.0);
    // A name plughost cannot honour is refused with what it can write,
    // whatever --format says of the samples.
    for (const std::string name : {"u.xyz", "v.mp4", "w.m4a", "take.mp4 --format pcm24"}) {
        const Outcome r = run("render " + kZur + " --seconds 0.2 -q -o " + path(name));
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find("plughost does not write ."), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("it writes .wav, .wave, .rf64, .aiff, .aif, .aifc, .w64, .caf, "
                             ".flac, .ogg, .oga, .opus, .mp3"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(filesNamed(name.substr(0, name.find(' '))).empty()) << name;
    }
    // Integer samples are rounded and clipped, never wrapped.
    const auto exact = readAudio(path("a.wav")).samples;
    const auto sixteen = readAudio(path("b.WAV")).samples;
    for (std::size_t n = 0; n < exact.size(); ++n)
        ASSERT_NEAR(sixteen[n], exact[n], 0.5 / 32768 + 1e-9) << n;
}

}  // namespace

namespace {

// Samples beyond full scale are clipped in integer formats, and the user is
// told how many; float keeps them, and says nothing.
TEST_F(Plughost, ClippingIntoIntegerSamplesIsCounted) {
    const std::string loud = "render " + kFakes + "/fake_loud.so --seconds 0.5 -q -o ";
    const Outcome pcm = run(loud + path("loud.wav") + " --format pcm16");
    ASSERT_EQ(pcm.status, 0) << pcm.err;
    const auto samples = readAudio(path("loud.wav")).samples;
    const auto clipped = std::count_if(samples.begin(), samples.end(),
                                       [](float v) { return std::fabs(v) >= 1.0f - 1.0f / 32768; });
    EXPECT_GT(clipped, 0);
    EXPECT_NE(pcm.err.find("plughost: warning: " + std::to_string(clipped) +
                           " sample(s) beyond full scale were clipped in the 16-bit WAV output"),
              std::string::npos)
        << pcm.err << " (" << clipped << " at full scale)";
    // Every integer encoding warns alike, whatever its container.
    const struct {
        const char *name, *format, *described;
    } integers[] = {{"a.wav", "pcm24", "24-bit WAV"},   {"b.flac", "", "24-bit FLAC"},
                    {"c.flac", "pcm16", "16-bit FLAC"}, {"d.aiff", "pcm24", "24-bit AIFF"},
                    {"e.aif", "pcm16", "16-bit AIFF"},  {"f.w64", "pcm24", "24-bit W64"},
                    {"g.caf", "pcm16", "16-bit CAF"},   {"h.rf64", "pcm24", "24-bit RF64"}};
    for (const auto& i : integers) {
        const std::string format = *i.format ? std::string(" --format ") + i.format : "";
        const Outcome r = run(loud + path(i.name) + format);
        EXPECT_EQ(r.status, 0) << i.name << r.err;
        EXPECT_NE(r.err.find(std::to_string(clipped) +
                             " sample(s) beyond full scale were clipped in the " + i.described +
                             " output"),
                  std::string::npos)
            << i.name << ": " << r.err;
    }
    const Outcome flt = run(loud + path("loud-float.wav"));
    EXPECT_EQ(flt.status, 0);
    EXPECT_EQ(flt.err, "");
    EXPECT_EQ(run("render " + kZur + " --seconds 0.5 -q --format pcm16 -o " + path("zur.wav")).err,
              "");
    // One sample beyond full scale is one too many.
    std::vector<float> one(2 * 1000, 0.25f);
    one[777] = 1.5f;
    writeAudio(path("one.wav"), one, 2);
    EXPECT_NE(run("render " + kFakes + "/fake_stereo_through.so " + path("one.wav") +
                  " -q --format pcm16 -o " + path("one-out.wav"))
                  .err.find("warning: 1 sample(s) beyond full scale were clipped"),
              std::string::npos);
}

// MP3 headers estimate their length: such an input ending a little early
// draws no warning.
TEST_F(Plughost, ACompressedInputWhoseLengthIsAnEstimateDrawsNoWarning) {
    ASSERT_EQ(run("render " + kZur + " --seconds 3 -q -o " + path("in.mp3")).status, 0);
    const Outcome r = run("render " + kZur + " " + path("in.mp3") + " -q -o " + path("out.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(readAudio(path("out.wav")).samples.size(), 2u * 44100 * 2);
}

}  // namespace

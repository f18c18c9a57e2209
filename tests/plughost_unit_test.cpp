// Pieces of the host program on their own: the WAV and RF64 writer, texts
// and JSON, option values, and the console's clock and progress bar.
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "json.h"
#include "options.h"
#include "report.h"
#include "wav.h"

namespace {

// Keeps every byte; can seek back or not.
class MemorySink : public ByteSink {
public:
    explicit MemorySink(bool canSeekBack) : seekable(canSeekBack) {}
    void write(const void* data, std::size_t n) override {
        const auto* b = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), b, b + n);
    }
    void writeAt(std::uint64_t offset, const void* data, std::size_t n) override {
        std::memcpy(bytes.data() + offset, data, n);
    }
    bool canSeek() const override { return seekable; }
    std::vector<unsigned char> bytes;
    bool seekable;
};

std::uint64_t little(const std::vector<unsigned char>& b, std::size_t at, int count) {
    std::uint64_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::string text(const std::vector<unsigned char>& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
}

// Reads the bytes back with libsndfile, as any reader would.
std::vector<float> readBack(const std::vector<unsigned char>& bytes, SF_INFO& info) {
    char name[] = "/tmp/wav-test-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    info = {};
    SNDFILE* f = sf_open(name, SFM_READ, &info);
    std::vector<float> samples;
    if (f) {
        samples.resize(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(f, samples.data(), info.frames);
        sf_close(f);
    }
    unlink(name);
    return samples;
}

// The WAV layout of float audio: RIFF size = 4 + (8 + 18) fmt + (8 + 4) fact
// + 8 + data, which must fit 32 bits.
TEST(WavWriter, Rf64ExactlyWhenTheSizesOverflowTheWavHeader) {
    const std::uint64_t mostData = 0xFFFFFFFFull - 50;
    const auto mostFrames = static_cast<std::int64_t>(mostData / 8);
    EXPECT_FALSE(WavWriter::needsRf64(WavSamples::Float32, 2, mostFrames));
    EXPECT_TRUE(WavWriter::needsRf64(WavSamples::Float32, 2, mostFrames + 1));
    // 16-bit PCM: 4 + (8 + 16) + 8 + data.
    const auto mostPcm = static_cast<std::int64_t>((0xFFFFFFFFull - 36) / 2);
    EXPECT_FALSE(WavWriter::needsRf64(WavSamples::Pcm16, 1, mostPcm));
    EXPECT_TRUE(WavWriter::needsRf64(WavSamples::Pcm16, 1, mostPcm + 1));
}

// An odd number of audio bytes gets a pad byte, which the RIFF size counts:
// 24-bit mono whose audio alone fits the RIFF size but not with its pad byte
// must be RF64, or the size wraps around.
TEST(WavWriter, ThePadByteCountsAtTheFourGibibyteBoundary) {
    // 4 + (8 + 16) + 8 + 3 * frames + pad: 36 + 4294967259 + 1 is 2^32.
    EXPECT_TRUE(WavWriter::needsRf64(WavSamples::Pcm24, 1, 1431655753));
    EXPECT_FALSE(WavWriter::needsRf64(WavSamples::Pcm24, 1, 1431655752));
}

// Every field of the header at its offset, against the format's rules (a
// reader like libsndfile ignores several of them, so reading back proves
// nothing): format tag, channels, rate, byte rate = rate x block align,
// block align = channels x bytes per sample, bits; fact's sample count; the
// sizes of RIFF and data; and in RF64 the 64-bit sizes in ds64, with every
// 32-bit size, fact's included, set to 0xFFFFFFFF.
TEST(WavWriter, HeaderFieldsStandAtTheirOffsets) {
    const struct {
        WavSamples samples;
        int channels, rate, bytes, tag;
        bool rf64;
    } cases[] = {
        {WavSamples::Pcm16, 1, 44100, 2, 1, false},   {WavSamples::Pcm16, 2, 48000, 2, 1, false},
        {WavSamples::Pcm24, 3, 96000, 3, 1, false},   {WavSamples::Float32, 2, 44100, 4, 3, false},
        {WavSamples::Float32, 5, 22050, 4, 3, false}, {WavSamples::Float32, 2, 44100, 4, 3, true},
        {WavSamples::Pcm24, 1, 192000, 3, 1, true},
    };
    const float audio[] = {0.5f,   -0.5f, 0.25f, -0.25f, 0.125f, -0.125f, 0.0f, 0.75f,
                           -0.75f, 1.0f,  -1.0f, 0.5f,   0.5f,   0.5f,    0.5f};
    for (const auto& c : cases) {
        MemorySink sink(true);
        const std::int64_t frames = 3;
        WavWriter wav(sink, c.samples, c.channels, c.rate, frames, c.rf64);
        wav.write(audio, frames);
        wav.finish();
        const auto& b = sink.bytes;
        const bool isFloat = c.samples == WavSamples::Float32;
        const std::size_t fmt = c.rf64 ? 48 : 12;  // after RIFF, WAVE and ds64
        const std::uint64_t data = static_cast<std::uint64_t>(frames * c.channels * c.bytes);
        const std::string what = std::to_string(c.channels) + " x " + std::to_string(c.bytes) +
                                 (c.rf64 ? " bytes, RF64" : " bytes");
        EXPECT_EQ(text(b, 0), c.rf64 ? "RF64" : "RIFF") << what;
        EXPECT_EQ(text(b, 8), "WAVE") << what;
        EXPECT_EQ(text(b, fmt), "fmt ") << what;
        EXPECT_EQ(little(b, fmt + 4, 4), isFloat ? 18u : 16u) << what;
        EXPECT_EQ(little(b, fmt + 8, 2), static_cast<std::uint64_t>(c.tag)) << what;
        EXPECT_EQ(little(b, fmt + 10, 2), static_cast<std::uint64_t>(c.channels)) << what;
        EXPECT_EQ(little(b, fmt + 12, 4), static_cast<std::uint64_t>(c.rate)) << what;
        EXPECT_EQ(little(b, fmt + 16, 4), static_cast<std::uint64_t>(c.rate * c.channels * c.bytes))
            << what << ": byte rate";
        EXPECT_EQ(little(b, fmt + 20, 2), static_cast<std::uint64_t>(c.channels * c.bytes))
            << what << ": block align";
        EXPECT_EQ(little(b, fmt + 22, 2), static_cast<std::uint64_t>(8 * c.bytes)) << what;
        std::size_t next = fmt + 8 + (isFloat ? 18 : 16);
        if (isFloat) {
            EXPECT_EQ(little(b, fmt + 24, 2), 0u) << what << ": extension size";
            EXPECT_EQ(text(b, next), "fact") << what;
            EXPECT_EQ(little(b, next + 4, 4), 4u) << what;
            EXPECT_EQ(little(b, next + 8, 4), c.rf64 ? 0xFFFFFFFFu : 3u) << what << ": fact";
            next += 12;
        }
        EXPECT_EQ(text(b, next), "data") << what;
        EXPECT_EQ(little(b, next + 4, 4), c.rf64 ? 0xFFFFFFFFu : data) << what;
        const std::uint64_t riff = b.size() - 8;
        EXPECT_EQ(b.size(), next + 8 + data + (data & 1)) << what;
        EXPECT_EQ(little(b, 4, 4), c.rf64 ? 0xFFFFFFFFu : riff) << what;
        if (c.rf64) {
            EXPECT_EQ(text(b, 12), "ds64") << what;
            EXPECT_EQ(little(b, 16, 4), 28u) << what;
            EXPECT_EQ(little(b, 20, 8), riff) << what;
            EXPECT_EQ(little(b, 28, 8), data) << what;
            EXPECT_EQ(little(b, 36, 8), 3u) << what << ": sample count";
        }
    }
}

// A file announced beyond 4 GiB starts as RF64 with the announced sizes; when
// fewer frames come, a sink that can seek gets sizes that match them.
TEST(WavWriter, Rf64HeaderIsSizedForTheFramesAnnouncedAndCorrectedWhenFewerCome) {
    const std::int64_t announced = 14400ll * 44100;
    const float frames[] = {0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.0f};
    for (bool seekable : {false, true}) {
        MemorySink sink(seekable);
        WavWriter wav(sink, WavSamples::Float32, 2, 44100, announced, false);
        EXPECT_TRUE(wav.rf64());
        EXPECT_EQ(text(sink.bytes, 0), "RF64");
        EXPECT_EQ(little(sink.bytes, 4, 4), 0xFFFFFFFFu);
        EXPECT_EQ(text(sink.bytes, 12), "ds64");
        EXPECT_EQ(little(sink.bytes, 28, 8), static_cast<std::uint64_t>(announced) * 8);
        EXPECT_EQ(little(sink.bytes, 36, 8), static_cast<std::uint64_t>(announced));
        wav.write(frames, 3);
        wav.finish();
        const std::uint64_t data = seekable ? 24 : static_cast<std::uint64_t>(announced) * 8;
        EXPECT_EQ(little(sink.bytes, 28, 8), data) << seekable;
        EXPECT_EQ(little(sink.bytes, 20, 8), sink.bytes.size() - 8 + (seekable ? 0 : data - 24));
        if (seekable) {
            SF_INFO info;
            const auto samples = readBack(sink.bytes, info);
            EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
            EXPECT_EQ(samples, std::vector<float>(std::begin(frames), std::end(frames)));
        }
    }
}

// Integer samples: scaled by 2^15 (2^23), rounded to the nearest (ties to
// even), clipped at full scale; NaN becomes 0.
TEST(WavWriter, IntegerSamplesAreRoundedAndClipped) {
    const struct {
        float in;
        std::int32_t pcm16, pcm24;
    } cases[] = {
        {0.0f, 0, 0},
        {0.25f, 8192, 2097152},
        {1.5f / 32768, 2, 384},
        {2.5f / 32768, 2, 640},
        {-1.5f / 32768, -2, -384},
        {1.0f, 32767, 8388607},
        {-1.0f, -32768, -8388608},
        {3.0f, 32767, 8388607},
        {-1e30f, -32768, -8388608},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0},
        {std::numeric_limits<float>::infinity(), 32767, 8388607},
    };
    for (const auto& c : cases) {
        MemorySink s16(true), s24(true);
        WavWriter w16(s16, WavSamples::Pcm16, 1, 48000, 1, false);
        WavWriter w24(s24, WavSamples::Pcm24, 1, 48000, 1, false);
        w16.write(&c.in, 1);
        w24.write(&c.in, 1);
        const std::size_t at = 44;  // RIFF, fmt of 16 bytes, data
        ASSERT_EQ(text(s16.bytes, 36), "data");
        EXPECT_EQ(static_cast<std::int16_t>(little(s16.bytes, at, 2)), c.pcm16) << c.in;
        const auto raw24 = static_cast<std::int32_t>(little(s24.bytes, at, 3) << 8) >> 8;
        EXPECT_EQ(raw24, c.pcm24) << c.in;
    }
}

// Audio of an odd number of bytes is followed by a pad byte, which the
// RIFF size counts and the data size does not.
TEST(WavWriter, OddAudioGetsItsPadByte) {
    MemorySink sink(true);
    WavWriter wav(sink, WavSamples::Pcm24, 1, 44100, 1, false);
    const float one = 0.5f;
    wav.write(&one, 1);
    wav.finish();
    EXPECT_EQ(sink.bytes.size(), 44u + 3 + 1);
    EXPECT_EQ(little(sink.bytes, 40, 4), 3u);
    EXPECT_EQ(little(sink.bytes, 4, 4), sink.bytes.size() - 8);
    SF_INFO info;
    EXPECT_EQ(readBack(sink.bytes, info), std::vector<float>{0.5f});
}

TEST(Texts, ShortestFloatReadsBackAsTheSameValue) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.1f, "0.1"},
        {0.25f, "0.25"},
        {0.5263158f, "0.5263158"},
        {0.99f, "0.99"},
        {0.0f, "0"},
        {-0.0f, "-0"},
        {1e-40f, "1e-40"},
        {3.4028235e38f, "3.4028235e+38"},
        {16777217.0f, "16777216"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shortestFloat(c.value), c.text);
        EXPECT_EQ(std::strtof(shortestFloat(c.value).c_str(), nullptr), c.value);
    }
    // In JSON: the same shortest text, and null where JSON has no number.
    EXPECT_EQ(jsonNumber(0.1f).dump(), "0.1");
    EXPECT_EQ(jsonNumber(0.5263158f).dump(), "0.5263158");
    EXPECT_TRUE(jsonNumber(std::numeric_limits<float>::quiet_NaN()).is_null());
    EXPECT_TRUE(jsonNumber(-std::numeric_limits<float>::infinity()).is_null());
    EXPECT_EQ(trimmed("  PAN   "), "PAN");
    EXPECT_EQ(trimmed("    "), "");
}

// Bytes that are not UTF-8 are caught, down to the forms a lax reader
// takes; such a text reaches JSON as Latin-1, character for byte.
TEST(Texts, JsonTakesUtf8AsItIsAndOtherBytesAsLatin1) {
    const struct {
        const char* bytes;
        bool utf8;
    } cases[] = {
        {"plain", true},
        {"\xC2\xB1"
         "1e30",
         true},                      // U+00B1
        {"\xE2\x86\x95", true},      // U+2195
        {"\xF0\x9F\x8E\xB9", true},  // U+1F3B9
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last
        {"\xB1"
         "dB",
         false},                          // Latin-1
        {"\xC0\xB1", false},              // overlong
        {"\xE0\x9F\xBF", false},          // overlong, three bytes
        {"\xF0\x8F\xBF\xBF", false},      // overlong, four bytes
        {"\xED\xA0\x80", false},          // a surrogate
        {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
        {"\xE2\x86", false},              // cut short
        {"\xE2\x28\x95", false},          // a continuation missing
        {"\xF8\x88\x80\x80\x80", false},  // five bytes
    };
    for (const auto& c : cases) EXPECT_EQ(isUtf8(c.bytes), c.utf8) << c.bytes;
    EXPECT_EQ(jsonText(Json{{"label",
                             "\xB1"
                             "dB"},
                            {"name", "Caf\xE9"}}),
              "{\n  \"label\": \"\xC2\xB1"
              "dB\",\n  \"name\": \"Caf\xC3\xA9\"\n}\n");
    EXPECT_EQ(jsonText(Json::array({"\xE2\x86\x95", Json::array({"\xFF"})})),
              "[\n  \"\xE2\x86\x95\",\n  [\n    \"\xC3\xBF\"\n  ]\n]\n");
}

// --steps takes what the page's address holds, in its order: the fragment
// of a whole address, escaped commas and characters, blanks around parts;
// and names the part that is wrong.
TEST(Options, StepsAreReadInTheirOrderFromAnAddressOrAList) {
    const auto text = [](const StepsSetting& s) {
        std::ostringstream out;
        out << s.module + 1 << ":";
        for (const Step& step : s.steps)
            if (step.isProgram)
                out << " p" << step.number;
            else
                out << " " << step.number << "=" << shortestFloat(step.value);
        return out.str();
    };
    const struct {
        const char* given;
        const char* read;
    } cases[] = {
        {"p2,0=0.251,6=0.4", "1: p2 0=0.251 6=0.4"},
        {"0=0.9,p3,0=0.2", "1: 0=0.9 p3 0=0.2"},
        {"http://localhost:8000/#p2,0=0.251", "1: p2 0=0.251"},
        {"https://example.org/zur/index.html#p1%2C1111=1%2c%35=0.5", "1: p1 1111=1 5=0.5"},
        {"#p0,,5=1, ", "1: p0 5=1"},
        {"2:p4,7=1", "2: p4 7=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(parseStepsSetting("--steps", c.given)), c.read);
    const struct {
        const char* given;
        const char* error;
    } wrong[] = {
        {"p2,x", "--steps 'p2,x': part 'x' is neither a program (p2) nor a value (INDEX=VALUE)"},
        {"#", "--steps '#' holds no steps"},
        {"p-1", "--steps 'p-1': part 'p-1': program -1 is out of range: 0 to 2147483647"},
        {"0=loud", "--steps '0=loud': part '0=loud': value 'loud' is not a number"},
        {"#p1,5=%E0%A4%A", "--steps: '5=%E0%A4%A' holds a broken escape"},
    };
    for (const auto& w : wrong) {
        try {
            parseStepsSetting("--steps", w.given);
            ADD_FAILURE() << w.given << " was taken";
        } catch (const UsageError& e) {
            EXPECT_STREQ(e.what(), w.error);
        }
    }
}

// Times as a clock shows them, hours included.
TEST(Console, ClockTextCountsHoursMinutesAndSeconds) {
    const struct {
        double seconds;
        const char* shown;
    } cases[] = {{0, "0:00"},       {59.9, "0:59"},    {61, "1:01"},        {3599, "59:59"},
                 {3600, "1:00:00"}, {4500, "1:15:00"}, {45296, "12:34:56"}, {-0.5, "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(clockText(c.seconds), c.shown) << c.seconds;
}

// The bar as a terminal gets it: what is done, the time spent and what is
// left at the pace so far; nothing at all where the stream is no terminal.
TEST(Console, TheProgressBarShowsWhatIsLeftOnATerminalOnly) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    FILE* terminal = fdopen(slave, "w");
    {
        Progress bar(true, terminal);
        bar.draw(25, 100, 10.0);
        bar.draw(1, 2, 4500.0);
    }
    std::fclose(terminal);
    std::string shown;
    char buffer[512];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    close(master);
    EXPECT_EQ(shown,
              "\r[##########                              ]  25%  0:10 elapsed, 0:30 left  "
              "\r[####################                    ]  50%  1:15:00 elapsed, 1:15:00 left  "
              "\n");

    FILE* file = std::tmpfile();
    {
        Progress bar(true, file);
        bar.draw(1, 2, 1.0);
    }
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

}  // namespace

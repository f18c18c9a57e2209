// The audio file being written, with its writing thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "encoders.h"
#include "levels.h"

// The audio file being written. Blocks are interleaved into large pieces as
// they are appended; metering and writing the pieces run on a thread of
// their own, so they overlap with processing.
class OutputFile {
public:
    // `expectedFrames` is how many frames will come (the header is sized for
    // them); `largestBlock` the most frames a caller appends at once.
    OutputFile(OutputTarget& target, const OutputFormat& format, int sampleRate, int channels,
               std::int64_t expectedFrames, std::int64_t largestBlock);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends `frames` frames, one pointer per channel.
    void append(const float* const* channels, std::int64_t frames);
    // Writes what is gathered, ends the file and gives it its name.
    void commit();
    // The levels of everything written; complete after commit().
    const LevelMeter& levels() const { return meter; }
    // After commit: what the file holds, where the encoder converted the rate.
    AudioWriter::Converted converted() const { return encoder->converted(); }

private:
    struct Piece {
        std::vector<float> samples;  // up to capacity frames, interleaved
        std::int64_t frames = 0;
    };
    Piece newPiece();
    void handOver();
    void writerLoop();
    void finishWriter();

    OutputTarget& target;
    int channels;
    std::int64_t capacity;
    std::unique_ptr<AudioWriter> encoder;
    LevelMeter meter;
    Piece current;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Piece> queue;
    std::vector<Piece> spare;  // written pieces, kept for reuse
    bool closing = false;
    std::exception_ptr failure;  // what the writer threw; empty while all is well
    std::thread writer;
};

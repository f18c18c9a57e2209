/*
 * Gathers per-channel blocks into interleaved pieces on the caller's thread and hands them to a
 * writer thread, which meters and encodes them. The two threads share a queue of full pieces, a
 * list of spare pieces for reuse, a closing flag and the writer's failure, all guarded by one
 * mutex and one condition variable. Callers construct, append, then commit. An error on the writer
 * thread surfaces at the next hand-over or at commit.
 */
#include "file.h"

#include <algorithm>

#include "module.h"

namespace {

// Capacity is at least largestBlock, so any single append fits in an empty piece.
constexpr std::int64_t kWriteFrames = 16384;

}  // namespace

// newPiece in the initializer list relies on capacity and channels being declared before current;
// the encoder is made before the thread starts because the thread uses it.
OutputFile::OutputFile(OutputTarget& t, const OutputFormat& format, int sampleRate,
                       int channelCount, std::int64_t expectedFrames, std::int64_t largestBlock)
    : target(t),
      channels(channelCount),
      capacity(std::max(kWriteFrames, largestBlock)),
      meter(channelCount),
      current(newPiece()) {
    encoder = makeEncoder(target, format, sampleRate, channels, expectedFrames);
    writer = std::thread(&OutputFile::writerLoop, this);
}

OutputFile::~OutputFile() { finishWriter(); }

OutputFile::Piece OutputFile::newPiece() {
    Piece p;
    p.samples.resize(static_cast<std::size_t>(capacity * channels));
    return p;
}

// Example: capacity 16384, a piece holding 16000 frames, and a 512-frame block: the piece is
// handed over and the block starts a fresh one.
void OutputFile::append(const float* const* data, std::int64_t frames) {
    if (current.frames + frames > capacity) handOver();
    float* to = current.samples.data() + current.frames * channels;
    for (std::int64_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) *to++ = data[c][n];
    current.frames += frames;
}

// Waits while four pieces are queued, which bounds the memory held; an error already stored on the
// writer thread is rethrown here instead.
void OutputFile::handOver() {
    if (current.frames == 0) return;
    Piece next;
    {
        std::unique_lock lock(mutex);
        if (failure) std::rethrow_exception(failure);
        // A few pieces in flight are enough to keep the writer busy.
        changed.wait(lock, [this] { return queue.size() < 4 || failure; });
        if (failure) std::rethrow_exception(failure);
        queue.push_back(std::move(current));
        changed.notify_all();
        if (!spare.empty()) {
            next = std::move(spare.back());
            spare.pop_back();
        }
    }
    // A spare keeps its allocated size, so reusing it skips a new allocation; only its frame count
    // is reset.
    if (next.samples.empty()) next = newPiece();
    next.frames = 0;
    current = std::move(next);
}

void OutputFile::writerLoop() {
    for (;;) {
        Piece piece;
        {
            std::unique_lock lock(mutex);
            // The loop exits only when the queue is empty, so after closing every piece still
            // queued is written first.
            changed.wait(lock, [this] { return !queue.empty() || closing; });
            if (queue.empty()) return;
            piece = std::move(queue.front());
            queue.pop_front();
            // Wakes a handOver that is waiting for room in the queue.
            changed.notify_all();
        }
        // Metered just before it is written: the writing then finds the piece
        // in this thread's cache.
        meter.add(piece.samples.data(), piece.frames);
        std::exception_ptr error;
        try {
            encoder->write(piece.samples.data(), piece.frames);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        // After a failure the queued pieces are dropped and the waiting producer is woken, so it
        // rethrows instead of waiting forever.
        if (error) {
            failure = error;
            queue.clear();
            changed.notify_all();
            return;
        }
        spare.push_back(std::move(piece));
    }
}

void OutputFile::finishWriter() {
    // Safe to call twice; commit and the destructor both call it.
    if (!writer.joinable()) return;
    {
        std::lock_guard lock(mutex);
        closing = true;
        changed.notify_all();
    }
    writer.join();
}

// The order matters: the last piece is queued, the writer drains and joins, any failure is
// rethrown, and only then does the encoder end the file and the target move it into place.
void OutputFile::commit() {
    handOver();
    finishWriter();
    if (failure) std::rethrow_exception(failure);
    encoder->finish();
    target.commit();
}

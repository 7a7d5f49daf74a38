// The sequence lock and what is built on it, hammered from several threads:
// a reader never sees a half-written value or a window that mixes two
// versions of the same frames, and never waits for a writer stopped
// halfway. Meant to run under ThreadSanitizer too (scripts/test-sanitizers).
#include <gtest/gtest.h>

#include <AudioClock.h>
#include <MixHistory.h>
#include <SeqLock.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace enginetest {
namespace {

using soundlib::AudioClock;
using soundlib::MixHistory;
using soundlib::SeqLock;
using soundlib::Snapshot;

// Each field derived from the first, so that a torn value shows.
struct Reading {
    int64_t n = 0;
    int64_t twice = 0;
    int64_t negated = 0;
    uint32_t low = 0;
};

Reading reading(int64_t n) { return {n, 2 * n, -n, static_cast<uint32_t>(n)}; }

TEST(EngineSeqLock, AReadOverlappingAChangeIsMadeAgainAndGivesUpAfterItsFewAttempts) {
    SeqLock lock;
    int copies = 0;
    EXPECT_TRUE(lock.read([&] { ++copies; }));
    EXPECT_EQ(copies, 1);

    // A change under way (a writer stopped halfway): no copy is kept, and
    // the read returns at once instead of waiting for the writer.
    lock.beginWrite();
    copies = 0;
    EXPECT_FALSE(lock.read([&] { ++copies; }));
    EXPECT_LE(copies, SeqLock::kReadAttempts);
    lock.endWrite();

    // A change that begins during a copy makes that copy count for nothing.
    copies = 0;
    EXPECT_TRUE(lock.read([&] {
        if (++copies == 1) {
            lock.beginWrite();
            lock.endWrite();
        }
    }));
    EXPECT_EQ(copies, 2);
}

TEST(EngineSeqLock, SnapshotReadersSeeOnlyWholeValuesInTheOrderTheyWerePublished) {
    Snapshot<Reading> snapshot;
    std::atomic<bool> done{false};
    std::atomic<int64_t> torn{0}, backwards{0}, loaded{0};
    std::atomic<int64_t> published{0};
    // Publishes until the readers have read plenty (or a bound is reached).
    std::thread writer([&] {
        int64_t n = 0;
        while (loaded.load() < 30000 && n < 50000000) snapshot.store(reading(++n));
        published.store(n);
        done.store(true);
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            int64_t last = 0;
            while (!done.load()) {
                Reading v;
                if (!snapshot.load(v)) continue;
                loaded.fetch_add(1);
                const Reading expected = reading(v.n);
                if (v.twice != expected.twice || v.negated != expected.negated || v.low != expected.low)
                    torn.fetch_add(1);
                if (v.n < last) backwards.fetch_add(1);
                last = v.n;
            }
        });
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GT(loaded.load(), 0);
    Reading final;
    ASSERT_TRUE(snapshot.load(final));
    EXPECT_EQ(final.n, published.load());
}

TEST(EngineSeqLock, TheClockReadsItsLatestPositionWhole) {
    AudioClock clock;
    AudioClock::Position p;
    ASSERT_TRUE(clock.read(p));
    EXPECT_EQ(AudioClock::audibleFrame(p), 0);
    clock.publish({44100, 4410, 1000, 132, true});
    ASSERT_TRUE(clock.read(p));
    EXPECT_EQ(p.commandLead, 132);
    // 10 ms after the snapshot: 441 frames further on, never past what was written.
    EXPECT_EQ(AudioClock::audibleFrame(p, 1000 + 10000000), 44100 - 4410 + 441);
    EXPECT_EQ(AudioClock::audibleFrame(p, 1000 + 1000000000), 44100);
    EXPECT_EQ(clock.written(), 44100);
}

// Sample value of mix frame `frame` as written in pass `pass` (the mix going
// back to a frame and writing it again is a new pass).
// Both parts stay exact in a float.
float sampleOf(int64_t frame, int pass) { return static_cast<float>((frame % 65536) + 65536 * (pass % 256)); }

TEST(EngineSeqLock, MixHistoryWindowsNeverMixTwoPassesOverTheSameFrames) {
    MixHistory history;
    constexpr int kPiece = 256;
    constexpr int kWindow = 1024;
    std::atomic<bool> done{false};
    std::atomic<int64_t> bad{0}, windows{0};
    std::thread writer([&] {
        float piece[kPiece];
        int pass = 0;
        for (int round = 0; windows.load() < 20000 && round < 200000; ++round) {
            // Every few pieces the mix goes back half a window and is made
            // again in a new pass, as a rewrite of the server's queue does.
            if (round % 5 == 4) {
                history.rewindTo(history.written() - kWindow / 2);
                ++pass;
            }
            const int64_t from = history.written();
            for (int i = 0; i < kPiece; ++i) piece[i] = sampleOf(from + i, pass);
            history.write(piece, kPiece);
            // The mixer makes a piece between two writes (and the reader
            // copies four pieces' worth): a writer in a tight loop would
            // overlap nearly every copy.
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        done.store(true);
    });
    std::thread reader([&] {
        std::vector<float> out(kWindow);
        while (!done.load()) {
            const int64_t end = history.read(history.written(), out.data(), kWindow);
            if (end < 0) continue;
            windows.fetch_add(1);
            // Every frame is its own, and the passes only go up along the
            // window: what a rewrite replaced is never seen beside it.
            int lastPass = -1;
            for (int i = 0; i < kWindow; ++i) {
                const int64_t frame = end - kWindow + i;
                if (frame < 0) continue;
                const auto v = static_cast<int64_t>(out[static_cast<std::size_t>(i)]);
                const int pass = static_cast<int>(v / 65536);
                if (v % 65536 != frame % 65536 || (lastPass >= 0 && (pass - lastPass + 256) % 256 >= 128)) {
                    bad.fetch_add(1);
                    break;
                }
                lastPass = pass;
            }
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(windows.load(), 0);
}

}  // namespace
}  // namespace enginetest

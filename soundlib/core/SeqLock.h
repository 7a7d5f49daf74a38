#pragma once
// The engine's one way of handing data from a thread that must never wait
// (the audio thread, the output's thread) to threads that must not wait
// either (the control thread's queries): a sequence count beside the data.
//
// One writer. It brackets every change of the data with beginWrite() and
// endWrite(); the count is odd while a change is under way. Any number of
// readers call read() with a function that copies the data out.
//
// The retry rule, the only one in the engine: read() copies at most
// kReadAttempts times and keeps the first copy during which no change was
// under way or began. A copy is thrown away only when the writer was
// changing the data meanwhile; after kReadAttempts such copies read()
// returns false, and the caller keeps (or uses) what it had read before:
// never torn data, and never more than those few copies of waiting, also
// when the writer is stopped halfway through a change (a thread waiting for
// a CPU). Snapshot below keeps a value twice, so that a stopped writer can
// never make its readers fail.
//
// The guarded data must itself be made of atomics (read and written with
// relaxed order), so that a copy overlapping a change is no data race; the
// count's fences order them.
//
// Thread safety: beginWrite, endWrite, store: one writer thread at a time.
// read, load: any thread; they never block, sleep or spin beyond
// kReadAttempts copies.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace soundlib {

template <typename T>
class Snapshot;

class SeqLock {
public:
    static constexpr int kReadAttempts = 4;

    void beginWrite() {
        // Release: a reader that sees the odd count sees what came before
        // it (Snapshot reads the other copy then); the fence keeps the
        // change's stores after the count.
        seq_.store(seq_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void endWrite() { seq_.store(seq_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Runs `copy` until one run overlapped no change (true), at most
    // kReadAttempts times (false: every run overlapped one).
    template <typename Copy>
    bool read(Copy&& copy) const {
        for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
            const uint32_t before = seq_.load(std::memory_order_acquire);
            if ((before & 1u) != 0) continue;
            copy();
            if (unchangedSince(before, 0)) return true;
        }
        return false;
    }

private:
    template <typename T>
    friend class Snapshot;

    // Whether at most `changes` counts were made since the count `before`
    // was read (a copy made in between then stands).
    bool unchangedSince(uint32_t before, uint32_t changes) const {
        std::atomic_thread_fence(std::memory_order_acquire);
        return seq_.load(std::memory_order_relaxed) - before <= changes;
    }

    std::atomic<uint32_t> seq_{0};
};

// The latest value of a small trivially copyable T, published by one writer
// and read by any thread. The value is kept twice, and the sequence count
// says which copy is whole: publication n is written into copy n % 2 while
// the count is odd (2n - 1), and once the count is 2n it is the newest. So
// a reader copies the newest whole copy, also while the writer is stopped
// halfway through the next one; an attempt fails only when the writer has
// finished that next publication and begun the one after it, into the very
// copy being read. load() fails (false, `out` unchanged) only after
// kReadAttempts such attempts: the writer publishing faster than a few
// copies take. Values come out in the order they were published.
template <typename T>
class Snapshot {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr std::size_t kWords = (sizeof(T) + sizeof(uint64_t) - 1) / sizeof(uint64_t);

public:
    Snapshot() { store(T{}); }

    void store(const T& value) {
        uint64_t words[kWords] = {};
        std::memcpy(words, &value, sizeof(T));
        lock_.beginWrite();
        const uint32_t count = lock_.seq_.load(std::memory_order_relaxed);  // 2n - 1
        Copy& c = copies_[((count + 1) / 2) % 2];
        for (std::size_t i = 0; i < kWords; ++i) c[i].store(words[i], std::memory_order_relaxed);
        lock_.endWrite();
    }

    bool load(T& out) const {
        uint64_t words[kWords];
        for (int attempt = 0; attempt < SeqLock::kReadAttempts; ++attempt) {
            // The newest whole publication: n at a count of 2n or 2n + 1.
            const uint32_t count = lock_.seq_.load(std::memory_order_acquire) & ~1u;
            const Copy& c = copies_[(count / 2) % 2];
            for (std::size_t i = 0; i < kWords; ++i) words[i] = c[i].load(std::memory_order_relaxed);
            // Still whole while the writer at most finished publication n + 1.
            if (lock_.unchangedSince(count, 2)) {
                std::memcpy(&out, words, sizeof(T));
                return true;
            }
        }
        return false;
    }

private:
    using Copy = std::array<std::atomic<uint64_t>, kWords>;

    SeqLock lock_;
    std::array<Copy, 2> copies_{};
};

}  // namespace soundlib

#pragma once
// A bounded lock-free single-producer/single-consumer queue of small values.
// Used to pass commands from the control thread to the audio thread: neither
// side ever waits for the other.
//
// Thread safety: push() from one producer thread; empty(), anyQueued() and
// pop() from one consumer thread. Nothing allocates after construction.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace soundlib {

template <typename T, std::size_t Capacity>
class SpscQueue {
public:
    // False when the queue is full (the value is not queued).
    bool push(const T& value) {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        if (w - read_.load(std::memory_order_acquire) >= Capacity) return false;
        items_[w % Capacity] = value;
        write_.store(w + 1, std::memory_order_release);
        return true;
    }
    // Consumer: whether nothing is queued.
    bool empty() const { return read_.load(std::memory_order_relaxed) == write_.load(std::memory_order_acquire); }
    // Consumer: whether any value queued now satisfies `test`, without taking it.
    template <typename Test>
    bool anyQueued(Test test) const {
        const uint64_t w = write_.load(std::memory_order_acquire);
        for (uint64_t r = read_.load(std::memory_order_relaxed); r != w; ++r)
            if (test(items_[r % Capacity])) return true;
        return false;
    }
    bool pop(T& value) {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        if (r == write_.load(std::memory_order_acquire)) return false;
        value = items_[r % Capacity];
        read_.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> items_{};
    alignas(64) std::atomic<uint64_t> write_{0};
    alignas(64) std::atomic<uint64_t> read_{0};
};

}  // namespace soundlib

#pragma once
// What the tests that time sound at the sink share.
#include <chrono>
#include <thread>

namespace enginetest {

// Under a sanitizer the feeding thread runs several times slower than the
// sound: the calls are made and checked for races and leaks, not for what
// is heard when.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kTimed = false;
#else
inline constexpr bool kTimed = true;
#endif

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace enginetest

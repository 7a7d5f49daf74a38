#pragma once
// Starting the engine's threads, in one place so that a test can make the
// system refuse them (as it does when a process has too many threads or too
// little memory) and check that every operation then fails cleanly.
#include <system_error>
#include <thread>
#include <utility>

namespace soundlib {

// Whether thread starts are refused now (the test seam below).
bool threadStartsRefused();

// Starts `f` on a new thread; throws std::system_error like std::thread when
// the system (or the test seam) refuses.
template <typename F>
std::thread startThread(F&& f) {
    if (threadStartsRefused()) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::forward<F>(f));
}

// Every join of one of the engine's threads goes through here first, so that
// a test can count the joins made on its own thread (FaultInjection.h).
void noteJoin();

// Decoding threads, which are never joined, say when they start and end, so
// that a test can see them all gone; and every read of a decoder passes
// here first, so that a test can make reads hang (FaultInjection.h).
void noteDecodeThreadStarted();
void noteDecodeThreadEnded();
void waitWhileReadsStalled();

}  // namespace soundlib

#pragma once
// Starting the engine's threads, in one place, so that a test can make the
// system refuse them (as it does when a process has too many threads or too
// little memory) and check that every operation then fails cleanly
// (EngineEvents.h).
#include <system_error>
#include <thread>
#include <utility>

#include "EngineEvents.h"

namespace soundlib {

// Starts `f` on a new thread; throws std::system_error like std::thread when
// the system refuses (or a test does).
template <typename F>
std::thread startThread(F&& f) {
    if (!events::threadMayStart())
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::forward<F>(f));
}

}  // namespace soundlib

/*
 * Forwards offline rendering calls to the engine's offline output, and falls back to false, zero
 * or an empty result when there is none.
 */
#include "OfflineRendering.h"

#include "Engine.h"
#include "OfflineOutput.h"

namespace soundlib::offline {

void select(bool offline) { Engine::instance().selectOffline(offline); }

// True means that an offline output exists, not that frames were added: a count of zero or less
// also returns true.
bool render(int64_t frames) {
    OfflineOutput* out = Engine::instance().offlineOutput();
    if (out == nullptr) return false;
    out->render(frames);
    return true;
}

void setLatency(int64_t frames) {
    // Without an offline output the value is dropped, not kept for a later one.
    if (OfflineOutput* out = Engine::instance().offlineOutput()) out->setLatency(frames);
}

int64_t framesRendered() {
    OfflineOutput* out = Engine::instance().offlineOutput();
    return out != nullptr ? out->framesWritten() : 0;
}

std::vector<float> takeRendered() {
    OfflineOutput* out = Engine::instance().offlineOutput();
    return out != nullptr ? out->take() : std::vector<float>{};
}

}  // namespace soundlib::offline

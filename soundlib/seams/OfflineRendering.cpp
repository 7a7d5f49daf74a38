/*
 * Gives the engine a factory for an offline output and keeps a plain pointer to the output it
 * built; the other calls go through that pointer once the engine is initialised.
 */
#include "OfflineRendering.h"

#include <memory>

#include "Engine.h"
#include "OfflineOutput.h"

namespace soundlib::offline {

namespace {
// The output the engine made from select(true), while it is in use.
OfflineOutput* current = nullptr;
}  // namespace

void select(bool offline) {
    current = nullptr;
    if (!offline) {
        Engine::instance().useOutput(nullptr);
        return;
    }
    Engine::instance().useOutput([]() -> std::unique_ptr<OutputBackend> {
        auto out = std::make_unique<OfflineOutput>();
        // Not owning: the engine gets the unique_ptr, and nothing resets this pointer when the
        // output is destroyed, so its users check initialised() too.
        current = out.get();
        return out;
    });
}

bool render(int64_t frames) {
    if (current == nullptr || !Engine::instance().initialised()) return false;
    current->render(frames);
    return true;
}

void setLatency(int64_t frames) {
    if (current != nullptr && Engine::instance().initialised()) current->setLatency(frames);
}

int64_t framesRendered() { return current != nullptr && Engine::instance().initialised() ? current->framesWritten() : 0; }

std::vector<float> takeRendered() {
    return current != nullptr && Engine::instance().initialised() ? current->take() : std::vector<float>{};
}

}  // namespace soundlib::offline

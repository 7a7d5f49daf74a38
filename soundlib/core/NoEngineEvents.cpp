// The engine's events as the program has them (EngineEvents.h): nothing
// happens on them.
#include "EngineEvents.h"

namespace soundlib::events {

bool threadMayStart() { return true; }
void threadJoined() {}
void decodeThreadStarted() {}
void decodeThreadEnded() {}
void decoderReadStarting() {}
void songFileChecked(const char* /*path*/) {}

}  // namespace soundlib::events

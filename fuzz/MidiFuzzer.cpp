// The MIDI path as the engine drives it (FluidsynthDecoder): mending missing
// or cut tracks, FluidSynth's parser and player and a small decode budget,
// with a tiny sound font made here instead of the system's. One synthesiser
// an input: a rewind makes a new one, and under AddressSanitizer each costs
// ~170 ms (0.7 ms without); the engine-level song target rewinds and loops.
// Any outcome but a crash, hang or sanitizer report is fine.
#include <FluidsynthDecoder.h>

#include "DecoderDrive.h"
#include "TinySoundFont.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    soundlib::FluidsynthDecoder::useSoundFont(TinySoundFont());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    auto decoder = soundlib::FluidsynthDecoder::open(std::vector<uint8_t>(data, data + size));
    if (!decoder) return 0;
    DriveDecoder(*decoder, false);
    return 0;
}

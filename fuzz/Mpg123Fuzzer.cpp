// libmpg123 as the engine drives it (Mpg123Decoder), straight from memory:
// the content check, opening (resync, info frame, frame scan), a small
// decode budget and seeks. Any outcome but a crash, hang or sanitizer
// report is fine.
#include <Mpg123Decoder.h>

#include "DecoderDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    soundlib::Mpg123Decoder::looksLikeMpegAudio(data, size);
    if (auto decoder = soundlib::Mpg123Decoder::open(data, size)) DriveDecoder(*decoder);
    return 0;
}

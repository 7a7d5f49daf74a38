// libsndfile as the engine drives it (SndfileDecoder: WAV, FLAC, Ogg, AIFF
// and the rest), from a memory file: opening, a small decode budget and
// seeks. Any outcome but a crash, hang or sanitizer report is fine.
#include <SndfileDecoder.h>

#include "DecoderDrive.h"
#include "MemoryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string& path = MemoryFile::Fill(data, size);
    if (path.empty()) return 0;
    if (auto decoder = soundlib::SndfileDecoder::open(path)) DriveDecoder(*decoder);
    return 0;
}

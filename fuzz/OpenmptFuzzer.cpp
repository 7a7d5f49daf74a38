// libopenmpt as the engine drives it (OpenmptDecoder): the header probe
// and, for what it lets through (as the engine does), loading, a small
// decode budget, seeks, and a few pieces looped. Any outcome but a crash,
// hang or sanitizer report is fine.
#include <OpenmptDecoder.h>

#include <vector>

#include "DecoderDrive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (!soundlib::OpenmptDecoder::probe(data, size, size)) return 0;
    static std::vector<uint8_t> bytes;
    bytes.assign(data, data + size);
    auto decoder = soundlib::OpenmptDecoder::open(bytes);
    if (!decoder) return 0;
    DriveDecoder(*decoder);
    decoder->setLooping(true);
    DriveDecoder(*decoder);
    return 0;
}

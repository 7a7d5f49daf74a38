/*
 * Probes the file's leading bytes to pick a decoder, which then opens the path itself.
 */
#include "StreamDecoders.h"

#include <cstdint>
#include <vector>

#include "FileBytes.h"
#include "Mpg123Decoder.h"
#include "SndfileDecoder.h"

namespace soundlib {

std::unique_ptr<Decoder> openStreamDecoder(const std::string& path) {
    std::vector<uint8_t> prefix;
    if (!readFilePrefix(path, prefix, Mpg123Decoder::kProbeBytes)) return nullptr;
    std::unique_ptr<Decoder> decoder;
    if (Mpg123Decoder::looksLikeMpegAudio(prefix.data(), prefix.size())) decoder = Mpg123Decoder::open(path);
    // Also reached when Mpg123Decoder refuses a file whose prefix looked like MPEG.
    if (!decoder) decoder = SndfileDecoder::open(path);
    return decoder;
}

}  // namespace soundlib

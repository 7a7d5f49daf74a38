#include "DecoderDrive.h"

#include <array>
#include <cstdlib>

namespace {
constexpr int64_t kPiece = 1024;
constexpr int kPieces = 6;
// Room for a piece of the most channels any decoder accepts.
std::array<float, kPiece * 64> g_buffer;

void readPieces(soundlib::Decoder& decoder, int pieces) {
    for (int i = 0; i < pieces; ++i) {
        const int64_t got = decoder.read(g_buffer.data(), kPiece);
        if (got < 0 || got > kPiece) std::abort();  // a decoder must never claim more than asked
        if (got == 0) return;
    }
}
}  // namespace

void DriveDecoder(soundlib::Decoder& decoder, bool seeks) {
    const soundlib::AudioFormat format = decoder.format();
    if (format.channels < 1 || format.channels > 64 || format.rate <= 0) std::abort();
    readPieces(decoder, kPieces);
    if (!seeks) return;
    const int64_t length = decoder.length();
    if (length > 0 && decoder.seek(length / 2)) readPieces(decoder, 1);
    if (decoder.seek(0)) readPieces(decoder, 1);
}

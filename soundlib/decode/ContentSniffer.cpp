#include "ContentSniffer.h"

#include <cstring>
#include <string_view>

#include "FlacOggDecoder.h"
#include "FluidsynthDecoder.h"
#include "MidiFile.h"
#include "Mpg123Decoder.h"
#include "OpenmptDecoder.h"
#include "ZipModule.h"

namespace soundlib {

namespace {

bool startsWith(const uint8_t* p, std::size_t n, std::string_view magic) {
    return n >= magic.size() && std::memcmp(p, magic.data(), magic.size()) == 0;
}

// The headers libsndfile reads right (it is asked first for them; FFmpeg
// after it): WAV and its relatives, AIFF, FLAC, Ogg, CAF, AU, VOC, NIST,
// IRCAM, PAF.
bool sndfileHeader(const uint8_t* p, std::size_t n) {
    for (std::string_view magic : {"fLaC", "RIFF", "RIFX", "RF64", "BW64", "riff", "OggS", "FORM", "caff", ".snd",
                                   "dns.", "Creative Voice File", "NIST_1A", " paf", "fap "})
        if (startsWith(p, n, magic)) return true;
    for (std::string_view magic : {std::string_view("\x64\xa3\x01\x00", 4), std::string_view("\x64\xa3\x02\x00", 4),
                                   std::string_view("\x64\xa3\x03\x00", 4), std::string_view("\x64\xa3\x04\x00", 4),
                                   std::string_view("\x00\x01\xa3\x64", 4), std::string_view("\x00\x02\xa3\x64", 4),
                                   std::string_view("\x00\x03\xa3\x64", 4), std::string_view("\x00\x04\xa3\x64", 4)})
        if (startsWith(p, n, magic)) return true;
    return false;
}

// Headers of what only FFmpeg reads (MP4, Matroska, ASF, WavPack, Musepack,
// TTA, Monkey's Audio, raw AAC, AC-3 and DTS): never taken for a module.
bool ffmpegHeader(const uint8_t* p, std::size_t n) {
    if (n >= 8 && std::memcmp(p + 4, "ftyp", 4) == 0) return true;
    for (std::string_view magic : {std::string_view("\x1a\x45\xdf\xa3", 4), std::string_view("\x30\x26\xb2\x75", 4),
                                   std::string_view("wvpk"), std::string_view("MPCK"), std::string_view("MP+"),
                                   std::string_view("TTA1"), std::string_view("MAC "),
                                   std::string_view("\x0b\x77", 2), std::string_view("\x7f\xfe\x80\x01", 4)})
        if (startsWith(p, n, magic)) return true;
    return n >= 2 && p[0] == 0xFF && (p[1] & 0xF6) == 0xF0;  // ADTS
}

}  // namespace

Content sniffContent(const uint8_t* head, std::size_t headSize, const uint8_t* body, std::size_t bodySize,
                     uint64_t fileSize) {
    // Songs first: their headers are unambiguous, and RMID is RIFF too.
    if (startsWith(head, headSize, "MThd") || midi::isRmid(head, headSize)) return Content::Midi;
    // A header at the start decides before frames found further in: MPEG
    // frame headers are looked for after junk, and other formats' data can
    // hold what looks like a run of them (DTS did).
    if (FlacOggDecoder::looksLikeOggFlac(body, bodySize)) return Content::OggFlac;
    if (sndfileHeader(body, bodySize)) return Content::Sndfile;
    if (ffmpegHeader(body, bodySize)) return Content::Other;
    if (Mpg123Decoder::looksLikeMpegAudio(body, bodySize)) return Content::MpegAudio;
    if (looksLikeZip(head, headSize)) return Content::Zip;
    if (body == head && OpenmptDecoder::probe(head, headSize, fileSize)) return Content::Module;
    return Content::Other;
}

}  // namespace soundlib

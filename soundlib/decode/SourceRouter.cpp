#include "SourceRouter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "ContentSniffer.h"
#include "EngineEvents.h"
#include "FfmpegModule.h"
#include "FlacOggDecoder.h"
#include "FluidsynthDecoder.h"
#include "Id3v2.h"
#include "MidiFile.h"
#include "Mpg123Decoder.h"
#include "MixFormat.h"
#include "OpenmptDecoder.h"
#include "SndfileDecoder.h"
#include "SongStream.h"
#include "SourceFile.h"
#include "ZipModule.h"

namespace soundlib {

namespace {

using Bytes = std::vector<uint8_t>;

// Modules hold their samples (the largest real ones are some 100 MB); MIDI
// files are events only.
constexpr std::size_t kMaxModuleBytes = std::size_t{256} << 20;
constexpr std::size_t kMaxMidiBytes = std::size_t{16} << 20;
// A MIDI file played as a stream lasts until its last event and one second
// more, for the notes to ring out.
constexpr double kMidiTailSeconds = 1.0;

bool isModule(const Bytes& bytes) { return OpenmptDecoder::probe(bytes.data(), bytes.size(), bytes.size()); }

// The song decoder for a whole song file (a MIDI file, RMID unwrapped, or a
// module, unzipped), and for MIDI the seconds its events last.
std::unique_ptr<Decoder> songDecoder(Bytes bytes, bool midi, double* midiSeconds) {
    if (midi) {
        if (!midi::unwrapRmid(bytes) || !FluidsynthDecoder::looksLikeMidi(bytes)) return nullptr;
        if (midiSeconds != nullptr) *midiSeconds = midi::eventSeconds(bytes);
        return FluidsynthDecoder::open(std::move(bytes));
    }
    if (looksLikeZip(bytes.data(), bytes.size())) {
        Bytes member;
        if (!unzipMember(bytes, kMaxModuleBytes, isModule, member)) return nullptr;
        bytes = std::move(member);
    }
    return OpenmptDecoder::open(bytes);
}

std::unique_ptr<Decoder> readSong(const SourceFile& file, bool midi, double* midiSeconds, SourceRefusal& why) {
    const std::size_t limit = midi ? kMaxMidiBytes : kMaxModuleBytes;
    Bytes bytes;
    if (file.size() > limit) {
        why = SourceRefusal::TooLarge;
        return nullptr;
    }
    if (!file.readAll(bytes, limit) || bytes.empty()) {
        why = bytes.size() > limit ? SourceRefusal::TooLarge : SourceRefusal::Unreadable;
        return nullptr;
    }
    std::unique_ptr<Decoder> song = songDecoder(std::move(bytes), midi, midiSeconds);
    if (!song) why = SourceRefusal::DecoderRefused;
    return song;
}

// A song as a stream: its length fixed now.
std::unique_ptr<Decoder> songAsStream(const SourceFile& file, bool midi, SourceRefusal& why) {
    double midiSeconds = -1.0;
    std::unique_ptr<Decoder> song = readSong(file, midi, &midiSeconds, why);
    if (!song) return nullptr;
    int64_t frames = song->length();
    if (midi) frames = midiSeconds >= 0.0 ? std::llround((midiSeconds + kMidiTailSeconds) * mix::kRate) : -1;
    if (frames <= 0) {
        why = SourceRefusal::DecoderRefused;
        return nullptr;
    }
    return std::make_unique<SongStream>(std::move(song), frames);
}

std::unique_ptr<Decoder> ffmpeg(const SourceFile& file) { return FfmpegModule::open(file.handOver()); }

// Opens `path` once and hands it to `route` (the file, the refusal to set):
// the decoder it chooses, or nullptr and why.
template <typename Route>
std::unique_ptr<Decoder> openRouted(const std::string& path, SourceRefusal* why, Route route) {
    SourceRefusal refusal = SourceRefusal::NotARegularFile;
    std::unique_ptr<Decoder> decoder;
    const SourceFile file(path);
    if (file.ok()) {
        refusal = SourceRefusal::None;
        decoder = route(file, refusal);
    }
    if (why != nullptr) *why = decoder ? SourceRefusal::None : refusal;
    return decoder;
}

}  // namespace

std::unique_ptr<Decoder> openStreamDecoder(const std::string& path, SourceRefusal* why) {
    return openRouted(path, why, [](const SourceFile& file, SourceRefusal& refusal) -> std::unique_ptr<Decoder> {
        Bytes head, body;
        const std::size_t tag =
            file.prefix(head, Mpg123Decoder::kProbeBytes) ? id3v2Length(head.data(), head.size()) : 0;
        if (head.empty() || (tag > 0 && !file.prefixAt(body, tag, Mpg123Decoder::kProbeBytes))) {
            refusal = head.empty() && file.size() == 0 ? SourceRefusal::UnknownContent : SourceRefusal::Unreadable;
            return nullptr;
        }
        const Bytes& after = tag > 0 ? body : head;
        std::unique_ptr<Decoder> d;
        switch (sniffContent(head.data(), head.size(), after.data(), after.size(), file.size())) {
            case Content::MpegAudio: d = Mpg123Decoder::open(file.handOver()); break;
            case Content::OggFlac: d = FlacOggDecoder::open(file.handOver()); break;
            case Content::Sndfile: d = SndfileDecoder::open(file.handOver()); break;
            case Content::Midi: return songAsStream(file, true, refusal);
            case Content::Zip: return songAsStream(file, false, refusal);
            case Content::Module: d = songAsStream(file, false, refusal); break;
            case Content::Other: break;
        }
        // What the decoders above refuse, and whatever else: FFmpeg's.
        if (!d) d = ffmpeg(file);
        if (!d) refusal = SourceRefusal::UnknownContent;
        return d;
    });
}

std::unique_ptr<Decoder> openSongDecoder(const std::string& path, SourceRefusal* why) {
    return openRouted(path, why, [&](const SourceFile& file, SourceRefusal& refusal) -> std::unique_ptr<Decoder> {
        events::songFileChecked(path.c_str());
        Bytes head;
        if (!file.prefix(head, std::max<std::size_t>(OpenmptDecoder::probeBytes(), 4096))) {
            refusal = SourceRefusal::Unreadable;
            return nullptr;
        }
        const Content content = sniffContent(head.data(), head.size(), head.data(), head.size(), file.size());
        if (content == Content::Midi) return readSong(file, true, nullptr, refusal);
        if (!head.empty() && (content == Content::Zip || OpenmptDecoder::probe(head.data(), head.size(), file.size())))
            return readSong(file, false, nullptr, refusal);
        // Neither a MIDI file nor a module: refused from its first bytes.
        refusal = SourceRefusal::UnknownContent;
        return nullptr;
    });
}

}  // namespace soundlib

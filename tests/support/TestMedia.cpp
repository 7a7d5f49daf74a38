/*
 * Makes audio, module, MIDI and archive files for tests and measures rendered sound. Sampled audio
 * goes through libsndfile, while the other formats are put together in memory as byte vectors that
 * writeBytes() can store. The small append helpers fix the byte order: put16() and append() serve
 * the big-endian module and MIDI data, putLe() the little-endian RIFF and zip fields. Sizes and
 * offsets are taken from the finished parts, so inner pieces are built before the headers that
 * announce them. Nothing is shared between calls.
 */
#include "TestMedia.h"

#include <sndfile.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>

namespace testsupport {

namespace {

// Writes the frames in pieces: libsndfile's Vorbis encoder crashes when
// handed a long file in one call (2 million stereo frames at once).
bool writeInPieces(SNDFILE* f, const float* data, sf_count_t frames, int channels) {
    constexpr sf_count_t kPiece = 8192;
    for (sf_count_t done = 0; done < frames;) {
        const sf_count_t n = std::min(kPiece, frames - done);
        // `done` counts frames while `data` counts samples, hence the factor `channels`. A short
        // write ends the loop at once and fails the whole file.
        if (sf_writef_float(f, data + done * channels, n) != n) return false;
        done += n;
    }
    return true;
}

}  // namespace

bool writeTone(const std::string& path, const ToneSpec& spec) {
    SF_INFO info{};
    info.samplerate = spec.rate;
    info.channels = spec.channels;
    switch (spec.type) {
        case FileType::Wav: info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT; break;
        case FileType::Flac: info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24; break;
        case FileType::Mp3: info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III; break;
        case FileType::Ogg: info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS; break;
    }
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    // Set before any samples are written, so that the whole file is encoded in this mode.
    if (spec.bitrateMode >= 0) {
        int mode = spec.bitrateMode;
        sf_command(f, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    const auto silent = static_cast<sf_count_t>(spec.silenceBefore * spec.rate);
    const auto frames = silent + static_cast<sf_count_t>(spec.seconds * spec.rate);
    std::vector<float> data(static_cast<std::size_t>(frames * spec.channels), 0.0f);
    // The vector starts out as zeros, so the silence needs no writing: the loop begins after it,
    // and t starts at 0 with the tone.
    for (sf_count_t i = silent; i < frames; ++i) {
        const double t = static_cast<double>(i - silent) / spec.rate;
        // The cast drops the fraction: t = 1.7 gives 1, an odd second, and t = 2.1 gives 2, an
        // even one. A frequency of 0 turns the alternation off.
        const bool odd = spec.oddSecondsFrequency != 0.0 && static_cast<long>(t) % 2 == 1;
        const double hz = odd ? spec.oddSecondsFrequency : spec.frequency;
        const auto v = static_cast<float>(spec.amplitude * std::sin(2.0 * std::numbers::pi * hz * t));
        for (int c = 0; c < spec.channels; ++c) data[static_cast<std::size_t>(i * spec.channels + c)] = v;
    }
    const bool ok = writeInPieces(f, data.data(), frames, spec.channels);
    // sf_close() stands first so that the file is closed even after a failed write; a failed close
    // counts as failure too.
    return sf_close(f) == 0 && ok;
}

bool writeSamples(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    // Float files keep what they are given, beyond full scale too.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    // Whole frames only: 7 samples in stereo make 3 frames, and the last sample is not written.
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    const bool ok = writeInPieces(f, samples.data(), frames, channels);
    return sf_close(f) == 0 && ok;
}

// Empty when the file cannot be opened. The result is as long as what was really read, which may
// be less than the header announces.
std::vector<float> readChannel0(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> out(static_cast<std::size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) out[static_cast<std::size_t>(i)] = all[static_cast<std::size_t>(i * info.channels)];
    return out;
}

namespace {

// Big-endian, written over bytes that must already exist: at + 1 has to lie inside the vector.
void put16(std::vector<uint8_t>& v, std::size_t at, unsigned x) {
    v[at] = static_cast<uint8_t>(x >> 8);
    v[at + 1] = static_cast<uint8_t>(x);
}

// Takes ints so that callers can mix constants and computed values without narrowing casts; only
// the low 8 bits of each are kept.
void append(std::vector<uint8_t>& v, std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
}

}  // namespace

namespace {

// One cell of a 4-channel pattern: the sample, the Amiga period of the note,
// an effect and its parameter.
struct ModuleCell {
    int row, channel, sample, period, effect, param;
};

// A 4-channel "M.K." module of one pattern played once: sample 1 a looped
// sine of 64 periods of 32 samples, the other 30 empty.
std::vector<uint8_t> moduleWith(const std::vector<ModuleCell>& cells) {
    // 64 periods of 32 samples, a whole number, so the loop runs from the last sample into the
    // first without a step in the sine.
    constexpr int kSampleBytes = 2048;
    // Title, 31 sample headers of 30 bytes, song length and restart byte, 128 orders, and the tag:
    // 1084 bytes, zeroed, so that only fields that differ from 0 are set below.
    std::vector<uint8_t> m(20 + 31 * 30 + 2 + 128 + 4, 0);
    std::copy_n("kelvara test", 12, m.begin());
    // Sample 1: name, length in words, finetune 0, volume 64, loop over all of it.
    const std::size_t s1 = 20;
    std::copy_n("sine", 4, m.begin() + static_cast<std::ptrdiff_t>(s1));
    // Lengths are in words of two bytes: 2048 bytes are stored as 1024. The loop length below
    // follows the same rule.
    put16(m, s1 + 22, kSampleBytes / 2);
    m[s1 + 25] = 64;
    put16(m, s1 + 26, 0);
    put16(m, s1 + 28, kSampleBytes / 2);
    for (int i = 1; i < 31; ++i) put16(m, 20 + static_cast<std::size_t>(i) * 30 + 28, 1);  // empty, no loop
    const std::size_t order = 20 + 31 * 30;
    m[order] = 1;      // one position
    m[order + 1] = 127;
    m[order + 2] = 0;  // pattern 0
    std::copy_n("M.K.", 4, m.begin() + static_cast<std::ptrdiff_t>(order + 2 + 128));

    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    for (const ModuleCell& cell : cells) {
        uint8_t* c = &pattern[static_cast<std::size_t>((cell.row * 4 + cell.channel) * 4)];
        // The sample number is split over two bytes around the 12-bit period. Sample 1, period 428
        // (0x1AC), effect 0xF, parameter 2 become 01 AC 1F 02.
        c[0] = static_cast<uint8_t>((cell.sample & 0xF0) | ((cell.period >> 8) & 0x0F));
        c[1] = static_cast<uint8_t>(cell.period & 0xFF);
        c[2] = static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | (cell.effect & 0x0F));
        c[3] = static_cast<uint8_t>(cell.param);
    }
    // The order is fixed by the format: header, patterns, then sample data. With one pattern of
    // 1024 bytes, the sample begins at byte 2108.
    m.insert(m.end(), pattern.begin(), pattern.end());
    for (int i = 0; i < kSampleBytes; ++i)
        m.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::lround(100.0 * std::sin(2.0 * std::numbers::pi * i / 32.0)))));
    return m;
}

}  // namespace

// At the default 125 bpm a tick lasts 20 ms, so speed 2 makes a row 40 ms and the 32 rows 1.28 s.
// The break sits in channel 1, leaving the notes of channel 0 alone.
std::vector<uint8_t> buildModule() {
    return moduleWith({
        {0, 0, 1, 428, 0xF, 2},   // C-2, speed 2
        {8, 0, 1, 381, 0, 0},     // D-2
        {16, 0, 1, 339, 0, 0},    // E-2
        {24, 0, 1, 320, 0, 0},    // F-2
        {31, 1, 0, 0, 0xD, 0},    // pattern break: the song ends after row 31
    });
}

std::vector<uint8_t> buildHeldNoteModule() {
    return moduleWith({{0, 0, 1, 428, 0xF, 6}});  // C-2, speed 6 at 125 bpm: 120 ms a row
}

std::vector<uint8_t> buildMidi() {
    std::vector<uint8_t> track;
    append(track, {0x00, 0xC0, 0x00});  // piano
    // Each note-off comes 96 ticks after its note-on and the next note-on at delta 0, so the notes
    // follow each other without a pause.
    for (int note : {60, 64, 67}) {
        append(track, {0x00, 0x90, note, 100});
        append(track, {0x60, 0x80, note, 64});  // a quarter (96 ticks) later
    }
    append(track, {0x00, 0xFF, 0x2F, 0x00});
    std::vector<uint8_t> midi;
    append(midi, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96});
    // One byte is enough for the length because the track is short: 3 + 3 * 8 + 4 = 31 bytes.
    // midiFile() writes all four.
    append(midi, {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<int>(track.size())});
    midi.insert(midi.end(), track.begin(), track.end());
    return midi;
}

// The announced count is written as given and not checked against `tracks`, so a header can
// disagree with the chunks that follow. Each chunk's length is the real one, big-endian.
std::vector<uint8_t> midiFile(int format, int announcedTracks, const std::vector<std::vector<uint8_t>>& tracks) {
    std::vector<uint8_t> midi;
    append(midi, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, announcedTracks >> 8, announcedTracks & 0xFF, 0, 96});
    for (const std::vector<uint8_t>& track : tracks) {
        const auto n = static_cast<uint32_t>(track.size());
        append(midi, {'M', 'T', 'r', 'k', static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                      static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)});
        midi.insert(midi.end(), track.begin(), track.end());
    }
    return midi;
}

namespace {

// A variable-length delta time.
void appendDelta(std::vector<uint8_t>& v, uint32_t ticks) {
    // Seven bits a byte, so 32 bits need at most five. They are collected lowest first and written
    // out highest first, each but the last with its top bit set: 192 ticks become 81 40.
    uint8_t bytes[5];
    int n = 0;
    // The body runs at least once, so that a delta of 0 still writes its one byte.
    do {
        bytes[n++] = static_cast<uint8_t>(ticks & 0x7F);
        ticks >>= 7;
    } while (ticks != 0);
    while (n > 1) v.push_back(static_cast<uint8_t>(bytes[--n] | 0x80));
    v.push_back(bytes[0]);
}

}  // namespace

// `channel` counts from 0 and must stay within 0-15, since it is merged into the low half of the
// status bytes.
std::vector<uint8_t> midiNoteTrack(int channel, int program, int note, int ticks) {
    std::vector<uint8_t> t;
    append(t, {0x00, 0xC0 | channel, program, 0x00, 0x90 | channel, note, 100});
    appendDelta(t, static_cast<uint32_t>(ticks));
    append(t, {0x80 | channel, note, 64, 0x00, 0xFF, 0x2F, 0x00});
    return t;
}

// No tempo event is written, so MIDI's default of 120 bpm holds: 16 steps of 48 ticks are 8
// quarters, or 4 s, before the closing wait.
std::vector<uint8_t> buildDenseMidi() {
    // Piano, strings, brass, organ, distorted guitar, bass, saw lead, choir,
    // pad, harpsichord, trumpet, synth strings, accordion, overdriven guitar,
    // synth brass: instruments that sustain and sum loudly.
    constexpr int kPrograms[16] = {0, 48, 61, 19, 30, 33, 81, 52, 0, 89, 6, 56, 50, 21, 29, 62};
    constexpr int kChords[4][4] = {{48, 55, 60, 64}, {45, 52, 57, 60}, {41, 48, 53, 57}, {43, 50, 55, 59}};
    constexpr int kChannels = 13;  // 12 instruments and the drums
    constexpr int kNotes = 3;
    constexpr int kEighth = 48;  // ticks, at 96 a quarter: 120 bpm
    std::vector<uint8_t> t;
    uint32_t wait = 0;  // ticks before the next event
    // The first event after a wait carries it as its delta and resets it, so all events up to the
    // next wait fall on the same tick.
    auto event = [&](std::initializer_list<int> bytes) {
        appendDelta(t, wait);
        wait = 0;
        append(t, bytes);
    };
    for (int ch = 0; ch < kChannels; ++ch) {
        event({0xB0 | ch, 7, 100});  // General MIDI's default channel volume
        event({0xB0 | ch, 11, 127});
        // Channel 9, counted from 0, is General MIDI's drum channel: it gets no program and keeps
        // its default kit.
        if (ch != 9) event({0xC0 | ch, kPrograms[ch]});
    }
    for (int step = 0; step < 16; ++step) {
        // Step 4 gives 88 + 20 = 108, and step 5 wraps round to 88 + 1 = 89.
        const int velocity = 88 + (step * 5) % 24;  // accents, up to 111
        const int* chord = kChords[(step / 4) % 4];
        for (int ch = 0; ch < kChannels; ++ch) {
            if (ch == 9) {
                // Kick on even steps and snare on odd ones, with a crash added on steps 0 and 8.
                event({0x99, step % 2 == 0 ? 36 : 38, velocity});
                if (step % 8 == 0) event({0x99, 49, velocity});
                continue;
            }
            // Spreads the channels over three octaves: chord note 48 is played as 48 on channel 0,
            // 60 on channel 1 and 72 on channel 2.
            const int octave = 12 * ((ch % 3) - 1);
            for (int k = 0; k < kNotes; ++k) event({0x90 | ch, chord[k] + 12 + octave, velocity});
        }
        wait = kEighth;
        for (int ch = 0; ch < kChannels; ++ch) {
            if (ch == 9) continue;
            // Must match the note-on loop above, or the note-offs would name other keys and leave
            // the played ones sounding.
            const int octave = 12 * ((ch % 3) - 1);
            for (int k = 0; k < kNotes; ++k) event({0x80 | ch, chord[k] + 12 + octave, 0});
        }
    }
    wait = 4 * kEighth;  // the last chord rings on
    event({0xFF, 0x2F, 0x00});
    return midiFile(0, 1, {t});
}

namespace {

// Where the audio begins: 0 without a tag, else the 10-byte header plus the tag's size, stored as
// four groups of 7 bits. Size bytes 0, 0, 2, 1 mean 257, so the audio starts at 267.
std::size_t afterId3v2(const std::vector<uint8_t>& b) {
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3') return 0;
    return 10 + ((std::size_t{b[6]} << 21) | (std::size_t{b[7]} << 14) | (std::size_t{b[8]} << 7) | b[9]);
}

// Bytes of the layer III frame whose header is at `h`.
std::size_t layer3FrameBytes(const uint8_t* h) {
    static const int kMpeg1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int kMpeg2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    const int version = (h[1] >> 3) & 3;
    const int kbps = (version == 3 ? kMpeg1 : kMpeg2)[h[2] >> 4];
    const int rate = kRates[version][(h[2] >> 2) & 3];
    // The reserved version's row holds zeros: returning 0 avoids a division by zero, and
    // withoutInfoFrame() takes it as no frame.
    if (rate == 0) return 0;
    // MPEG-1 at 128 kbit/s and 44.1 kHz: 144000 * 128 / 44100 is 417 after truncation, or 418 with
    // the padding bit set.
    return static_cast<std::size_t>((version == 3 ? 144000 : 72000) * kbps / rate + ((h[2] >> 1) & 1));
}

}  // namespace

// Works on its own copy and cuts out just the frame, so an ID3v2 tag before it stays.
std::vector<uint8_t> withoutInfoFrame(std::vector<uint8_t> b) {
    const std::size_t at = afterId3v2(b);
    if (b.size() < at + 64) return {};
    const std::size_t n = layer3FrameBytes(&b[at]);
    if (n == 0 || n > b.size() - at) return {};
    const std::string frame(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    // Encoders mark the info frame with one of these two words. Without either, the first frame is
    // real audio and the result is empty rather than an unchanged file.
    if (frame.find("Xing") == std::string::npos && frame.find("Info") == std::string::npos) return {};
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
    return b;
}

std::vector<uint8_t> silentMp3(std::size_t frames) {
    // 417 bytes is what layer3FrameBytes() computes for this header, whose padding bit is clear,
    // so each frame ends exactly where the next one starts.
    std::vector<uint8_t> frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0xC0;
    std::vector<uint8_t> all;
    all.reserve(frames * frame.size());
    for (std::size_t i = 0; i < frames; ++i) all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

namespace {
void putLe(std::vector<uint8_t>& v, uint32_t x, int bytes) {
    for (int i = 0; i < bytes; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void putText(std::vector<uint8_t>& v, const std::string& s) { v.insert(v.end(), s.begin(), s.end()); }
}  // namespace

std::vector<uint8_t> rmidFile(const std::vector<uint8_t>& midi) {
    std::vector<uint8_t> info;
    putText(info, "LISTINFOINAM");
    putLe(info, 6, 4);
    putText(info, "A song");
    std::vector<uint8_t> body;
    putText(body, "RMID");
    putText(body, "LIST");
    // Counts from "INFO" on, without the word "LIST": 4 + 4 + 4 + 6 = 18 bytes. `info` holds that
    // word too, which is why 4 is taken off here and skipped in the insert.
    putLe(body, static_cast<uint32_t>(info.size() - 4), 4);
    body.insert(body.end(), info.begin() + 4, info.end());
    putText(body, "data");
    putLe(body, static_cast<uint32_t>(midi.size()), 4);
    body.insert(body.end(), midi.begin(), midi.end());
    // RIFF chunks start at even offsets. The padding byte is not part of the data chunk's own
    // size, but the outer RIFF size includes it.
    if (midi.size() % 2 != 0) body.push_back(0);
    std::vector<uint8_t> file;
    putText(file, "RIFF");
    putLe(file, static_cast<uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Local header, name and data come first, then the central directory with one entry, then the end
// record. Stored data has the same size packed and unpacked, so `size` is written twice in both
// headers.
std::vector<uint8_t> zipStored(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto crc = static_cast<uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    const auto size = static_cast<uint32_t>(bytes.size());
    const auto nameLength = static_cast<uint32_t>(name.size());
    std::vector<uint8_t> z;
    putText(z, "PK\x03\x04");
    putLe(z, 10, 2);  // version needed
    putLe(z, 0, 2);   // flags
    putLe(z, 0, 2);   // stored
    putLe(z, 0, 4);   // time and date
    putLe(z, crc, 4);
    putLe(z, size, 4);
    putLe(z, size, 4);
    putLe(z, nameLength, 2);
    putLe(z, 0, 2);
    putText(z, name);
    z.insert(z.end(), bytes.begin(), bytes.end());
    // Taken here because the end record needs the directory's offset: with a 5-letter name and 100
    // bytes of data it is 30 + 5 + 100 = 135.
    const auto directory = static_cast<uint32_t>(z.size());
    putText(z, "PK\x01\x02");
    putLe(z, 20, 2);  // made by
    putLe(z, 10, 2);
    putLe(z, 0, 2);
    putLe(z, 0, 2);
    putLe(z, 0, 4);
    putLe(z, crc, 4);
    putLe(z, size, 4);
    putLe(z, size, 4);
    putLe(z, nameLength, 2);
    putLe(z, 0, 2);  // extra
    putLe(z, 0, 2);  // comment
    putLe(z, 0, 2);  // disk
    putLe(z, 0, 2);  // internal attributes
    putLe(z, 0, 4);  // external attributes
    putLe(z, 0, 4);  // the local header's offset
    putText(z, name);
    const auto directorySize = static_cast<uint32_t>(z.size()) - directory;
    putText(z, "PK\x05\x06");
    putLe(z, 0, 4);  // disks
    // The number of entries on this disk, then in the whole archive.
    putLe(z, 1, 2);
    putLe(z, 1, 2);
    putLe(z, directorySize, 4);
    putLe(z, directory, 4);
    putLe(z, 0, 2);
    return z;
}

// A file that could not be opened makes the write fail as well, so one check at the end covers
// both.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Empty for a file that cannot be opened, just as for an empty one.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

float peak(const std::vector<float>& stereo, std::size_t fromFrame, std::size_t toFrame) {
    float p = 0.0f;
    // An end beyond the recording is cut to its length; a range that is empty after that gives 0.
    toFrame = std::min(toFrame, stereo.size() / 2);
    for (std::size_t i = fromFrame * 2; i < toFrame * 2; ++i) p = std::max(p, std::fabs(stereo[i]));
    return p;
}

// `bands` must point to 512 values. Of equal maxima the lowest index is returned.
int peakBand(const float* bands) {
    return static_cast<int>(std::max_element(bands, bands + 512) - bands);
}

}  // namespace testsupport

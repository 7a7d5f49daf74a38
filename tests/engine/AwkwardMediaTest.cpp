// The awkward files users have, each made here (encoded with libsndfile's
// LAME, FFmpeg's encoders or mpcenc and edited byte by byte, or written
// whole), with what must happen: refused, or opened with its true length,
// played to its end, the last sound heard where the file has it (exact to
// an MP3 frame, 26 ms), and nothing written on stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>

#include <SourceRouter.h>

#include "DecoderChecks.h"
#include "EncodedMedia.h"

#include "OfflineEngine.h"

namespace enginetest {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kFrameMs = 27;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif  // one MPEG-1 layer III frame, rounded up

// ---- making the files ----

Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(gen());
    return v;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes encoded(const TempDir& dir, FileType type, double seconds, int rate, int channels, int mode) {
    ToneSpec spec;
    spec.type = type;
    spec.seconds = seconds;
    spec.rate = rate;
    spec.channels = channels;
    spec.bitrateMode = mode;
    const std::string path = dir.file("encoded");
    if (!writeTone(path, spec)) return {};
    return readBytes(path);
}

Bytes vbr(const TempDir& d, double seconds = 2.0) {
    return encoded(d, FileType::Mp3, seconds, 44100, 2, SF_BITRATE_MODE_VARIABLE);
}
Bytes cbr(const TempDir& d) { return encoded(d, FileType::Mp3, 2.0, 44100, 2, SF_BITRATE_MODE_CONSTANT); }

Bytes samples(const TempDir& dir, int format, int rate, int channels, double seconds) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> v(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate));
    const std::string path = dir.file("samples");
    if (!writeSamples(path, format, rate, channels, v)) return {};
    return readBytes(path);
}

// An ID3v2.3 tag with one frame of `payload` bytes.
Bytes id3v2(const char* frameId, const Bytes& payload) {
    Bytes frame(frameId, frameId + 4);
    const auto n = static_cast<uint32_t>(payload.size());
    frame.insert(frame.end(), {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n), 0, 0});
    frame.insert(frame.end(), payload.begin(), payload.end());
    const auto size = static_cast<uint32_t>(frame.size());
    Bytes tag = {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((size >> 21) & 0x7F), static_cast<uint8_t>((size >> 14) & 0x7F),
                 static_cast<uint8_t>((size >> 7) & 0x7F), static_cast<uint8_t>(size & 0x7F)};
    return concat(tag, frame);
}

Bytes pictureTag() {
    Bytes apic = {0};
    const std::string mime = "image/jpeg";
    apic.insert(apic.end(), mime.begin(), mime.end());
    apic.insert(apic.end(), {0, 3, 0});  // end of type, front cover, empty description
    return id3v2("APIC", concat(apic, randomBytes(1 << 20, 7)));
}

Bytes titleTag() {
    const std::string title = "An awkward file";
    Bytes text = {0};
    text.insert(text.end(), title.begin(), title.end());
    return id3v2("TIT2", text);
}

Bytes id3v1() {
    Bytes tag = {'T', 'A', 'G'};
    tag.resize(128, ' ');
    return tag;
}

Bytes hourOfSilence(const TempDir&) { return silentMp3((3600 * 44100 + 1151) / 1152); }

Bytes damagedInTheMiddle(const TempDir& d) {
    Bytes b = cbr(d);
    const Bytes noise = randomBytes(600, 3);
    if (b.size() < 20000) return {};
    std::copy(noise.begin(), noise.end(), b.begin() + 15000);
    return b;
}

// 2 s of tone in a format only FFmpeg's encoders write (EncodedMedia.h).
Bytes ffmpegTone(const TempDir& dir, const Encoding& e, double seconds = 2.0) {
    const std::string path = dir.file("ffmpeg-encoded");
    const auto frames = static_cast<int64_t>(seconds * e.rate);
    if (!encodeWithFfmpeg(path, e, toneFrames(e.rate, e.channels, frames))) return {};
    return readBytes(path);
}

Bytes oggFlac(const TempDir& d) { return ffmpegTone(d, {"flac", "ogg"}); }

Bytes musepack(const TempDir& dir) {
    const std::string path = dir.file("musepack");
    const std::string failed = encodeMusepack(path, 44100, 2, toneFrames(44100, 2, 88200));
    if (!failed.empty()) {
        ADD_FAILURE() << failed;
        return {};
    }
    return readBytes(path);
}

// The encoder's info frame with the frame count it declares changed (the
// frame and the file stay as they are); empty when it has no frame count.
Bytes claimingFrames(Bytes mp3, uint32_t frames) {
    const std::size_t limit = std::min<std::size_t>(mp3.size(), 4096);
    for (std::size_t at = 0; at + 12 <= limit; ++at) {
        if (std::memcmp(&mp3[at], "Xing", 4) != 0 && std::memcmp(&mp3[at], "Info", 4) != 0) continue;
        if ((mp3[at + 7] & 1) == 0) return {};
        for (int i = 0; i < 4; ++i) mp3[at + 8 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(frames >> (24 - 8 * i));
        return mp3;
    }
    return {};
}

// ---- the table ----

struct Media {
    const char* name;  // the file's name: its extension is part of the case
    Bytes (*make)(const TempDir&);
    bool opens = true;
    int lengthMs = 2000;  // the length, at open and at the end ...
    int slackMs = 0;      // ... within [lengthMs, lengthMs + slackMs]
    int soundEndMs = 2000;  // where the last sound is heard, within a frame; kSilent, kAtTheEnd
    bool lengthKnownAtOpen = true;
    int startMs = 0;  // where playing starts
    float loudest = 0.3f;  // the peak heard at least
    int memoryMiB = 16;    // what opening and playing may add to the memory held
};

constexpr int kSilent = -1;
constexpr int kAtTheEnd = -2;  // at the length found by playing

void PrintTo(const Media& m, std::ostream* os) { *os << m.name; }

// Without an info frame the decoder's delay (529 samples) and LAME's (576)
// stay in, and the last frame's padding: the sound ends 25 ms later, the
// length up to two frames longer.
constexpr int kNoInfoSlack = 2 * kFrameMs;
constexpr int kNoInfoDelay = 25;

const Media kMedia[] = {
    {"vbr-with-info.mp3", [](const TempDir& d) { return vbr(d); }},
    {"vbr-3-minutes-without-info.mp3", [](const TempDir& d) { return withoutInfoFrame(vbr(d, 180.0)); }, true, 180000,
     kNoInfoSlack, 180000 + kNoInfoDelay},
    {"cbr-without-info.mp3", [](const TempDir& d) { return withoutInfoFrame(cbr(d)); }, true, 2000, kNoInfoSlack,
     2000 + kNoInfoDelay},
    {"megabyte-picture-tag.mp3", [](const TempDir& d) { return concat(pictureTag(), vbr(d)); }},
    {"id3v1-only.mp3", [](const TempDir& d) { return concat(cbr(d), id3v1()); }},
    {"one-zero-byte-first.mp3", [](const TempDir& d) { return concat({0}, vbr(d)); }},
    {"padding-after-the-tag.mp3", [](const TempDir& d) { return concat(concat(titleTag(), Bytes(512, 0)), vbr(d)); }},
    {"junk-before-the-first-frame.mp3", [](const TempDir& d) { return concat(randomBytes(4000, 11), vbr(d)); }, true,
     2000, kNoInfoSlack, 2000 + kNoInfoDelay},
    {"40-kb-of-junk-first.mp3", [](const TempDir& d) { return concat(randomBytes(40000, 12), vbr(d)); }, true, 2000,
     kNoInfoSlack, 2000 + kNoInfoDelay},
    {"truncated.mp3",
     [](const TempDir& d) {
         const Bytes b = cbr(d);
         return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2));
     },
     true, 1000 - 2 * kFrameMs, 3 * kFrameMs, kAtTheEnd, false},
    // What looks like frames in the damage takes a few real ones with it.
    {"damaged-in-the-middle.mp3", damagedInTheMiddle, true, 2000 - 10 * kFrameMs, 10 * kFrameMs, kAtTheEnd, false},
    // An info frame whose frame count no file of this size can hold (as a
    // fuzzer found: 2147483647 ms at open, 223 ms at the end): the frames are
    // counted instead. The encoder's delay still goes; its padding at the end
    // (silence) stays, as libmpg123 places it by the frame count.
    {"info-frame-claims-2-billion-frames.mp3", [](const TempDir& d) { return claimingFrames(vbr(d), 0x7FFFFFFF); },
     true, 2000, kNoInfoSlack},
    {"info-frame-claims-an-hour.mp3", [](const TempDir& d) { return claimingFrames(vbr(d), 3600 * 44100 / 1152); },
     true, 2000, kNoInfoSlack},
    {"mpeg2-22050.mp3", [](const TempDir& d) { return encoded(d, FileType::Mp3, 2.0, 22050, 2, SF_BITRATE_MODE_VARIABLE); }},
    {"mpeg25-11025.mp3", [](const TempDir& d) { return encoded(d, FileType::Mp3, 2.0, 11025, 2, SF_BITRATE_MODE_CONSTANT); }},
    {"mono-8000.mp3", [](const TempDir& d) { return encoded(d, FileType::Mp3, 2.0, 8000, 1, SF_BITRATE_MODE_VARIABLE); }},
    {"mono-8000.wav", [](const TempDir& d) { return samples(d, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 2.0); }},
    {"96k-24bit.flac", [](const TempDir& d) { return samples(d, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2, 2.0); }},
    {"six-channels.wav", [](const TempDir& d) { return samples(d, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 6, 2.0); }},
    {"float.wav", [](const TempDir& d) { return samples(d, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 2.0); }},
    {"8bit.wav", [](const TempDir& d) { return samples(d, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1, 2.0); }},
    {"one-sample.wav", [](const TempDir& d) { return samples(d, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, 1.0 / 44100); },
     true, 0, 0, kSilent},
    // Played from its last second: opening reads every frame header once.
    {"hour-of-silence.mp3", hourOfSilence, true, 3600000, kNoInfoSlack, kSilent, true, 3599000},
    {"ogg-named.mp3", [](const TempDir& d) { return encoded(d, FileType::Ogg, 2.0, 44100, 2, -1); }},
    {"wav-named.mp3", [](const TempDir& d) { return samples(d, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.0); }},
    {"mp3-named.wav", [](const TempDir& d) { return vbr(d); }},
    {"mp3-named.ogg", [](const TempDir& d) { return vbr(d); }},
    // What only FFmpeg reads (loaded on the first of them). Lossy codecs'
    // sound ends within a frame of the tone's end; where the container
    // says nothing of the encoder's delay (raw AAC, AC-3, DTS) the delay
    // stays in and the end comes that much later.
    {"aac.m4a", [](const TempDir& d) { return ffmpegTone(d, {"aac", "ipod"}); }},
    {"aac-audiobook.m4b", [](const TempDir& d) { return ffmpegTone(d, {"aac", "ipod", 48000}); }},
    {"aac.mp4", [](const TempDir& d) { return ffmpegTone(d, {"aac", "mp4"}); }},
    {"alac.m4a", [](const TempDir& d) { return ffmpegTone(d, {"alac", "ipod"}); }},
    {"alac.caf", [](const TempDir& d) { return ffmpegTone(d, {"alac", "caf"}); }},
    {"adts.aac", [](const TempDir& d) { return ffmpegTone(d, {"aac", "adts"}); }, true, 2000, 47, 2023},
    {"wma.wma", [](const TempDir& d) { return ffmpegTone(d, {"wmav2", "asf"}); }, true, 1996, 4},
    {"opus.webm", [](const TempDir& d) { return ffmpegTone(d, {"libopus", "webm", 48000}); }},
    {"vorbis.mka", [](const TempDir& d) { return ffmpegTone(d, {"libvorbis", "matroska"}); }, true, 2000, 24},
    {"wavpack.wv", [](const TempDir& d) { return ffmpegTone(d, {"wavpack", "wv"}); }},
    {"musepack.mpc", musepack},
    {"tta.tta", [](const TempDir& d) { return ffmpegTone(d, {"tta", "tta"}); }},
    {"ac3.ac3", [](const TempDir& d) { return ffmpegTone(d, {"ac3", "ac3", 48000}); }, true, 2000, 32, 2005},
    {"eac3.eac3", [](const TempDir& d) { return ffmpegTone(d, {"eac3", "eac3", 48000}); }, true, 2000, 32, 2005},
    {"dts.dts", [](const TempDir& d) { return ffmpegTone(d, {"dca", "dts", 48000}); }, true, 2000, 22, 2000},
    // At 44.1 kHz DTS's data holds what looks like a run of MPEG frames: the
    // header at the start decides.
    {"dts-44100.dts", [](const TempDir& d) { return ffmpegTone(d, {"dca", "dts", 44100}); }, true, 2000, 22, 2000},
    {"speex.spx", [](const TempDir& d) { return ffmpegTone(d, {"libspeex", "ogg", 16000, 1}); }, true, 2000, 20},
    {"mp2.mp2", [](const TempDir& d) { return ffmpegTone(d, {"mp2", "mp2"}); }, true, 2000, 2 * kFrameMs, 2000 + kNoInfoDelay},
    // What libsndfile refused or got wrong before.
    {"ogg-flac.oga", oggFlac},
    {"id3v2-before.flac",
     [](const TempDir& d) { return concat(titleTag(), samples(d, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2.0)); }},
    {"gsm.wav", [](const TempDir& d) { return samples(d, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, 2.0); }},
    {"pcm.caf", [](const TempDir& d) { return samples(d, SF_FORMAT_CAF | SF_FORMAT_PCM_16, 44100, 2, 2.0); }},
    // Songs that come through the stream call: played as streams, with
    // their length fixed at open (a MIDI file's: its last event, 1.5 s, and
    // a second for the notes to ring out).
    {"module-named.669", [](const TempDir&) { return buildModule(); }, true, 1280, 0, kAtTheEnd},
    {"zipped-module.mdz", [](const TempDir&) { return zipStored("song.mod", buildModule()); }, true, 1280, 0, kAtTheEnd},
    // The piano's last note falls below the threshold at 1.34 s; the first
    // MIDI file also reads the General MIDI sound font into memory.
    {"midi-named.midi", [](const TempDir&) { return buildMidi(); }, true, 2500, 0, 1340, true, 0, 0.01f, 64},
    {"rmid-named.rmi", [](const TempDir&) { return rmidFile(buildMidi()); }, true, 2500, 0, 1340, true, 0, 0.01f, 64},
    {"noise-named.mp3", [](const TempDir&) { return randomBytes(65536, 5); }, false},
    {"noise-named.m4a", [](const TempDir&) { return randomBytes(65536, 6); }, false},
    {"zip-of-text.mdz", [](const TempDir&) { return zipStored("read.me", Bytes(4000, 'x')); }, false},
    {"text-named.mp3",
     [](const TempDir&) {
         const std::string t(20000, 'x');
         return Bytes(t.begin(), t.end());
     },
     false},
};

// Everything written to file descriptor 2 while it lives goes to a file.
class StderrCapture {
public:
    explicit StderrCapture(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    std::string take() {
        restore();
        const Bytes written = readBytes(path_);
        return std::string(written.begin(), written.end());
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

class EngineAwkwardMedia : public OfflineEngine, public ::testing::WithParamInterface<Media> {};

TEST_P(EngineAwkwardMedia, OpensWithItsTrueLengthAndPlaysToItsEndOrIsRefused) {
    const Media& m = GetParam();
    const Bytes bytes = m.make(dir);
    ASSERT_FALSE(bytes.empty()) << "could not make the file";
    const std::string path = dir.file(m.name);
    ASSERT_TRUE(writeBytes(path, bytes));
    StderrCapture err(dir.file("stderr"));

    const long memoryBefore = residentKiB();
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);
    if (!m.opens) {
        EXPECT_EQ(s, 0u);
        EXPECT_EQ(err.take(), "");
        return;
    }
    ASSERT_NE(s, 0u);
    const int lengthAtOpen = FSOUND_Stream_GetLengthMs(s);
    if (m.lengthKnownAtOpen) {
        EXPECT_GE(lengthAtOpen, m.lengthMs);
        EXPECT_LE(lengthAtOpen, m.lengthMs + m.slackMs);
    }
    if (m.startMs > 0) {
        ASSERT_TRUE(FS_IsTrue(FSOUND_Stream_SetTime(s, m.startMs)));
    }
    ASSERT_EQ(FSOUND_Stream_Play(FS_FREE_CHANNEL, s), 0);
    // Played to the end; only where the sound is, and how loud, is kept.
    std::size_t frames = 0, lastSound = 0;
    float loudest = 0.0f;
    auto renderAndLook = [&] {
        renderMs(100);
        for (std::size_t i = 0; i < out.size() / 2; ++i, ++frames)
            if (std::fabs(out[2 * i]) > 0.01f) lastSound = frames + 1;
        loudest = std::max(loudest, peak(out, 0, out.size() / 2));
        out.clear();
    };
    const int limitMs = (m.lengthMs - m.startMs) + 10000;
    for (int ms = 0; ms < limitMs && FSOUND_Stream_GetTime(s) < FSOUND_Stream_GetLengthMs(s); ms += 100) renderAndLook();
    renderAndLook();
    const int length = FSOUND_Stream_GetLengthMs(s);
    EXPECT_EQ(FSOUND_Stream_GetTime(s), length) << "never reached its end";
    EXPECT_GE(length, m.lengthMs);
    EXPECT_LE(length, m.lengthMs + m.slackMs);
    // Exact at open: decoding to the end found the same.
    if (m.lengthKnownAtOpen) {
        EXPECT_EQ(length, lengthAtOpen);
    }
    const int soundEndMs = m.startMs + static_cast<int>(lastSound * 1000 / kRate);
    if (m.soundEndMs != kSilent) {
        EXPECT_NEAR(soundEndMs, m.soundEndMs == kAtTheEnd ? length : m.soundEndMs, kFrameMs);
        EXPECT_GT(loudest, m.loudest);
    } else {
        EXPECT_EQ(lastSound, 0u);
    }
    // Opening and playing an hour holds no more than a few buffers. (Not
    // under the sanitizers: they keep freed memory aside, or shadow it.)
    if (!kSanitized) {
        EXPECT_LT(residentKiB() - memoryBefore, m.memoryMiB * 1024);
    }
    EXPECT_TRUE(FS_IsTrue(FSOUND_Stream_Close(s)));
    EXPECT_EQ(err.take(), "");
}

INSTANTIATE_TEST_SUITE_P(Table, EngineAwkwardMedia, ::testing::ValuesIn(kMedia), [](const auto& param) {
    std::string n = param.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

// Seeking lands on the very sample asked for, in the decoder the router
// picks: what follows a seek is what a decode from the start gives there.
// libmpg123's files, and libsndfile's and libFLAC's that need more than a
// plain seek (GSM 6.10 cannot seek back; a tag before FLAC; FLAC in Ogg).
TEST(DecoderSeeking, ASeekAnywhereGivesTheSamplesThatDecodingFromTheStartGivesThere) {
    TempDir dir;
    struct Kind {
        const char* label;
        Bytes bytes;
    };
    const Kind kinds[] = {
        {"VBR with info frame", vbr(dir)},
        {"VBR without info frame", withoutInfoFrame(vbr(dir))},
        {"CBR with ID3v2 and junk", concat(concat(titleTag(), Bytes(512, 0)), cbr(dir))},
        {"MPEG-2.5 mono", encoded(dir, FileType::Mp3, 2.0, 8000, 1, SF_BITRATE_MODE_VARIABLE)},
        {"GSM 6.10 WAV", samples(dir, SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1, 2.0)},
        {"FLAC after an ID3v2 tag", concat(titleTag(), samples(dir, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 2.0))},
        {"FLAC in Ogg", oggFlac(dir)},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.label);
        ASSERT_FALSE(k.bytes.empty());
        const std::string path = dir.file("seek");
        ASSERT_TRUE(writeBytes(path, k.bytes));
        auto decoder = soundlib::openStreamDecoder(path);
        ASSERT_NE(decoder, nullptr);
        const std::vector<float> all = decodeToEnd(*decoder);
        const auto decoded = static_cast<int64_t>(all.size()) / decoder->format().channels;
        EXPECT_EQ(decoded, decoder->length());
        expectSeeksLandOnTheSample(*decoder, all, {decoded / 2, 1, decoded - 1000, decoded / 3 + 577, 0}, 1e-4f);
    }
}

}  // namespace
}  // namespace enginetest

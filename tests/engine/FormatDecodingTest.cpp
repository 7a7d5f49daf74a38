// Every format the router hands to a decoder, made here by the encoders'
// own libraries: the decoder the router picks says at open the length that
// decoding to the end then gives, to the sample; what it decodes is the
// tone that was encoded; and a seek anywhere gives what decoding from the
// start gives there.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <Decoder.h>
#include <FfmpegModule.h>
#include <SourceRouter.h>

#include "DecoderChecks.h"
#include "EncodedMedia.h"
#include "TempDir.h"
#include "TestMedia.h"

namespace {

using namespace testsupport;

struct Format {
    const char* name;  // the file's name
    Encoding encoding;
    int64_t frames;    // the samples encoded, per channel
    // How far the decoded length may lie beyond the encoded one (an encoder
    // that cannot say where its last frame's padding starts).
    int64_t padding = 0;
    // How near a seek's samples must come to a decode's from the start:
    // lossy codecs settle within their pre-roll, not always to the bit, but
    // a sample off moves the 880 Hz channel by up to 0.06.
    float seekTolerance = 1e-4f;
    // Samples the encoder leaves out at the end.
    int64_t lost = 0;
};

constexpr int64_t kTwoSeconds = 88200;
constexpr float kLossy = 1e-2f;

const Format kFormats[] = {
    {"aac.m4a", {"aac", "ipod"}, kTwoSeconds, 0, kLossy},
    {"aac.mp4", {"aac", "mp4"}, kTwoSeconds, 0, kLossy},
    {"aac-5.1.m4b", {"aac", "ipod", 48000, 6}, 96000, 0, kLossy},
    {"alac.m4a", {"alac", "ipod"}, kTwoSeconds},
    {"alac.caf", {"alac", "caf"}, kTwoSeconds},
    // Raw AAC says nothing of the encoder's delay (1024) and the last frame's
    // padding: they stay in.
    {"adts.aac", {"aac", "adts"}, kTwoSeconds, 2048, kLossy},
    // FFmpeg's WMA encoder leaves out the last 136 samples.
    {"wma.wma", {"wmav2", "asf"}, kTwoSeconds, 0, kLossy, 136},
    {"opus.webm", {"libopus", "webm", 48000}, 96000, 0, kLossy},
    // Matroska says nothing of Vorbis's last block's padding.
    {"vorbis.mka", {"libvorbis", "matroska"}, kTwoSeconds, 1024, kLossy},
    {"flac.mka", {"flac", "matroska"}, kTwoSeconds},
    {"wavpack.wv", {"wavpack", "wv"}, kTwoSeconds},
    {"tta.tta", {"tta", "tta"}, kTwoSeconds},
    // AC-3 and its relatives write whole frames (1536 or 512 samples).
    {"ac3.ac3", {"ac3", "ac3", 48000}, 96000, 1536, kLossy},
    {"eac3.eac3", {"eac3", "eac3", 48000}, 96000, 1536, kLossy},
    {"dts.dts", {"dca", "dts", 48000}, 96000, 1024, kLossy},
    // Speex's decoder settles less after a seek (still far from the 0.086
    // that a sample off makes at 16 kHz).
    {"speex.spx", {"libspeex", "ogg", 16000, 1}, 32000, 320, 3e-2f},
    {"ogg-flac.oga", {"flac", "ogg"}, kTwoSeconds},
    {"opus.opus", {"libopus", "ogg", 48000}, 96000, 0, kLossy},
    {"mp2.mp2", {"mp2", "mp2"}, kTwoSeconds, 2 * 1152, kLossy},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

class FormatDecoding : public ::testing::TestWithParam<Format> {
protected:
    TempDir dir{"formats"};
};

// The file at `path` holds f.frames of toneFrames(): checked as the table says.
void expectDecodesExactly(const std::string& path, const Format& f) {
    auto decoder = soundlib::openStreamDecoder(path);
    ASSERT_NE(decoder, nullptr);
    const soundlib::AudioFormat format = decoder->format();
    EXPECT_EQ(format.rate, f.encoding.rate);
    ASSERT_EQ(format.channels, f.encoding.channels);
    const auto channels = static_cast<std::size_t>(format.channels);
    const int64_t length = decoder->length();
    EXPECT_GE(length, f.frames - f.lost);
    EXPECT_LE(length, f.frames + f.padding);

    const std::vector<float> all = enginetest::decodeToEnd(*decoder);
    const auto decoded = static_cast<int64_t>(all.size() / channels);
    EXPECT_EQ(decoded, length) << "the length said at open is not what decodes";

    // The tone is there, in the middle (where no codec's delay reaches).
    double energy = 0.0;
    for (int64_t i = decoded / 4; i < decoded / 2; ++i)
        energy += all[static_cast<std::size_t>(i) * channels] * all[static_cast<std::size_t>(i) * channels];
    EXPECT_GT(std::sqrt(energy / static_cast<double>(decoded / 4)), 0.25) << "no tone";

    enginetest::expectSeeksLandOnTheSample(*decoder, all, {decoded / 2, 1, decoded - 1000, decoded / 3 + 577, 0, decoded},
                                           f.seekTolerance);
}

TEST_P(FormatDecoding, LengthAtOpenIsWhatDecodesAndSeeksLandOnTheSample) {
    const Format& f = GetParam();
    const std::string path = dir.file(f.name);
    const std::vector<float> tone = toneFrames(f.encoding.rate, f.encoding.channels, f.frames);
    ASSERT_TRUE(encodeWithFfmpeg(path, f.encoding, tone)) << "could not encode " << f.name;
    expectDecodesExactly(path, f);
}

// Musepack: only the mpcenc program writes it (scripts/setup installs it).
TEST(FormatDecodingByProgram, MusepackFromMpcenc) {
    TempDir dir{"formats"};
    const std::string path = dir.file("musepack.mpc");
    const std::string failed = encodeMusepack(path, 44100, 2, toneFrames(44100, 2, kTwoSeconds));
    ASSERT_EQ(failed, "");
    // mpcenc's header says where its last frame's padding starts.
    expectDecodesExactly(path, {"musepack.mpc", {"mpc8", "mpc", 44100, 2}, kTwoSeconds, 0, kLossy});
}

// Monkey's Audio: Debian 12 has no encoder for it (no monkeys-audio
// package, and FFmpeg has only its decoder), so no file can be made here;
// where the `mac` program exists it is used.
TEST(FormatDecodingByProgram, MonkeysAudioFromMac) {
    const char* mac = "/usr/bin/mac";
    if (::access(mac, X_OK) != 0)
        GTEST_SKIP() << "no Monkey's Audio encoder: Debian 12 has none (no monkeys-audio package, FFmpeg only decodes "
                        "APE), so APE files are routed to FFmpeg untested here";
    TempDir dir{"formats"};
    const std::string wav = dir.file("tone.wav"), ape = dir.file("tone.ape");
    ASSERT_TRUE(writeSamples(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, toneFrames(44100, 2, kTwoSeconds)));
    const std::string command = std::string(mac) + " '" + wav + "' '" + ape + "' -c2000 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expectDecodesExactly(ape, {"tone.ape", {"ape", "ape", 44100, 2}, kTwoSeconds});
}

INSTANTIATE_TEST_SUITE_P(Table, FormatDecoding, ::testing::ValuesIn(kFormats), [](const auto& param) {
    std::string n = param.param.name;
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
});

}  // namespace

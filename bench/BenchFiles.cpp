/*
 * Produces the benchmark audio by holding one piece of music in memory as interleaved floats and
 * encoding it into four formats, next to a generated module and MIDI file. A separate routine
 * writes evenly spaced tone bursts. Failures come back as false, and files already written stay in
 * place.
 */
#include "BenchFiles.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "TestMedia.h"

namespace benchfiles {

namespace {

// Fills samples with interleaved floats. A file that opens but yields no frames counts as a
// failure, so after success the channel count and rate can be used as divisors.
bool readAll(const std::string& path, std::vector<float>& samples, SF_INFO& info) {
    // libsndfile expects a cleared format field when opening for reading, so values from an
    // earlier call must not remain.
    info = SF_INFO{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) return false;
    samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(f, samples.data(), info.frames);
    sf_close(f);
    // The header's frame count may exceed what was decoded; trimming drops the unfilled tail.
    samples.resize(static_cast<std::size_t>(got * info.channels));
    return got > 0;
}

}  // namespace

// With a source given, seconds is ignored. Otherwise the sine goes through out.wav and is read
// back, so both routes end with music and info filled alike.
bool make(const std::string& dir, const std::string& source, double seconds, Set& out) {
    out.wav = dir + "/music.wav";
    out.mp3 = dir + "/music.mp3";
    out.flac = dir + "/music.flac";
    out.ogg = dir + "/music.ogg";
    out.mod = dir + "/song.mod";
    out.mid = dir + "/song.mid";

    std::vector<float> music;
    SF_INFO info{};
    if (!source.empty()) {
        if (!readAll(source, music, info)) {
            std::fprintf(stderr, "cannot read %s\n", source.c_str());
            return false;
        }
    } else {
        testsupport::ToneSpec tone;
        tone.channels = 2;
        tone.seconds = seconds;
        tone.frequency = 440.0;
        if (!testsupport::writeTone(out.wav, tone) || !readAll(out.wav, music, info)) return false;
    }
    // Samples divided by channels gives frames: 2,646,000 stereo samples are 1,323,000 frames, or
    // 30 s at 44100 Hz.
    out.seconds = static_cast<double>(music.size() / static_cast<std::size_t>(info.channels)) / info.samplerate;
    const int rate = info.samplerate, channels = info.channels;
    // The first failed write ends the chain. Reading has finished by now, so overwriting out.wav
    // loses nothing.
    return testsupport::writeSamples(out.wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, music) &&
           testsupport::writeSamples(out.mp3, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, rate, channels, music) &&
           testsupport::writeSamples(out.flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, channels, music) &&
           testsupport::writeSamples(out.ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, channels, music) &&
           testsupport::writeBytes(out.mod, testsupport::buildModule()) &&
           testsupport::writeBytes(out.mid, testsupport::buildMidi());
}

// burstSeconds must not exceed 1, because only 44100 samples follow the last start. With count 3
// there are 176400 samples and bursts start at 44100, 88200 and 132300.
bool writeBursts(const std::string& path, int count, double frequency, double amplitude, double burstSeconds) {
    constexpr int kRate = 44100;
    std::vector<float> samples(static_cast<std::size_t>((count + 1) * kRate), 0.0f);
    const auto burst = static_cast<std::size_t>(burstSeconds * kRate);
    for (int k = 1; k <= count; ++k)
        for (std::size_t i = 0; i < burst; ++i)
            samples[static_cast<std::size_t>(k) * kRate + i] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate));
    return testsupport::writeSamples(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 1, samples);
}

}  // namespace benchfiles

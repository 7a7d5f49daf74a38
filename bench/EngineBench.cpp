// The engine's costs: one spectrum (FSOUND_DSP_GetSpectrum), one mixer block
// of 10 ms (the size the sound server asks for) for a stream, a module and a
// MIDI file, and opening and decoding each kind of file.
//
// Everything runs on the engine's offline output, so no sound server is
// needed. The music comes from $KELVARA_BENCH_MUSIC (any sound file, e.g.
// synthesised with sox) or is a stereo sine. Times are CPU times: "thread"
// figures count the calling thread only (for a mixer block: the mixing, not
// the decode threads feeding it); "process" figures count every thread.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "TempDir.h"
#include "TestMedia.h"
#include "FluidsynthDecoder.h"
#include "OfflineRendering.h"
#include "OpenmptDecoder.h"
#include "SndfileDecoder.h"
#include "SourceRouter.h"
#include "fmod.h"

namespace {

constexpr int kRate = 44100;
constexpr int64_t kBlockFrames = 441;  // 10 ms

const benchfiles::Set& Files() {
    static testsupport::TempDir dir("bench");
    static benchfiles::Set set = [] {
        benchfiles::Set s;
        const char* music = std::getenv("KELVARA_BENCH_MUSIC");
        if (!benchfiles::make(dir.path(), music != nullptr ? music : "", 30.0, s)) std::abort();
        return s;
    }();
    return set;
}

// The engine with offline output, for the length of one benchmark.
class OfflineSession {
public:
    OfflineSession() {
        soundlib::offline::select(true);
        ok_ = FS_IsTrue(FSOUND_Init(kRate, 32, 0));
        soundlib::offline::setLatency(kRate / 25);  // 40 ms, like the sound server
    }
    ~OfflineSession() {
        FSOUND_Close();
        soundlib::offline::select(false);
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

void Render(int64_t frames) {
    soundlib::offline::render(frames);
    soundlib::offline::takeRendered();
}

void BM_GetSpectrum(benchmark::State& state) {
    OfflineSession engine;
    const FSOUND_STREAM s = FSOUND_Stream_OpenFile(Files().wav.c_str(), FS_MODE_2D, 0);
    if (!engine.ok() || s == 0 || FSOUND_Stream_Play(FS_FREE_CHANNEL, s) < 0) {
        state.SkipWithError("engine not ready");
        return;
    }
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
    Render(kRate);
    for (auto _ : state) {
        const float* bands = FSOUND_DSP_GetSpectrum();
        benchmark::DoNotOptimize(bands);
    }
}
BENCHMARK(BM_GetSpectrum);

enum Kind { kStream, kModule, kMidi };

// One 10 ms block mixed while one source plays; the source starts again
// (outside the timing) before it runs out.
void MixBlocks(benchmark::State& state, Kind kind) {
    OfflineSession engine;
    FSOUND_STREAM stream = 0;
    FMUSIC_MODULE song = 0;
    bool started = false;
    if (kind == kStream) {
        stream = FSOUND_Stream_OpenFile(Files().mp3.c_str(), FS_MODE_2D, 0);
        started = stream != 0 && FSOUND_Stream_Play(FS_FREE_CHANNEL, stream) >= 0;
    } else {
        song = FMUSIC_LoadSong((kind == kModule ? Files().mod : Files().mid).c_str());
        started = song != 0 && FS_IsTrue(FMUSIC_SetLooping(song, FS_TRUE)) && FS_IsTrue(FMUSIC_PlaySong(song));
    }
    if (!engine.ok() || !started) {
        state.SkipWithError("engine not ready");
        return;
    }
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
    const int64_t restartAfter = static_cast<int64_t>((Files().seconds - 2.0) * kRate);
    Render(kRate / 2);
    int64_t sinceStart = kRate / 2;
    int blocks = 0;
    for (auto _ : state) {
        soundlib::offline::render(kBlockFrames);
        sinceStart += kBlockFrames;
        if (++blocks % 64 == 0 || (kind == kStream && sinceStart > restartAfter)) {
            state.PauseTiming();
            soundlib::offline::takeRendered();
            if (kind == kStream && sinceStart > restartAfter) {
                FSOUND_Stream_SetTime(stream, 0);
                Render(kRate / 2);
                sinceStart = kRate / 2;
            }
            state.ResumeTiming();
        }
    }
    state.counters["audio_s"] = static_cast<double>(kBlockFrames) / kRate;
}

void BM_MixBlock_Stream(benchmark::State& state) { MixBlocks(state, kStream); }
void BM_MixBlock_Module(benchmark::State& state) { MixBlocks(state, kModule); }
void BM_MixBlock_Midi(benchmark::State& state) { MixBlocks(state, kMidi); }
BENCHMARK(BM_MixBlock_Stream);
BENCHMARK(BM_MixBlock_Module);
BENCHMARK(BM_MixBlock_Midi);
// The same with the decode threads' work counted in.
BENCHMARK(BM_MixBlock_Stream)->Name("BM_MixBlockWithDecoding_Stream")->MeasureProcessCPUTime();
BENCHMARK(BM_MixBlock_Module)->Name("BM_MixBlockWithDecoding_Module")->MeasureProcessCPUTime();
BENCHMARK(BM_MixBlock_Midi)->Name("BM_MixBlockWithDecoding_Midi")->MeasureProcessCPUTime();

std::unique_ptr<soundlib::Decoder> Open(Kind kind, const std::string& path) {
    if (kind == kStream) return soundlib::openStreamDecoder(path);
    const std::vector<uint8_t> bytes = testsupport::readBytes(path);
    if (kind == kModule) return soundlib::OpenmptDecoder::open(bytes);
    return soundlib::FluidsynthDecoder::open(bytes);
}

const std::string& PathOf(int which) {
    const benchfiles::Set& f = Files();
    const std::string* paths[] = {&f.mp3, &f.flac, &f.ogg, &f.wav, &f.mod, &f.mid};
    return *paths[which];
}
Kind KindOf(int which) { return which < 4 ? kStream : which == 4 ? kModule : kMidi; }
const char* const kNames[] = {"mp3", "flac", "ogg", "wav", "mod", "mid"};

// Opening a file and decoding all of it, as its decode thread would.
void BM_OpenAndDecode(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(kNames[which]);
    PathOf(which);  // the files are made once, outside the timing
    std::vector<float> buffer(1024 * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        auto decoder = Open(KindOf(which), PathOf(which));
        if (!decoder) {
            state.SkipWithError("cannot open");
            return;
        }
        frames = 0;
        const int channels = decoder->format().channels;
        buffer.resize(static_cast<std::size_t>(1024 * channels));
        for (int64_t got; (got = decoder->read(buffer.data(), 1024)) > 0;) frames += got;
        state.counters["audio_s"] = static_cast<double>(frames) / decoder->format().rate;
    }
}
BENCHMARK(BM_OpenAndDecode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// Opening alone. The first MIDI file of a run also reads the sound font;
// "mid_first" frees it before every open.
void BM_Open(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const bool first = which == 6;
    state.SetLabel(first ? "mid_first" : kNames[which]);
    PathOf(0);  // the files are made once, outside the timing
    for (auto _ : state) {
        if (first) soundlib::FluidsynthDecoder::releaseSoundFont();
        auto decoder = Open(first ? kMidi : KindOf(which), first ? Files().mid : PathOf(which));
        if (!decoder) {
            state.SkipWithError("cannot open");
            return;
        }
        benchmark::DoNotOptimize(decoder.get());
    }
}
BENCHMARK(BM_Open)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

// Opening a long MP3 without an info frame: every frame header is read once
// for the exact length. 0: ten minutes of VBR (3.4 MB); 1: an hour of
// silence at 128 kbit/s (57 MB). The files are in the page cache.
const std::string& LongMp3(int which) {
    static testsupport::TempDir dir;
    static std::string paths[2];
    if (paths[which].empty()) {
        const std::string path = dir.file(which == 0 ? "ten-minutes.mp3" : "hour.mp3");
        std::vector<uint8_t> bytes;
        if (which == 0) {
            testsupport::ToneSpec spec;
            spec.type = testsupport::FileType::Mp3;
            spec.seconds = 600.0;
            spec.channels = 2;
            spec.bitrateMode = SF_BITRATE_MODE_VARIABLE;
            if (testsupport::writeTone(path, spec)) bytes = testsupport::withoutInfoFrame(testsupport::readBytes(path));
        } else {
            bytes = testsupport::silentMp3((3600 * 44100 + 1151) / 1152);
        }
        if (!bytes.empty() && testsupport::writeBytes(path, bytes)) paths[which] = path;
    }
    return paths[which];
}

void BM_OpenLongMp3WithoutInfoFrame(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(which == 0 ? "10 min VBR" : "1 h CBR silence");
    const std::string& path = LongMp3(which);
    if (path.empty()) {
        state.SkipWithError("cannot make the file");
        return;
    }
    for (auto _ : state) {
        auto decoder = soundlib::openStreamDecoder(path);
        if (!decoder) {
            state.SkipWithError("cannot open");
            return;
        }
        state.counters["length_s"] = static_cast<double>(decoder->length()) / decoder->format().rate;
    }
}
BENCHMARK(BM_OpenLongMp3WithoutInfoFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Writes the benchmarks' audio files into a folder, for the scripts that
// drive the real program:
//   kelvara_bench_files DIR [SOURCE.wav]     music.{wav,mp3,flac,ogg}, song.mod, song.mid
//   kelvara_bench_files --bursts FILE COUNT  tone bursts at 1 s, 2 s, ...
//   kelvara_bench_files --spectra SOURCE FILE SECONDS
//                                            the spectra the displays get while
//                                            SOURCE plays, 64 a second, as raw
//                                            floats (512 a spectrum), for the
//                                            views benchmark
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchFiles.h"
#include "OfflineRendering.h"
#include "fmod.h"

namespace {

// Plays `source` on the engine's offline output and writes the spectrum of
// every 1/64 s, as a refresh tick of the program reads it.
bool writeSpectra(const std::string& source, const std::string& path, double seconds) {
    constexpr int kRate = 44100;
    soundlib::offline::select(true);
    bool ok = FS_IsTrue(FSOUND_Init(kRate, 32, 0));
    soundlib::offline::setLatency(kRate * 105 / 1000);  // what the sound server queues
    const FSOUND_STREAM stream = ok ? FSOUND_Stream_OpenFile(source.c_str(), FS_MODE_2D, 0) : 0;
    ok = stream != 0 && FSOUND_Stream_Play(FS_FREE_CHANNEL, stream) >= 0;
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
    std::FILE* out = ok ? std::fopen(path.c_str(), "wb") : nullptr;
    ok = out != nullptr;
    const int frames = static_cast<int>(seconds * 64);
    int64_t rendered = 0;
    for (int k = 0; ok && k < frames; ++k) {
        // The next tick's moment on the 15.625 ms grid.
        const int64_t due = static_cast<int64_t>(k + 1) * kRate / 64;
        ok = soundlib::offline::render(due - rendered);
        rendered = due;
        soundlib::offline::takeRendered();
        const float* bands = FSOUND_DSP_GetSpectrum();
        ok = ok && bands != nullptr && std::fwrite(bands, sizeof(float), FS_SPECTRUM_BANDS, out) == FS_SPECTRUM_BANDS;
    }
    if (out != nullptr) ok = std::fclose(out) == 0 && ok;
    FSOUND_Close();
    soundlib::offline::select(false);
    if (!ok) std::fprintf(stderr, "cannot write the spectra of %s to %s\n", source.c_str(), path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--bursts")
        return benchfiles::writeBursts(argv[2], std::atoi(argv[3]), 23 * 44100.0 / 1024, 0.5, 0.25) ? 0 : 1;
    if (argc == 5 && std::string(argv[1]) == "--spectra") return writeSpectra(argv[2], argv[3], std::atof(argv[4])) ? 0 : 1;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [SOURCE]\n       %s --bursts FILE COUNT\n       %s --spectra SOURCE FILE SECONDS\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    benchfiles::Set set;
    if (!benchfiles::make(argv[1], argc == 3 ? argv[2] : "", 30.0, set)) return 1;
    std::printf("%.3f\n", set.seconds);
    return 0;
}

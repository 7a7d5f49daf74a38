// The cost of one DrawFrame of each spectrum display at the sizes the main
// window gives them, the final copy onto the control's surface included.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>


#include "FModTimeGraph.h"
#include "FmodFake.h"
#include "FmodSpectrum.h"

namespace {

// The spectra the views draw, one a frame in turn: those of real music as
// the program's displays get them, 64 a second, from the file that
// $KELVARA_BENCH_SPECTRA names (kelvara_bench_files --spectra writes it;
// scripts/bench does). Without it, plausible music spectra: loud low bands
// falling off towards the top, with some ripple so that neighbouring bars
// differ, and from one frame to the next every band louder or softer by up
// to half.
using Bands = std::array<float, 512>;
const std::vector<Bands>& Spectra() {
    static const auto spectra = [] {
        std::vector<Bands> s;
        if (const char* path = std::getenv("KELVARA_BENCH_SPECTRA")) {
            if (std::FILE* f = std::fopen(path, "rb")) {
                for (Bands bands; std::fread(bands.data(), sizeof(float), bands.size(), f) == bands.size();)
                    s.push_back(bands);
                std::fclose(f);
            }
            if (s.empty()) {
                std::fprintf(stderr, "no spectra in %s\n", path);
                std::abort();
            }
            return s;
        }
        s.resize(8);
        unsigned seed = 1;
        for (auto& bands : s)
            for (int i = 0; i < 512; ++i) {
                seed = seed * 1103515245u + 12345u;
                const float wobble = 0.5f + static_cast<float>((seed >> 8) % 1000) / 1000.0f;
                bands[static_cast<std::size_t>(i)] = wobble * 0.5f * std::exp(-static_cast<float>(i) / 60.0f) *
                                                     (1.0f + 0.5f * std::sin(static_cast<float>(i)));
            }
        return s;
    }();
    return spectra;
}

// In the program the frames are 15.6 ms apart, and in between the sound
// threads, Qt and the X server run: the view's pixels are no longer in the
// core's own caches when the next frame draws. `coldCaches` writes 2 MB
// elsewhere between the frames (outside the timing), as that does.
template <class View>
void DrawFrames(benchmark::State& state, View& view, int width, int height, bool coldCaches = false) {
    fmodfake::Reset();
    view.SetBounds(0, 0, width, height);
    std::vector<std::uint32_t> elsewhere(coldCaches ? 512 * 1024 : 0);
    std::size_t frame = 0;
    for (auto _ : state) {
        if (coldCaches) {
            state.PauseTiming();
            for (std::size_t i = 0; i < elsewhere.size(); i += 16) elsewhere[i] += 1;
            benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        fmodfake::SetSpectrum(Spectra()[frame++ % Spectra().size()].data());
        view.DrawFrame();
        benchmark::ClobberMemory();
        // The fake logs every call; keep its log from growing with the run.
        if (fmodfake::Calls().size() > 4096) fmodfake::ClearCalls();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SpectrumDrawFrame(benchmark::State& state) {
    const bool logScale = state.range(0) != 0;
    TFmodSpectrum view(nullptr);
    view.FLogScale = logScale;
    state.SetLabel(logScale ? "510x511 log" : "510x511 linear");
    DrawFrames(state, view, 510, 511);
}
BENCHMARK(BM_SpectrumDrawFrame)->Arg(1)->Arg(0);

// The same with the caches as the program leaves them between frames.
void BM_SpectrumDrawFrameColdCaches(benchmark::State& state) {
    TFmodSpectrum view(nullptr);
    state.SetLabel("510x511 log, caches cold");
    DrawFrames(state, view, 510, 511, true);
}
BENCHMARK(BM_SpectrumDrawFrameColdCaches);

void BM_TimeGraphDrawFrame(benchmark::State& state) {
    TFModTimeGraph view(nullptr);
    state.SetLabel("263x512");
    DrawFrames(state, view, 263, 512);
}
BENCHMARK(BM_TimeGraphDrawFrame);

void BM_DisabledSpectrumDrawFrame(benchmark::State& state) {
    TFmodSpectrum view(nullptr);
    view.SetEnabled(false);
    state.SetLabel("510x511 blanking");
    DrawFrames(state, view, 510, 511);
}
BENCHMARK(BM_DisabledSpectrumDrawFrame);

// A part of the floor of a frame's cost: one plain memcpy of the pixels
// both controls show.
void BM_MemcpyOfBothControlsPixels(benchmark::State& state) {
    const std::size_t pixels = 510 * 511 + 263 * 512;
    std::vector<std::uint32_t> from(pixels, 0x123456), to(pixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), pixels * sizeof(std::uint32_t));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels * sizeof(std::uint32_t)));
}
BENCHMARK(BM_MemcpyOfBothControlsPixels);

}  // namespace

BENCHMARK_MAIN();

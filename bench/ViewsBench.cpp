// The cost of one DrawFrame of each spectrum display at the sizes the main
// window gives them, the final copy onto the control's surface included.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>

#include "FModTimeGraph.h"
#include "FmodFake.h"
#include "FmodSpectrum.h"

namespace {

// A plausible music spectrum: loud low bands falling off towards the top,
// with some ripple so that neighbouring bars differ.
const float* MusicSpectrum() {
    static std::array<float, 512> bands = [] {
        std::array<float, 512> b{};
        for (int i = 0; i < 512; ++i)
            b[i] = 0.5f * std::exp(-static_cast<float>(i) / 60.0f) * (1.0f + 0.5f * std::sin(static_cast<float>(i)));
        return b;
    }();
    return bands.data();
}

template <class View>
void DrawFrames(benchmark::State& state, View& view, int width, int height) {
    fmodfake::Reset();
    fmodfake::SetSpectrum(MusicSpectrum());
    view.SetBounds(0, 0, width, height);
    for (auto _ : state) {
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

}  // namespace

BENCHMARK_MAIN();

#pragma once
// The engine as the fuzz targets run it: initialised once per process (from
// libFuzzer's LLVMFuzzerInitialize, defined with this class) with offline rendering (nothing is heard, no sound server is needed), the FFT
// unit on, and rendered a block at a time.
#include <cstdint>

class FuzzEngine {
public:
    static constexpr int64_t kBlockFrames = 1024;

    // Initialises the engine; aborts when it cannot (nothing could be fuzzed).
    static void Start();
    // Renders `blocks` blocks and drops what was rendered.
    static void RenderBlocks(int blocks);
};

/*
 * Selects offline rendering before initialising the engine, once per process ahead of the first
 * input; after that, rendering advances only by the blocks a target asks for.
 */
#include "FuzzEngine.h"

#include <fmod.h>

#include <OfflineRendering.h>

#include <cstdlib>

void FuzzEngine::Start() {
    soundlib::offline::select(true);
    if (!FS_IsTrue(FSOUND_Init(44100, 32, 0))) std::abort();
    FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), FS_TRUE);
}

void FuzzEngine::RenderBlocks(int blocks) {
    for (int i = 0; i < blocks; ++i) soundlib::offline::render(kBlockFrames);
    soundlib::offline::takeRendered();
}

// libFuzzer's start-up hook, for every target that links this.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzEngine::Start();
    return 0;
}

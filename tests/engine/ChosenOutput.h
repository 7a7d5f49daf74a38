#pragma once
// The engine's output chosen for one test, and set back when the test ends,
// also when an assertion ends it early: the engine closed and the sound
// server chosen again, the output every other test expects.
#include <fmod.h>

namespace enginetest {

class ChosenOutput {
public:
    explicit ChosenOutput(int type) : ok_(FS_IsTrue(FSOUND_SetOutput(type))) {}
    ~ChosenOutput() {
        FSOUND_Close();
        FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER);
    }
    ChosenOutput(const ChosenOutput&) = delete;
    ChosenOutput& operator=(const ChosenOutput&) = delete;

    // Whether the engine took the choice.
    bool ok() const { return ok_; }

private:
    bool ok_;
};

}  // namespace enginetest

#pragma once
// Small steps both spectrum displays take.
#include <memory>

class TBitmap;

// Switches the sound library's FFT unit on, if the library has one. The
// displays call it whenever they are enabled; nothing here switches it off.
void SwitchFftUnitOn();

// A new 32-bit bitmap of the given size (white, as every new bitmap).
std::unique_ptr<TBitmap> NewBitmap32(int width, int height);

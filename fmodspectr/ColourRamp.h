#pragma once
// The colour ramp both spectrum displays take their colours from: a straight
// gradient routine and the two-segment palette (red at the top, yellow in the
// middle, dark green at the bottom) painted into a one-pixel-wide strip whose
// row r holds palette entry r.
#include <span>
#include <vector>

#include "Color.h"

class TBitmap;

// Colours of the palette.
constexpr TColor kRampRed = 0x0000FF;
constexpr TColor kRampYellow = 0x00FFFF;
constexpr TColor kRampGreen = 0x008000;

// Fills entries startIndex..endIndex (both included) with a straight gradient
// from startColour to endColour. Writes nothing at all unless
// 0 <= startIndex < endIndex <= the palette's highest index.
void MakeRamp(std::span<TColor> palette, int startIndex, int endIndex, TColor startColour, TColor endColour);

// Sizes the palette to `length` entries (all black), fills it red to yellow
// over the first half and yellow to green over the rest, and paints entry r
// into row r of column 0 of the strip; rows the strip lacks are skipped.
void BuildRampPalette(std::vector<TColor>& palette, int length, TBitmap& strip);

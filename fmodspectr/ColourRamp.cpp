/*
 * Computes colour gradients channel by channel and uses two of them, joined end to end, to fill a
 * palette that is then copied pixel by pixel into a strip bitmap. BuildRampPalette sizes the
 * palette first, because MakeRamp only writes inside the span it is given.
 */
#include "ColourRamp.h"

#include <algorithm>

#include "Bitmap.h"
#include "Rounding.h"

namespace {

struct Channels {
    int c[3];
};

Channels Split(TColor colour) {
    const TColor rgb = ColorToRGB(colour);
    return {{GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)}};
}

}  // namespace

void MakeRamp(std::span<TColor> palette, int startIndex, int endIndex, TColor startColour, TColor endColour) {
    // Signed arithmetic makes this -1 for an empty palette, so every range is refused; unsigned,
    // it would wrap to a huge index.
    const long long highIndex = static_cast<long long>(palette.size()) - 1;
    if (startIndex >= endIndex || startIndex < 0 || endIndex > highIndex) return;

    const int divisor = endIndex - startIndex;
    const Channels from = Split(startColour);
    const Channels to = Split(endColour);
    float step[3];
    // The guard above keeps the divisor at 1 or more. Steps are negative where a channel falls, as
    // red does from yellow to green.
    for (int ch = 0; ch < 3; ++ch)
        step[ch] = static_cast<float>(static_cast<long double>(to.c[ch] - from.c[ch]) / divisor);

    for (int k = 0; k <= divisor; ++k) {
        int value[3];
        for (int ch = 0; ch < 3; ++ch) {
            // |k * step| stays within 255, so the conversion is exact and safe.
            const int offset = static_cast<int>(RoundHalfEven(static_cast<long double>(k) * step[ch]));
            value[ch] = std::clamp(from.c[ch] + offset, 0, 255);
        }
        // Red sits in the low byte. From red to yellow over indexes 0 to 5 the green step is 51,
        // so entry 2 is 255 + 102 * 256 = 0x0066FF.
        palette[static_cast<std::size_t>(startIndex + k)] = value[0] + value[1] * 256 + value[2] * 65536;
    }
}

void BuildRampPalette(std::vector<TColor>& palette, int length, TBitmap& strip) {
    palette.assign(static_cast<std::size_t>(std::max(length, 0)), 0);
    const int high = length - 1;
    const int middle = high / 2;
    // For length 9, high is 8 and middle is 4: entries 0 to 4 run red to yellow and 5 to 8 yellow
    // to green, so pure yellow appears twice, at 4 and 5.
    MakeRamp(palette, 0, middle, kRampRed, kRampYellow);
    MakeRamp(palette, middle + 1, high, kRampYellow, kRampGreen);
    for (int i = 0; i <= high; ++i) strip.Canvas()->SetPixel(0, i, palette[static_cast<std::size_t>(i)]);
}

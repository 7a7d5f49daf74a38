#pragma once
// A view with its pixels open to the tests: the control's own surface
// ("screen") and the off-screen buffer.
#include <cstdint>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "GraphicControl.h"

template <class View>
struct ViewProbe : View {
    explicit ViewProbe(TComponent* owner = nullptr) : View(owner) {}

    TColor Screen(int x, int y) { return this->Canvas()->GetPixel(x, y); }
    TColor Buffer(int x, int y) const { return this->FBuffer->Canvas()->GetPixel(x, y); }
    // "" when the screen is what one stretched copy of the whole buffer
    // leaves on it, else the first pixel that is not ("x,y").
    std::string FirstPixelNotStretched() {
        const int w = this->Width(), h = this->Height();
        const int bw = this->FBuffer->Width(), bh = this->FBuffer->Height();
        for (int y = 0; y < h; ++y) {
            const int sy = static_cast<int>((2LL * y + 1) * bh / (2LL * h));
            for (int x = 0; x < w; ++x) {
                const int sx = static_cast<int>((2LL * x + 1) * bw / (2LL * w));
                if (Screen(x, y) != Buffer(sx, sy)) return std::to_string(x) + "," + std::to_string(y);
            }
        }
        return "";
    }
    std::vector<std::uint32_t> ScreenPixels() const {
        const TPixelSurface& s = this->Surface();
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < s.Height(); ++y) pixels.insert(pixels.end(), s.ScanLine(y), s.ScanLine(y) + s.Width());
        return pixels;
    }
    std::vector<std::uint32_t> BufferPixels() const {
        const std::uint32_t* bits = this->FBuffer->ScanLine(0);
        return {bits, bits + static_cast<std::size_t>(this->FBuffer->Width()) * this->FBuffer->Height()};
    }
};

inline std::vector<std::uint32_t> Uniform(int width, int height, TColor colour) {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, ColorToPixel(colour));
}

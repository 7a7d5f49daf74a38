#pragma once
// A view with its pixels open to the tests: the control's own surface
// ("screen") and the off-screen buffer.
#include <cstdint>
#include <vector>

#include "Bitmap.h"
#include "GraphicControl.h"

template <class View>
struct ViewProbe : View {
    explicit ViewProbe(TComponent* owner = nullptr) : View(owner) {}

    TColor Screen(int x, int y) { return this->Canvas()->GetPixel(x, y); }
    TColor Buffer(int x, int y) const { return this->FBuffer->Canvas()->GetPixel(x, y); }
    std::vector<std::uint32_t> ScreenPixels() const {
        const std::uint32_t* bits = this->Surface().Bits();
        return {bits, bits + static_cast<std::size_t>(this->Surface().Width()) * this->Surface().Height()};
    }
    std::vector<std::uint32_t> BufferPixels() const {
        const std::uint32_t* bits = this->FBuffer->ScanLine(0);
        return {bits, bits + static_cast<std::size_t>(this->FBuffer->Width()) * this->FBuffer->Height()};
    }
};

inline std::vector<std::uint32_t> Uniform(int width, int height, TColor colour) {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, ColorToPixel(colour));
}

#pragma once
// A plain block of 32-bit pixels (0x00RRGGBB), rows top-down, Stride()
// pixels apart. Bitmaps and graphic controls draw on one through a TCanvas.
//
// The pixels live in ordinary memory, rows without padding, unless the
// surface is given a TPixelMemory: a graphic control on X11 gives it memory
// that the X server reads directly, so that what is drawn there is what goes
// to the screen. There every row starts on a cache line (64 bytes): a strip
// of 16 columns is then one line a row, which matters where each line
// written has first to be taken back from the X server's core.
#include <cstddef>
#include <cstdint>

#include "Color.h"

// Where a surface keeps its pixels.
class TPixelMemory {
public:
    virtual ~TPixelMemory() = default;
    // A block for `pixels` pixels (contents undefined), or nullptr when there
    // is none to give; the surface then keeps ordinary memory.
    virtual std::uint32_t* Allocate(std::size_t pixels) = 0;
    // Gives back a block Allocate made.
    virtual void Release(std::uint32_t* block, std::size_t pixels) = 0;
};

class TPixelSurface {
public:
    TPixelSurface() = default;
    ~TPixelSurface();
    TPixelSurface(const TPixelSurface&) = delete;
    TPixelSurface& operator=(const TPixelSurface&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Pixels from the start of one row to the start of the next.
    int Stride() const { return stride_; }
    std::uint32_t* Bits() { return pixels_; }
    const std::uint32_t* Bits() const { return pixels_; }
    std::uint32_t* ScanLine(int y) { return pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_); }
    const std::uint32_t* ScanLine(int y) const {
        return pixels_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride_);
    }
    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    // New size; the area both sizes share keeps its pixels, new pixels take `fill`
    // (a resolved RGB TColor). Negative sizes count as 0.
    void Resize(int width, int height, TColor fill);

    // Moves the pixels into blocks of `memory` (nullptr: ordinary memory),
    // keeping them as they are; later sizes come from there too. The memory
    // must outlive the surface or be replaced first.
    void SetMemory(TPixelMemory* memory);
    // The memory the pixels are in now (nullptr: ordinary memory).
    TPixelMemory* Memory() const { return blockMemory_; }

private:
    // A block for `pixels` pixels from memory_ or, failing that, the heap.
    std::uint32_t* Allocate(std::size_t pixels, TPixelMemory*& from);
    void Release(std::uint32_t* block, std::size_t pixels, TPixelMemory* from);
    // The stride of a row `width` pixels wide in memory_.
    int StrideFor(int width) const { return memory_ != nullptr ? (width + 15) / 16 * 16 : width; }
    std::size_t Pixels() const { return static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height_); }
    int width_ = 0;
    int stride_ = 0;
    int height_ = 0;
    std::uint32_t* pixels_ = nullptr;
    TPixelMemory* memory_ = nullptr;       // where new blocks come from
    TPixelMemory* blockMemory_ = nullptr;  // where pixels_ came from (nullptr: the heap)
};

/*
 * Keeps a picture's pixels through changes of size and of memory source. Resize and SetMemory take
 * the same path: get a new block, fill it, copy the old rows over, release the old block and only
 * then change the fields. New blocks are sought in memory_, while blockMemory_ records who must
 * take the present one back; the two differ after a fallback to the heap.
 */
#include "PixelSurface.h"

#include <algorithm>

TPixelSurface::~TPixelSurface() { Release(pixels_, Pixels(), blockMemory_); }

std::uint32_t* TPixelSurface::Allocate(std::size_t pixels, TPixelMemory*& from) {
    from = nullptr;
    if (pixels == 0) return nullptr;
    if (memory_ != nullptr) {
        if (std::uint32_t* block = memory_->Allocate(pixels)) {
            from = memory_;
            return block;
        }
    }
    return new std::uint32_t[pixels];
}

void TPixelSurface::Release(std::uint32_t* block, std::size_t pixels, TPixelMemory* from) {
    if (block == nullptr) return;
    if (from != nullptr) from->Release(block, pixels);
    else delete[] block;
}

void TPixelSurface::Resize(int width, int height, TColor fill) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    const std::uint32_t px = ColorToPixel(ColorToRGB(fill));
    const int stride = StrideFor(width);
    const std::size_t count = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    TPixelMemory* from = nullptr;
    std::uint32_t* next = Allocate(count, from);
    std::fill_n(next, count, px);
    const int keepW = std::min(width, width_);
    const int keepH = std::min(height, height_);
    // ScanLine still steps by the old stride_, next by the new one: in a TPixelMemory, width 20
    // has stride 32.
    for (int y = 0; y < keepH; ++y)
        std::copy_n(ScanLine(y), keepW, next + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
    // Pixels() must still give the old block's size here.
    Release(pixels_, Pixels(), blockMemory_);
    pixels_ = next;
    blockMemory_ = from;
    width_ = width;
    height_ = height;
    stride_ = stride;
}

void TPixelSurface::SetMemory(TPixelMemory* memory) {
    // After a heap fallback blockMemory_ is null, so setting the same memory again retries it.
    if (memory == memory_ && memory == blockMemory_) return;
    memory_ = memory;
    const int stride = StrideFor(width_);
    const std::size_t count = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_);
    TPixelMemory* from = nullptr;
    std::uint32_t* next = Allocate(count, from);
    std::fill_n(next, count, 0u);
    for (int y = 0; y < height_; ++y)
        std::copy_n(ScanLine(y), width_, next + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
    Release(pixels_, Pixels(), blockMemory_);
    pixels_ = next;
    blockMemory_ = from;
    stride_ = stride;
}

#pragma once
// TCanvas: drawing on a pixel surface, with the exact pixel rules the views
// rely on. Plain C++, no display needed.
//
// - FillRect fills with Brush.Color, clipped to the surface.
// - SetPixel outside the surface is discarded; GetPixel outside gives clBlack.
// - MoveTo/LineTo draw one-pixel lines in Pen.Color; the end point is not
//   drawn; clipped to the surface.
// - ClipRect is the whole surface, (0, 0, width, height).
// - CopyRect stretches the source rectangle onto the destination rectangle
//   by nearest neighbour: destination pixel d (counted from the rectangle's
//   edge) takes source pixel floor((2d + 1) * srcSize / (2 * dstSize)), so
//   equal sizes copy exactly 1:1. Clipped to the destination surface; a
//   source pixel outside the source surface leaves its destination pixel as
//   it was. Empty or inverted rectangles copy nothing. Given `within`, only
//   the destination pixels inside it are written, each as the whole copy
//   would write it (part of a copy whose other pixels are known to be there).
//   Given several such areas, it is the same as one copy within each of
//   them in turn (each reported as a change), for the cost of one.
//
// Every change calls the changing callback, if one is set, before it writes
// (a graphic control on X11 waits there until the X server has read the
// picture it was last sent), and the change callback after it, with the
// rectangle it drew in (a graphic control uses it to schedule a screen
// update of that area). Not thread-safe; one thread at a time.
#include <cstddef>
#include <cstdint>

#include "Color.h"
#include "PixelSurface.h"
#include "Types.h"

class TCanvas {
public:
    struct TBrush {
        TColor Color = clWhite;
    };
    struct TPen {
        TColor Color = clBlack;
    };
    using ChangeCallback = void (*)(void* context, const TRect& area);
    using ChangingCallback = void (*)(void* context);

    explicit TCanvas(TPixelSurface& surface) : surface_(&surface) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush Brush;
    TPen Pen;
    TPoint PenPos;

    TRect ClipRect() const { return Rect(0, 0, surface_->Width(), surface_->Height()); }
    void FillRect(const TRect& rect);
    TColor GetPixel(int x, int y) const;  // Pixels[x, y]
    void SetPixel(int x, int y, TColor color);
    void MoveTo(int x, int y) { PenPos = Point(x, y); }
    void LineTo(int x, int y);
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect) {
        CopyRect(dest, source, sourceRect, dest);
    }
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect, const TRect& within) {
        CopyRect(dest, source, sourceRect, &within, 1);
    }
    void CopyRect(const TRect& dest, const TCanvas& source, const TRect& sourceRect, const TRect* within,
                  std::size_t count);

    TPixelSurface& Surface() { return *surface_; }
    const TPixelSurface& Surface() const { return *surface_; }
    void SetOnChange(ChangeCallback callback, void* context) {
        onChange_ = callback;
        onChangeContext_ = context;
    }
    void SetOnChanging(ChangingCallback callback, void* context) {
        onChanging_ = callback;
        onChangingContext_ = context;
    }

private:
    // Copies 1:1 within `within`, without reporting it; returns what it drew in.
    TRect CopyUnscaled(const TRect& dest, const TPixelSurface& src, const TRect& sourceRect, const TRect& within);
    void Changing() {
        if (onChanging_) onChanging_(onChangingContext_);
    }
    void Changed(const TRect& area) {
        if (onChange_) onChange_(onChangeContext_, area);
    }
    TPixelSurface* surface_;
    ChangeCallback onChange_ = nullptr;
    void* onChangeContext_ = nullptr;
    ChangingCallback onChanging_ = nullptr;
    void* onChangingContext_ = nullptr;
};

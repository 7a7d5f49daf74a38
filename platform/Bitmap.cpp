/*
 * Resizes the surface, reading the brush colour at call time.
 */
#include "Bitmap.h"

void TBitmap::SetSize(int width, int height) {
    if (width == Width() && height == Height()) return;
    surface_.Resize(width, height, canvas_.Brush.Color);
}

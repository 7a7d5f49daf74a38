/*
 * Looks up the library's FFT unit afresh on each call, and gives new bitmaps their pixel format
 * before their size.
 */
#include "ViewHelpers.h"

#include "Bitmap.h"
#include "fmod.h"

void SwitchFftUnitOn() {
    const FSOUND_DSPUNIT unit = FSOUND_DSP_GetFFTUnit();
    if (unit != 0) FSOUND_DSP_SetActive(unit, FS_TRUE);
}

std::unique_ptr<TBitmap> NewBitmap32(int width, int height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    return bitmap;
}

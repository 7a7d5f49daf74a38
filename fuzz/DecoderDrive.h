#pragma once
// What the direct fuzz targets do with a decoder that opened: a small
// decode budget (a few thousand frames), then (when `seeks`) a seek into the
// middle and back to the start, into one buffer that every input reuses.
#include <Decoder.h>

void DriveDecoder(soundlib::Decoder& decoder, bool seeks = true);

#pragma once
// The decoder for a sample file, chosen by content, whatever the name: MPEG
// audio (an ID3v2 tag, or frame headers at the start or after a little
// junk) to libmpg123, everything else to libsndfile, which refuses MPEG.
// nullptr when neither plays it. Reads the file's first 64 KB to decide.
#include <memory>
#include <string>

#include "Decoder.h"

namespace soundlib {

std::unique_ptr<Decoder> openStreamDecoder(const std::string& path);

}  // namespace soundlib

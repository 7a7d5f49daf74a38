#pragma once
// The FFmpeg decoder, loaded on first use: the program does not link FFmpeg
// (loading its libraries costs some 100 ms, which start-up does not pay),
// and the first file that needs it loads our module kelvara-ffmpeg.so with
// dlopen (79-143 ms once). The module is looked for in one fixed place
// only, beside the running program: `../<libdir>/kelvara/` from the folder
// of /proc/self/exe (the installed /usr/bin/kelvara finds
// /usr/lib/<arch>/kelvara/; the build tree lays its programs and the
// module out the same way). No path from the environment, the file being
// opened or anything else from outside decides what code is loaded: only
// where the program itself lies, which whoever can change can change the
// program too. Control thread only (the engine's operations).
#include <memory>
#include <string>

#include "Decoder.h"

namespace soundlib {

class FfmpegModule {
public:
    // A decoder for `fd` (taken: closed when refused) from the module,
    // which is loaded on the first call; nullptr when the module is missing
    // or nothing in the file decodes.
    static std::unique_ptr<Decoder> open(int fd);
    // Where the module is looked for (empty when the program's own place is
    // unknown).
    static std::string path();
    // Whether the module has been loaded in this process.
    static bool loaded();
};

}  // namespace soundlib

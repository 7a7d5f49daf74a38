/*
 * Finds, loads and calls the module that holds the FFmpeg decoder. The first open() runs the load,
 * and later calls reuse its result, a failure included. The loaded() flag is kept apart from that
 * result, so asking it never starts a load.
 */
#include "FfmpegModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "FfmpegModuleAbi.h"

namespace soundlib {

namespace {

std::atomic<bool> g_loaded{false};

struct Loaded {
    void* handle = nullptr;
    KelvaraFfmpegOpen open = nullptr;
};

Loaded& module() {
    // Loaded once and never unloaded: the decoders' code lives in it.
    static Loaded loaded;
    static std::once_flag once;
    // A missing file or symbol returns normally, which counts as done: it is not tried again in
    // this process.
    std::call_once(once, [] {
        const std::string file = FfmpegModule::path();
        if (file.empty()) return;
        loaded.handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaded.handle == nullptr) return;
        loaded.open = reinterpret_cast<KelvaraFfmpegOpen>(::dlsym(loaded.handle, kFfmpegOpenSymbol));
        g_loaded.store(loaded.open != nullptr, std::memory_order_release);
    });
    return loaded;
}

}  // namespace

std::string FfmpegModule::path() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    // readlink writes no terminating zero, so the length comes from its result.
    std::string dir(exe, static_cast<std::size_t>(n));
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return {};
    dir.resize(slash);
    return dir + "/" + KELVARA_FFMPEG_MODULE_DIR + "/" + kFfmpegModuleFile;
}

bool FfmpegModule::loaded() { return g_loaded.load(std::memory_order_acquire); }

std::unique_ptr<Decoder> FfmpegModule::open(int fd) {
    const Loaded& m = module();
    if (m.open == nullptr) {
        // The descriptor is ours even without a module, so it is closed here.
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Decoder>(m.open(kFfmpegModuleAbi, sizeof(AudioFormat), fd));
}

}  // namespace soundlib

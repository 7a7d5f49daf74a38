/*
 * Turns one input into a file in a per-process folder that is made on first use. If any step fails
 * the path stays empty, so the destructor has nothing to remove.
 */
#include "FuzzFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

const std::vector<std::string_view>& FuzzFile::Extensions() {
    static const std::vector<std::string_view> kExtensions = {
        ".mp3", ".wav", ".flac", ".ogg", ".mod", ".s3m", ".xm", ".it", ".mid", "", ".MOD", ".Mid"};
    return kExtensions;
}

// The index serves as the byte, since the constructor takes it modulo the list's 12 entries:
// ".ogg" gives 3, and byte 15 would select it too. An extension not listed gives 0, which is
// ".mp3".
uint8_t FuzzFile::SelectorFor(std::string_view extension) {
    const auto& all = Extensions();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == extension) return static_cast<uint8_t>(i);
    return 0;
}

const std::string& FuzzFile::Folder() {
    // One folder per process (libFuzzer's -jobs run several), in memory when
    // the machine has /dev/shm; removed at exit. Never destroyed itself, so
    // that the exit handler can still read it.
    static const std::string* const folder = [] {
        std::string base = "/dev/shm";
        if (::access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/kelvara-fuzz-XXXXXX";
        // On failure the empty name is kept for the whole process, and every later input is
        // skipped.
        if (::mkdtemp(tmpl.data()) == nullptr) tmpl.clear();
        auto* made = new std::string(tmpl);
        if (!made->empty())
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(Folder(), ec);
            });
        return made;
    }();
    return *folder;
}

FuzzFile::FuzzFile(const uint8_t* data, std::size_t size) {
    if (size == 0 || Folder().empty()) return;
    const auto& all = Extensions();
    const std::string path = Folder() + "/input" + std::string(all[data[0] % all.size()]);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    const bool ok = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    // Closing flushes buffered bytes, so a write error may show only here; a partial file is
    // removed at once.
    if (std::fclose(f) == 0 && ok) path_ = path;
    else std::remove(path.c_str());
}

FuzzFile::~FuzzFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

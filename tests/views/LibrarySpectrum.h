#pragma once
// The spectrum array the fake sound library hands out, kept in a read-only
// page while the views run: a view writing into the library's array crashes
// the test instead of passing unnoticed.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "FmodFake.h"

class LibrarySpectrum {
public:
    static constexpr int kBands = 512;

    LibrarySpectrum() {
        size_ = std::max<std::size_t>(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), kBands * sizeof(float));
        void* page = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) throw std::runtime_error("mmap failed");
        bands_ = static_cast<float*>(page);  // zero-filled
        fmodfake::SetSpectrum(bands_);
    }
    ~LibrarySpectrum() {
        fmodfake::SetSpectrum(nullptr);
        munmap(bands_, size_);
    }
    LibrarySpectrum(const LibrarySpectrum&) = delete;
    LibrarySpectrum& operator=(const LibrarySpectrum&) = delete;

    void Fill(float v) { Write([&] { std::fill(bands_, bands_ + kBands, v); }); }
    void Set(int band, float v) { Write([&] { bands_[band] = v; }); }
    const float* Data() const { return bands_; }
    // Hands the array out again after a test made the library return nil.
    void Publish() { fmodfake::SetSpectrum(bands_); }

private:
    template <class F>
    void Write(F&& change) {
        mprotect(bands_, size_, PROT_READ | PROT_WRITE);
        change();
        mprotect(bands_, size_, PROT_READ);
    }
    float* bands_ = nullptr;
    std::size_t size_ = 0;
};

#pragma once
// What the decoders' tests check of any decoder: decoding to the end, and
// seeks that land on the very sample asked for (what follows a seek is
// what a decode from the start gives at that place).
#include <gtest/gtest.h>

#include <Decoder.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace enginetest {

// Every frame from where the decoder stands to its end, interleaved.
inline std::vector<float> decodeToEnd(soundlib::Decoder& d) {
    const auto channels = static_cast<std::ptrdiff_t>(d.format().channels);
    std::vector<float> all, piece(static_cast<std::size_t>(1024 * channels));
    for (int64_t got; (got = d.read(piece.data(), 1024)) > 0;)
        all.insert(all.end(), piece.begin(), piece.begin() + got * channels);
    return all;
}

// Seeks to each frame of `at` (frames of `all`, the whole decode) and
// compares the 512 frames read there with `all`, within `tolerance`.
inline void expectSeeksLandOnTheSample(soundlib::Decoder& d, const std::vector<float>& all,
                                       std::initializer_list<int64_t> at, float tolerance) {
    const auto channels = static_cast<std::size_t>(d.format().channels);
    const auto decoded = static_cast<int64_t>(all.size() / channels);
    for (const int64_t frame : at) {
        SCOPED_TRACE(frame);
        ASSERT_TRUE(d.seek(frame));
        std::vector<float> after(512 * channels);
        const int64_t got = d.read(after.data(), 512);
        ASSERT_EQ(got, std::min<int64_t>(512, decoded - frame));
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) * channels; ++i)
            ASSERT_NEAR(after[i], all[static_cast<std::size_t>(frame) * channels + i], tolerance) << i;
    }
}

}  // namespace enginetest

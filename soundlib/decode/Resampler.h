#pragma once
// Brings decoded frames to the mix format (MixFormat.h): stereo float.
// Mono goes to both sides; more than two channels are mixed down by their
// places (Downmix.h). Other rates go through soxr at high quality. Used by
// one decode thread.
#include <cstdint>
#include <vector>

#include "ChannelLayout.h"
#include "Downmix.h"
#include "MixFormat.h"

struct soxr;

namespace soundlib {

class Resampler {
public:
    Resampler(int inputRate, int inputChannels, const ChannelLayout& layout = {});
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    bool valid() const { return valid_; }
    // Appends the converted frames of `frames` input frames to `out`.
    void process(const float* in, int64_t frames, std::vector<float>& out);
    // End of input: appends what the resampler still holds.
    void flush(std::vector<float>& out);
    // Forgets all input (after a seek).
    void reset();

private:
    void toStereo(const float* in, int64_t frames);
    void run(const float* in, int64_t frames, std::vector<float>& out);

    int rate_;
    int channels_;
    bool valid_ = true;
    soxr* soxr_ = nullptr;
    Downmix downmix_;
    std::vector<float> stereo_;
};

}  // namespace soundlib

#include "Limiter.h"

#include <algorithm>
#include <cmath>

namespace soundlib {

namespace {
// Per frame at 44100 Hz: the gap to the wanted gain shrinks by this share,
// a time constant of about 25 ms.
constexpr float kRelease = 1.0f / 1100.0f;
// The gain counts as 1 again this close to it (0.001 dB); single precision
// would leave it creeping just below 1 for ever.
constexpr float kUnity = 0.9999f;
}  // namespace

void Limiter::process(float* stereo, int frames) {
    for (int i = 0; i < frames; ++i) {
        float& l = stereo[2 * i];
        float& r = stereo[2 * i + 1];
        if (!std::isfinite(l) || !std::isfinite(r)) {
            l = r = 0.0f;
            continue;
        }
        const float level = std::max(std::fabs(l), std::fabs(r));
        const float wanted = level > kThreshold ? kThreshold / level : 1.0f;
        // Down at once; back up a share of the way each frame, so the gain
        // never rises above what this frame allows.
        if (wanted < gain_) gain_ = wanted;
        else gain_ = gain_ + (wanted - gain_) * kRelease;
        if (gain_ >= kUnity && wanted >= 1.0f) gain_ = 1.0f;
        if (gain_ < 1.0f) {
            ++limitedFrames_;
            lowestGain_ = std::min(lowestGain_, gain_);
            l *= gain_;
            r *= gain_;
        }
        // Rounding can leave the product a last bit above the threshold.
        l = std::clamp(l, -kThreshold, kThreshold);
        r = std::clamp(r, -kThreshold, kThreshold);
    }
}

}  // namespace soundlib

#pragma once
// Tracker modules through libopenmpt (MOD, S3M, XM, IT and the rest it knows),
// rendered at the mix rate, stereo float with 8-tap sinc interpolation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Decoder.h"
#include "MixFormat.h"

struct openmpt_module;

namespace soundlib {

class OpenmptDecoder : public Decoder {
public:
    // How much of a file's start probe() wants.
    static std::size_t probeBytes();
    // Whether a file of `fileSize` bytes that starts with `data` is likely a
    // module libopenmpt reads (from its header alone, without loading it).
    static bool probe(const uint8_t* data, std::size_t size, uint64_t fileSize);
    // nullptr when libopenmpt does not take the data as a module.
    static std::unique_ptr<OpenmptDecoder> open(const std::vector<uint8_t>& data);
    ~OpenmptDecoder() override;

    AudioFormat format() const override { return {mix::kRate, mix::kOutputChannels}; }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return length_; }
    void setLooping(bool looping) override;

private:
    OpenmptDecoder() = default;

    openmpt_module* module_ = nullptr;
    int64_t length_ = -1;
};

}  // namespace soundlib

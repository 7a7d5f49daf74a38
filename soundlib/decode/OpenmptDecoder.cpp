/*
 * Renders a tracker module through one libopenmpt handle, straight at the mix rate in stereo. The
 * header can be probed first; opening then loads the whole file's bytes, and reading, seeking and
 * looping act on that handle until the destructor frees it. Frames are counted at the mix rate,
 * which converts them to and from the library's seconds.
 */
#include "OpenmptDecoder.h"
#include "MixFormat.h"

#include <libopenmpt/libopenmpt.h>

namespace soundlib {

std::size_t OpenmptDecoder::probeBytes() { return openmpt_probe_file_header_get_recommended_size(); }

bool OpenmptDecoder::probe(const uint8_t* data, std::size_t size, uint64_t fileSize) {
    const int result =
        openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, data, size, fileSize, openmpt_log_func_silent,
                                  nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr);
    // Undecided from the header alone: loading will tell.
    return result == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS || result == OPENMPT_PROBE_FILE_HEADER_RESULT_WANTMOREDATA;
}

std::unique_ptr<OpenmptDecoder> OpenmptDecoder::open(const std::vector<uint8_t>& data) {
    if (data.empty()) return nullptr;
    int error = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(
        data.data(), data.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr,
        &error, nullptr, nullptr);
    if (module == nullptr) return nullptr;
    std::unique_ptr<OpenmptDecoder> decoder(new OpenmptDecoder);
    decoder->module_ = module;
    openmpt_module_set_render_param(module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 8);
    const double seconds = openmpt_module_get_duration_seconds(module);
    // A duration of zero or less leaves the length at -1; otherwise the fraction of a frame is cut
    // off.
    if (seconds > 0.0) decoder->length_ = static_cast<int64_t>(seconds * mix::kRate);
    return decoder;
}

OpenmptDecoder::~OpenmptDecoder() {
    if (module_ != nullptr) openmpt_module_destroy(module_);
}

int64_t OpenmptDecoder::read(float* out, int64_t frames) {
    return static_cast<int64_t>(
        openmpt_module_read_interleaved_float_stereo(module_, mix::kRate, static_cast<size_t>(frames), out));
}

bool OpenmptDecoder::seek(int64_t frame) {
    openmpt_module_set_position_seconds(module_, static_cast<double>(frame) / mix::kRate);
    return true;
}

void OpenmptDecoder::setLooping(bool looping) {
    // The count is of repeats after the first playing: -1 goes round for ever, 0 plays once.
    openmpt_module_set_repeat_count(module_, looping ? -1 : 0);
}

}  // namespace soundlib

#include "SndfileDecoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace soundlib {

namespace {
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;
}  // namespace

std::unique_ptr<SndfileDecoder> SndfileDecoder::open(const std::string& path) {
    SF_INFO info{};
    // Opened here and handed over: libsndfile refuses paths of 1024 bytes and
    // more, which the file system allows.
    // Without blocking, and checked once open: a pipe that took the file's
    // place would otherwise wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    std::unique_ptr<SndfileDecoder> decoder(new SndfileDecoder);
    decoder->fd_ = fd;  // ours to close, whatever libsndfile does
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // What libsndfile itself would take for MPEG audio (an ID3v2 tag or a
    // frame sync at the start) is not given to it: its MPEG reading resyncs
    // without bound and writes to stderr. Such files are Mpg123Decoder's.
    uint8_t head[3] = {};
    if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        ((head[0] == 'I' && head[1] == 'D' && head[2] == '3') || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)))
        return nullptr;
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) return nullptr;
    decoder->file_ = file;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) return nullptr;
    if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0 ||
        info.samplerate > kMaxRate)
        return nullptr;
    decoder->format_ = {info.samplerate, info.channels};
    // Some formats do not know their length up front (libsndfile then says
    // SF_COUNT_MAX or 0): the decoder finds it at the end.
    decoder->length_ = (info.frames > 0 && info.frames < SF_COUNT_MAX) ? info.frames : -1;
    if (decoder->length_ < 0) {
        const sf_count_t end = sf_seek(file, 0, SEEK_END);
        if (end > 0) decoder->length_ = end;
    }

    // A header alone is not enough: something must decode.
    std::vector<float> probe(static_cast<size_t>(256) * info.channels);
    if (sf_readf_float(file, probe.data(), 256) <= 0) return nullptr;
    if (!decoder->seek(0)) return nullptr;
    return decoder;
}

SndfileDecoder::~SndfileDecoder() {
    if (file_ != nullptr) sf_close(file_);
    if (fd_ >= 0) ::close(fd_);
}

int64_t SndfileDecoder::read(float* out, int64_t frames) {
    const sf_count_t n = sf_readf_float(file_, out, frames);
    return n > 0 ? n : 0;
}

bool SndfileDecoder::seek(int64_t frame) {
    return sf_seek(file_, frame, SEEK_SET) == frame;
}

}  // namespace soundlib

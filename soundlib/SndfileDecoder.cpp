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
    if (!decoder->openFile()) return nullptr;

    // A header alone is not enough: something must decode.
    std::vector<float> probe(static_cast<size_t>(256) * static_cast<size_t>(decoder->format_.channels));
    if (sf_readf_float(decoder->file_, probe.data(), 256) <= 0) return nullptr;
    if (!decoder->seek(0)) return nullptr;
    return decoder;
}

bool SndfileDecoder::openFile() {
    const FileStamp stamp = FileStamp::of(fd_);
    // What libsndfile itself would take for MPEG audio (an ID3v2 tag or a
    // frame sync at the start) is not given to it: its MPEG reading resyncs
    // without bound and writes to stderr. Such files are Mpg123Decoder's.
    uint8_t head[3] = {};
    if (::pread(fd_, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
        ((head[0] == 'I' && head[1] == 'D' && head[2] == '3') || (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)))
        return false;
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(fd_, SFM_READ, &info, SF_FALSE);
    if (file == nullptr) return false;
    const bool usable = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG && info.channels > 0 &&
                        info.channels <= kMaxChannels && info.samplerate > 0 && info.samplerate <= kMaxRate;
    // Read afresh, it must still fit the decoding set up for it.
    const bool first = file_ == nullptr;
    if (!usable || (!first && (info.samplerate != format_.rate || info.channels != format_.channels))) {
        sf_close(file);
        return false;
    }
    closeFile();
    file_ = file;
    stamp_ = stamp;
    if (!first) return true;
    format_ = {info.samplerate, info.channels};
    // Some formats do not know their length up front (libsndfile then says
    // SF_COUNT_MAX or 0): the decoder finds it at the end.
    length_ = (info.frames > 0 && info.frames < SF_COUNT_MAX) ? info.frames : -1;
    if (length_ < 0) {
        const sf_count_t end = sf_seek(file_, 0, SEEK_END);
        if (end > 0) length_ = end;
    }
    return true;
}

void SndfileDecoder::closeFile() {
    if (file_ != nullptr) sf_close(file_);
    file_ = nullptr;
}

SndfileDecoder::~SndfileDecoder() {
    closeFile();
    if (fd_ >= 0) ::close(fd_);
}

int64_t SndfileDecoder::read(float* out, int64_t frames) {
    const sf_count_t n = sf_readf_float(file_, out, frames);
    return n > 0 ? n : 0;
}

bool SndfileDecoder::seek(int64_t frame) {
    // Changed on disk since it was opened: what libsndfile knows of it (and
    // FLAC's decoder, which refuses every seek once it met a cut) belongs
    // to what it held then. When libsndfile refuses what it holds now (it
    // takes no Ogg file cut short), the old reading goes on as far as it can.
    if (FileStamp::of(fd_) != stamp_) openFile();
    return file_ != nullptr && sf_seek(file_, frame, SEEK_SET) == frame;
}

}  // namespace soundlib

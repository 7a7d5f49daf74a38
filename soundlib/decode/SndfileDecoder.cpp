#include "SndfileDecoder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "FileBytes.h"
#include "Id3v2.h"

namespace soundlib {

namespace {
constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;

// Where each channel sounds, from libsndfile's channel map; Ogg Vorbis and
// Opus (for which libsndfile gives none) in their own order.
ChannelLayout layoutOf(SNDFILE* file, const SF_INFO& info) {
    ChannelLayout layout;
    std::vector<int> map(static_cast<std::size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(sizeof(int) * map.size())) == SF_TRUE) {
        for (int c = 0; c < info.channels; ++c) {
            Speaker s = Speaker::Unknown;
            switch (map[static_cast<std::size_t>(c)]) {
                case SF_CHANNEL_MAP_MONO:
                case SF_CHANNEL_MAP_CENTER:
                case SF_CHANNEL_MAP_FRONT_CENTER: s = Speaker::FrontCentre; break;
                case SF_CHANNEL_MAP_LEFT:
                case SF_CHANNEL_MAP_FRONT_LEFT: s = Speaker::FrontLeft; break;
                case SF_CHANNEL_MAP_RIGHT:
                case SF_CHANNEL_MAP_FRONT_RIGHT: s = Speaker::FrontRight; break;
                case SF_CHANNEL_MAP_REAR_CENTER: s = Speaker::BackCentre; break;
                case SF_CHANNEL_MAP_REAR_LEFT: s = Speaker::BackLeft; break;
                case SF_CHANNEL_MAP_REAR_RIGHT: s = Speaker::BackRight; break;
                case SF_CHANNEL_MAP_LFE: s = Speaker::LowFrequency; break;
                case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: s = Speaker::FrontLeftOfCentre; break;
                case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: s = Speaker::FrontRightOfCentre; break;
                case SF_CHANNEL_MAP_SIDE_LEFT: s = Speaker::SideLeft; break;
                case SF_CHANNEL_MAP_SIDE_RIGHT: s = Speaker::SideRight; break;
                case SF_CHANNEL_MAP_TOP_CENTER: s = Speaker::TopCentre; break;
                case SF_CHANNEL_MAP_TOP_FRONT_LEFT: s = Speaker::TopFrontLeft; break;
                case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: s = Speaker::TopFrontRight; break;
                case SF_CHANNEL_MAP_TOP_FRONT_CENTER: s = Speaker::TopFrontCentre; break;
                case SF_CHANNEL_MAP_TOP_REAR_LEFT: s = Speaker::TopBackLeft; break;
                case SF_CHANNEL_MAP_TOP_REAR_RIGHT: s = Speaker::TopBackRight; break;
                case SF_CHANNEL_MAP_TOP_REAR_CENTER: s = Speaker::TopBackCentre; break;
                default: break;
            }
            layout.set(c, s);
        }
        return layout;
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS))
        return ChannelLayout::vorbisOrder(info.channels);
    return layout;
}

// Whether the file starts (after an ID3v2 tag) with an MPEG frame sync.
bool startsWithMpegSync(int fd) {
    uint8_t head[10] = {};
    if (::pread(fd, head, sizeof head, 0) < 3) return false;
    const std::size_t tag = id3v2Length(head, sizeof head);
    uint8_t sync[2] = {};
    if (::pread(fd, sync, sizeof sync, static_cast<off_t>(tag)) != static_cast<ssize_t>(sizeof sync)) return tag > 0;
    return sync[0] == 0xFF && (sync[1] & 0xE0) == 0xE0;
}

}  // namespace

std::unique_ptr<SndfileDecoder> SndfileDecoder::open(const std::string& path) {
    // Opened here and handed over: libsndfile refuses paths of 1024 bytes and
    // more, which the file system allows. Without blocking: a pipe that took
    // the file's place would otherwise wait for a writer for ever.
    return open(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::unique_ptr<SndfileDecoder> SndfileDecoder::open(int fd) {
    if (fd < 0) return nullptr;
    std::unique_ptr<SndfileDecoder> decoder(new SndfileDecoder);
    decoder->fd_ = fd;  // ours to close, whatever libsndfile does
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    if (!decoder->openFile()) return nullptr;

    // A header alone is not enough: something must decode.
    std::vector<float> probe(static_cast<size_t>(256) * static_cast<size_t>(decoder->format_.channels));
    if (sf_readf_float(decoder->file_, probe.data(), 256) <= 0) return nullptr;
    decoder->position_ = 256;
    if (!decoder->seek(0)) return nullptr;
    return decoder;
}

bool SndfileDecoder::openFile() {
    const FileStamp stamp = FileStamp::of(fd_);
    // What libsndfile itself would take for MPEG audio is not given to it.
    if (startsWithMpegSync(fd_)) return false;
    // libsndfile reads from the descriptor's position on: the start.
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    // libsndfile gets a descriptor of its own, which it closes: when it
    // refuses a file it closes the descriptor it was given even when told
    // not to, and ours (closed again later) could by then be another file's.
    const int own = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    SF_INFO info{};
    SNDFILE* file = sf_open_fd(own, SFM_READ, &info, SF_TRUE);
    if (file == nullptr) return false;
    const bool usable = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG && info.channels > 0 &&
                        info.channels <= kMaxChannels && info.samplerate > 0 && info.samplerate <= kMaxRate;
    // Read afresh, it must still fit the decoding set up for it.
    const bool first = file_ == nullptr && format_.channels == 0;
    if (!usable || (!first && (info.samplerate != format_.rate || info.channels != format_.channels))) {
        sf_close(file);
        return false;
    }
    closeFile();
    file_ = file;
    stamp_ = stamp;
    position_ = 0;
    if (!first) return true;
    format_ = {info.samplerate, info.channels, layoutOf(file_, info)};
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
    if (file_ == nullptr) return 0;
    const sf_count_t n = sf_readf_float(file_, out, frames);
    if (n <= 0) return 0;
    position_ += n;
    return n;
}

bool SndfileDecoder::seek(int64_t frame) {
    if (frame < 0) return false;
    // Changed on disk since it was opened: what libsndfile knows of it (and
    // FLAC's decoder, which refuses every seek once it met a cut) belongs
    // to what it held then. When libsndfile refuses what it holds now (it
    // takes no Ogg file cut short), the old reading goes on as far as it can.
    if (FileStamp::of(fd_) != stamp_) openFile();
    if (file_ == nullptr) return false;
    if (sf_seek(file_, frame, SEEK_SET) == frame) {
        position_ = frame;
        return true;
    }
    // GSM 6.10 and the like cannot go back: from the top again (where the
    // failed seek left libsndfile is not known), then forward.
    if (!openFile()) return false;
    if (frame == 0) return true;
    if (sf_seek(file_, frame, SEEK_SET) == frame) {
        position_ = frame;
        return true;
    }
    return skipTo(frame);
}

bool SndfileDecoder::skipTo(int64_t frame) {
    std::vector<float> scratch(static_cast<std::size_t>(4096) * static_cast<std::size_t>(format_.channels));
    while (position_ < frame) {
        const sf_count_t n = sf_readf_float(file_, scratch.data(), std::min<sf_count_t>(4096, frame - position_));
        if (n <= 0) return false;
        position_ += n;
    }
    return true;
}

}  // namespace soundlib

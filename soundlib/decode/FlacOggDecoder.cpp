/*
 * Plays FLAC packed in Ogg pages by letting libFLAC pull bytes and push samples through callbacks
 * that share one decoder object. open() takes the descriptor, runs the metadata, checks the
 * format, then decodes a few frames and rewinds before it hands the object out. After that read()
 * drains pending_ and asks libFLAC for another frame when it is empty; the write callback fills it
 * with interleaved floats. seek() empties that buffer and clears the failure flag before it moves
 * libFLAC.
 */
#include "FlacOggDecoder.h"

#include <FLAC/stream_decoder.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace soundlib {

namespace {
constexpr int kMaxChannels = 8;  // FLAC's own limit
constexpr int kMaxRate = 768000;
constexpr const char* kMaskTag = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK=";

FLAC__StreamDecoder* flac(void* decoder) { return static_cast<FLAC__StreamDecoder*>(decoder); }
}  // namespace

struct FlacOggDecoder::Callbacks {
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* self) {
        auto* d = static_cast<FlacOggDecoder*>(self);
        for (;;) {
            // pread leaves the descriptor's own offset alone, so pos_ is the one position that
            // tell, eof and seek have to agree on. A call broken off by a signal is repeated; a
            // short read is fine, as libFLAC asks again.
            const ssize_t n = ::pread(d->fd_, buffer, *bytes, static_cast<off_t>(d->pos_));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                *bytes = 0;
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
            }
            *bytes = static_cast<size_t>(n);
            d->pos_ += n;
            return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        }
    }
    static FLAC__StreamDecoderSeekStatus seek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self) {
        auto* d = static_cast<FlacOggDecoder*>(self);
        if (offset > static_cast<FLAC__uint64>(d->size_)) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        d->pos_ = static_cast<int64_t>(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self) {
        *offset = static_cast<FLAC__uint64>(static_cast<FlacOggDecoder*>(self)->pos_);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus length(const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* self) {
        *bytes = static_cast<FLAC__uint64>(static_cast<FlacOggDecoder*>(self)->size_);
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool eof(const FLAC__StreamDecoder*, void* self) {
        auto* d = static_cast<FlacOggDecoder*>(self);
        return d->pos_ >= d->size_;
    }
    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const buffer[], void* self) {
        auto* d = static_cast<FlacOggDecoder*>(self);
        const auto channels = static_cast<int>(frame->header.channels);
        // A frame that is not in the stream's format is damage: left out.
        if (channels != d->format_.channels || static_cast<int>(frame->header.bits_per_sample) != d->bits_ ||
            static_cast<int>(frame->header.sample_rate) != d->format_.rate)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        // Full scale becomes 1.0: at 16 bits the divisor is 32768, so -32768 gives -1.0 and 16384
        // gives 0.5. The shift is done in 64 bits because at 32 bits it reaches 1 << 31, too large
        // for an int.
        const float scale = 1.0f / static_cast<float>(int64_t{1} << (d->bits_ - 1));
        if (d->pendingRead_ >= d->pending_.size()) {
            d->pending_.clear();
            d->pendingRead_ = 0;
        }
        const std::size_t base = d->pending_.size();
        d->pending_.resize(base + static_cast<std::size_t>(frame->header.blocksize) * static_cast<std::size_t>(channels));
        float* out = d->pending_.data() + base;
        for (unsigned i = 0; i < frame->header.blocksize; ++i)
            for (int c = 0; c < channels; ++c) *out++ = static_cast<float>(buffer[c][i]) * scale;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self) {
        auto* d = static_cast<FlacOggDecoder*>(self);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
            const auto& info = m->data.stream_info;
            d->format_.rate = static_cast<int>(info.sample_rate);
            d->format_.channels = static_cast<int>(info.channels);
            d->bits_ = static_cast<int>(info.bits_per_sample);
            d->length_ = info.total_samples > 0 ? static_cast<int64_t>(info.total_samples) : -1;
        } else if (m->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            const std::string_view tag = kMaskTag;
            for (FLAC__uint32 i = 0; i < m->data.vorbis_comment.num_comments; ++i) {
                const auto& e = m->data.vorbis_comment.comments[i];
                const std::string_view text(reinterpret_cast<const char*>(e.entry), e.length);
                if (text.size() <= tag.size() || text.size() > 64) continue;
                std::string upper(text.substr(0, tag.size()));
                for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                if (upper != tag) continue;
                const std::string value(text.substr(tag.size()));
                // Base 0 takes both 0x3 and 3. Text that is no number gives 0, which open() treats
                // as no mask. The copy above supplies the terminating null that strtoull needs.
                d->channelMask_ = std::strtoull(value.c_str(), nullptr, 0);
            }
        }
    }
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {
        // Damage: libFLAC resyncs to the next frame by itself.
    }
};

bool FlacOggDecoder::looksLikeOggFlac(const uint8_t* p, std::size_t n) {
    if (n < 28 || std::memcmp(p, "OggS", 4) != 0) return false;
    // The Ogg page header has 27 fixed bytes, the last of which counts the lacing values that
    // follow; the first packet comes after them. With one value it starts at 28, so at least 33
    // bytes are needed.
    const std::size_t packet = 27 + std::size_t{p[26]};
    return packet + 5 <= n && std::memcmp(p + packet, "\x7F" "FLAC", 5) == 0;
}

std::unique_ptr<FlacOggDecoder> FlacOggDecoder::open(int fd) {
    if (fd < 0) return nullptr;
    std::unique_ptr<FlacOggDecoder> d(new FlacOggDecoder);
    // From here the destructor owns the descriptor, so each early return below closes it.
    d->fd_ = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    d->size_ = st.st_size;
    d->decoder_ = FLAC__stream_decoder_new();
    if (d->decoder_ == nullptr) return nullptr;
    // libFLAC reports only STREAMINFO unless asked for more; without this the channel mask comment
    // would not reach the metadata callback.
    FLAC__stream_decoder_set_metadata_respond(flac(d->decoder_), FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_ogg_stream(flac(d->decoder_), Callbacks::read, Callbacks::seek, Callbacks::tell,
                                             Callbacks::length, Callbacks::eof, Callbacks::write, Callbacks::metadata,
                                             Callbacks::error, d.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return nullptr;
    if (!FLAC__stream_decoder_process_until_end_of_metadata(flac(d->decoder_))) return nullptr;
    if (d->format_.channels < 1 || d->format_.channels > kMaxChannels || d->format_.rate <= 0 ||
        d->format_.rate > kMaxRate || d->bits_ < 4 || d->bits_ > 32)
        return nullptr;
    d->format_.layout =
        d->channelMask_ != 0 ? ChannelLayout::fromMask(d->channelMask_, d->format_.channels) : ChannelLayout{};
    if (d->length_ < 0) d->length_ = d->lastGranule();
    // Something must decode.
    float probe[256 * kMaxChannels];
    // The probe consumes frames, so the stream is rewound to let the caller start at frame 0.
    if (d->read(probe, 256) <= 0 || !d->seek(0)) return nullptr;
    return d;
}

int64_t FlacOggDecoder::lastGranule() const {
    // The granule position of the last page: the samples up to its end.
    const int64_t tail = std::min<int64_t>(size_, 65536);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(tail));
    if (::pread(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_ - tail)) != static_cast<ssize_t>(tail))
        return -1;
    // Walks backwards from the last offset where a 27-byte page header still fits, so the first
    // match is the latest page. A tail of fewer than 27 bytes runs no round at all.
    for (std::size_t at = bytes.size() >= 27 ? bytes.size() - 27 + 1 : 0; at-- > 0;) {
        if (std::memcmp(&bytes[at], "OggS", 4) != 0) continue;
        int64_t granule = 0;
        // Stored lowest byte first at offset 6, hence the walk from byte 7 down to 0. A page on
        // which no packet ends carries -1, so only positive values count and the search goes on to
        // an earlier page.
        for (int b = 7; b >= 0; --b) granule = (granule << 8) | bytes[at + 6 + static_cast<std::size_t>(b)];
        if (granule > 0) return granule;
    }
    return -1;
}

FlacOggDecoder::~FlacOggDecoder() {
    if (decoder_ != nullptr) {
        FLAC__stream_decoder_finish(flac(decoder_));
        FLAC__stream_decoder_delete(flac(decoder_));
    }
    if (fd_ >= 0) ::close(fd_);
}

int64_t FlacOggDecoder::read(float* out, int64_t frames) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    int64_t done = 0;
    while (done < frames && !failed_ && !ended_) {
        if (pendingRead_ < pending_.size()) {
            // Counted in whole frames: with 2 channels and 10 floats left, have is 5, and a
            // request for 3 moves pendingRead_ by 6.
            const std::size_t have = (pending_.size() - pendingRead_) / channels;
            const std::size_t n = std::min(have, static_cast<std::size_t>(frames - done));
            std::copy_n(pending_.data() + pendingRead_, n * channels, out + static_cast<std::size_t>(done) * channels);
            pendingRead_ += n * channels;
            done += static_cast<int64_t>(n);
            continue;
        }
        // The state is asked first because libFLAC reports success when told to go on after its
        // end. One step may also yield no samples, as when a frame is left out, so the loop tries
        // again.
        if (FLAC__stream_decoder_get_state(flac(decoder_)) == FLAC__STREAM_DECODER_END_OF_STREAM ||
            !FLAC__stream_decoder_process_single(flac(decoder_))) {
            // A refusal at the end of the stream is no failure. failed_ stays set until a seek, so
            // later calls return at once.
            failed_ = FLAC__stream_decoder_get_state(flac(decoder_)) != FLAC__STREAM_DECODER_END_OF_STREAM;
            break;
        }
        if (pendingRead_ >= pending_.size() &&
            FLAC__stream_decoder_get_state(flac(decoder_)) == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
    }
    return done;
}

bool FlacOggDecoder::seek(int64_t frame) {
    if (frame < 0 || (length_ >= 0 && frame > length_)) return false;
    // Must come before the libFLAC seek, which already delivers the samples from the target on
    // through the write callback; clearing afterwards would lose them.
    pending_.clear();
    pendingRead_ = 0;
    failed_ = false;
    if (length_ >= 0 && frame == length_) {
        // Nothing left (libFLAC refuses a seek there): the end.
        ended_ = true;
        return true;
    }
    ended_ = false;
    if (FLAC__stream_decoder_seek_absolute(flac(decoder_), static_cast<FLAC__uint64>(frame))) return true;
    // A failed seek leaves libFLAC needing a flush before it decodes again.
    FLAC__stream_decoder_flush(flac(decoder_));
    return false;
}

}  // namespace soundlib

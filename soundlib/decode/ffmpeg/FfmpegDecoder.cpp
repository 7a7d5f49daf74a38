#include "FfmpegDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

namespace soundlib {

namespace {

constexpr int kMaxChannels = 64;
constexpr int kMaxRate = 768000;
constexpr int kIoBufferBytes = 64 * 1024;
// A file is taken once FFmpeg is this sure of what it is (above the score
// at which it would probe further); less is noise that happens to look
// like a raw stream.
constexpr int kMinProbeScore = AVPROBE_SCORE_RETRY + 1;
// Packets read at open before something must have decoded.
constexpr int kMaxPacketsBeforeSound = 256;
// Frames of another rate or channel count are dropped (damage, or a chained
// stream that changes); this many in a row end the stream.
constexpr int kMaxForeignFrames = 64;

// Only demuxers for audio files that read nothing but the file itself:
// none that open other files, playlists or URLs (hls, concat, image
// sequences, mov's external references are off by default and io_open is
// refused below as well).
constexpr const char* kFormats =
    "mov,mp4,m4a,3gp,3g2,mj2,aac,asf,matroska,webm,ogg,wv,mpc,mpc8,tta,ape,ac3,eac3,dts,dtshd,caf,flac,wav,w64,"
    "aiff,au,mp3,loas,truehd,mlp,tak,dsf,wsaud,amr,amrnb,amrwb,voc,xwma,shn,ircam,rso,sox,rm";
// The demuxers whose stated duration is exact to the sample.
constexpr std::string_view kExactDuration[] = {"mov", "wv", "tta", "ape", "flac", "wav", "w64", "aiff", "tak", "dsf"};
// Raw streams of frames: FFmpeg makes up their timestamps by adding up
// durations in its own time base (not exact at every rate), so seeking goes
// by the bytes of the scan's index of packets.
constexpr std::string_view kRawStreams[] = {"aac", "ac3", "eac3", "dts", "dtshd", "mp3", "mpc", "loas", "truehd", "mlp",
                                            "shn", "amr", "amrnb", "amrwb"};
// More samples than this in one packet is damage: its size is taken as the
// one before's.
constexpr int64_t kMaxPacketSamples = int64_t{1} << 24;

void silenceFfmpeg() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        av_log_set_callback([](void*, int, const char*, va_list) {});
    });
}

bool listed(std::string_view name, const std::string_view* list, std::size_t n) {
    // A demuxer's name may list several ("mov,mp4,m4a,..."): its first counts.
    const std::string_view first = name.substr(0, name.find(','));
    return std::find(list, list + n, first) != list + n;
}

int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// Musepack SV8's stream header: the samples and the leading silence it
// declares (FFmpeg's demuxer gets the length wrong). False when there is
// none in the first bytes.
uint64_t readVarint(const uint8_t* p, std::size_t n, std::size_t& at, bool& ok) {
    uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= n) break;
        const uint8_t b = p[at++];
        v = (v << 7) | (b & 0x7Fu);
        if ((b & 0x80) == 0) return v;
    }
    ok = false;
    return 0;
}

bool musepackSamples(const uint8_t* p, std::size_t n, int64_t& samples, int64_t& silence) {
    if (n < 4 || std::memcmp(p, "MPCK", 4) != 0) return false;
    std::size_t at = 4;
    while (at + 2 < n) {
        const std::size_t key = at;
        at += 2;
        bool ok = true;
        const uint64_t size = readVarint(p, n, at, ok);
        if (!ok || size < at - key || size > n) return false;
        if (std::memcmp(p + key, "SH", 2) == 0) {
            std::size_t h = at + 5;  // CRC and stream version
            const uint64_t count = readVarint(p, n, h, ok);
            const uint64_t begin = readVarint(p, n, h, ok);
            if (!ok || count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) * 1024 || begin > count)
                return false;
            samples = static_cast<int64_t>(count);
            silence = static_cast<int64_t>(begin);
            return true;
        }
        if (std::memcmp(p + key, "AP", 2) == 0) return false;
        at = key + static_cast<std::size_t>(size);
    }
    return false;
}

ChannelLayout layoutOf(const AVChannelLayout& l) {
    ChannelLayout layout;
    if (l.order != AV_CHANNEL_ORDER_NATIVE && l.order != AV_CHANNEL_ORDER_CUSTOM) return layout;
    for (int c = 0; c < l.nb_channels && c < ChannelLayout::kPlaced; ++c) {
        const AVChannel ch = av_channel_layout_channel_from_index(&l, static_cast<unsigned>(c));
        if (ch >= AV_CHAN_FRONT_LEFT && ch <= AV_CHAN_TOP_BACK_RIGHT) layout.set(c, static_cast<Speaker>(ch));
    }
    return layout;
}

// Sample `i` of channel `c` of a decoded frame, as a float.
float sampleAt(const AVFrame* f, int c, int i, int channels) {
    const auto format = static_cast<AVSampleFormat>(f->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const uint8_t* base = f->extended_data[planar ? c : 0];
    const std::size_t at = planar ? static_cast<std::size_t>(i)
                                  : static_cast<std::size_t>(i) * static_cast<std::size_t>(channels) +
                                        static_cast<std::size_t>(c);
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8: return (static_cast<float>(base[at]) - 128.0f) / 128.0f;
        case AV_SAMPLE_FMT_S16: return static_cast<float>(reinterpret_cast<const int16_t*>(base)[at]) / 32768.0f;
        case AV_SAMPLE_FMT_S32:
            return static_cast<float>(static_cast<double>(reinterpret_cast<const int32_t*>(base)[at]) / 2147483648.0);
        case AV_SAMPLE_FMT_S64:
            return static_cast<float>(static_cast<double>(reinterpret_cast<const int64_t*>(base)[at]) /
                                      9223372036854775808.0);
        case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[at];
        case AV_SAMPLE_FMT_DBL: return static_cast<float>(reinterpret_cast<const double*>(base)[at]);
        default: return 0.0f;
    }
}

bool knownSampleFormat(int format) {
    switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(format))) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_DBL: return true;
        default: return false;
    }
}

// The samples an encoder's delay or the last frame's padding takes from a
// packet (FFmpeg's skip side data), at the start and at the end.
void skipsOf(const AVPacket* p, int64_t& start, int64_t& end) {
    start = end = 0;
    std::size_t size = 0;
    const uint8_t* d = av_packet_get_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (d == nullptr || size < 8) return;
    start = static_cast<int64_t>(uint32_t{d[0]} | (uint32_t{d[1]} << 8) | (uint32_t{d[2]} << 16) | (uint32_t{d[3]} << 24));
    end = static_cast<int64_t>(uint32_t{d[4]} | (uint32_t{d[5]} << 8) | (uint32_t{d[6]} << 16) | (uint32_t{d[7]} << 24));
}

void setStartSkip(AVPacket* p, int64_t samples) {
    std::size_t size = 0;
    uint8_t* side = av_packet_get_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (side == nullptr || size < 10) {
        side = av_packet_new_side_data(p, AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (side == nullptr) return;
        std::memset(side, 0, 10);
    }
    for (int b = 0; b < 4; ++b) side[b] = static_cast<uint8_t>(samples >> (8 * b));
}

}  // namespace

// ---- input ----

int FfmpegDecoder::readInput(void* opaque, uint8_t* to, int bytes) {
    auto* in = static_cast<Input*>(opaque);
    if (bytes <= 0) return 0;
    if (in->memory != nullptr) {
        const int64_t n = std::min<int64_t>(bytes, in->size - in->pos);
        if (n <= 0) return AVERROR_EOF;
        std::memcpy(to, in->memory + in->pos, static_cast<std::size_t>(n));
        in->pos += n;
        return static_cast<int>(n);
    }
    for (;;) {
        // Our own position: the descriptor may be shared with the opener.
        const ssize_t n = ::pread(in->fd, to, static_cast<std::size_t>(bytes), static_cast<off_t>(in->pos));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(EIO);
        if (n == 0) return AVERROR_EOF;
        in->pos += n;
        return static_cast<int>(n);
    }
}

int64_t FfmpegDecoder::seekInput(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<Input*>(opaque);
    if ((whence & AVSEEK_SIZE) != 0) return in->size;
    int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: target = in->pos + offset; break;
        case SEEK_END: target = in->size + offset; break;
        default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    in->pos = target;
    return target;
}

// ---- opening ----

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open(int fd) {
    std::unique_ptr<FfmpegDecoder> d(new FfmpegDecoder);
    d->input_.fd = fd;  // ours to close, whatever happens
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    d->input_.size = st.st_size;
    return start(std::move(d));
}

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::open(const uint8_t* data, std::size_t size) {
    std::unique_ptr<FfmpegDecoder> d(new FfmpegDecoder);
    d->input_.memory = data;
    d->input_.size = static_cast<int64_t>(size);
    if (data == nullptr || size == 0) return nullptr;
    return start(std::move(d));
}

std::unique_ptr<FfmpegDecoder> FfmpegDecoder::start(std::unique_ptr<FfmpegDecoder> d) {
    silenceFfmpeg();
    if (!d->openContainer() || !d->openCodec() || !d->findLength()) return nullptr;
    if (d->scanned_) {
        // The scan read every packet: back to the first.
        if (!d->rewind() || !d->measureStartDrop()) return nullptr;
    } else {
        // Nothing read yet but what FFmpeg keeps to give again.
        d->position_ = -d->initialDrop_;
        d->atStart_ = true;
    }
    // Something must decode, in the format the stream declared.
    if (!d->nextFrame()) return nullptr;
    d->soundSeen_ = true;
    return d;
}

bool FfmpegDecoder::openContainer() {
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return false;
    io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, &input_, &FfmpegDecoder::readInput, nullptr,
                             &FfmpegDecoder::seekInput);
    if (io_ == nullptr) {
        av_free(buffer);
        return false;
    }
    container_ = avformat_alloc_context();
    if (container_ == nullptr) return false;
    container_->pb = io_;
    container_->flags |= AVFMT_FLAG_CUSTOM_IO;
    container_->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // avformat_open_input frees the context when it fails.
    const int opened = avformat_open_input(&container_, nullptr, nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        container_ = nullptr;
        return false;
    }
    if (container_->probe_score < kMinProbeScore) return false;
    container_->max_analyze_duration = AV_TIME_BASE;  // a second of the stream to learn its parameters
    if (avformat_find_stream_info(container_, nullptr) < 0) return false;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(container_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) return false;
    for (unsigned i = 0; i < container_->nb_streams; ++i)
        if (static_cast<int>(i) != stream_) container_->streams[i]->discard = AVDISCARD_ALL;
    const std::string_view name = container_->iformat->name;
    rawStream_ = listed(name, kRawStreams, std::size(kRawStreams));
    byteResume_ = rawStream_ || name == "ogg";
    decoderCodec_ = codec;
    return true;
}

bool FfmpegDecoder::openCodec() {
    const AVStream* st = container_->streams[stream_];
    const AVCodec* codec = decoderCodec_;
    avcodec_free_context(&codec_);
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr || avcodec_parameters_to_context(codec_, st->codecpar) < 0) return false;
    codec_->pkt_timebase = st->time_base;
    codec_->thread_count = 1;
    codec_->thread_type = 0;
    codec_->request_sample_fmt = AV_SAMPLE_FMT_FLT;
    if (avcodec_open2(codec_, codec, nullptr) < 0) return false;
    const int rate = codec_->sample_rate;
    const int channels = codec_->ch_layout.nb_channels;
    if (rate <= 0 || rate > kMaxRate || channels < 1 || channels > kMaxChannels) return false;
    if (st->time_base.num <= 0 || st->time_base.den <= 0) return false;
    if (format_.channels != 0) return rate == format_.rate && channels == format_.channels;
    format_.rate = rate;
    format_.channels = channels;
    format_.layout = layoutOf(codec_->ch_layout);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    return frame_ != nullptr && packet_ != nullptr;
}

int64_t FfmpegDecoder::toSamples(int64_t timestamp) const {
    const AVRational tb = container_->streams[stream_]->time_base;
    return av_rescale(timestamp, int64_t{tb.num} * format_.rate, tb.den);
}

int64_t FfmpegDecoder::fromSamples(int64_t samples) const {
    const AVRational tb = container_->streams[stream_]->time_base;
    return av_rescale(samples, tb.den, int64_t{tb.num} * format_.rate);
}

bool FfmpegDecoder::findLength() {
    const AVStream* st = container_->streams[stream_];
    const std::string_view name = container_->iformat->name;
    if (name == "mpc8") {
        uint8_t head[4096];
        Input probe = input_;
        probe.pos = 0;
        const int n = readInput(&probe, head, sizeof head);
        int64_t samples = 0, silence = 0;
        if (n > 0 && musepackSamples(head, static_cast<std::size_t>(n), samples, silence)) {
            length_ = samples - silence;
            initialDrop_ = silence;
            return true;
        }
    }
    if (listed(name, kExactDuration, std::size(kExactDuration)) && st->duration > 0 &&
        st->duration != AV_NOPTS_VALUE) {
        length_ = toSamples(st->duration);
        return true;
    }
    return scanPackets();
}

int64_t FfmpegDecoder::packetSamples(const AVPacket* p, AVCodecParserContext* parser, AVCodecContext* scratch) {
    if (parser != nullptr) {
        uint8_t* out = nullptr;
        int outSize = 0;
        av_parser_parse2(parser, scratch, &out, &outSize, p->data, p->size, p->pts, p->dts, p->pos);
        if (parser->duration > 0) return parser->duration;
    }
    const AVRational tb = container_->streams[stream_]->time_base;
    if (p->duration > 0) {
        int64_t scaled = 0;
        if (!__builtin_mul_overflow(p->duration, int64_t{tb.num} * format_.rate, &scaled) && scaled % tb.den == 0 &&
            scaled / tb.den <= kMaxPacketSamples)
            return scaled / tb.den;
    }
    return -1;  // not known yet: from the next packet's timestamp
}

int64_t FfmpegDecoder::decodedSamples(AVCodecContext* codec, const AVPacket* p) {
    int64_t samples = 0;
    if (avcodec_send_packet(codec, p) < 0 && p != nullptr) return 0;
    while (avcodec_receive_frame(codec, frame_) == 0) {
        if (frame_->sample_rate == format_.rate && frame_->ch_layout.nb_channels == format_.channels) {
            if (decodeScan_) index_.push_back({frame_->pts, -1, scanOutput_});
            scanOutput_ += frame_->nb_samples;
            samples += frame_->nb_samples;
        }
        av_frame_unref(frame_);
    }
    return samples;
}

int64_t FfmpegDecoder::lastPacketAlone(const AVPacket* last) {
    // Decoded by itself, with a decoder of its own: only for codecs whose
    // frames stand alone (lossless ones), where it says the true size of a
    // short last frame (ALAC in CAF, whose table FFmpeg's writer fills
    // with whole frames).
    const AVCodecDescriptor* desc = avcodec_descriptor_get(codec_->codec_id);
    if (desc == nullptr || (desc->props & AV_CODEC_PROP_LOSSLESS) == 0 || (desc->props & AV_CODEC_PROP_LOSSY) != 0)
        return -1;
    AVCodecContext* alone = avcodec_alloc_context3(codec_->codec);
    int64_t got = -1;
    if (alone != nullptr && avcodec_parameters_to_context(alone, container_->streams[stream_]->codecpar) >= 0) {
        alone->thread_count = 1;
        alone->pkt_timebase = container_->streams[stream_]->time_base;
        if (avcodec_open2(alone, codec_->codec, nullptr) >= 0) {
            const bool saved = decodeScan_;
            decodeScan_ = false;
            got = decodedSamples(alone, last) + decodedSamples(alone, nullptr);
            decodeScan_ = saved;
        }
    }
    avcodec_free_context(&alone);
    return got > 0 ? got : -1;
}

bool FfmpegDecoder::scanPackets() {
    // Every packet once, each with its first sample (the index that seeks
    // use), and their sum, less what the decoder drops at the start and the
    // end. A packet's samples come from FFmpeg's parser for the codec, its
    // duration where the time base counts samples, the next packet's
    // timestamp, or the codec's frame size; in ASF from decoding it (WMA
    // packets hold a varying number of frames, and their timestamps are in
    // ms).
    decodeScan_ = container_->iformat->name == std::string_view("asf");
    AVCodecContext* scratch = avcodec_alloc_context3(nullptr);
    AVCodecParserContext* parser = decodeScan_ ? nullptr : av_parser_init(codec_->codec_id);
    AVPacket* last = av_packet_alloc();
    bool ok = scratch != nullptr && last != nullptr &&
              avcodec_parameters_to_context(scratch, container_->streams[stream_]->codecpar) >= 0;
    if (parser != nullptr) parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::vector<int64_t> samples;  // each packet's, -1 while not known
    int64_t skipEnd = 0;
    scanOutput_ = 0;
    while (ok && av_read_frame(container_, packet_) >= 0) {
        if (packet_->stream_index == stream_) {
            int64_t start = 0;
            skipsOf(packet_, start, skipEnd);
            if (decodeScan_) {
                decodedSamples(codec_, packet_);
            } else {
                index_.push_back({packet_->pts, packet_->pos, 0});
                samples.push_back(packetSamples(packet_, parser, scratch));
            }
            av_packet_unref(last);
            av_packet_ref(last, packet_);
        }
        av_packet_unref(packet_);
    }
    av_parser_close(parser);
    avcodec_free_context(&scratch);
    if (decodeScan_) {
        decodedSamples(codec_, nullptr);
        length_ = scanOutput_ - skipEnd;
    } else if (!samples.empty()) {
        // Unknown sizes from the next packet's timestamp; the last's from
        // decoding it alone, or as the one before.
        for (std::size_t k = 0; k + 1 < samples.size(); ++k) {
            const int64_t a = index_[k].timestamp, b = index_[k + 1].timestamp;
            if (samples[k] >= 0 || a == AV_NOPTS_VALUE || b == AV_NOPTS_VALUE) continue;
            int64_t gap = 0;
            if (!__builtin_sub_overflow(toSamples(b), toSamples(a), &gap) && gap >= 0 && gap <= kMaxPacketSamples)
                samples[k] = gap;
        }
        const int64_t alone = lastPacketAlone(last);
        if (alone > 0) samples.back() = alone;
        int64_t sum = 0, previous = codec_->frame_size > 0 ? codec_->frame_size : 0;
        for (std::size_t k = 0; k < samples.size(); ++k) {
            if (samples[k] < 0 || samples[k] > kMaxPacketSamples) samples[k] = previous;
            index_[k].sample = sum;
            sum += samples[k];
            previous = samples[k];
        }
        length_ = sum - skipEnd;
    }
    av_packet_free(&last);
    if (!ok || index_.empty()) return false;
    scanned_ = true;
    return true;
}

int64_t FfmpegDecoder::decodedAtStart() {
    // The samples the first packets count less those they decode to, up to
    // the first packet that decodes to something.
    int64_t counted = 0, decoded = 0;
    for (std::size_t k = 0; k < index_.size() && decoded == 0; ++k) {
        if (!readPacket()) break;
        counted += (k + 1 < index_.size() ? index_[k + 1].sample : length_) - index_[k].sample;
        decoded += decodedSamples(codec_, packet_);
        av_packet_unref(packet_);
    }
    return decoded > 0 ? std::max<int64_t>(counted - decoded, 0) : -1;
}

bool FfmpegDecoder::measureStartDrop() {
    // What the decoder drops at the start: an encoder's delay that the
    // container or the codec states (Opus's pre-skip, AAC's priming), and
    // what the codec itself makes nothing of (Vorbis's first packet). Every
    // rewind starts a new decoder, which drops the same again.
    if (decodeScan_) return true;
    const int64_t drop = decodedAtStart();
    if (drop < 0) return false;
    for (IndexEntry& e : index_) e.sample -= drop;
    length_ -= drop;
    return length_ > 0 && rewind();
}

bool FfmpegDecoder::rewind() {
    // A new decoder: one that is only flushed keeps what it last overlapped
    // (AC-3's), and drops no encoder delay again.
    if (!openCodec()) return false;
    reset();
    int r = -1;
    if (!rawStream_)
        r = avformat_seek_file(container_, stream_, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min(), 0);
    if (r < 0) r = av_seek_frame(container_, -1, 0, AVSEEK_FLAG_BYTE);
    if (r < 0) return false;
    position_ = -initialDrop_;
    positionKnown_ = true;
    atStart_ = true;
    return true;
}

// ---- decoding ----

bool FfmpegDecoder::readPacket() {
    for (;;) {
        const int r = av_read_frame(container_, packet_);
        if (r < 0) return false;
        if (packet_->stream_index == stream_ && !beforeResume()) break;
        av_packet_unref(packet_);
        if (failedResume_) return false;
    }
    if (atStart_) {
        // The file's first packet: what the decoder drops there (an
        // encoder's delay) is dropped again after every rewind.
        atStart_ = false;
        int64_t start = 0, trim = 0;
        skipsOf(packet_, start, trim);
        if (!startSkipKnown_) {
            startSkip_ = start;
            startSkipKnown_ = true;
            firstTimestamp_ = packet_->pts != AV_NOPTS_VALUE ? toSamples(packet_->pts) + start : 0;
        } else if (start == 0 && startSkip_ > 0) {
            setStartSkip(packet_, startSkip_);
        }
    }
    return true;
}

bool FfmpegDecoder::beforeResume() {
    if (!resuming_) return false;
    if (packet_->pos >= 0 && packet_->pos < resume_.byte) return true;
    resuming_ = false;
    // A packet that the index does not name: where it lies is not known.
    if (packet_->pos != resume_.byte) failedResume_ = true;
    // The index counts this packet whole: what FFmpeg would drop of the
    // file's first packet is not dropped here.
    av_packet_shrink_side_data(packet_, AV_PKT_DATA_SKIP_SAMPLES, 0);
    return false;
}

bool FfmpegDecoder::placeFrame() {
    // After a seek by timestamp: where the first frame lies, from its
    // timestamp (in the container's time base, or the scan's index).
    if (frame_->pts == AV_NOPTS_VALUE) return false;
    if (!scanned_) {
        position_ = toSamples(frame_->pts) - firstTimestamp_;
    } else {
        auto it = std::lower_bound(index_.begin(), index_.end(), frame_->pts,
                                   [](const IndexEntry& e, int64_t ts) { return e.timestamp < ts; });
        if (it == index_.end() || it->timestamp != frame_->pts) return false;
        position_ = it->sample;
    }
    positionKnown_ = true;
    return true;
}

bool FfmpegDecoder::nextFrame() {
    av_frame_unref(frame_);
    frameReady_ = false;
    frameUsed_ = 0;
    int foreign = 0, packets = 0;
    while (!decoderEnded_) {
        const int r = avcodec_receive_frame(codec_, frame_);
        if (r == 0) {
            if (frame_->sample_rate != format_.rate || frame_->ch_layout.nb_channels != format_.channels ||
                !knownSampleFormat(frame_->format) || frame_->nb_samples <= 0) {
                av_frame_unref(frame_);
                if (++foreign > kMaxForeignFrames) return false;
                continue;
            }
            if (!positionKnown_ && !placeFrame()) return false;
            frameReady_ = true;
            return true;
        }
        if (r == AVERROR_EOF) {
            decoderEnded_ = true;
            break;
        }
        if (r != AVERROR(EAGAIN)) return false;
        if (!demuxerEnded_ && ++packets > kMaxPacketsBeforeSound && !soundSeen_) return false;
        if (demuxerEnded_ || !readPacket()) {
            if (failedResume_) return false;
            demuxerEnded_ = true;
            if (avcodec_send_packet(codec_, nullptr) < 0) decoderEnded_ = true;
            continue;
        }
        // A packet that does not decode is damage: it is left out.
        avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
    }
    return false;
}

int64_t FfmpegDecoder::read(float* out, int64_t frames) {
    int64_t done = 0;
    const int channels = format_.channels;
    while (done < frames && position_ < length_) {
        if (!frameReady_ || frameUsed_ >= frame_->nb_samples) {
            if (!nextFrame()) break;
        }
        // Samples before the wanted one (after a seek, a leading silence)
        // are dropped; those past the length end the stream.
        const int64_t available = frame_->nb_samples - frameUsed_;
        if (position_ < target_) {
            const int64_t drop = std::min(available, target_ - position_);
            frameUsed_ += static_cast<int>(drop);
            position_ += drop;
            continue;
        }
        const int64_t n = std::min({available, frames - done, length_ - position_});
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                out[(done + i) * channels + c] = sampleAt(frame_, c, frameUsed_ + static_cast<int>(i), channels);
        frameUsed_ += static_cast<int>(n);
        position_ += n;
        done += n;
    }
    return done;
}

// ---- seeking ----

bool FfmpegDecoder::seek(int64_t frame) {
    if (frame < 0 || frame > length_) return false;
    if (frame == length_) {
        // Nothing left to read.
        reset();
        position_ = length_;
        positionKnown_ = true;
        return true;
    }
    // Decoding starts this far before the wanted frame, so that the codec's
    // state has settled there (Opus asks for 80 ms; AAC's and MP3's
    // overlapping frames for one or two).
    const int64_t preroll = std::max<int64_t>(
        {3 * int64_t{container_->streams[stream_]->codecpar->seek_preroll}, 4 * int64_t{std::max(codec_->frame_size, 1152)},
         format_.rate / 10});
    const int64_t from = frame - preroll;
    if (from > 0 && seekNear(from)) {
        target_ = frame;
        if (nextFrame() && position_ <= frame) return true;
    }
    // From the top (near the start, or where the seek went wrong): decoded
    // from the first packet, and dropped up to the frame.
    if (!rewind()) return false;
    target_ = frame;
    return nextFrame();
}

bool FfmpegDecoder::seekNear(int64_t frame) {
    reset();
    if (!scanned_) {
        // The container's timestamps count samples: the first decoded
        // frame's says where it lies.
        const int64_t ts = fromSamples(frame + firstTimestamp_);
        if (avformat_seek_file(container_, stream_, std::numeric_limits<int64_t>::min(), ts, ts, 0) < 0) return false;
        positionKnown_ = false;
        return true;
    }
    // To a packet of the scan's index: by its byte in a raw stream (whose
    // timestamps FFmpeg makes up) and in Ogg (where it makes up those of
    // the packets within a page, differently after a seek), where its first
    // sample is known and packets read before it are dropped; else by its
    // timestamp, and the first decoded frame's timestamp, found in the
    // index, says where it lies.
    auto it = std::upper_bound(index_.begin(), index_.end(), frame,
                               [](int64_t f, const IndexEntry& e) { return f < e.sample; });
    if (it == index_.begin()) return false;
    --it;
    if (byteResume_) {
        // The first packet of its page (several packets share an Ogg page).
        while (it != index_.begin() && std::prev(it)->byte == it->byte) --it;
        if (it->byte < 0 || av_seek_frame(container_, -1, it->byte, AVSEEK_FLAG_BYTE) < 0) return false;
        resume_ = *it;
        resuming_ = true;
        position_ = it->sample;
        positionKnown_ = true;
        return true;
    }
    while (it != index_.begin() && it->timestamp == AV_NOPTS_VALUE) --it;
    if (it->timestamp == AV_NOPTS_VALUE) return false;
    if (avformat_seek_file(container_, stream_, std::numeric_limits<int64_t>::min(), it->timestamp, it->timestamp,
                           0) < 0)
        return false;
    positionKnown_ = false;
    return true;
}

void FfmpegDecoder::reset() {
    avcodec_flush_buffers(codec_);
    av_frame_unref(frame_);
    frameReady_ = false;
    frameUsed_ = 0;
    demuxerEnded_ = decoderEnded_ = false;
    target_ = 0;
    resuming_ = failedResume_ = false;
}

FfmpegDecoder::~FfmpegDecoder() {
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&codec_);
    if (container_ != nullptr) avformat_close_input(&container_);
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (input_.fd >= 0) ::close(input_.fd);
}

}  // namespace soundlib

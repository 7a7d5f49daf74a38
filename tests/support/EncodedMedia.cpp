/*
 * Makes audio files out of interleaved float samples. toneFrames computes such samples, and the
 * two encoders take them. encodeWithFfmpeg cuts them into frames, which store fills in the
 * encoder's sample format, and drain passes the finished packets to the muxer. encodeMusepack goes
 * through a temporary WAV file and a separate mpcenc process. The first reports failure as false;
 * the second returns a message, which is empty on success.
 */
#include "EncodedMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>

// POSIX leaves it to the program to declare this variable; it hands our environment on to mpcenc.
extern char** environ;

namespace testsupport {

namespace {

// Owns all the FFmpeg objects of one encoding, so that encodeWithFfmpeg can return at any step.
// Members not yet made are null, which the packet, frame and codec free functions accept.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~Output() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format != nullptr) {
            // avformat_free_context does not close the file that avio_open opened, so that comes
            // first. pb is still null if the encoding ended before the file was opened.
            if (format->pb != nullptr) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

// The first of the encoder's sample formats that a float can be written as.
AVSampleFormat pickFormat(const AVCodec* codec) {
    // An encoder may leave its list out; planar float is then tried, and avcodec_open2 has the
    // last word.
    if (codec->sample_fmts == nullptr) return AV_SAMPLE_FMT_FLTP;
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f) {
        // Compared in packed form so that planar variants match too, but the listed format itself
        // is returned: FLTP is recognised as FLT and stays FLTP.
        switch (av_get_packed_sample_fmt(*f)) {
            case AV_SAMPLE_FMT_FLT:
            case AV_SAMPLE_FMT_S16:
            case AV_SAMPLE_FMT_S32:
            case AV_SAMPLE_FMT_U8:
            case AV_SAMPLE_FMT_DBL: return *f;
            default: break;
        }
    }
    return AV_SAMPLE_FMT_NONE;
}

// Planar formats have one plane per channel, packed ones a single plane with the channels
// interleaved. In stereo, index 3 of channel 1 is element 3 of plane 1 when planar, and element 3
// * 2 + 1 = 7 of plane 0 when packed.
void store(AVFrame* frame, int channel, int index, float v) {
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int channels = frame->ch_layout.nb_channels;
    // extended_data reaches every plane; data would stop at eight channels.
    uint8_t* base = frame->extended_data[planar ? channel : 0];
    const int at = planar ? index : index * channels + channel;
    // Only the integer formats use the clamped value, since beyond full scale the conversion would
    // overflow. Float and double keep v as it is.
    const double s = std::clamp(static_cast<double>(v), -1.0, 1.0);
    switch (av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_FLT: reinterpret_cast<float*>(base)[at] = v; break;
        case AV_SAMPLE_FMT_DBL: reinterpret_cast<double*>(base)[at] = v; break;
        case AV_SAMPLE_FMT_S16: reinterpret_cast<int16_t*>(base)[at] = static_cast<int16_t>(std::lrint(s * 32767.0)); break;
        case AV_SAMPLE_FMT_S32:
            reinterpret_cast<int32_t*>(base)[at] = static_cast<int32_t>(std::llrint(s * 2147483647.0));
            break;
        // Unsigned 8 bit has its silence at 128: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
        case AV_SAMPLE_FMT_U8: base[at] = static_cast<uint8_t>(std::lrint(s * 127.0 + 128.0)); break;
        default: break;
    }
}

// Writes out every packet the encoder has ready. EAGAIN means that it wants more input, EOF that
// it is empty after the flush; both are a normal end.
bool drain(Output& o, AVStream* stream) {
    for (;;) {
        const int r = avcodec_receive_packet(o.codec, o.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        // The muxer may have chosen another time base for the stream when the header was written,
        // so the encoder's times are converted for each packet.
        av_packet_rescale_ts(o.packet, o.codec->time_base, stream->time_base);
        o.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(o.format, o.packet) < 0) return false;
    }
}

}  // namespace

// Samples are interleaved, and an incomplete frame at the end is dropped. After a false return a
// partly written file may remain at path.
bool encodeWithFfmpeg(const std::string& path, const Encoding& e, const std::vector<float>& samples) {
    // This setting holds for the whole process, not just for this call.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_encoder_by_name(e.codec);
    if (codec == nullptr || e.channels <= 0) return false;
    Output o;
    if (avformat_alloc_output_context2(&o.format, nullptr, e.muxer, path.c_str()) < 0) return false;
    AVStream* stream = avformat_new_stream(o.format, nullptr);
    o.codec = avcodec_alloc_context3(codec);
    if (stream == nullptr || o.codec == nullptr) return false;
    o.codec->sample_rate = e.rate;
    // A mask has to name exactly e.channels channels, because the loop below stores that many per
    // frame.
    if (e.channelMask != 0) av_channel_layout_from_mask(&o.codec->ch_layout, e.channelMask);
    else av_channel_layout_default(&o.codec->ch_layout, e.channels);
    o.codec->sample_fmt = pickFormat(codec);
    if (o.codec->sample_fmt == AV_SAMPLE_FMT_NONE) return false;
    // One tick is one sample frame, which is why a piece's position can serve directly as its pts.
    o.codec->time_base = {1, e.rate};
    o.codec->thread_count = 1;
    if (e.bitRate > 0) o.codec->bit_rate = e.bitRate;
    o.codec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;  // the DTS encoder
    // Some containers keep the codec's setup data in their header. The encoder must know this
    // before it is opened.
    if ((o.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) o.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.codec, codec, nullptr) < 0) return false;
    // Comes after avcodec_open2, because only opening fills in the setup data and frame size that
    // the muxer needs.
    if (avcodec_parameters_from_context(stream->codecpar, o.codec) < 0) return false;
    stream->time_base = o.codec->time_base;
    if (avio_open(&o.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(o.format, nullptr) < 0) return false;

    o.frame = av_frame_alloc();
    o.packet = av_packet_alloc();
    if (o.frame == nullptr || o.packet == nullptr) return false;
    const bool anySize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || o.codec->frame_size <= 0;
    // An encoder with a fixed frame size must get exactly that many frames per piece; 4096 is
    // merely a handy size for the others.
    const int piece = anySize ? 4096 : o.codec->frame_size;
    const bool smallLast = anySize || (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    const auto frames = static_cast<int64_t>(samples.size() / static_cast<std::size_t>(e.channels));
    for (int64_t at = 0; at < frames; at += piece) {
        // A last piece that the encoder cannot take short is filled with silence.
        const int n = static_cast<int>(std::min<int64_t>(piece, frames - at));
        // With a frame size of 1024 and 2500 frames, the last piece starts at 2048 and holds 452.
        // It goes out as 452 if the encoder takes a short last piece, otherwise as 1024 with 572
        // frames of silence.
        o.frame->nb_samples = smallLast ? n : piece;
        o.frame->format = o.codec->sample_fmt;
        o.frame->sample_rate = e.rate;
        // av_frame_unref below resets the frame, so its fields are set again for each piece, and
        // before av_frame_get_buffer, which works out the buffer size from them.
        if (av_channel_layout_copy(&o.frame->ch_layout, &o.codec->ch_layout) < 0) return false;
        if (av_frame_get_buffer(o.frame, 0) < 0) return false;
        for (int i = 0; i < o.frame->nb_samples; ++i)
            for (int c = 0; c < e.channels; ++c)
                store(o.frame, c, i,
                      i < n ? samples[static_cast<std::size_t>((at + i) * e.channels + c)] : 0.0f);
        o.frame->pts = at;
        // Emptied after each piece, since an encoder whose output is not collected may refuse
        // further input.
        if (avcodec_send_frame(o.codec, o.frame) < 0 || !drain(o, stream)) return false;
        av_frame_unref(o.frame);
    }
    // A null frame ends the input and makes the encoder release the packets it held back. They
    // must be written before the trailer.
    if (avcodec_send_frame(o.codec, nullptr) < 0 || !drain(o, stream)) return false;
    return av_write_trailer(o.format) == 0;
}

// Each channel gets its own multiple of the frequency, so channels can be told apart: 440 gives
// 440 Hz in the first and 880 Hz in the second. All start at phase 0.
std::vector<float> toneFrames(int rate, int channels, int64_t frames, double frequency, double amplitude) {
    std::vector<float> v(static_cast<std::size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * frequency * (c + 1) * static_cast<double>(i) / rate));
    return v;
}

std::string encodeMusepack(const std::string& path, int rate, int channels, const std::vector<float>& samples) {
    const char* encoder = "/usr/bin/mpcenc";
    if (::access(encoder, X_OK) != 0)
        return "mpcenc is missing: scripts/setup test installs it (Debian's musepack-tools)";
    const std::string wav = path + ".wav";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return "could not write " + wav;
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels));
    // Counts whole frames, not single samples, so a short write shows as a smaller number.
    const bool written = sf_writef_float(f, samples.data(), frames) == frames;
    sf_close(f);
    if (!written) return "could not write " + wav;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirections apply in the child only; the test program keeps its own output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // mpcenc wants its output named .mpc.
    std::string in = wav, out = path + ".mpc";
    // argv wants writable strings, hence the arrays and the local copies of the names. The null
    // pointer marks its end.
    char silent[] = "--silent", overwrite[] = "--overwrite";
    char* argv[] = {const_cast<char*>(encoder), silent, overwrite, in.data(), out.data(), nullptr};
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, and runs the given path without a
    // search.
    const int spawned = posix_spawn(&pid, encoder, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return "could not start mpcenc";
    int status = 0;
    // A signal may interrupt the wait, which is then simply taken up again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::unlink(wav.c_str());
    // An encoder killed by a signal has no exit status, so that is checked first.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "mpcenc failed";
    // Moves the result to the name the caller asked for, replacing a file already there.
    if (::rename(out.c_str(), path.c_str()) != 0) return "could not rename " + out;
    return {};
}

}  // namespace testsupport

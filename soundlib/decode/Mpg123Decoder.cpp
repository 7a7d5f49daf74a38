#include "Mpg123Decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace soundlib {

namespace {

// ---- frame headers, for looksLikeMpegAudio ----

struct FrameHeader {
    int version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;    // 1, 2 or 3
    int rate = 0;
    int bytes = 0;    // the whole frame, header included
};

constexpr int kBitrates[2][3][15] = {
    // MPEG-1: layers I, II, III (kbit/s)
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and 2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// A frame header at `p` (4 bytes), or false. Free-format frames (bit rate
// index 0) are not recognised here; libmpg123 still plays them when the
// file starts with a tag.
bool parseHeader(const uint8_t* p, FrameHeader& h) {
    const uint32_t x = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    if ((x >> 21) != 0x7FF) return false;
    const int version = static_cast<int>((x >> 19) & 3);
    const int layerBits = static_cast<int>((x >> 17) & 3);
    const int bitrateIndex = static_cast<int>((x >> 12) & 15);
    const int rateIndex = static_cast<int>((x >> 10) & 3);
    const int padding = static_cast<int>((x >> 9) & 1);
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (x & 3) == 2)
        return false;
    h.version = version;
    h.layer = 4 - layerBits;
    h.rate = kRates[version][rateIndex];
    const int kbps = kBitrates[version == 3 ? 0 : 1][h.layer - 1][bitrateIndex];
    if (h.layer == 1) h.bytes = (12000 * kbps / h.rate + padding) * 4;
    else if (h.layer == 3 && version != 3) h.bytes = 72000 * kbps / h.rate + padding;
    else h.bytes = 144000 * kbps / h.rate + padding;
    return h.bytes > 4;
}

// How many frames follow one another from `at` with the same version,
// layer and rate; `reachesEnd` when the last one runs to the data's end.
int chainAt(const uint8_t* data, std::size_t size, std::size_t at, bool& reachesEnd) {
    FrameHeader first;
    if (at + 4 > size || !parseHeader(data + at, first)) return 0;
    int count = 0;
    FrameHeader h = first;
    std::size_t pos = at;
    reachesEnd = false;
    for (;;) {
        ++count;
        pos += static_cast<std::size_t>(h.bytes);
        if (pos + 4 > size) {
            reachesEnd = true;
            return count;
        }
        if (count >= 4) return count;
        if (!parseHeader(data + pos, h) || h.version != first.version || h.layer != first.layer || h.rate != first.rate)
            return count;
    }
}

bool startsWith(const uint8_t* data, std::size_t size, const char* magic) {
    const std::size_t n = std::strlen(magic);
    return size >= n && std::memcmp(data, magic, n) == 0;
}

}  // namespace

bool Mpg123Decoder::looksLikeMpegAudio(const uint8_t* data, std::size_t size) {
    if (size >= 10 && startsWith(data, size, "ID3") && data[3] >= 2 && data[3] <= 4 && data[5] != 0xFF &&
        ((data[6] | data[7] | data[8] | data[9]) & 0x80) == 0)
        return true;
    // Containers that libsndfile reads are never taken for MPEG audio, even
    // when their samples happen to look like frame headers.
    for (const char* magic : {"RIFF", "RF64", "OggS", "fLaC", "FORM", "caff", ".snd", "wvpk", "MThd"})
        if (startsWith(data, size, magic)) return false;
    // Frames at the very start (two in a row, or one that is the whole
    // file); after junk, three in a row (or two up to the end of the data).
    const std::size_t limit = std::min<std::size_t>(size, kProbeBytes);
    for (std::size_t at = 0; at + 4 <= limit; ++at) {
        if (data[at] != 0xFF) continue;
        bool reachesEnd = false;
        const int chain = chainAt(data, size, at, reachesEnd);
        const int needed = at == 0 ? 2 : 3;
        if (chain >= needed || (reachesEnd && chain >= needed - 1)) return true;
    }
    return false;
}

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::open(const std::string& path) {
    // As for every stream: without blocking (a pipe in the file's place
    // would wait for a writer), and only a regular file.
    return open(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::open(int fd) {
    if (fd < 0) return nullptr;
    std::unique_ptr<Mpg123Decoder> d(new Mpg123Decoder);
    d->input_.fd = fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    d->input_.size = st.st_size;
    d->stamp_ = FileStamp::of(fd);
    d->input_.buffer = std::make_unique<uint8_t[]>(kBufferBytes);
    return start(std::move(d));
}

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::open(const uint8_t* data, std::size_t size) {
    std::unique_ptr<Mpg123Decoder> d(new Mpg123Decoder);
    d->input_.memory = data;
    d->input_.size = static_cast<int64_t>(size);
    return start(std::move(d));
}

ssize_t Mpg123Decoder::readInput(void* input, void* to, std::size_t bytes) {
    Input& in = *static_cast<Input*>(input);
    // While it plays, the file's size is asked again now and then: a file
    // cut short on disk ends about where it was cut, not a read buffer later.
    if (in.fd >= 0 && in.watchSize && (in.pos < in.sizeCheckedAt || in.pos - in.sizeCheckedAt >= kSizeCheckBytes)) {
        const FileStamp now = FileStamp::of(in.fd);
        if (now.size >= 0) in.size = now.size;
        in.sizeCheckedAt = in.pos;
    }
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(bytes), std::max<int64_t>(in.size - in.pos, 0));
    if (n <= 0) return 0;
    auto* out = static_cast<uint8_t*>(to);
    if (in.memory != nullptr) {
        std::memcpy(out, in.memory + in.pos, static_cast<std::size_t>(n));
        in.pos += n;
        return static_cast<ssize_t>(n);
    }
    int64_t done = 0;
    while (done < n) {
        if (in.pos < in.bufferStart || in.pos >= in.bufferStart + in.bufferFill) {
            ssize_t got;
            do got = ::pread(in.fd, in.buffer.get(), kBufferBytes, static_cast<off_t>(in.pos));
            while (got < 0 && errno == EINTR);
            if (got <= 0) break;  // cut short or unreadable: the end
            in.bufferStart = in.pos;
            in.bufferFill = got;
        }
        const int64_t take = std::min(n - done, in.bufferStart + in.bufferFill - in.pos);
        std::memcpy(out + done, in.buffer.get() + (in.pos - in.bufferStart), static_cast<std::size_t>(take));
        done += take;
        in.pos += take;
    }
    return static_cast<ssize_t>(done);
}

off_t Mpg123Decoder::seekInput(void* input, off_t offset, int whence) {
    Input& in = *static_cast<Input*>(input);
    int64_t to = offset;
    if (whence == SEEK_CUR) to += in.pos;
    else if (whence == SEEK_END) to += in.size;
    else if (whence != SEEK_SET) return -1;
    if (to < 0) return -1;
    in.pos = to;
    return static_cast<off_t>(to);
}

std::unique_ptr<Mpg123Decoder> Mpg123Decoder::start(std::unique_ptr<Mpg123Decoder> d) {
    if (!d->openHandle(d->format_)) return nullptr;
    // Something must decode.
    float probe[1152 * 2];
    if (d->read(probe, 1152) <= 0 || !d->seek(0)) return nullptr;
    d->input_.watchSize = true;
    return d;
}

bool Mpg123Decoder::openHandle(AudioFormat& format) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    int error = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (mh == nullptr) return false;
    handle_ = mh;
    // Tags are skipped unread (a megabyte of picture costs nothing).
    const long flags = MPG123_GAPLESS | MPG123_QUIET | MPG123_SKIP_ID3V2;
    if (mpg123_param(mh, MPG123_FLAGS, flags, 0.0) != MPG123_OK ||
        mpg123_param(mh, MPG123_RESYNC_LIMIT, kResyncLimit, 0.0) != MPG123_OK ||
        // After a seek, this many frames before the target are decoded and
        // dropped, to fill the bit reservoir and the filter bank. With 4 or
        // 8 the first 600-960 samples after a seek into a quiet VBR file
        // (small frames, so the reservoir reaches far back) differed from a
        // decode from the start; with 16 they are the same (about 0.3 ms).
        mpg123_param(mh, MPG123_PREFRAMES, 16, 0.0) != MPG123_OK ||
        mpg123_replace_reader_handle(mh, readInput, seekInput, nullptr) != MPG123_OK)
        return false;
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_handle(mh, &input_) != MPG123_OK) return false;

    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32 ||
        rate <= 0 || channels < 1 || channels > 2)
        return false;
    // The first frame's format holds for the whole file; read() drops what
    // decodes in another (see there).
    format = {static_cast<int>(rate), channels};

    // A LAME info frame (it declares the encoder delay) gives the exact
    // length; without one, libmpg123's length is a guess from the first
    // frame's bit rate, so every frame header is read once. So is it when
    // the info frame claims more than the file can hold at the lowest bit
    // rate of its kind (a damaged or forged frame count).
    long delay = -1;
    double unused = 0.0;
    const bool infoFrame = mpg123_getstate(mh, MPG123_ENC_DELAY, &delay, &unused) == MPG123_OK && delay >= 0;
    if (!infoFrame || mpg123_length(mh) > mostSamples()) {
        if (mpg123_scan(mh) != MPG123_OK) return false;
    }
    const off_t length = mpg123_length(mh);
    length_ = length > 0 ? static_cast<int64_t>(length) : -1;
    return true;
}

int64_t Mpg123Decoder::mostSamples() const {
    mpg123_frameinfo info{};
    if (mpg123_info(handle_, &info) != MPG123_OK || info.rate <= 0) return 0;
    // The lowest bit rate of each version and layer, in kbit/s.
    const long lowest = info.version == MPG123_1_0 || info.layer == 1 ? 32 : 8;
    const int64_t samplesPerFrame = mpg123_spf(handle_) > 0 ? mpg123_spf(handle_) : 1152;
    // Every byte of the file at that rate, and a frame more.
    return input_.size * 8 * info.rate / (lowest * 1000) + samplesPerFrame;
}

bool Mpg123Decoder::reopen() {
    closeHandle();
    stamp_ = FileStamp::of(input_.fd);
    input_.size = std::max<int64_t>(stamp_.size, 0);
    input_.pos = 0;
    input_.bufferStart = 0;
    input_.bufferFill = 0;
    input_.sizeCheckedAt = 0;
    input_.watchSize = false;  // not while the frames are counted
    AudioFormat format;
    const bool same = openHandle(format) && format.rate == format_.rate && format.channels == format_.channels;
    input_.watchSize = true;
    if (!same) closeHandle();
    return same;
}

void Mpg123Decoder::closeHandle() {
    if (handle_ == nullptr) return;
    mpg123_close(handle_);
    mpg123_delete(handle_);
    handle_ = nullptr;
}

Mpg123Decoder::~Mpg123Decoder() {
    closeHandle();
    if (input_.fd >= 0) ::close(input_.fd);
}

bool Mpg123Decoder::ownFormat() {
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(handle_, &rate, &channels, &encoding);
    return rate == format_.rate && channels == format_.channels && encoding == MPG123_ENC_FLOAT_32;
}

int64_t Mpg123Decoder::read(float* out, int64_t frames) {
    if (handle_ == nullptr) return 0;
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(format_.channels);
    const std::size_t want = static_cast<std::size_t>(frames) * frameBytes;
    std::size_t got = 0;
    while (!ended_ && got < want) {
        // Damage can look like a frame of another rate or channel count: what
        // decodes in a format not the file's is dropped, until the file's
        // own frames come back (or, after kMaxForeignSamples, for good).
        const bool foreign = foreignSamples_ > 0;
        std::size_t done = 0;
        const int rc = foreign ? mpg123_read(handle_, scratch_.data(), sizeof scratch_, &done)
                               : mpg123_read(handle_, reinterpret_cast<unsigned char*>(out) + got, want - got, &done);
        if (foreign) foreignSamples_ += done / sizeof(float);
        else got += done;
        if (rc == MPG123_NEW_FORMAT) {
            foreignSamples_ = ownFormat() ? 0 : std::max<std::size_t>(foreignSamples_, 1);
            continue;
        }
        if (rc == MPG123_OK && foreignSamples_ <= kMaxForeignSamples) continue;
        // The end, or damage the library could not resync over.
        ended_ = true;
    }
    return static_cast<int64_t>(got / frameBytes);
}

bool Mpg123Decoder::seek(int64_t frame) {
    // Changed on disk since it was opened (cut short, written again): read
    // afresh, from what it holds now; libmpg123's frame index and our read
    // buffer belong to what it held then.
    if (input_.fd >= 0 && (handle_ == nullptr || FileStamp::of(input_.fd) != stamp_) && !reopen()) return false;
    if (handle_ == nullptr) return false;
    const off_t at = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
    ended_ = false;
    foreignSamples_ = ownFormat() ? 0 : 1;
    return at == static_cast<off_t>(frame);
}

}  // namespace soundlib

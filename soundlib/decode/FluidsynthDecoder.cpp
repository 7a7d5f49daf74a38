#include "FluidsynthDecoder.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "FileBytes.h"
#include "MidiFile.h"
#include "MixFormat.h"

namespace soundlib {

namespace {

using SoundFontBytes = std::vector<uint8_t>;

constexpr std::size_t kMaxSoundFontBytes = std::size_t{1} << 30;
// After the last event the notes still ring out; stop at silence, or after
// this many frames at the latest.
constexpr int64_t kMaxTailFrames = mix::kRate * 3;
constexpr float kSilence = 1e-5f;
constexpr double kGain = 0.2;

// The sound font's bytes, read once and shared: the cache below is the
// control thread's (FMUSIC_LoadSong, FSOUND_Close), and every decoder holds
// its own reference, so a decoder that builds a synthesiser on its decode
// thread (a rewind) reads bytes that nobody can free meanwhile.
std::shared_ptr<const SoundFontBytes>& cachedSoundFont() {
    static std::shared_ptr<const SoundFontBytes> bytes;
    return bytes;
}

// FluidSynth (through libinstpatch and GLib) keeps process-wide state that
// creating and deleting synthesisers initialises and tears down without a
// lock of its own; decode threads rewinding songs and the control thread
// opening one do so one at a time. Held for the few ms a synthesiser takes
// to parse the sound font from memory; never by the audio thread.
std::mutex& synthLifecycle() {
    static std::mutex mutex;
    return mutex;
}

// FluidSynth opens a sound font by name; the name given to it is this prefix
// and the address of the decoder's own bytes, which outlive the synthesiser
// loading them.
constexpr char kMemoryName[] = "kelvara-sound-font:";

struct MemoryFile {
    const SoundFontBytes* bytes;
    long long pos;
};

void* memOpen(const char* filename) {
    const std::size_t prefix = sizeof kMemoryName - 1;
    if (std::strncmp(filename, kMemoryName, prefix) != 0) return nullptr;
    void* address = nullptr;
    if (std::sscanf(filename + prefix, "%p", &address) != 1 || address == nullptr) return nullptr;
    return new MemoryFile{static_cast<const SoundFontBytes*>(address), 0};
}

int memRead(void* buf, fluid_long_long_t count, void* handle) {
    auto* f = static_cast<MemoryFile*>(handle);
    const long long size = static_cast<long long>(f->bytes->size());
    if (count < 0 || f->pos + count > size) return FLUID_FAILED;
    std::memcpy(buf, f->bytes->data() + f->pos, static_cast<std::size_t>(count));
    f->pos += count;
    return FLUID_OK;
}

int memSeek(void* handle, fluid_long_long_t offset, int origin) {
    auto* f = static_cast<MemoryFile*>(handle);
    const long long size = static_cast<long long>(f->bytes->size());
    long long target = offset;
    if (origin == SEEK_CUR) target = f->pos + offset;
    else if (origin == SEEK_END) target = size + offset;
    if (target < 0 || target > size) return FLUID_FAILED;
    f->pos = target;
    return FLUID_OK;
}

fluid_long_long_t memTell(void* handle) { return static_cast<MemoryFile*>(handle)->pos; }

int memClose(void* handle) {
    delete static_cast<MemoryFile*>(handle);
    return FLUID_OK;
}

void silenceFluidLog() {
    static bool done = false;
    if (done) return;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    done = true;
}

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void put32(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(x >> (24 - 8 * i));
}

}  // namespace

bool FluidsynthDecoder::keepTracksPresent(std::vector<uint8_t>& midi) {
    if (!midi::unwrapRmid(midi) || !looksLikeMidi(midi)) return false;
    const std::size_t headerEnd = 8 + be32(&midi[4]);
    const unsigned announced = (unsigned{midi[10]} << 8) | midi[11];
    std::vector<uint8_t> out(midi.begin(), midi.begin() + static_cast<std::ptrdiff_t>(headerEnd));
    unsigned found = 0;
    std::size_t pos = headerEnd;
    while (found < announced && pos + 8 <= midi.size()) {
        const std::size_t body = pos + 8;
        const std::size_t length = be32(&midi[pos + 4]);
        const std::size_t present = std::min(length, midi.size() - body);
        pos = body + present;
        // Chunks of other kinds are left out.
        if (std::memcmp(&midi[body - 8], "MTrk", 4) != 0) continue;
        const midi::TrackWalk walk = midi::walkTrack(&midi[body], present);
        const bool ended = walk.ended;
        const std::size_t whole = walk.wholeBytes;
        const std::size_t start = out.size();
        out.insert(out.end(), {'M', 'T', 'r', 'k', 0, 0, 0, 0});
        out.insert(out.end(), midi.begin() + static_cast<std::ptrdiff_t>(body),
                   midi.begin() + static_cast<std::ptrdiff_t>(body + whole));
        if (!ended) out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
        put32(out, start + 4, static_cast<uint32_t>(out.size() - start - 8));
        ++found;
    }
    if (found == 0) return false;
    out[10] = static_cast<uint8_t>(found >> 8);
    out[11] = static_cast<uint8_t>(found);
    midi = std::move(out);
    return true;
}

bool FluidsynthDecoder::looksLikeMidi(const std::vector<uint8_t>& data) {
    if (midi::isRmid(data.data(), data.size())) {
        std::vector<uint8_t> inner = data;
        return midi::unwrapRmid(inner) && looksLikeMidi(inner);
    }
    if (data.size() < 14 + 8 || std::memcmp(data.data(), "MThd", 4) != 0) return false;
    const uint32_t headerLength = be32(&data[4]);
    if (headerLength < 6 || headerLength > data.size() - 8) return false;
    const unsigned format = (data[8] << 8) | data[9];
    const unsigned tracks = (data[10] << 8) | data[11];
    const unsigned division = (data[12] << 8) | data[13];
    if (format > 2 || tracks == 0 || division == 0) return false;
    const std::size_t track = 8 + headerLength;
    return track + 8 <= data.size() && std::memcmp(&data[track], "MTrk", 4) == 0;
}

std::unique_ptr<FluidsynthDecoder> FluidsynthDecoder::open(std::vector<uint8_t> data) {
    if (!keepTracksPresent(data)) return nullptr;
    silenceFluidLog();
    std::shared_ptr<const SoundFontBytes>& cached = cachedSoundFont();
    if (!cached) {
        auto bytes = std::make_shared<SoundFontBytes>();
        if (!readRegularFile(kSoundFontPath, *bytes, kMaxSoundFontBytes) || bytes->empty()) return nullptr;
        cached = std::move(bytes);
    }

    std::unique_ptr<FluidsynthDecoder> d(new FluidsynthDecoder);
    d->soundFont_ = cached;
    d->midi_ = std::move(data);
    std::lock_guard<std::mutex> lock(synthLifecycle());
    d->settings_ = new_fluid_settings();
    if (d->settings_ == nullptr) return nullptr;
    fluid_settings_setnum(d->settings_, "synth.sample-rate", double{mix::kRate});
    fluid_settings_setint(d->settings_, "synth.threadsafe-api", 0);
    fluid_settings_setint(d->settings_, "synth.cpu-cores", 1);
    fluid_settings_setstr(d->settings_, "player.timing-source", "sample");
    // Measured on a dense General MIDI piece (12 instruments in three-note
    // chords with drums, at the default channel volume): it peaks at 2.48
    // with a gain of 0.6, so such a piece was clipped or limited hard. At
    // 0.2 (FluidSynth's own default) it peaks at 0.83 (-1.7 dBFS), so the
    // master limiter has nothing to do; a lone piano peaks at about 0.03.
    fluid_settings_setnum(d->settings_, "synth.gain", kGain);
    // On failure `d` goes after the lock: its destructor takes it again.
    if (!d->createSynth() || !d->startPlayer()) return nullptr;
    return d;
}

bool FluidsynthDecoder::createSynth() {
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr) return false;
    fluid_sfloader_t* loader = new_fluid_defsfloader(settings_);
    if (loader == nullptr) return false;
    fluid_sfloader_set_callbacks(loader, memOpen, memRead, memSeek, memTell, memClose);
    fluid_synth_add_sfloader(synth_, loader);
    char name[sizeof kMemoryName + 2 * sizeof(void*) + 4];
    std::snprintf(name, sizeof name, "%s%p", kMemoryName, static_cast<const void*>(soundFont_.get()));
    return fluid_synth_sfload(synth_, name, 1) != FLUID_FAILED;
}

void FluidsynthDecoder::deleteSynth() {
    deletePlayer();
    if (synth_ != nullptr) delete_fluid_synth(synth_);
    synth_ = nullptr;
}

void FluidsynthDecoder::releaseSoundFont() { cachedSoundFont().reset(); }

void FluidsynthDecoder::useSoundFont(std::vector<uint8_t> bytes) {
    cachedSoundFont() = std::make_shared<const SoundFontBytes>(std::move(bytes));
}

FluidsynthDecoder::~FluidsynthDecoder() {
    std::lock_guard<std::mutex> lock(synthLifecycle());
    deleteAll();
}

void FluidsynthDecoder::deleteAll() {
    deleteSynth();
    if (settings_ != nullptr) delete_fluid_settings(settings_);
    settings_ = nullptr;
}

bool FluidsynthDecoder::startPlayer() {
    player_ = new_fluid_player(synth_);
    if (player_ == nullptr) return false;
    if (fluid_player_add_mem(player_, midi_.data(), midi_.size()) != FLUID_OK) return false;
    // Always once: looping is done in read(). FluidSynth's own loop goes round
    // for ever inside one call when the song takes no time.
    fluid_player_set_loop(player_, 1);
    tailFrames_ = 0;
    ended_ = false;
    return fluid_player_play(player_) == FLUID_OK;
}

void FluidsynthDecoder::deletePlayer() {
    if (player_ == nullptr) return;
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
}

int64_t FluidsynthDecoder::read(float* out, int64_t frames) {
    if (ended_ || player_ == nullptr) return 0;
    bool playerDone = fluid_player_get_status(player_) == FLUID_PLAYER_DONE;
    if (playerDone && looping_) {
        // Round again on the same synthesiser (the last notes ring into the
        // first ones); at most once a call, so every call gives frames.
        deletePlayer();
        if (!startPlayer()) {
            ended_ = true;
            return 0;
        }
        playerDone = false;
    }
    if (playerDone && tailFrames_ >= kMaxTailFrames) {
        ended_ = true;
        return 0;
    }
    const int n = static_cast<int>(std::min<int64_t>(frames, 4096));
    if (fluid_synth_write_float(synth_, n, out, 0, 2, out, 1, 2) != FLUID_OK) {
        ended_ = true;
        return 0;
    }
    if (playerDone) {
        float peak = 0.0f;
        for (int i = 0; i < 2 * n; ++i) peak = std::max(peak, std::fabs(out[i]));
        tailFrames_ += n;
        if (peak < kSilence) {
            ended_ = true;
            return 0;
        }
    }
    return n;
}

bool FluidsynthDecoder::seek(int64_t frame) {
    // Songs are only ever rewound. A reset synthesiser still lets the notes it
    // was playing ring out, so a rewound song gets a new one (the sound font
    // comes from memory: a few ms) and starts exactly like the first time.
    if (frame != 0) return false;
    std::lock_guard<std::mutex> lock(synthLifecycle());
    deleteSynth();
    return createSynth() && startPlayer();
}

void FluidsynthDecoder::setLooping(bool looping) {
    looping_ = looping;
}

}  // namespace soundlib

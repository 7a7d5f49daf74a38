#include "Engine.h"

#include <fmod.h>

#include <algorithm>
#include <limits>

#include "AudioClock.h"
#include "FluidsynthDecoder.h"
#include "MixHistory.h"
#include "Mixer.h"
#include "NoSoundOutput.h"
#include "FailoverOutput.h"
#include "PulseOutput.h"
#include "SpectrumAnalyser.h"
#include "SourceRouter.h"
#include "Track.h"
#include "MixFormat.h"

namespace soundlib {

namespace {

constexpr uint32_t kStreamKind = 1;
constexpr uint32_t kSongKind = 2;
constexpr uintptr_t kFftUnitKind = 3;
// How far after the heard frame the spectrum's window ends (see spectrum()).
constexpr int64_t kSpectrumLeadFrames = SpectrumAnalyser::kSize / 4 + mix::msToFrames(2);

}  // namespace

// Where a stream or song is in its life. Rewound: its decoder stands at
// startMs, ready to be started there. Sounding: on its channel. Paused (songs
// only): on its channel, silent, going on from the same place on resume.
// PlayedOut: its last sample has been heard; the next start begins at the
// top.
enum class SoundState : uint8_t { Rewound, Sounding, Paused, PlayedOut };

struct Engine::Sound {
    std::unique_ptr<Track> track;
    bool song = false;
    SoundState state = SoundState::Rewound;
    int channel = -1;      // the channel of its last start
    int64_t startMs = 0;   // where the current (or next) start begins
    int volume = 255;      // songs' master volume
};

struct Engine::Grave {
    std::unique_ptr<Sound> sound;
    uint64_t sequence = 0;  // 0: the release command is not queued yet
};

Engine& Engine::instance() {
    // Never destroyed: the program closes the engine itself, and this way no
    // other static is gone before it.
    static Engine* engine = new Engine;
    return *engine;
}

Engine::Engine() : streams_(kStreamKind), songs_(kSongKind) {}

Engine::~Engine() { close(); }

// ---- set-up ----

bool Engine::setOutput(int type) {
    if (initialised_ || (type != FS_OUTPUT_NOSOUND && type != FS_OUTPUT_SOUNDSERVER)) return false;
    outputType_ = type;
    return true;
}

bool Engine::setDriver(int driver) {
    if (initialised_ || driver < 0) return false;
    driver_ = driver;
    return true;
}

bool Engine::setMixer(int mixer) {
    if (initialised_) return false;
    mixerType_ = mixer;
    return true;
}

bool Engine::setHwnd(void* hwnd) {
    hwnd_ = hwnd;
    return true;
}

bool Engine::setSurround(int channel, bool surround) {
    if (channel < 0 || channel >= kMaxChannels) return false;
    surround_[static_cast<std::size_t>(channel)] = surround;
    return true;
}

bool Engine::setMute(int channel, bool mute) {
    if (channel < 0 || channel >= kMaxChannels) return false;
    muted_[static_cast<std::size_t>(channel)] = mute;
    return !initialised_ || mixer_->post(MixerCommand::setMute(channel, mute));
}

bool Engine::init(int mixRate, int maxChannels, uint32_t /*flags*/) {
    // The mix always runs at mix::kRate; other rates are refused rather than
    // silently played at the wrong speed.
    refusal_ = {};
    if (initialised_ || mixRate != mix::kRate || maxChannels <= 0) {
        refuse(initialised_ ? Refusal::Reason::NotInitialised : Refusal::Reason::BadArgument);
        return false;
    }
    try {
        if (!startMixing()) {
            refusal_.reason = Refusal::Reason::Output;
            refusal_.output = output_ ? output_->failure() : OutputFailure::None;
            dropMixing();
            return false;
        }
    } catch (...) {
        // Out of memory or threads: nothing of this attempt stays.
        refuse(Refusal::Reason::OutOfResources);
        dropMixing();
        throw;
    }
    channels_ = std::min(maxChannels, kMaxChannels);
    initialised_ = true;
    ++session_;
    fftActive_ = false;
    return true;
}

std::unique_ptr<OutputBackend> Engine::makeOutput() const {
    if (outputMaker_) return outputMaker_();
    // The outputs FSOUND_SetOutput chooses between.
    if (outputType_ == FS_OUTPUT_NOSOUND) return std::make_unique<NoSoundOutput>();
    return std::make_unique<FailoverOutput>([] { return std::make_unique<PulseOutput>(); });
}

bool Engine::startMixing() {
    clock_ = std::make_unique<AudioClock>();
    clockSeen_ = {};
    commandGiven_ = -1;
    history_ = std::make_unique<MixHistory>();
    mixer_ = std::make_unique<Mixer>(*history_);
    analyser_ = std::make_unique<SpectrumAnalyser>();
    window_.assign(SpectrumAnalyser::kSize, 0.0f);
    for (int ch = 0; ch < kMaxChannels; ++ch)
        if (muted_[static_cast<std::size_t>(ch)]) mixer_->post(MixerCommand::setMute(ch, true));
    output_ = makeOutput();
    return output_->start(*mixer_, *clock_);
}

void Engine::close() {
    if (!initialised_) return;
    output_->stop();
    // The output thread is gone: nothing reads the tracks any more.
    { auto all = streams_.removeAll(); }
    { auto all = songs_.removeAll(); }
    graveyard_.clear();
    owners_.fill(nullptr);
    dropMixing();
    FluidsynthDecoder::releaseSoundFont();
    initialised_ = false;
    fftActive_ = false;
}

void Engine::dropMixing() {
    output_.reset();
    mixer_.reset();
    history_.reset();
    analyser_.reset();
    clock_.reset();
}

bool Engine::setVolume(int channel, int volume) {
    if (!initialised_ || volume < 0 || volume > 255) return false;
    if (channel != FS_ALL_CHANNELS && (channel < 0 || channel >= kMaxChannels)) return false;
    return mixer_->post(
        MixerCommand::setVolume(channel == FS_ALL_CHANNELS ? -1 : channel, static_cast<float>(volume) / 255.0f));
}

// ---- shared by streams and songs ----

Engine::Sound* Engine::findStream(uintptr_t handle) const { return initialised_ ? streams_.find(handle) : nullptr; }

Engine::Sound* Engine::findSong(uintptr_t handle) const { return initialised_ ? songs_.find(handle) : nullptr; }

uintptr_t Engine::addSound(std::unique_ptr<Track> track, bool song) {
    auto sound = std::make_unique<Sound>();
    sound->track = std::move(track);
    sound->song = song;
    return song ? songs_.add(std::move(sound)) : streams_.add(std::move(sound));
}

const AudioClock::Position& Engine::clockNow() const {
    // A read that fails (SeqLock.h) leaves the position read before.
    clock_->read(clockSeen_);
    return clockSeen_;
}

int64_t Engine::heardFrame() const { return AudioClock::audibleFrame(clockNow()); }

int64_t Engine::commandFrame() const { return AudioClock::commandFrame(clockNow(), commandGiven_); }

SoundState Engine::settle(Sound& s) const {
    // Played out once its last sample is heard: until then a stop, pause or
    // start still acts on what is queued for the speakers.
    if ((s.state == SoundState::Sounding || s.state == SoundState::Paused) && s.track->endHeardAt(heardFrame()))
        s.state = SoundState::PlayedOut;
    return s.state;
}

bool Engine::holdsChannel(Sound& s, int channel) const {
    const SoundState state = settle(s);
    return s.channel == channel && (state == SoundState::Sounding || state == SoundState::Paused);
}

int Engine::freeChannel() const {
    for (int ch = 0; ch < channels_; ++ch) {
        Sound* owner = owners_[static_cast<std::size_t>(ch)];
        if (owner == nullptr || !holdsChannel(*owner, ch)) return ch;
    }
    return -1;
}

bool Engine::start(Sound& s, int channel) {
    if (settle(s) == SoundState::PlayedOut) s.startMs = 0;
    // A rewound sound's decoder stands at startMs already.
    if (s.state != SoundState::Rewound) s.track->restartAt(s.startMs);
    const float gain = s.song ? static_cast<float>(s.volume) / 255.0f : 1.0f;
    if (!mixer_->post(
            MixerCommand::play(channel, s.track.get(), s.track->generation(), s.track->startFrame(), gain, commandFrame())))
        return false;
    if (s.channel >= 0 && s.channel != channel && owners_[static_cast<std::size_t>(s.channel)] == &s)
        owners_[static_cast<std::size_t>(s.channel)] = nullptr;
    owners_[static_cast<std::size_t>(channel)] = &s;
    s.channel = channel;
    s.state = SoundState::Sounding;
    return true;
}

void Engine::silence(Sound& s) {
    // Also when played out: the end may still be on its way to the speakers.
    if (s.state != SoundState::Rewound && s.channel >= 0) {
        mixer_->post(MixerCommand::onChannel(MixerCommand::Kind::Stop, s.channel, s.track.get(), commandFrame()));
        if (owners_[static_cast<std::size_t>(s.channel)] == &s) owners_[static_cast<std::size_t>(s.channel)] = nullptr;
    }
}

void Engine::stopAt(Sound& s, int64_t ms) {
    silence(s);
    if (s.state == SoundState::Rewound && s.startMs == ms) return;
    s.track->restartAt(ms);
    s.startMs = ms;
    s.state = SoundState::Rewound;
}

bool Engine::stopAndRewind(Sound* s) {
    if (s == nullptr) return false;
    stopAt(*s, 0);
    return true;
}

bool Engine::jumpWhileSounding(Sound& s, int64_t ms) {
    s.startMs = ms;
    return start(s, s.channel);
}

bool Engine::release(std::unique_ptr<Sound> sound) {
    if (!sound) return false;
    silence(*sound);
    sound->track->stopDecoding();
    for (Sound*& owner : owners_)
        if (owner == sound.get()) owner = nullptr;
    Grave grave{std::move(sound), 0};
    mixer_->post(MixerCommand::release(grave.sound->track.get()), &grave.sequence);
    graveyard_.push_back(std::move(grave));
    reap();
    return true;
}

void Engine::reap() {
    // A track is freed only once the mixer has confirmed it let go of it.
    const uint64_t applied = mixer_->appliedSequence();
    std::erase_if(graveyard_, [&](Grave& g) {
        if (g.sequence == 0) {
            mixer_->post(MixerCommand::release(g.sound->track.get()), &g.sequence);
            return false;
        }
        return g.sequence <= applied;
    });
}

// ---- streams ----

uintptr_t Engine::openStream(const char* path) { return openSound(path, false); }

uintptr_t Engine::openSound(const char* path, bool song) {
    refusal_ = {};
    if (!initialised_) return refuse(Refusal::Reason::NotInitialised);
    if (path == nullptr) return refuse(Refusal::Reason::BadArgument);
    reap();
    try {
        // What the file is, from its start alone (SourceRouter.h): a song
        // that is neither a MIDI file nor a module, or too big for what it
        // is, is refused before it is read.
        std::unique_ptr<Decoder> decoder = song ? openSongDecoder(path, &refusal_.source)
                                                : openStreamDecoder(path, &refusal_.source);
        if (!decoder) return refuse(Refusal::Reason::Source);
        return addSound(std::make_unique<Track>(std::move(decoder)), song);
    } catch (...) {
        refuse(Refusal::Reason::OutOfResources);
        throw;
    }
}

uintptr_t Engine::refuse(Refusal::Reason reason) {
    refusal_.reason = reason;
    return 0;
}

int Engine::playStream(int channel, uintptr_t stream) {
    Sound* s = findStream(stream);
    if (s == nullptr) return -1;
    reap();
    if (settle(*s) == SoundState::Sounding) return s->channel;
    int ch = channel;
    if (ch == -1) {
        ch = freeChannel();
    } else if (ch < 0 || ch >= channels_) {
        return -1;
    }
    if (ch < 0) return -1;
    // A sound that had the channel stops; its next start begins where its last one did.
    if (Sound* other = owners_[static_cast<std::size_t>(ch)]; other != nullptr && other != s && other->channel == ch)
        stopAt(*other, other->startMs);
    return start(*s, ch) ? ch : -1;
}

bool Engine::stopStream(uintptr_t stream) { return stopAndRewind(findStream(stream)); }

bool Engine::closeStream(uintptr_t stream) {
    if (findStream(stream) == nullptr) return false;
    graveyard_.reserve(graveyard_.size() + 1);  // what can fail, before anything changes
    return release(streams_.remove(stream));
}

bool Engine::setStreamTime(uintptr_t stream, int32_t ms) {
    Sound* s = findStream(stream);
    if (s == nullptr) return false;
    const int64_t length = s->track->lengthMs();
    int64_t target = std::max<int64_t>(ms, 0);
    if (length >= 0) target = std::min(target, length);
    if (settle(*s) == SoundState::Sounding) return jumpWhileSounding(*s, target);
    stopAt(*s, target);
    return true;
}

int32_t Engine::streamTime(uintptr_t stream) {
    Sound* s = findStream(stream);
    if (s == nullptr) return 0;
    const int64_t length = s->track->lengthMs();
    const int64_t cap = length >= 0 ? length : std::numeric_limits<int32_t>::max();
    int64_t ms = s->startMs;
    if (s->state != SoundState::Rewound) {
        const int64_t heard = heardFrame();
        // Exactly the length only once the last sample has been heard, so that
        // "time >= length" never cuts off the ending.
        if (s->track->endHeardAt(heard)) return static_cast<int32_t>(cap);
        // Where a stop or pause given now would end the sound (its fade done):
        // a few ms past the frame being heard where the output takes back
        // what it queued. A pause stored here and resumed from here then
        // neither repeats nor skips anything.
        const int64_t at = commandFrame();
        const int64_t end = at >= 0 && s->state == SoundState::Sounding ? at + Mixer::kFadeFrames : heard;
        const int64_t frame = s->track->timeline().sourceFrameAt(s->track->generation(), end, s->track->startFrame());
        // To the nearest ms: a pause stored and resumed from here then lies
        // within half a ms of where the sound ended.
        ms = std::min((frame * 1000 + mix::kRate / 2) / mix::kRate, std::max<int64_t>(cap - 1, 0));
    }
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, cap));
}

int32_t Engine::streamLength(uintptr_t stream) {
    Sound* s = findStream(stream);
    if (s == nullptr) return 0;
    const int64_t length = s->track->lengthMs();
    return static_cast<int32_t>(std::clamp<int64_t>(length, 0, std::numeric_limits<int32_t>::max()));
}

// ---- songs ----

uintptr_t Engine::loadSong(const char* path) { return openSound(path, true); }

bool Engine::freeSong(uintptr_t song) {
    if (findSong(song) == nullptr) return false;
    graveyard_.reserve(graveyard_.size() + 1);  // what can fail, before anything changes
    return release(songs_.remove(song));
}

bool Engine::playSong(uintptr_t song) {
    Sound* s = findSong(song);
    if (s == nullptr) return false;
    reap();
    // From the beginning at once, also when it is sounding or paused.
    const SoundState state = settle(*s);
    if (state == SoundState::Sounding || state == SoundState::Paused) return jumpWhileSounding(*s, 0);
    const int ch = freeChannel();
    if (ch < 0) return false;
    if (state != SoundState::Rewound || s->startMs != 0) stopAt(*s, 0);
    return start(*s, ch);
}

bool Engine::stopSong(uintptr_t song) { return stopAndRewind(findSong(song)); }

bool Engine::setLooping(uintptr_t song, bool looping) {
    Sound* s = findSong(song);
    if (s == nullptr) return false;
    s->track->setLooping(looping);
    return true;
}

bool Engine::setPaused(uintptr_t song, bool paused) {
    Sound* s = findSong(song);
    if (s == nullptr) return false;
    // A song that is not on its channel has nothing to pause or resume.
    const SoundState state = settle(*s);
    const SoundState wanted = paused ? SoundState::Paused : SoundState::Sounding;
    if ((state != SoundState::Sounding && state != SoundState::Paused) || state == wanted) return true;
    const auto kind = paused ? MixerCommand::Kind::Pause : MixerCommand::Kind::Resume;
    if (!mixer_->post(MixerCommand::onChannel(kind, s->channel, s->track.get(), commandFrame())))
        return false;
    s->state = wanted;
    return true;
}

bool Engine::setMasterVolume(uintptr_t song, int volume) {
    Sound* s = findSong(song);
    if (s == nullptr || volume < 0 || volume > 255) return false;
    s->volume = volume;
    return mixer_->post(MixerCommand::setGain(s->track.get(), static_cast<float>(volume) / 255.0f));
}

bool Engine::isFinished(uintptr_t song) {
    Sound* s = findSong(song);
    return s != nullptr && settle(*s) == SoundState::PlayedOut;
}

// ---- the FFT unit ----

uintptr_t Engine::fftUnit() const {
    return initialised_ ? (kFftUnitKind << 56) | static_cast<uintptr_t>(session_) : 0;
}

bool Engine::setFftActive(uintptr_t unit, bool active) {
    if (!initialised_ || unit != fftUnit()) return false;
    fftActive_ = active;
    return true;
}

float* Engine::spectrum() {
    if (!initialised_ || !fftActive_) return nullptr;
    // What is being heard now, as the picture drawn from it will be seen.
    // A sound reaches half its level once it fills half the 1024-frame
    // window, and half its height on the logarithmic scales (1 % of its
    // level) once about 120 frames of it are in: a window ending at the
    // heard frame would show it up to 11.6 ms late, a centred one up to 9 ms
    // early. And the picture reaches the screen at the next refresh and stays
    // there a frame (15.6 ms): on average 8 ms after this call. So the window
    // ends a quarter window (5.8 ms) and 2 ms more after the heard frame, in
    // frames mixed but not heard yet. Measured at the sink and on the screen
    // (docs/performance.md, sections 5 and 6), that puts the median of the
    // half level and of the first trace within 10 ms of the sound, here and
    // where the user looks; single sounds spread over the display's frame
    // around it, up to about 12 ms late on the screen. With less than that
    // queued, the window ends at the newest frame mixed.
    return analyseHistory(heardFrame() + kSpectrumLeadFrames);
}

float* Engine::newestSpectrum() {
    if (!initialised_ || !fftActive_) return nullptr;
    return analyseHistory(history_->written());
}

float* Engine::analyseHistory(int64_t end) {
    // A read that overlapped the mixer's writes every time (MixHistory.h)
    // leaves the spectrum as it was: the picture stays a frame.
    if (history_->read(end, window_.data(), SpectrumAnalyser::kSize) < 0) return analyser_->bands();
    return analyser_->analyse(window_.data());
}

}  // namespace soundlib

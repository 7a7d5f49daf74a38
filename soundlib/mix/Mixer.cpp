#include "Mixer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <sys/eventfd.h>
#include <unistd.h>

#include "MixHistory.h"
#include "Track.h"

namespace soundlib {

std::atomic<uint64_t> Mixer::lateRenders{0};

Mixer::Mixer(MixHistory& history)
    : history_(history), snapshots_(std::make_unique<Snapshot[]>(kSnapshots)) {
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Mixer::~Mixer() {
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool Mixer::post(MixerCommand command, uint64_t* sequence) {
    command.sequence = posted_ + 1;
    if (!commands_.push(command)) return false;
    ++posted_;
    if (sequence != nullptr) *sequence = posted_;
    if (wakeFd_ >= 0) eventfd_write(wakeFd_, 1);
    return true;
}

void Mixer::clearWake() const {
    eventfd_t value = 0;
    if (wakeFd_ >= 0) eventfd_read(wakeFd_, &value);
}

RenderSource::State Mixer::state() const {
    State s;
    commands_.anyQueued([&](const MixerCommand& c) {
        s.commands = true;
        if (c.kind == MixerCommand::Kind::Play || c.kind == MixerCommand::Kind::Resume) {
            s.commandsStart = true;
            if (c.at > s.startsAt) s.startsAt = c.at;
        } else if (c.at >= 0 && (s.commandsAt < 0 || c.at < s.commandsAt)) {
            s.commandsAt = c.at;
        }
        return false;
    });
    s.waitingToStart = waitingToStart_;
    s.silentFrom = silentFrom_;
    s.ranDry = ranDry_;
    s.soundCut = soundCut_;
    return s;
}

void Mixer::render(float* out, int64_t frames) {
    MixerCommand command;
    bool any = false;
    uint64_t last = 0;
    while (commands_.pop(command)) {
        apply(command);
        last = command.sequence;
        any = true;
    }
    if (any) {
        // Nothing goes back before commands once applied: the state with
        // them is the oldest kept from now on. Only then may the control
        // thread free a released track.
        commandFrame_ = mixFrame_;
        keepState();
        dropStatesBefore(mixFrame_);
        applied_.store(last, std::memory_order_release);
    }
    waitingToStart_ = false;
    ranDry_ = false;
    soundCut_ = false;
    for (int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<int64_t>(kPiece, frames - done));
        if (newestKept_ == oldestKept_ || mixFrame_ - kept(newestKept_ - 1).frame >= kPiece) keepState();
        mixPiece(out + 2 * done, n);
        done += n;
    }
}

bool Mixer::starving() const {
    for (const Channel& ch : channels_)
        if (ch.track != nullptr && ch.state == Play::Playing && ch.started &&
            ch.cursor.block >= ch.track->ring().writeIndex())
            return true;
    return false;
}

void Mixer::keepState() {
    if (newestKept_ > oldestKept_ && kept(newestKept_ - 1).frame == mixFrame_) --newestKept_;
    Snapshot& s = kept(newestKept_);
    s.frame = mixFrame_;
    s.channels = channels_;
    s.limiter = limiter_;
    ++newestKept_;
    if (newestKept_ - oldestKept_ > kSnapshots) dropStatesBefore(kept(oldestKept_ + 1).frame);
}

void Mixer::dropStatesBefore(int64_t frame) {
    while (newestKept_ - oldestKept_ >= 2 && kept(oldestKept_ + 1).frame <= frame) ++oldestKept_;
    if (newestKept_ == oldestKept_) return;
    // Cursors only move on: the oldest state's are the furthest back any
    // state still needs.
    for (const Channel& ch : kept(oldestKept_).channels) {
        if (ch.track == nullptr) continue;
        BlockRing& ring = ch.track->ring();
        if (ch.cursor.block > ring.readIndex()) ring.releaseTo(ch.cursor.block);
    }
}

void Mixer::played(int64_t frame) { dropStatesBefore(frame); }

int64_t Mixer::mixAgainFrom(int64_t frame) {
    if (newestKept_ == oldestKept_) return mixFrame_;
    frame = std::clamp(frame, kept(oldestKept_).frame, mixFrame_);
    if (frame == mixFrame_) return frame;
    uint64_t i = newestKept_ - 1;
    while (i > oldestKept_ && kept(i).frame > frame) --i;
    const Snapshot& s = kept(i);
    channels_ = s.channels;
    limiter_ = s.limiter;
    mixFrame_ = s.frame;
    newestKept_ = i + 1;
    history_.rewindTo(mixFrame_);
    for (const Channel& ch : channels_)
        if (ch.track != nullptr) ch.track->unmarkEndFrom(mixFrame_);
    // Mixed again from the state kept to the frame asked for: the same
    // frames the output has already, so they are thrown away. A sound still
    // waiting for its first block stays waiting there: it starts at `frame`,
    // where it will be heard, not somewhere in what is thrown away.
    silentFrom_ = -1;  // found again by the mixing that follows
    holdStarts_ = true;
    while (mixFrame_ < frame) mixPiece(discard_.data(), static_cast<int>(std::min<int64_t>(kPiece, frame - mixFrame_)));
    holdStarts_ = false;
    return frame;
}

void Mixer::apply(const MixerCommand& c) {
    const bool onChannel = c.channel >= 0 && c.channel < kChannels;
    switch (c.kind) {
        case MixerCommand::Kind::Play: {
            if (!onChannel || c.track == nullptr) return;
            // A ring has one reader: never let a track sound on two channels.
            for (Channel& other : channels_)
                if (other.track == c.track) stopChannel(other);
            Channel& ch = channels_[static_cast<std::size_t>(c.channel)];
            if (ch.track != nullptr) stopChannel(ch);
            ch.track = c.track;
            ch.generation = c.generation;
            ch.state = Play::Playing;
            ch.started = false;
            ch.cursor = {c.track->ring().readIndex(), 0};
            // Blocks decoded for an earlier position go back to the decoder
            // at once, so that it has room for the new one. (No state kept
            // from before this command is ever gone back to.)
            {
                BlockRing& ring = c.track->ring();
                while (ch.cursor.block < ring.writeIndex() && ring.at(ch.cursor.block).generation < c.generation)
                    ++ch.cursor.block;
                ring.releaseTo(ch.cursor.block);
            }
            ch.position = c.startFrame;
            // A source heard from its very start needs no fade-in.
            ch.fadeIn = c.startFrame == 0 ? kFadeFrames : 0;
            ch.fadeOut = 0;
            ch.gain = c.value;
            ch.appliedVolume = ch.muted ? 0.0f : ch.volume * ch.gain;
            break;
        }
        case MixerCommand::Kind::Stop:
            if (onChannel && channels_[static_cast<std::size_t>(c.channel)].track == c.track) {
                Channel& ch = channels_[static_cast<std::size_t>(c.channel)];
                const uint32_t stopped = ch.generation;
                stopChannel(ch);
                // A stopped position never plays again (the next start is a
                // new one): its blocks go back to the decoder now, which is
                // already decoding the next.
                BlockRing& ring = c.track->ring();
                uint64_t block = ring.readIndex();
                while (block < ring.writeIndex() && ring.at(block).generation <= stopped) ++block;
                ring.releaseTo(block);
            }
            break;
        case MixerCommand::Kind::Pause:
            if (onChannel) {
                Channel& ch = channels_[static_cast<std::size_t>(c.channel)];
                if (ch.track == c.track && ch.state == Play::Playing) {
                    ch.state = Play::Pausing;
                    ch.pauseCursor = ch.cursor;
                    ch.fadeOut = 0;
                }
            }
            break;
        case MixerCommand::Kind::Resume:
            if (onChannel) {
                Channel& ch = channels_[static_cast<std::size_t>(c.channel)];
                if (ch.track == c.track && (ch.state == Play::Paused || ch.state == Play::Pausing)) {
                    // Fade in from the level the pause fade had reached.
                    ch.fadeIn = ch.state == Play::Pausing ? kFadeFrames - ch.fadeOut : 0;
                    ch.state = Play::Playing;
                }
            }
            break;
        case MixerCommand::Kind::SetVolume:
            for (int i = 0; i < kChannels; ++i)
                if (c.channel < 0 || c.channel == i) channels_[static_cast<std::size_t>(i)].volume = c.value;
            break;
        case MixerCommand::Kind::SetGain:
            for (Channel& ch : channels_)
                if (ch.track == c.track) ch.gain = c.value;
            break;
        case MixerCommand::Kind::SetMute:
            if (onChannel) channels_[static_cast<std::size_t>(c.channel)].muted = c.value != 0.0f;
            break;
        case MixerCommand::Kind::Release:
            for (Channel& ch : channels_)
                if (ch.track == c.track) stopChannel(ch);
            break;
    }
}

void Mixer::stopChannel(Channel& ch) {
    if (ch.track == nullptr) return;
    // Let the sound die away over a few ms instead of cutting it.
    float level = 0.0f;
    Cursor* from = nullptr;
    int frames = 0;
    if (ch.state == Play::Playing) {
        level = static_cast<float>(std::min(ch.fadeIn, kFadeFrames)) / kFadeFrames;
        from = &ch.cursor;
        frames = kFadeFrames;
    } else if (ch.state == Play::Pausing) {
        level = 1.0f - static_cast<float>(ch.fadeOut) / kFadeFrames;
        from = &ch.pauseCursor;
        frames = kFadeFrames - ch.fadeOut;
    }
    ch.tailFrames = 0;
    ch.tailRead = 0;
    if (from != nullptr && frames > 0 && level > 0.0f) {
        bool ended = false;
        const int got = pull(ch, *from, ch.tail.data(), frames, ended);
        const float g = ch.appliedVolume * level;
        for (int i = 0; i < got; ++i) {
            const float ramp = g * (1.0f - static_cast<float>(i + 1) / static_cast<float>(frames));
            ch.tail[2 * i] *= ramp;
            ch.tail[2 * i + 1] *= ramp;
        }
        ch.tailFrames = got;
    }
    ch.track = nullptr;
    ch.state = Play::Idle;
}

int Mixer::pull(Channel& ch, Cursor& cursor, float* out, int frames, bool& ended) {
    BlockRing& ring = ch.track->ring();
    int got = 0;
    while (got < frames) {
        if (cursor.block >= ring.writeIndex()) {
            // The decoder has not delivered this far yet (or is still at the
            // start of a new position).
            ranDry_ = true;
            break;
        }
        const AudioBlock& b = ring.at(cursor.block);
        if (b.generation != ch.generation) {
            // Newer blocks cannot come before the command that asked for them.
            if (b.generation > ch.generation) break;
            ++cursor.block;
            cursor.offset = 0;
            continue;
        }
        const int take = std::min(frames - got, b.frames - cursor.offset);
        std::memcpy(out + 2 * got, b.samples + 2 * cursor.offset, sizeof(float) * 2 * static_cast<std::size_t>(take));
        got += take;
        cursor.offset += take;
        if (cursor.offset >= b.frames) {
            const bool last = b.last;
            ++cursor.block;
            cursor.offset = 0;
            if (last) {
                ended = true;
                break;
            }
        }
    }
    return got;
}

void Mixer::mixChannel(Channel& ch, float* out, int frames) {
    if (ch.tailRead < ch.tailFrames) {
        const int n = std::min(frames, ch.tailFrames - ch.tailRead);
        for (int i = 0; i < 2 * n; ++i) out[i] += ch.tail[static_cast<std::size_t>(2 * ch.tailRead + i)];
        ch.tailRead += n;
    }
    const float target = ch.muted ? 0.0f : ch.volume * ch.gain;
    if (ch.track == nullptr || ch.state == Play::Idle || ch.state == Play::Paused) {
        ch.appliedVolume = target;
        return;
    }
    const float from = ch.appliedVolume;
    const float step = (target - from) / static_cast<float>(frames);
    bool ended = false;
    float* s = scratch_.data();
    if (ch.state == Play::Playing && !ch.started && holdStarts_) {
        // (see rewindTo)
    } else if (ch.state == Play::Playing) {
        const int got = pull(ch, ch.cursor, s, frames, ended);
        if (ch.started && got < frames && !ended) {
            lateRenders.fetch_add(1, std::memory_order_relaxed);
            soundCut_ = true;
        }
        if (got > 0) ch.started = true;
        else if (!ch.started && !ended) waitingToStart_ = true;
        for (int i = 0; i < got; ++i) {
            float g = from + step * static_cast<float>(i + 1);
            if (ch.fadeIn < kFadeFrames) g *= static_cast<float>(++ch.fadeIn) / kFadeFrames;
            out[2 * i] += s[2 * i] * g;
            out[2 * i + 1] += s[2 * i + 1] * g;
        }
        if (got > 0) ch.track->timeline().append(ch.generation, mixFrame_, ch.position, got);
        ch.position += got;
        if (ended) {
            // A start with nothing to play (its source ended where it
            // began) has nothing on its way to the speakers: its end is
            // heard at once. Placed at the next frame mixed, it would wait
            // for an output that idles while nothing sounds.
            ch.track->markEnd(ch.generation, ch.started ? mixFrame_ + got : std::numeric_limits<int64_t>::min());
            ch.track = nullptr;
            ch.state = Play::Idle;
        }
    } else {  // Pausing: fade out over frames looked at ahead, heard again on resume
        const int want = std::min(frames, kFadeFrames - ch.fadeOut);
        const int got = pull(ch, ch.pauseCursor, s, want, ended);
        for (int i = 0; i < got; ++i) {
            const float g = (from + step * static_cast<float>(i + 1)) *
                            (1.0f - static_cast<float>(++ch.fadeOut) / kFadeFrames);
            out[2 * i] += s[2 * i] * g;
            out[2 * i + 1] += s[2 * i + 1] * g;
        }
        if (got < want || ch.fadeOut >= kFadeFrames) {
            ch.fadeOut = kFadeFrames;
            ch.state = Play::Paused;
        }
    }
    ch.appliedVolume = target;
}

void Mixer::mixPiece(float* out, int frames) {
    std::fill(piece_.begin(), piece_.begin() + 2 * frames, 0.0f);
    for (Channel& ch : channels_) mixChannel(ch, piece_.data(), frames);
    limiter_.process(piece_.data(), frames);
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = piece_[static_cast<std::size_t>(2 * i)];
        out[2 * i + 1] = piece_[static_cast<std::size_t>(2 * i + 1)];
        mono_[static_cast<std::size_t>(i)] = 0.5f * (out[2 * i] + out[2 * i + 1]);
    }
    history_.write(mono_.data(), frames);
    mixFrame_ += frames;
    const bool sounding = std::any_of(channels_.begin(), channels_.end(), [](const Channel& ch) {
        return (ch.track != nullptr && ch.state != Play::Paused) || ch.tailRead < ch.tailFrames;
    });
    if (sounding) silentFrom_ = -1;
    else if (silentFrom_ < 0) silentFrom_ = mixFrame_;
}

}  // namespace soundlib

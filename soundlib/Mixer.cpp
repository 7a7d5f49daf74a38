/*
 * Turns queued commands and decoded blocks into one limited stereo stream. post() numbers and
 * queues commands; render() applies those waiting, then mixes in pieces of at most kPiece frames.
 * For each piece, mixChannel() adds a channel's sound, fetched from its track's ring by pull(),
 * and mixPiece() limits the sum and passes a mono copy to the history. Timelines and end marks are
 * given in mixFrame_, so it moves on only after all channels are mixed.
 */
#include "Mixer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "MixHistory.h"
#include "Track.h"

namespace soundlib {

namespace {

// Offline rendering only: how long a piece may wait for a decode thread.
constexpr auto kOfflineWait = std::chrono::seconds(5);

// Polls until the block at `index` has been written; false once kOfflineWait has passed.
bool waitForBlock(const BlockRing& ring, uint64_t index) {
    const auto deadline = std::chrono::steady_clock::now() + kOfflineWait;
    while (ring.writeIndex() <= index) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

}  // namespace

Mixer::Mixer(MixHistory& history) : history_(history) {}

bool Mixer::post(MixerCommand command, uint64_t* sequence) {
    // posted_ moves on only after a successful push, so a full queue leaves no gap in the numbers
    // and `*sequence` stays untouched.
    command.sequence = posted_ + 1;
    if (!commands_.push(command)) return false;
    ++posted_;
    if (sequence != nullptr) *sequence = posted_;
    return true;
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
    // Stored after the loop, so a number seen here means that this command and those before it
    // have taken effect.
    if (any) applied_.store(last, std::memory_order_release);
    for (int64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<int64_t>(kPiece, frames - done));
        mixPiece(out + 2 * done, n);
        done += n;
    }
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
            // Must come before the new track is set: the dying tail is read from the old track's
            // ring, at the old volume.
            if (ch.track != nullptr) stopChannel(ch);
            ch.track = c.track;
            ch.generation = c.generation;
            ch.state = State::Playing;
            // Blocks left in the ring from an earlier generation are skipped later, by pull().
            ch.cursor = {c.track->ring().readIndex(), 0};
            ch.position = c.startFrame;
            // A source heard from its very start needs no fade-in.
            ch.fadeIn = c.startFrame == 0 ? kFadeFrames : 0;
            ch.fadeOut = 0;
            ch.gain = c.value;
            // Starts at the target volume, so the first piece does not ramp from whatever the
            // channel played before.
            ch.appliedVolume = ch.muted ? 0.0f : ch.volume * ch.gain;
            ch.starved = false;
            break;
        }
        case MixerCommand::Kind::Stop:
            if (onChannel && channels_[static_cast<std::size_t>(c.channel)].track == c.track)
                stopChannel(channels_[static_cast<std::size_t>(c.channel)]);
            break;
        case MixerCommand::Kind::Pause:
            if (onChannel) {
                Channel& ch = channels_[static_cast<std::size_t>(c.channel)];
                if (ch.track == c.track && ch.state == State::Playing) {
                    ch.state = State::Pausing;
                    // The fade-out reads on through this copy while `cursor` stays at the pause
                    // point, so the faded frames are heard again on resume.
                    ch.pauseCursor = ch.cursor;
                    ch.fadeOut = 0;
                }
            }
            break;
        case MixerCommand::Kind::Resume:
            if (onChannel) {
                Channel& ch = channels_[static_cast<std::size_t>(c.channel)];
                if (ch.track == c.track && (ch.state == State::Paused || ch.state == State::Pausing)) {
                    // Fade in from the level the pause fade had reached.
                    ch.fadeIn = ch.state == State::Pausing ? kFadeFrames - ch.fadeOut : 0;
                    ch.state = State::Playing;
                }
            }
            break;
        case MixerCommand::Kind::SetVolume:
            // A negative channel sets them all. Only the target changes here; mixChannel() ramps
            // to it over the next piece.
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
        // Needs no channel: afterwards none points to the track, and the tails are copies that do
        // not need its ring.
        case MixerCommand::Kind::Release:
            for (Channel& ch : channels_)
                if (ch.track == c.track) stopChannel(ch);
            break;
    }
}

// Detaches the track and leaves a short fade in `tail`, which mixChannel() plays out even if a new
// track has started on the channel. A paused channel is already silent and gets no tail.
void Mixer::stopChannel(Channel& ch) {
    if (ch.track == nullptr) return;
    // Let the sound die away over a few ms instead of cutting it.
    float level = 0.0f;
    Cursor* from = nullptr;
    int frames = 0;
    if (ch.state == State::Playing) {
        level = static_cast<float>(std::min(ch.fadeIn, kFadeFrames)) / kFadeFrames;
        from = &ch.cursor;
        frames = kFadeFrames;
    } else if (ch.state == State::Pausing) {
        // A pause fade that is a quarter done goes on from level 0.75 over the remaining three
        // quarters of kFadeFrames, so its slope does not change.
        level = 1.0f - static_cast<float>(ch.fadeOut) / kFadeFrames;
        from = &ch.pauseCursor;
        frames = kFadeFrames - ch.fadeOut;
    }
    ch.tailFrames = 0;
    ch.tailRead = 0;
    if (from != nullptr && frames > 0 && level > 0.0f) {
        bool ended = false;
        // Does not wait for data, so a stop takes what is decoded and the tail may be shorter than
        // asked for.
        const int got = pull(ch, *from, ch.tail.data(), frames, ch.state == State::Playing, false, ended);
        const float g = ch.appliedVolume * level;
        for (int i = 0; i < got; ++i) {
            const float ramp = g * (1.0f - static_cast<float>(i + 1) / frames);
            ch.tail[2 * i] *= ramp;
            ch.tail[2 * i + 1] *= ramp;
        }
        ch.tailFrames = got;
    }
    ch.track = nullptr;
    ch.state = State::Idle;
}

// Copies up to `frames` stereo frames of the channel's generation and moves `cursor` past them,
// across block borders: with 100 frames left in a block, a request for 300 takes those and 200
// from the next. Returns fewer when data runs out or the last block ends; only the latter sets
// `ended`. With `release` false the blocks stay in the ring to be read again.
int Mixer::pull(Channel& ch, Cursor& cursor, float* out, int frames, bool release, bool wait, bool& ended) {
    BlockRing& ring = ch.track->ring();
    int got = 0;
    while (got < frames) {
        if (cursor.block >= ring.writeIndex()) {
            if (wait && !ch.starved && waitForData_) {
                if (waitForBlock(ring, cursor.block)) continue;
                // After one timeout the channel no longer waits, until the next Play clears this;
                // otherwise each later piece could stall for the full wait.
                ch.starved = true;
            }
            break;
        }
        const AudioBlock& b = ring.at(cursor.block);
        if (b.generation != ch.generation) {
            // Newer blocks cannot come before the command that asked for them.
            if (b.generation > ch.generation) break;
            ++cursor.block;
            cursor.offset = 0;
            if (release) ring.releaseTo(cursor.block);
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
            // Given back only after the copy, since the decoder may then reuse the block.
            if (release) ring.releaseTo(cursor.block);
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
        // Volume and fade are already in the tail, so it is added as it is.
        for (int i = 0; i < 2 * n; ++i) out[i] += ch.tail[static_cast<std::size_t>(2 * ch.tailRead + i)];
        ch.tailRead += n;
    }
    const float target = ch.muted ? 0.0f : ch.volume * ch.gain;
    if (ch.track == nullptr || ch.state == State::Idle || ch.state == State::Paused) {
        // Follows the target while silent, so a volume change made meanwhile causes no ramp on
        // resume.
        ch.appliedVolume = target;
        return;
    }
    const float from = ch.appliedVolume;
    // Reaches the target on the last frame: from 1.0 to 0.5 over 100 frames, the first gets 0.995
    // and the last 0.5.
    const float step = (target - from) / static_cast<float>(frames);
    bool ended = false;
    float* s = scratch_.data();
    if (ch.state == State::Playing) {
        const int got = pull(ch, ch.cursor, s, frames, true, true, ended);
        for (int i = 0; i < got; ++i) {
            float g = from + step * static_cast<float>(i + 1);
            if (ch.fadeIn < kFadeFrames) g *= static_cast<float>(++ch.fadeIn) / kFadeFrames;
            out[2 * i] += s[2 * i] * g;
            out[2 * i + 1] += s[2 * i + 1] * g;
        }
        // Needs `position` before it is advanced. It advances by `got` only, so when data is late
        // the track is delayed rather than skipping frames.
        if (got > 0) ch.track->timeline().append(ch.generation, mixFrame_, ch.position, got);
        ch.position += got;
        if (ended) {
            ch.track->markEnd(ch.generation, mixFrame_ + got);
            ch.track = nullptr;
            ch.state = State::Idle;
        }
    } else {  // Pausing: fade out over frames looked at ahead, heard again on resume
        const int want = std::min(frames, kFadeFrames - ch.fadeOut);
        const int got = pull(ch, ch.pauseCursor, s, want, false, true, ended);
        for (int i = 0; i < got; ++i) {
            const float g = (from + step * static_cast<float>(i + 1)) *
                            (1.0f - static_cast<float>(++ch.fadeOut) / kFadeFrames);
            out[2 * i] += s[2 * i] * g;
            out[2 * i + 1] += s[2 * i + 1] * g;
        }
        // Running out of data also completes the pause. `ended` is ignored here because `cursor`
        // still stands before those frames, and the end is met again after resuming.
        if (got < want || ch.fadeOut >= kFadeFrames) {
            ch.fadeOut = kFadeFrames;
            ch.state = State::Paused;
        }
    }
    ch.appliedVolume = target;
}

void Mixer::mixPiece(float* out, int frames) {
    // The channels add to this buffer, so it has to start from silence.
    std::fill(piece_.begin(), piece_.begin() + 2 * frames, 0.0f);
    for (Channel& ch : channels_) mixChannel(ch, piece_.data(), frames);
    limiter_.process(piece_.data(), frames);
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = piece_[static_cast<std::size_t>(2 * i)];
        out[2 * i + 1] = piece_[static_cast<std::size_t>(2 * i + 1)];
        // Taken after the limiter, so the history holds what is sent out: 0.8 left and 0.2 right
        // give 0.5.
        mono_[static_cast<std::size_t>(i)] = 0.5f * (out[2 * i] + out[2 * i + 1]);
    }
    history_.write(mono_.data(), frames);
    mixFrame_ += frames;
}

}  // namespace soundlib

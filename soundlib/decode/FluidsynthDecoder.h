#pragma once
// Standard MIDI files through FluidSynth and the system's General MIDI sound
// font, rendered at the mix rate, stereo float.
//
// The sound font file is read once, on the first MIDI file, and kept in memory
// until releaseSoundFont(); every song's synthesiser parses it from there.
// Each decoder holds the bytes it was opened with, so releasing them (at
// FSOUND_Close) never takes them from a decoder that is still building a
// synthesiser on its decode thread; they are freed with the last decoder.
//
// Thread safety: looksLikeMidi and keepTracksPresent are pure. open,
// releaseSoundFont and useSoundFont: the control thread only (they share
// the cache of the sound font). A decoder's own calls (read, seek,
// setLooping, the destructor): one thread at a time, its decode thread.
// The player is driven by the rendered samples, not by the wall clock, so
// rendering ahead on the decode thread keeps the song's timing exact.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Decoder.h"
#include "MixFormat.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;

namespace soundlib {

class FluidsynthDecoder : public Decoder {
public:
    static constexpr const char* kSoundFontPath = "/usr/share/sounds/sf2/default-GM.sf2";

    // True when `data` starts like a standard MIDI file ("MThd" header with
    // at least one track chunk), also inside a RIFF RMID file.
    static bool looksLikeMidi(const std::vector<uint8_t>& data);
    // A MIDI file that holds fewer tracks than its header announces, or is
    // cut short, as the file of the tracks it does hold: the header counts
    // those, a track cut inside an event ends before that event. False
    // when no track is left. (FluidSynth refuses such files whole.) An RMID
    // file becomes the MIDI file it holds.
    static bool keepTracksPresent(std::vector<uint8_t>& midi);
    // nullptr when the data is no playable MIDI file or no sound font loads.
    static std::unique_ptr<FluidsynthDecoder> open(std::vector<uint8_t> data);
    // Frees the sound font kept in memory (at shut-down).
    static void releaseSoundFont();
    // Uses these bytes as the sound font from now on, instead of reading the
    // system's (the fuzz targets use a tiny one they make).
    static void useSoundFont(std::vector<uint8_t> bytes);

    ~FluidsynthDecoder() override;

    AudioFormat format() const override { return {mix::kRate, mix::kOutputChannels}; }
    int64_t read(float* out, int64_t frames) override;
    bool seek(int64_t frame) override;
    int64_t length() const override { return -1; }
    void setLooping(bool looping) override;

private:
    FluidsynthDecoder() = default;
    bool createSynth();
    void deleteSynth();
    // The synthesiser and the settings (with the lifecycle lock held).
    void deleteAll();
    bool startPlayer();
    void deletePlayer();

    std::shared_ptr<const std::vector<uint8_t>> soundFont_;
    std::vector<uint8_t> midi_;
    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    _fluid_player_t* player_ = nullptr;
    bool looping_ = false;
    int64_t tailFrames_ = 0;  // rendered since the player finished
    bool ended_ = false;
};

}  // namespace soundlib

// What the process holds while a big song or stream is open, plays and is
// closed, and what is given back: the resident set (VmRSS) at each step, for
// a MIDI file of the largest size the engine takes (16 MB of events), a
// module of 31 samples of the largest size MOD allows, and a 10-minute WAV.
//   kelvara_bench_memory [ROUNDS, default 3]
// The engine renders offline (no sound server needed); each file is opened,
// played for a second and closed ROUNDS times.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "OfflineRendering.h"
#include "TempDir.h"
#include "TestMedia.h"
#include "fmod.h"

namespace {

double residentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return -1.0;
}

void render(int ms) {
    soundlib::offline::render(int64_t{44100} * ms / 1000);
    (void)soundlib::offline::takeRendered();
}

// A format-0 MIDI file of `bytes`: one piano playing a note every tick.
std::vector<uint8_t> bigMidi(std::size_t bytes) {
    std::vector<uint8_t> track = {0x00, 0xC0, 0x00, 0x00, 0x90, 60, 100};
    // Header (14) and track chunk header (8), a pair of events (6), the end (7).
    while (track.size() + 14 + 8 + 6 + 7 <= bytes) track.insert(track.end(), {0x01, 60, 0, 0x01, 60, 100});
    track.insert(track.end(), {0x01, 60, 0, 0x00, 0xFF, 0x2F, 0x00});
    return testsupport::midiFile(0, 1, {track});
}

// A 4-channel MOD whose 31 samples each have the largest length the format
// holds (65535 words), all played at once on the first row.
std::vector<uint8_t> bigModule() {
    constexpr std::size_t kWords = 65535;
    std::vector<uint8_t> m(20 + 31 * 30 + 2 + 128 + 4, 0);
    for (std::size_t i = 0; i < 31; ++i) {
        const std::size_t s = 20 + i * 30;
        m[s + 22] = static_cast<uint8_t>(kWords >> 8);
        m[s + 23] = static_cast<uint8_t>(kWords & 0xFF);
        m[s + 25] = 64;  // volume
        m[s + 29] = 1;   // no loop
    }
    const std::size_t order = 20 + 31 * 30;
    m[order] = 1;
    m[order + 1] = 127;
    m.insert(m.begin() + static_cast<std::ptrdiff_t>(order + 130), {'M', '.', 'K', '.'});
    m.resize(order + 134);
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    for (int channel = 0; channel < 4; ++channel) {
        uint8_t* c = &pattern[static_cast<std::size_t>(channel) * 4];
        c[0] = 0x01;  // C-2 (period 428) with sample channel + 1
        c[1] = 0xAC;
        c[2] = static_cast<uint8_t>((channel + 1) << 4);
    }
    m.insert(m.end(), pattern.begin(), pattern.end());
    for (std::size_t i = 0; i < 31 * kWords * 2; ++i) m.push_back(static_cast<uint8_t>((i * 7) & 0x7F));
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    testsupport::TempDir dir("memory");
    const std::string midi = dir.file("big.mid"), module = dir.file("big.mod"), wav = dir.file("long.wav");
    testsupport::ToneSpec tone;
    tone.seconds = 600.0;
    if (!testsupport::writeBytes(midi, bigMidi(std::size_t{16} << 20)) || !testsupport::writeBytes(module, bigModule()) ||
        !testsupport::writeTone(wav, tone)) {
        std::fprintf(stderr, "kelvara_bench_memory: cannot write the files into %s\n", dir.path().c_str());
        return 1;
    }
    soundlib::offline::select(true);
    if (!FS_IsTrue(FSOUND_Init(44100, 32, 0))) return 1;
    std::printf("resident set (VmRSS), MB\n%-22s %8s %8s %8s\n", "file", "open", "playing", "closed");
    std::printf("%-22s %8s %8s %8.1f\n", "(nothing, initialised)", "", "", residentMB());
    struct Kind {
        const char* name;
        std::string path;
        bool song;
    };
    for (const Kind& k : {Kind{"MIDI, 16 MB", midi, true}, Kind{"MOD, 31 x 128 KB", module, true},
                          Kind{"WAV, 10 minutes", wav, false}}) {
        for (int round = 1; round <= rounds; ++round) {
            double open = 0.0, playing = 0.0;
            if (k.song) {
                const FMUSIC_MODULE song = FMUSIC_LoadSong(k.path.c_str());
                open = residentMB();
                FMUSIC_PlaySong(song);
                render(1000);
                playing = residentMB();
                FMUSIC_FreeSong(song);
            } else {
                const FSOUND_STREAM stream = FSOUND_Stream_OpenFile(k.path.c_str(), FS_MODE_2D, 0);
                open = residentMB();
                FSOUND_Stream_Play(FS_FREE_CHANNEL, stream);
                render(1000);
                playing = residentMB();
                FSOUND_Stream_Close(stream);
            }
            // What the decoding thread frees once told to end, a moment later.
            render(20);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            render(20);
            std::printf("%-22s %8.1f %8.1f %8.1f\n", round == 1 ? k.name : "", open, playing,
                        residentMB());
        }
    }
    FSOUND_Close();
    std::printf("%-22s %8s %8s %8.1f\n", "(sound system closed)", "", "", residentMB());
    return 0;
}

// Writes the benchmarks' audio files into a folder, for the scripts that
// drive the real program:
//   kelvara_bench_files DIR [SOURCE.wav]     music.{wav,mp3,flac,ogg}, song.mod, song.mid
//   kelvara_bench_files --bursts FILE COUNT  tone bursts at 1 s, 2 s, ...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchFiles.h"

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--bursts")
        return benchfiles::writeBursts(argv[2], std::atoi(argv[3]), 23 * 44100.0 / 1024, 0.5, 0.25) ? 0 : 1;
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s DIR [SOURCE]\n       %s --bursts FILE COUNT\n", argv[0], argv[0]);
        return 2;
    }
    benchfiles::Set set;
    if (!benchfiles::make(argv[1], argc == 3 ? argv[2] : "", 30.0, set)) return 1;
    std::printf("%.3f\n", set.seconds);
    return 0;
}

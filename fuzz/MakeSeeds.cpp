// Writes the seed corpus of the fuzz targets: the files the tests
// generate (sine tones in every sample format, a module, a MIDI song), whole,
// cut short and under wrong extensions, each prefixed with the byte that
// selects its extension (see FuzzFile), in FOLDER/engine for the engine-level
// targets; and the same bytes without that byte in FOLDER/raw for the direct
// decoder targets. Usage: kelvara_fuzz_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "EncodedMedia.h"
#include "TempDir.h"
#include "TestMedia.h"
#include "FuzzFile.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

int g_count = 0;

bool Seed(const fs::path& folder, std::string_view extension, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> input;
    input.reserve(bytes.size() + 1);
    input.push_back(FuzzFile::SelectorFor(extension));
    input.insert(input.end(), bytes.begin(), bytes.end());
    const std::string name = "seed-" + std::to_string(++g_count);
    return writeBytes((folder / "engine" / name).string(), input) && writeBytes((folder / "raw" / name).string(), bytes);
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& bytes, std::size_t n) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, bytes.size()))};
}

std::vector<uint8_t> Tone(const TempDir& tmp, FileType type, const char* name, int channels) {
    ToneSpec spec;
    spec.type = type;
    spec.seconds = 0.15;
    spec.channels = channels;
    spec.rate = type == FileType::Mp3 ? 44100 : 22050;
    const std::string path = tmp.file(name);
    if (!writeTone(path, spec)) return {};
    return readBytes(path);
}

// 0.15 s in a format only FFmpeg's encoders write.
std::vector<uint8_t> Encoded(const TempDir& tmp, const Encoding& e) {
    const std::string path = tmp.file("encoded");
    const auto frames = static_cast<int64_t>(0.15 * e.rate);
    if (!encodeWithFfmpeg(path, e, toneFrames(e.rate, e.channels, frames))) return {};
    return readBytes(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    std::error_code ec;
    fs::create_directories(folder / "engine", ec);
    fs::create_directories(folder / "raw", ec);
    TempDir tmp("fuzz-seeds");

    struct Source {
        std::string_view extension;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Source> sources = {
        {".wav", Tone(tmp, FileType::Wav, "t.wav", 2)},   {".flac", Tone(tmp, FileType::Flac, "t.flac", 1)},
        {".mp3", Tone(tmp, FileType::Mp3, "t.mp3", 1)},   {".ogg", Tone(tmp, FileType::Ogg, "t.ogg", 2)},
        {".mod", buildModule()},                           {".mid", buildMidi()},
        {".mid", buildDenseMidi()},
        {".mid", midiFile(1, 3, {midiNoteTrack(0, 0, 60, 96), midiNoteTrack(1, 0, 64, 96)})},
        {".m4a", Encoded(tmp, {"aac", "ipod", 22050, 2})},     {".m4a", Encoded(tmp, {"alac", "ipod", 22050, 1})},
        {".aac", Encoded(tmp, {"aac", "adts", 22050, 1})},     {".caf", Encoded(tmp, {"alac", "caf", 22050, 1})},
        {".wma", Encoded(tmp, {"wmav2", "asf", 22050, 1})},    {".webm", Encoded(tmp, {"libopus", "webm", 48000, 1})},
        {".mka", Encoded(tmp, {"flac", "matroska", 22050, 1})}, {".wv", Encoded(tmp, {"wavpack", "wv", 22050, 1})},
        {".tta", Encoded(tmp, {"tta", "tta", 22050, 1})},      {".ac3", Encoded(tmp, {"ac3", "ac3", 48000, 2})},
        {".eac3", Encoded(tmp, {"eac3", "eac3", 48000, 1})},   {".dts", Encoded(tmp, {"dca", "dts", 48000, 2})},
        {".spx", Encoded(tmp, {"libspeex", "ogg", 16000, 1})}, {".oga", Encoded(tmp, {"flac", "ogg", 22050, 1})},
    };
    bool ok = true;
    for (const Source& s : sources) {
        if (s.bytes.empty()) {
            std::fprintf(stderr, "could not make the %s seed\n", std::string(s.extension).c_str());
            ok = false;
            continue;
        }
        ok &= Seed(folder, s.extension, s.bytes);
        // Renamed: no extension, and the other kind's extension.
        ok &= Seed(folder, "", s.bytes);
        ok &= Seed(folder, s.extension == ".mod" || s.extension == ".mid" ? ".mp3" : ".xm", s.bytes);
        // Cut short: just past the header, and half of it.
        ok &= Seed(folder, s.extension, Prefix(s.bytes, 64));
        ok &= Seed(folder, s.extension, Prefix(s.bytes, s.bytes.size() / 2));
    }
    const std::string text = "These are not the sounds you are looking for.\n";
    ok &= Seed(folder, ".mp3", std::vector<uint8_t>(text.begin(), text.end()));
    ok &= Seed(folder, ".s3m", {});
    ok &= Seed(folder, ".it", {'I', 'M', 'P', 'M'});
    std::printf("%d seeds in %s\n", g_count, folder.c_str());
    return ok ? 0 : 1;
}

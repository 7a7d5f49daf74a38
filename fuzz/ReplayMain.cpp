// Runs a fuzz target's inputs once each, without libFuzzer: the kept corpus
// as an ordinary test, in any build. Usage: replay_TARGET FILE-OR-FOLDER...
// Fails when no input was found (a corpus that went missing checks nothing)
// and when an input made anything write to stderr (the program writes
// nothing, whatever the file).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg = argv[i];
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(arg)) {
            inputs.push_back(arg);
        }
    }
    std::sort(inputs.begin(), inputs.end());
    // Everything written to stderr goes to a file of its own, looked at after
    // each input.
    std::FILE* captured = std::tmpfile();
    const int savedStderr = ::dup(2);
    if (captured == nullptr || savedStderr < 0) return 1;
    int noisy = 0;
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::fflush(stderr);
        ::dup2(::fileno(captured), 2);
        // An empty input still has a valid address.
        const uint8_t none = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &none : bytes.data(), bytes.size());
        std::fflush(stderr);
        ::dup2(savedStderr, 2);
        if (std::ftell(captured) > 0 || ::lseek(::fileno(captured), 0, SEEK_CUR) > 0) {
            ++noisy;
            std::printf("%s wrote to stderr:\n", path.c_str());
            ::lseek(::fileno(captured), 0, SEEK_SET);
            char text[512];
            const ssize_t n = ::read(::fileno(captured), text, sizeof text - 1);
            if (n > 0) std::printf("%.*s\n", static_cast<int>(n), text);
            if (::ftruncate(::fileno(captured), 0) != 0) return 1;
            ::lseek(::fileno(captured), 0, SEEK_SET);
        }
    }
    std::printf("%zu inputs replayed, %d wrote to stderr\n", inputs.size(), noisy);
    return inputs.empty() || noisy > 0 ? 1 : 0;
}

#include "FpuControl.h"

namespace fpu {

std::uint16_t Default8087CW = 0;

namespace {
std::uint16_t g_saved = 0;
bool g_initialized = false;
}  // namespace

std::uint16_t Get8087CW() {
#if defined(__i386__) || defined(__x86_64__)
    std::uint16_t cw = 0;
    asm volatile("fnstcw %0" : "=m"(cw));
    // Bit 6 is reserved and reads as 1 on every x87 since the 387, whatever was
    // loaded; leave it out so the word reads back as it was installed.
    return static_cast<std::uint16_t>(cw & ~0x40u);
#else
    return Default8087CW;
#endif
}

void Set8087CW(std::uint16_t cw) {
    Default8087CW = cw;
#if defined(__i386__) || defined(__x86_64__)
    asm volatile("fnclex\n\tfldcw %0" : : "m"(cw));
#endif
}

void InitializeFloatingPoint() {
    if (g_initialized) return;
    g_saved = Get8087CW();
    g_initialized = true;
    Set8087CW(kProgramControlWord);
}

void FinalizeFloatingPoint() {
    if (!g_initialized) return;
    Set8087CW(g_saved);
    g_initialized = false;
}

std::uint16_t SavedControlWord() { return g_saved; }

}  // namespace fpu

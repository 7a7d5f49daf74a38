#pragma once
// The process-wide x87 floating-point set-up that the sound binding owns.
//
// At program start, before any window exists, the binding saves the x87
// control word the process started with and installs 0x133F as the
// default and the current word (pending exceptions cleared): every exception
// masked, 64-bit precision, rounding to nearest. At program end, after the
// window and the sound system are gone, it installs the saved word again.
//
// What relies on it: the views compute bar positions and colour ramp steps in
// `long double` (x87 extended precision on x86-64). 64-bit precision control
// keeps those intermediates at full 64-bit mantissa, and the masked
// exceptions make ln(0) = -inf and 0/0 = NaN instead of trapping. The views
// never convert a non-finite value to an integer (that is undefined in C++);
// they test for it and take 0, the low 32 bits of the x87 conversion's
// integer-indefinite result, which is what their rules ask for.
// SSE exceptions stay masked, as the C runtime leaves them.
#include <cstdint>

namespace fpu {

constexpr std::uint16_t kProgramControlWord = 0x133F;

// The word that Set8087CW installs and that every new thread would see.
extern std::uint16_t Default8087CW;

// The current word, reserved bit 6 left out.
std::uint16_t Get8087CW();
// Installs `cw` as the default and the current word, clearing pending exceptions.
void Set8087CW(std::uint16_t cw);

// The binding's initialisation and finalisation, called first and last in main.
void InitializeFloatingPoint();
void FinalizeFloatingPoint();
// The word saved by InitializeFloatingPoint (0 before it ran).
std::uint16_t SavedControlWord();

}  // namespace fpu

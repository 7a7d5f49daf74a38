// The program's floating-point set-up: installed at start, restored at the end.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FpuControl.h"

#if defined(__i386__) || defined(__x86_64__)
TEST(FloatingPointSetUp, InstallsProgramWordAndRestoresTheSavedOne) {
    const std::uint16_t before = fpu::Get8087CW();
    fpu::InitializeFloatingPoint();
    EXPECT_EQ(fpu::SavedControlWord(), before);
    EXPECT_EQ(fpu::Get8087CW(), fpu::kProgramControlWord);
    EXPECT_EQ(fpu::Default8087CW, fpu::kProgramControlWord);

    // Every exception masked: ln(0) and 0/0 give values, not traps, and long double
    // keeps its 64-bit mantissa.
    volatile long double zero = 0.0L;
    EXPECT_TRUE(std::isinf(std::log(zero)));
    EXPECT_TRUE(std::isnan(zero / zero));
    volatile long double third = 1.0L / 3.0L;
    EXPECT_NE(static_cast<double>(third), third);

    fpu::FinalizeFloatingPoint();
    EXPECT_EQ(fpu::Get8087CW(), before);
    EXPECT_EQ(fpu::Default8087CW, before);
}

TEST(FloatingPointSetUp, SecondInitialisationKeepsTheFirstSavedWord) {
    const std::uint16_t before = fpu::Get8087CW();
    fpu::InitializeFloatingPoint();
    fpu::InitializeFloatingPoint();
    EXPECT_EQ(fpu::SavedControlWord(), before);
    fpu::FinalizeFloatingPoint();
    EXPECT_EQ(fpu::Get8087CW(), before);
}
#endif

// The timer's 15.625 ms resolution, its ticks on the grid, and nesting.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "Application.h"
#include "MessageLoopWaits.h"
#include "Timer.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The period is the interval divided by 15.625, rounded up, times 15.625. For 100 that is 6.4, so
// 7 steps or 109.375 ms; 1000 is exactly 64 steps and stays as it is. An interval of 0 gives a
// period of 0.
TEST(Timer, IntervalsRoundUpToWholeResolutionSteps) {
    struct Case {
        unsigned interval;
        double period;
    } const cases[] = {{0, 0.0},      {1, 15.625},   {15, 15.625},  {16, 31.25},
                       {31, 31.25},   {32, 46.875},  {100, 109.375}, {1000, 1000.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(TTimer::EffectivePeriodMs(c.interval), c.period) << c.interval;
}

TEST(Timer, AOneMillisecondTimerTicksAboutSixtyFourTimesASecond) {
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(1);
    timer.OnTimer = [](TObject*) {};
    // Read just before the timer is enabled, so the measured time covers all of its ticks.
    const auto start = Clock::now();
    timer.SetEnabled(true);
    Pump(500);
    timer.SetEnabled(false);
    const double elapsed = MsSince(start);
    const double grid = elapsed / TTimer::ResolutionMs;
    // Never more often than the grid allows; on a busy machine maybe less.
    EXPECT_LE(static_cast<double>(timer.TickCount()), grid + 1.0);
    // 500 ms hold 32 grid steps, so about 13 to 33 ticks pass. The one extra above allows for a
    // tick on the edge of the measured time.
    EXPECT_GE(static_cast<double>(timer.TickCount()), grid * 0.4);
}

TEST(Timer, ATickNeverRunsInsideItselfButOtherTimersDo) {
    TTimer outer(nullptr);
    TTimer inner(nullptr);
    outer.SetEnabled(false);
    inner.SetEnabled(false);
    outer.SetInterval(1);
    inner.SetInterval(1);
    int depth = 0, maxDepth = 0, outerTicks = 0, innerTicksInsideOuter = 0;
    outer.OnTimer = [&](TObject* sender) {
        EXPECT_EQ(sender, &outer);
        // depth rises on entry and falls on exit, so a maximum above 1 would mean that the handler
        // was entered again while still running.
        maxDepth = std::max(maxDepth, ++depth);
        ++outerTicks;
        // Only the first tick lingers. 80 ms are about five periods, in which the outer timer
        // falls due again and must wait, while the inner one is free to tick.
        if (outerTicks == 1) {
            // Several periods of message handling inside the handler.
            const auto start = Clock::now();
            while (MsSince(start) < 80) Application->ProcessMessages();
        }
        --depth;
    };
    inner.OnTimer = [&](TObject*) {
        if (depth > 0) ++innerTicksInsideOuter;
    };
    outer.SetEnabled(true);
    inner.SetEnabled(true);
    ASSERT_TRUE(WaitUntil([&] { return outerTicks >= 3; }));
    EXPECT_EQ(maxDepth, 1);
    EXPECT_GE(innerTicksInsideOuter, 1);
}

TEST(Timer, TicksGoOnInsideAModalDialogThatItsHandlerOpened) {
    TTimer timer(nullptr);
    timer.SetEnabled(false);
    timer.SetInterval(1);
    int depth = 0, maxDepth = 0, ticks = 0, ticksInDialog = 0;
    bool opened = false;
    // Here depth 1 is the tick that opens the dialog, depth 2 a tick run by the dialog's loop. The
    // 40 ms of message handling at depth 2 give a third level its chance, which must not come.
    timer.OnTimer = [&](TObject*) {
        maxDepth = std::max(maxDepth, ++depth);
        ++ticks;
        if (depth > 1) ++ticksInDialog;
        if (!opened) {
            // Set before exec, so that a tick inside the dialog takes the other branch instead of
            // opening a second dialog.
            opened = true;
            // As a click handled inside the tick's pump would: a dialog with
            // its own loop, open for about ten periods.
            QDialog dialog;
            dialog.setWindowModality(Qt::ApplicationModal);
            // Ends the dialog's loop; without it exec would not return by itself.
            QTimer::singleShot(160, &dialog, &QDialog::accept);
            dialog.exec();
        } else {
            // Inside the dialog a tick's own pump nests no further.
            const auto start = Clock::now();
            while (MsSince(start) < 40) Application->ProcessMessages();
        }
        --depth;
    };
    timer.SetEnabled(true);
    // Beyond the ticks in the dialog there must be two more: the one that opened it and one after
    // it closed. So the timer also has to go on afterwards.
    ASSERT_TRUE(WaitUntil([&] { return opened && depth == 0 && ticks >= ticksInDialog + 2; }));
    EXPECT_EQ(maxDepth, 2);
    EXPECT_GE(ticksInDialog, 2);
}

TEST(Timer, DisabledOrZeroIntervalTimersDoNotTick) {
    TTimer disabled(nullptr);
    disabled.SetInterval(1);
    disabled.SetEnabled(false);
    TTimer zero(nullptr);
    // This timer is not disabled in the test; its interval alone has to keep it silent.
    zero.SetInterval(0);
    int ticks = 0;
    disabled.OnTimer = zero.OnTimer = [&](TObject*) { ++ticks; };
    Pump(80);
    EXPECT_EQ(ticks, 0);
}

TEST(Timer, AHandlerMayStopOrFreeItsOwnTimer) {
    TTimer stopping(nullptr);
    stopping.SetInterval(1);
    int stops = 0;
    stopping.OnTimer = [&](TObject*) {
        ++stops;
        stopping.SetEnabled(false);
    };
    auto* freeing = new TTimer(nullptr);
    freeing->SetInterval(1);
    int frees = 0;
    freeing->OnTimer = [&](TObject*) {
        // Counted before the delete, because the timer takes its OnTimer, and with it this
        // handler, along when it goes.
        ++frees;
        delete freeing;
    };
    ASSERT_TRUE(WaitUntil([&] { return stops == 1 && frees == 1; }));
    // About five periods, time enough for a tick that was still under way to show itself.
    Pump(80);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(frees, 1);
}

TEST(Timer, TheOwnerFreesItsTimer) {
    auto* owner = new TComponent(nullptr);
    auto* timer = new TTimer(owner);
    timer->SetInterval(1);
    int ticks = 0;
    timer->OnTimer = [&](TObject*) { ++ticks; };
    ASSERT_TRUE(WaitUntil([&] { return ticks >= 1; }));
    delete owner;
    // Taken after the owner is gone, so any later tick would come from a timer that no longer
    // exists.
    const int atFree = ticks;
    Pump(60);
    EXPECT_EQ(ticks, atFree);
}

}  // namespace

#pragma once
// TTimer: runs OnTimer every Interval milliseconds while Enabled, from the
// message loop of the user-interface thread.
//
// The timer resolution is 15.625 ms (64 ticks a second), the pace the
// displays are drawn at: an interval is rounded up to a whole number of
// resolution steps, so 1 ms and 15 ms both tick 64 times a second. Ticks keep
// to their grid (no drift from handler time). A tick never runs nested inside
// itself: a tick that falls due while its own handler runs is left out,
// unless the handler has opened a modal dialog since it began (for example
// from a click it processed): inside the dialog's own message loop the ticks
// go on as they would in the main loop, one level deeper.
// Other timers' ticks do run nested (for example inside ProcessMessages).
// Interval 0 stops the timer. A timer enabled before the application is
// initialised starts ticking once it is.
#include <atomic>
#include <cstdint>

#include "Component.h"

class QTimer;
class QWidget;

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;

    static constexpr double ResolutionMs = 15.625;
    // The period a given interval really ticks at.
    static double EffectivePeriodMs(unsigned interval);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned value);
    TNotifyEvent OnTimer;

    unsigned long TickCount() const { return ticks_; }
    // Also counts every tick in `counter` (the program's diagnostics
    // counters; nullptr: not).
    void CountTicksIn(std::atomic<std::uint64_t>* counter) { tickCounter_ = counter; }

private:
    friend class TApplication;
    // Starts the timers that were enabled before the Qt application existed.
    static void StartWaiting();
    void Restart();
    void Schedule(long long nowUs);
    void Fire();
    bool* destroyed_ = nullptr;  // set while a tick runs: tells it that its timer was freed
    QTimer* timer_ = nullptr;
    bool enabled_ = true;
    bool inTick_ = false;
    QWidget* tickModal_ = nullptr;  // the modal dialog open when the innermost running tick began
    TNotifyEvent* running_ = nullptr;  // the handler a running tick has taken out of OnTimer
    unsigned interval_ = 1000;
    unsigned long ticks_ = 0;
    std::atomic<std::uint64_t>* tickCounter_ = nullptr;
    long long nextDueUs_ = 0;
};

#include "Timer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

// One resolution step in microseconds: 15.625 ms exactly.
constexpr long long kStepUs = 15625;

long long NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

QWidget* ActiveModalWidget() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
}

long long PeriodUs(unsigned interval) {
    if (interval == 0) return 0;
    const long long steps = (static_cast<long long>(interval) * 1000 + kStepUs - 1) / kStepUs;
    return steps * kStepUs;
}

// Timers enabled while there was no Qt application to run them.
std::vector<TTimer*>& Waiting() {
    static std::vector<TTimer*> timers;
    return timers;
}

void StopWaiting(TTimer* timer) {
    auto& w = Waiting();
    w.erase(std::remove(w.begin(), w.end(), timer), w.end());
}

}  // namespace

double TTimer::EffectivePeriodMs(unsigned interval) { return static_cast<double>(PeriodUs(interval)) / 1000.0; }

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { Restart(); }

TTimer::~TTimer() {
    StopWaiting(this);
    if (destroyed_) *destroyed_ = true;
    if (timer_) {
        timer_->stop();
        QObject::disconnect(timer_, nullptr, nullptr, nullptr);
        // Freed from inside our own tick: the QTimer is still delivering it.
        if (inTick_) timer_->deleteLater();
        else delete timer_;
        timer_ = nullptr;
    }
}

void TTimer::SetEnabled(bool value) {
    if (value == enabled_) return;
    enabled_ = value;
    Restart();
}

void TTimer::SetInterval(unsigned value) {
    if (value == interval_) return;
    interval_ = value;
    Restart();
}

void TTimer::StartWaiting() {
    std::vector<TTimer*> timers;
    timers.swap(Waiting());
    for (TTimer* t : timers) t->Restart();
}

void TTimer::Restart() {
    if (timer_) timer_->stop();
    StopWaiting(this);
    if (!enabled_ || interval_ == 0) return;
    if (!QCoreApplication::instance()) {
        Waiting().push_back(this);
        return;
    }
    if (!timer_) {
        timer_ = new QTimer;
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, [this] { Fire(); });
    }
    const long long now = NowUs();
    nextDueUs_ = now + PeriodUs(interval_);
    Schedule(now);
}

void TTimer::Schedule(long long nowUs) {
    const long long waitUs = std::max(nextDueUs_ - nowUs, 0LL);
    timer_->start(static_cast<int>((waitUs + 999) / 1000));
}

void TTimer::Fire() {
    const long long now = NowUs();
    if (now < nextDueUs_) {  // woke early: wait for the grid point
        Schedule(now);
        return;
    }
    // The next point of the grid after now; ticks missed while the loop was
    // busy are not made up for.
    const long long period = PeriodUs(interval_);
    nextDueUs_ += period;
    if (nextDueUs_ <= now) nextDueUs_ += ((now - nextDueUs_) / period + 1) * period;
    Schedule(now);

    // Our own handler is still running: left out, unless it has opened a
    // modal dialog since, whose loop is where the messages are handled now.
    QWidget* const modal = ActiveModalWidget();
    if (inTick_ && (modal == nullptr || modal == tickModal_)) return;
    const bool outerInTick = inTick_;
    bool* const outerDestroyed = destroyed_;
    QWidget* const outerModal = tickModal_;
    TNotifyEvent* const outerRunning = running_;
    inTick_ = true;
    tickModal_ = modal;
    bool destroyed = false;
    destroyed_ = &destroyed;
    ++ticks_;
    if (tickCounter_) tickCounter_->fetch_add(1, std::memory_order_relaxed);
    if (OnTimer) {
        // The handler may reassign OnTimer while it runs, so it runs from a
        // local. Moved, not copied: a copy of a bound method allocates, and
        // ticks must not.
        TNotifyEvent handler = std::move(OnTimer);
        OnTimer = nullptr;
        running_ = &handler;
        handler(this);
        if (destroyed) {
            if (outerDestroyed) *outerDestroyed = true;
            return;
        }
        running_ = outerRunning;
        if (!OnTimer) OnTimer = std::move(handler);
    } else if (running_ != nullptr) {
        // Inside a dialog that the running handler opened: that handler again.
        (*running_)(this);
    }
    if (destroyed) {
        if (outerDestroyed) *outerDestroyed = true;
        return;
    }
    destroyed_ = outerDestroyed;
    tickModal_ = outerModal;
    inTick_ = outerInTick;
}

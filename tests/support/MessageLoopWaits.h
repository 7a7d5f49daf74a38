#pragma once
// Bounded waits on the message loop of the user-interface thread, for the
// tests that run windows, timers and dialogs.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

// Handles messages until `done` holds or timeoutMs has passed; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Handles messages for about `ms` milliseconds (to see that something does
// not happen).
inline void Pump(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

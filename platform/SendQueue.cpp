/*
 * Requests gather in waiting_, and Run moves them to running_ before calling any, so a call may
 * itself ask or cancel.
 */
#include "SendQueue.h"

#include <algorithm>

void TSendQueue::Ask(SendCallback send, void* context) {
    for (const Sender& s : waiting_)
        if (s.context == context) return;
    waiting_.push_back(Sender{send, context});
}

void TSendQueue::Cancel(void* context) {
    auto gone = [&](const Sender& s) { return s.context == context; };
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), gone), waiting_.end());
    // Run may be iterating running_, so the entry stays and its call is emptied.
    for (Sender& s : running_)
        if (s.context == context) s.send = [](void*) {};
}

void TSendQueue::Run() {
    running_.swap(waiting_);
    for (const Sender& s : running_) s.send(s.context);
    running_.clear();
}

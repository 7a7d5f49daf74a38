#pragma once
// Calls that wait for the user-interface thread to be about to wait for
// messages: a graphic control that drew asks once, however often it draws
// before then, and its pictures go to the screen from there, once for all
// it drew (the presenters run the queue at that moment).
#include <vector>

class TSendQueue {
public:
    using SendCallback = void (*)(void* context);
    // Calls `send(context)` at the next Run (once however often it is
    // asked before then). Cancel before `context` goes away.
    void Ask(SendCallback send, void* context);
    void Cancel(void* context);
    // Calls what was asked for; a call asking again from there waits for the next Run.
    void Run();

private:
    struct Sender {
        SendCallback send;
        void* context;
    };
    std::vector<Sender> waiting_;
    std::vector<Sender> running_;
};

#pragma once
// Something wrong while it lasts (a wrong sound, a wrong silence, a window
// that does not answer): a finding of the run's log once it passes its limit,
// told how long it lasted once it ends.
#include <functional>
#include <string>

#include "RunLog.h"

namespace desktop {

class Episode {
public:
    Episode(RunLog& log, int limitMs) : log_(log), limitMs_(limitMs) {}
    // `wrong` held for `ms` more (if not, the episode ends); `what` says it,
    // should it become a finding.
    void Go(bool wrong, int ms, const std::function<std::string()>& what);
    void End(const std::string& how);

private:
    RunLog& log_;
    const int limitMs_;
    int ms_ = 0;
    double startedAt_ = 0.0;
    long finding_ = -1;
};

}  // namespace desktop

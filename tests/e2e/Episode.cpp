/*
 * Go adds up the time and logs one finding past the limit; End amends that finding, if there is
 * one, and resets for the next episode.
 */
#include "Episode.h"

#include <cstdio>

namespace desktop {

void Episode::Go(bool wrong, int ms, const std::function<std::string()>& what) {
    if (!wrong) return End("it ended");
    if (ms_ == 0) startedAt_ = log_.Seconds();
    ms_ += ms;
    // With a limit of 400, a sum of 400 logs nothing and 450 does, once per episode.
    if (ms_ > limitMs_ && finding_ < 0)
        finding_ = static_cast<long>(log_.Finding(what() + ", " + std::to_string(ms_) + " ms so far"));
}

void Episode::End(const std::string& how) {
    if (finding_ >= 0) {
        char line[96];
        std::snprintf(line, sizeof line, "it lasted %d ms (from %.3f s); then ", ms_, startedAt_);
        log_.Amend(static_cast<std::size_t>(finding_), line + how);
    }
    ms_ = 0;
    finding_ = -1;
}

}  // namespace desktop

/*
 * Keeps a run's actions, findings and figures in memory behind one mutex, with times counted from
 * construction. Finding copies the latest actions into its own text, so a finding stays complete
 * by itself, and Amend extends that text later by the index Finding returned.
 */
#include "RunLog.h"

#include <cstdio>
#include <sstream>

namespace desktop {

namespace {
constexpr std::size_t kActionsBeforeAFinding = 25;
}  // namespace

RunLog::RunLog(unsigned seed) : seed_(seed), start_(std::chrono::steady_clock::now()) {}

double RunLog::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RunLog::Action(const std::string& what) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%8.3f ", Seconds());
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(stamp + what);
}

void RunLog::Count(const std::string& figure, int64_t by) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A figure counted for the first time starts at 0.
    figures_[figure] += by;
}

std::size_t RunLog::Finding(const std::string& what) {
    char head[96];
    std::snprintf(head, sizeof head, "at %.3f s (seed %u): ", Seconds(), seed_);
    std::lock_guard<std::mutex> lock(mutex_);
    std::ostringstream text;
    text << head << what << "\n  the actions before it:\n";
    // With 30 actions this starts at index 5 and lists the last 25; with fewer than 25 the test
    // keeps the unsigned subtraction from wrapping.
    const std::size_t from = actions_.size() > kActionsBeforeAFinding ? actions_.size() - kActionsBeforeAFinding : 0;
    for (std::size_t i = from; i < actions_.size(); ++i) text << "    " << actions_[i] << "\n";
    findings_.push_back(text.str());
    std::printf("FINDING %s", text.str().c_str());
    // Flushed at once, so the finding is out even if the run dies afterwards.
    std::fflush(stdout);
    return findings_.size() - 1;
}

// `finding` must come from Finding, as it is not checked; it counts from 0, the printed number
// from 1.
void RunLog::Amend(std::size_t finding, const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    findings_[finding] += "  " + line + "\n";
    std::printf("FINDING %zu: %s\n", finding + 1, line.c_str());
    std::fflush(stdout);
}

std::vector<std::string> RunLog::Findings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A copy made under the lock, so the caller can read it while other threads go on logging.
    return findings_;
}

std::map<std::string, int64_t> RunLog::Figures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return figures_;
}

std::vector<std::string> RunLog::Actions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_;
}

}  // namespace desktop

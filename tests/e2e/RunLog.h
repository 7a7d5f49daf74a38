#pragma once
// A long randomised run's record (the GUI monkey's): its actions with their
// times, its findings, each with the seed and the actions before it, and its
// figures. Any thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace desktop {

class RunLog {
public:
    explicit RunLog(unsigned seed);
    // Since the log was made.
    double Seconds() const;
    void Action(const std::string& what);
    void Count(const std::string& figure, int64_t by = 1);
    // Prints it at once too; returns the finding's number, for Amend.
    std::size_t Finding(const std::string& what);
    // Adds a line to a finding (how it ended).
    void Amend(std::size_t finding, const std::string& line);

    std::vector<std::string> Findings() const;
    std::map<std::string, int64_t> Figures() const;
    std::vector<std::string> Actions() const;

private:
    const unsigned seed_;
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::vector<std::string> actions_;
    std::vector<std::string> findings_;
    std::map<std::string, int64_t> figures_;
};

}  // namespace desktop

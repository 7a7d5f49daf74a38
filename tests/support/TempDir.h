#pragma once
// A private folder for one test's (or one benchmark's) files: made under the
// system's temporary folder with a unique name, and removed with everything
// in it when the object goes away.
#include <string>

namespace testsupport {

class TempDir {
public:
    // `prefix` begins the folder's name (kelvara-PREFIX-XXXXXX).
    explicit TempDir(const std::string& prefix = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace testsupport

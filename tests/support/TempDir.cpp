/*
 * Makes the folder with mkdtemp, which fills in the template in place; path_ is set only on
 * success, so an empty one tells the destructor to remove nothing.
 */
#include "TempDir.h"

#include <stdlib.h>

#include <filesystem>

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / ("kelvara-" + prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace testsupport

// The window-system platform the program chooses when QT_QPA_PLATFORM does
// not say: X11, quietly, in a Wayland session without Qt's Wayland plugin
// or without a compositor that answers; the user's choice stands.
#include "DisplayPlatform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "TempDir.h"

namespace {

const std::string kQtPlatforms = "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/";

// A plugin folder of the test's own: platforms/ with the files named.
struct PluginFolder {
    testsupport::TempDir dir{"plugins"};
    explicit PluginFolder(std::initializer_list<std::string> links, const std::string& junk = "") {
        mkdir(dir.file("platforms").c_str(), 0755);
        for (const std::string& name : links)
            EXPECT_EQ(symlink((kQtPlatforms + name).c_str(), dir.file("platforms/" + name).c_str()), 0) << name;
        if (!junk.empty()) std::ofstream(dir.file("platforms/" + junk)) << "not a plugin";
    }
};

bool Installed(const std::string& name) { return access((kQtPlatforms + name).c_str(), R_OK) == 0; }

// Sets the variables for the test's length and puts them back afterwards.
class Environment {
public:
    void Set(const char* name, const char* value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string Chosen() {
    displayplatform::Choose();
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    return chosen != nullptr ? chosen : "(unset)";
}

TEST(DisplayPlatform, FindsAPlatformPluginByTheKeyItDeclares) {
    if (!Installed("libqxcb.so")) GTEST_SKIP() << "Qt's X11 platform plugin is not installed";
    const PluginFolder x11Only({"libqxcb.so"}, "libqwayland-broken.so");
    EXPECT_TRUE(displayplatform::PluginInstalled({x11Only.dir.path()}, "xcb"));
    // A file named like the plugin that is none does not count.
    EXPECT_FALSE(displayplatform::PluginInstalled({x11Only.dir.path()}, "wayland"));
    EXPECT_FALSE(displayplatform::PluginInstalled({"/nonexistent"}, "xcb"));
    EXPECT_FALSE(displayplatform::PluginInstalled({}, "xcb"));
    if (!Installed("libqwayland-generic.so")) GTEST_SKIP() << "qt6-wayland is not installed";
    const PluginFolder both({"libqxcb.so", "libqwayland-generic.so"});
    EXPECT_TRUE(displayplatform::PluginInstalled({"/nonexistent", both.dir.path()}, "wayland"));
}

// (Without the plugin Choose goes the same way: PluginInstalled above.)
TEST(DisplayPlatform, InAWaylandSessionWithoutACompositorItIsX11AndTheUsersChoiceStands) {
    const testsupport::TempDir runtime("runtime");
    const struct {
        const char* name;
        const char* platform;       // QT_QPA_PLATFORM before
        const char* waylandDisplay;
        const char* sessionType;
        std::string expected;
    } cases[] = {
        {"the user's choice stands", "wayland", "kelvara-none", "wayland", "wayland"},
        {"no Wayland session: Qt's own choice", nullptr, nullptr, "x11", "(unset)"},
        {"no compositor answers", nullptr, "kelvara-none", "wayland", "xcb"},
        {"empty counts as unset", "", "kelvara-none", nullptr, "xcb"},
        {"the session type alone, no socket", nullptr, nullptr, "wayland", "xcb"},
    };
    for (const auto& c : cases) {
        Environment env;
        env.Set("XDG_RUNTIME_DIR", runtime.path().c_str());
        env.Set("WAYLAND_SOCKET", nullptr);
        env.Set("QT_QPA_PLATFORM", c.platform);
        env.Set("WAYLAND_DISPLAY", c.waylandDisplay);
        env.Set("XDG_SESSION_TYPE", c.sessionType);
        EXPECT_EQ(Chosen(), c.expected) << c.name;
    }
}

}  // namespace

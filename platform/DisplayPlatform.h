#pragma once
// Which of Qt's window-system platforms the program runs on when the
// environment does not say (QT_QPA_PLATFORM unset or empty).
//
// In a Wayland session (WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland)
// Qt tries its Wayland platform first; without it (qt6-wayland not
// installed) or without a compositor to connect to, it falls back to X11
// (XWayland), but warns on stderr first. The program chooses instead,
// quietly: Wayland when the plugin is installed and the compositor answers,
// X11 otherwise. Outside a Wayland session Qt's own choice (X11) stands.
// QT_QPA_PLATFORM set by the user is left as it is.
#include <string>
#include <vector>

namespace displayplatform {

// Sets QT_QPA_PLATFORM for the Qt application about to be made, as above;
// leaves a value that is set as it is. Call before the application exists.
void Choose();

// Whether one of `pluginFolders` (Qt plugin folders, each with a
// "platforms" folder inside) holds a platform plugin for `key` ("wayland"),
// by the keys the plugins declare, as Qt finds them.
bool PluginInstalled(const std::vector<std::string>& pluginFolders, const std::string& key);

// The folders Qt looks for plugins in: QT_PLUGIN_PATH's, then Qt's own.
std::vector<std::string> PluginFolders();

}  // namespace displayplatform

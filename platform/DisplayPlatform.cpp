#include "DisplayPlatform.h"

#include <wayland-client.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QString>

namespace displayplatform {
namespace {

bool InWaylandSession() {
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET") ||
           qgetenv("XDG_SESSION_TYPE") == "wayland";
}

// Whether the compositor Qt would connect to answers. A socket handed over
// in WAYLAND_SOCKET can be used only once: it is left to Qt.
bool CompositorAnswers() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) return true;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) return false;
    wl_display_disconnect(display);
    return true;
}

}  // namespace

std::vector<std::string> PluginFolders() {
    std::vector<std::string> folders;
    const QString paths = qEnvironmentVariable("QT_PLUGIN_PATH");
    for (const QString& p : paths.split(QDir::listSeparator(), Qt::SkipEmptyParts)) folders.push_back(p.toStdString());
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
    return folders;
}

bool PluginInstalled(const std::vector<std::string>& pluginFolders, const std::string& key) {
    const QString wanted = QString::fromStdString(key);
    for (const std::string& folder : pluginFolders) {
        const QDir platforms(QString::fromStdString(folder) + QStringLiteral("/platforms"));
        for (const QString& file : platforms.entryList(QDir::Files)) {
            // The plugin's declared keys, read from the file without loading it.
            const QPluginLoader plugin(platforms.filePath(file));
            const QJsonArray keys = plugin.metaData().value(QStringLiteral("MetaData")).toObject()
                                        .value(QStringLiteral("Keys")).toArray();
            for (const auto& k : keys)
                if (k.toString().compare(wanted, Qt::CaseInsensitive) == 0) return true;
        }
    }
    return false;
}

void Choose() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !InWaylandSession()) return;
    const bool wayland = PluginInstalled(PluginFolders(), "wayland") && CompositorAnswers();
    // X11 still behind Wayland: should Qt find no Wayland plugin after all
    // (a qt.conf beside the program names other folders), it falls back as
    // it would have by itself.
    qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb" : "xcb");
}

}  // namespace displayplatform

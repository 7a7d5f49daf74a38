// The open dialog remembers nothing between uses or runs: Qt's file dialog
// would read its view, sidebar and history from QtProject.conf in the
// user's configuration folder and write them back. This program runs with
// HOME and XDG_CONFIG_HOME of its own (tests/CMakeLists.txt), emptied here.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "ModalAnswer.h"
#include "OpenDialog.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file below `root`, with its contents.
std::set<std::pair<std::string, std::string>> FilesBelow(const fs::path& root) {
    std::set<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.emplace(entry.path().string(), Contents(entry.path()));
    return files;
}

TEST(OpenDialogState, NeitherReadsNorWritesQtsRememberedDialogSettings) {
    const fs::path home = Env("HOME");
    const fs::path config = Env("XDG_CONFIG_HOME");
    ASSERT_FALSE(config.empty()) << "tests/CMakeLists.txt gives this program a configuration folder of its own";
    ASSERT_EQ(config.parent_path(), home);
    fs::remove_all(home);
    fs::create_directories(config);
    testsupport::TempDir music("dialog-state");
    std::ofstream(music.file("song.mp3")) << "x";
    const std::string seededPlace = QUrl::fromLocalFile(QString::fromStdString(music.path())).toString().toStdString();
    // What an earlier run of a Qt program would have left.
    std::ofstream(config / "QtProject.conf") << "[FileDialog]\n"
                                             << "history=" << seededPlace << "\n"
                                             << "lastVisited=" << seededPlace << "\n"
                                             << "shortcuts=" << seededPlace << "\n"
                                             << "sidebarWidth=300\n"
                                             << "viewMode=List\n";
    const auto before = FilesBelow(home);

    TOpenDialog dialog(nullptr);
    dialog.Filter = "Audio Files|*.mp3";
    dialog.InitialDir = "c:\\";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        QFileDialog::ViewMode viewMode = QFileDialog::List;
        std::vector<std::string> sidebar, history;
        ModalAnswer look("open dialog", [&](QWidget* w) {
            auto* fileDialog = qobject_cast<QFileDialog*>(w);
            if (!fileDialog) return false;
            viewMode = fileDialog->viewMode();
            for (const QUrl& url : fileDialog->sidebarUrls()) sidebar.push_back(url.toString().toStdString());
            for (const QString& place : fileDialog->history()) history.push_back(place.toStdString());
            fileDialog->reject();
            return true;
        });
        EXPECT_FALSE(dialog.Execute());
        EXPECT_EQ(viewMode, QFileDialog::Detail);  // Qt's default, not the List remembered
        for (const std::string& url : sidebar) EXPECT_NE(url, seededPlace);
        for (const std::string& place : history) EXPECT_NE(place, music.path());
        EXPECT_EQ(dialog.FileName, "");
        // A file chosen in a folder of its own leaves nothing behind either.
        auto choose = AnswerNextOpenDialog(music.file("song.mp3"));
        EXPECT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.FileName, music.file("song.mp3"));
        dialog.FileName.clear();
    }
    EXPECT_EQ(FilesBelow(home), before);
}

}  // namespace

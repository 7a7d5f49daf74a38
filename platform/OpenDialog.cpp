#include "OpenDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSettings>
#include <QStringList>
#include <cctype>
#include <vector>

#include "Application.h"
#include "Form.h"
#include "WindowFrame.h"

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The patterns of one filter entry ("*.a;*.b"); "*.*" means every file.
std::vector<std::string> Patterns(const std::string& list) {
    std::vector<std::string> patterns;
    for (const std::string& p : Split(list, ';')) {
        const std::string pattern = Trim(p);
        if (pattern.empty()) continue;
        patterns.push_back(pattern == "*.*" ? std::string("*") : pattern);
    }
    return patterns;
}

// (description, patterns) pairs of a filter string.
std::vector<std::pair<std::string, std::vector<std::string>>> Entries(const std::string& filter) {
    std::vector<std::pair<std::string, std::vector<std::string>>> entries;
    if (filter.empty()) return entries;
    const std::vector<std::string> parts = Split(filter, '|');
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        std::vector<std::string> patterns = i + 1 < parts.size() ? Patterns(parts[i + 1]) : std::vector<std::string>{};
        if (patterns.empty()) patterns.push_back("*");
        entries.emplace_back(Trim(parts[i]), std::move(patterns));
    }
    return entries;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// '*' and '?' wildcards, letter case ignored.
bool WildcardMatch(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?' || (*pattern && Lower(*pattern) == Lower(*name))) {
            ++pattern;
            ++name;
        } else if (starPattern) {
            pattern = starPattern;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Icons and type names by a file's name and kind alone. Qt's own provider
// reads a file's first bytes to tell its type, on whatever thread asks: the
// dialog's own (for every name typed or completed in its file name box) and
// its folder lister's. A file whose reading blocks (/proc/kmsg read by root,
// a file held by a lease, a stalled network mount) would then hang the window
// or the lister for good; here no listed file is ever opened.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    // None of a file's own: the dialog's file list then shows the folder or
    // file icon by the entry's kind, made on the window's thread.
    QIcon icon(const QFileInfo&) const override { return {}; }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QFileDialog::tr("Drive");
        if (info.isDir()) return QFileDialog::tr("Folder");
        if (!info.isFile()) return QFileDialog::tr("File");
        const QList<QMimeType> types = mimeTypes_.mimeTypesForFileName(info.fileName());
        if (types.isEmpty()) return QFileDialog::tr("File");
        return types.first().comment().isEmpty() ? types.first().name() : types.first().comment();
    }

private:
    QMimeDatabase mimeTypes_;  // thread-safe: the lister asks from its own thread
};

// Qt's file dialog keeps its history, its sidebar and its view in the user's
// QtProject.conf and reads them back when it is made again, in this run or
// the next. The program keeps nothing between runs and has no settings of
// its own, so the user scope of Qt's settings is pointed at a place where no
// file can be read or made (a path below /dev/null, which is no folder).
void KeepNoDialogState() {
    static const bool done = [] {
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));
        return true;
    }();
    (void)done;
}

}  // namespace

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

std::string TOpenDialog::MapInitialDir(const std::string& dir) {
    const bool drive = dir.size() >= 2 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':';
    if (!drive) return dir;
    std::string rest = dir.substr(2);
    for (char& c : rest)
        if (c == '\\') c = '/';
    const auto first = rest.find_first_not_of('/');
    rest = first == std::string::npos ? std::string() : rest.substr(first);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    return "/" + rest;
}

std::string TOpenDialog::ToQtFilter(const std::string& filter) {
    std::string result;
    for (const auto& [description, patterns] : Entries(filter)) {
        if (!result.empty()) result += ";;";
        result += description;
        if (!description.empty()) result += ' ';
        result += '(';
        for (std::size_t i = 0; i < patterns.size(); ++i) result += (i ? " " : "") + patterns[i];
        result += ')';
    }
    return result;
}

bool TOpenDialog::Matches(const std::string& filter, const std::string& fileName) {
    const auto entries = Entries(filter);
    if (entries.empty()) return true;  // no filter: every file
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    for (const auto& entry : entries)
        for (const std::string& pattern : entry.second)
            if (WildcardMatch(pattern.c_str(), name.c_str())) return true;
    return false;
}

bool TOpenDialog::Execute() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    QWidget* parent = QApplication::activeWindow();
    if (!parent && Application && Application->MainForm()) parent = Application->MainForm()->Widget();

    // Qt's own file dialog on every desktop, with its default file mode: a
    // typed name is returned as chosen whether or not such a file exists (a
    // desktop's native dialog may refuse it). The dialog has no options of
    // its own beyond these. It is made in the root folder (which holds
    // folders, not the files a user opens) and takes the icon provider
    // before it lists anything else.
    KeepNoDialogState();
    NameOnlyIconProvider iconProvider;
    QFileDialog dialog(parent, QString(), QDir::rootPath());
    dialog.setIconProvider(&iconProvider);
    dialog.setObjectName("OpenDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Patterns match whatever the letter case (Qt's default, made sure of).
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const std::string nameFilters = ToQtFilter(Filter);
    if (!nameFilters.empty()) dialog.setNameFilters(QString::fromStdString(nameFilters).split(QStringLiteral(";;")));
    // Without an initial folder: the working one, as Qt's dialog does.
    const std::string dir = MapInitialDir(InitialDir);
    dialog.setDirectory(dir.empty() ? QDir::currentPath() : QFile::decodeName(dir.c_str()));
    if (!FileName.empty()) dialog.selectFile(QFile::decodeName(FileName.c_str()));
    if (!Title.empty()) dialog.setWindowTitle(QString::fromStdString(Title));

    TWindowFrame::Frame(&dialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return false;
    FileName = QFile::encodeName(QFileInfo(files.first()).absoluteFilePath()).toStdString();
    return true;
}

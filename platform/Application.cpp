#include "Application.h"

#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <fstream>
#include <vector>

#include "DisplayPlatform.h"
#include "Form.h"
#include "Timer.h"
#include "WindowFrame.h"

TApplication* Application = nullptr;

namespace {

// The one Qt application of the process, with the argument vector it keeps
// pointers into for its whole life. It is never destroyed: widgets and Qt's
// own globals may outlive any object of ours.
QApplication* qtApplication = nullptr;
int qtArgc = 0;
std::vector<std::string> qtArgStrings;
std::vector<char*> qtArgv;

// The program reads no command line: Qt gets the program's name alone, so
// that no argument turns into a toolkit option either.
void LoadCommandLine() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string name;
    std::getline(in, name, '\0');
    qtArgStrings.push_back(name.empty() ? std::string("kelvara") : name);
    for (std::string& s : qtArgStrings) qtArgv.push_back(s.data());
    qtArgv.push_back(nullptr);
    qtArgc = static_cast<int>(qtArgStrings.size());
}

// The executable's file name without directory and extension.
std::string ExecutableTitle() {
    std::string path;
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) path.assign(buffer, static_cast<std::size_t>(n));
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? std::string("kelvara") : name;
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr), title_(ExecutableTitle()) {
    if (!Application) Application = this;
}

TApplication::~TApplication() {
    DestroyForms();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
    if (!QCoreApplication::instance()) {
        // A graphic control may have an X window of its own (to be put on
        // the screen without copies); the controls beside it need none.
        QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
        LoadCommandLine();
        displayplatform::Choose();
        TWindowFrame::TakeOverFromQt();
        qtApplication = new QApplication(qtArgc, qtArgv.data());
        // The desktop entry's id, which Wayland compositors match the window
        // to (and take its icon from); on X11 the windows carry the icon
        // installed under that name in the icon theme (none where it is not
        // installed, as in the build tree).
        const QString id = QStringLiteral("org.kelvara.Kelvara");
        QGuiApplication::setDesktopFileName(id);
        QGuiApplication::setWindowIcon(QIcon::fromTheme(id));
    }
    // Only the main form's closing ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    TTimer::StartWaiting();
}

void TApplication::Run() {
    if (!QCoreApplication::instance()) Initialize();
    if (terminated_ || !mainForm_) return;
    mainForm_->Show();
    if (terminated_ || !mainForm_ || !mainForm_->Showing()) return;
    QApplication::exec();
}

void TApplication::ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate() {
    terminated_ = true;
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

void TApplication::DestroyForms() {
    DestroyComponents();
    mainForm_ = nullptr;
}

void TApplication::FormDestroyed(TForm* form) {
    if (mainForm_ == form) mainForm_ = nullptr;
}

// The open dialog and the message box, answered through the test seam.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "Application.h"
#include "MessageBox.h"
#include "ModalAnswer.h"
#include "OpenDialog.h"

namespace {

const char* const kAudioFilter = "Audio Files|*.mp3;*.mod;*.s3m;*.it;*.xm;*.mid";

// A letter and colon are dropped, backslashes become slashes and a trailing one goes, so
// "c:\\Music\\mp3\\" gives "/Music/mp3"; a bare drive gives the root. "1:\\" stays as it is
// because a digit names no drive, and so do relative and empty paths.
TEST(OpenDialog, DrivePathsMapToTheRoot) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {{"c:\\", "/"},          {"C:\\", "/"},   {"d:", "/"},          {"c:/", "/"},
                       {"c:\\Music\\mp3\\", "/Music/mp3"}, {"/home/x", "/home/x"}, {"", ""},
                       {"music", "music"},     {"1:\\", "1:\\"}};
    for (const Case& c : cases) EXPECT_EQ(TOpenDialog::MapInitialDir(c.in), c.out) << c.in;
}

// The input alternates label and patterns between bars. "*.*" turns into "*", since to Qt it would
// demand a dot in the name. Blanks and empty patterns fall away, and a label without patterns
// accepts everything.
TEST(OpenDialog, FiltersBecomeQtNameFilters) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {
        {"Audio Files|*.mp3;*.mod;*.s3m;*.it;*.xm;*.mid", "Audio Files (*.mp3 *.mod *.s3m *.it *.xm *.mid)"},
        {"Music|*.mod|All|*.*", "Music (*.mod);;All (*)"},
        {"Text| *.txt ; ;*.md ", "Text (*.txt *.md)"},
        {"Odd", "Odd (*)"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TOpenDialog::ToQtFilter(c.in), c.out) << c.in;
}

// The whole name has to match, so "tune.mp3.txt" fails although it contains ".mp3". A question
// mark stands for exactly one character, and an empty filter accepts every name.
TEST(OpenDialog, PatternsMatchWithoutRegardToCase) {
    struct Case {
        const char* filter;
        const char* name;
        bool match;
    } const cases[] = {
        {kAudioFilter, "song.mp3", true},          {kAudioFilter, "SONG.MP3", true},
        {kAudioFilter, "/music/Tune.Mod", true},   {kAudioFilter, "tune.mp3.txt", false},
        {kAudioFilter, "tune.mp", false},          {kAudioFilter, "mp3", false},
        {"Any|*.*", "README", true},               {"One|?.xm", "a.XM", true},
        {"One|?.xm", "ab.xm", false},              {"", "whatever", true},
    };
    for (const Case& c : cases) EXPECT_EQ(TOpenDialog::Matches(c.filter, c.name), c.match) << c.filter << " " << c.name;
}

class OpenDialogTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. Of the five empty files only c.txt
    // lies outside the filter, and two have capitals in their extension.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"a.MP3", "b.mp3", "c.txt", "d.Mod", "e.xm"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        dialog.Filter = kAudioFilter;
        dialog.InitialDir = "c:\\";
    }
    std::string PathOf(const char* name) { return dir.filePath(name).toStdString(); }

    QTemporaryDir dir;
    TOpenDialog dialog{nullptr};
};

TEST_F(OpenDialogTest, ChoosingAFileGivesItsFullPath) {
    OpenDialogSeen seen;
    // Armed before Execute, which does not return until the dialog is closed.
    auto answer = AnswerNextOpenDialog(PathOf("b.mp3"), &seen);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(dialog.FileName, PathOf("b.mp3"));
    // The InitialDir "c:\\" from SetUp, mapped to the root.
    EXPECT_EQ(seen.directory, "/");
    EXPECT_TRUE(seen.nonNative);
    EXPECT_EQ(seen.nameFilters, (std::vector<std::string>{"Audio Files (*.mp3 *.mod *.s3m *.it *.xm *.mid)"}));
}

TEST_F(OpenDialogTest, AMissingFileIsReportedAsChosen) {
    // SetUp creates no such file: Execute hands over the name typed and leaves it to the caller to
    // find out whether it can be opened.
    auto answer = AnswerNextOpenDialog(PathOf("gone.mp3"));
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, PathOf("gone.mp3"));
}

TEST_F(OpenDialogTest, CancellingReturnsFalseAndKeepsFileName) {
    dialog.FileName = "before";
    auto answer = AnswerNextOpenDialogCancel();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(dialog.FileName, "before");
}


// The names the dialog's file list shows in `folder` once it has listed it
// (the user then cancels).
std::set<std::string> ListedBy(TOpenDialog& dialog, const QString& folder) {
    std::set<std::string> listed;
    // Returning false leaves the dialog open for another look; true ends the answer.
    ModalAnswer answer("open dialog", [&](QWidget* w) {
        auto* fileDialog = qobject_cast<QFileDialog*>(w);
        if (!fileDialog) return false;
        auto* model = fileDialog->findChild<QFileSystemModel*>();
        if (!model) return false;
        const QModelIndex root = model->index(folder);
        // The model fills in the background, so no rows means not loaded yet. The folder must
        // therefore hold at least one file that passes the filter, or this never gets its answer.
        if (model->canFetchMore(root) || model->rowCount(root) == 0) return false;  // still loading
        for (int row = 0; row < model->rowCount(root); ++row)
            listed.insert(QFile::encodeName(model->index(row, 0, root).data().toString()).toStdString());
        fileDialog->reject();
        return true;
    });
    // The callback rejected the dialog, so Execute has to report that nothing was chosen.
    EXPECT_FALSE(dialog.Execute());
    return listed;
}

TEST_F(OpenDialogTest, TheDialogListsFilesMatchingInAnyCase) {
    dialog.InitialDir = dir.path().toStdString();
    EXPECT_EQ(ListedBy(dialog, dir.path()), (std::set<std::string>{"a.MP3", "b.mp3", "d.Mod", "e.xm"}));
}

// A file that blocks whoever opens it, as /proc/kmsg does for root: a write
// lease, which holds every open of the file by anyone until it is given up.
// The kernel tells the holder of an open with SIGIO; the window's heartbeat
// is watched from a thread of its own, which gives up the lease should the
// window stop answering, so that the test ends either way.
class BlockingFile {
public:
    explicit BlockingFile(const std::string& path) {
        // The temporary stream closes at the end of this statement. That matters because a write
        // lease is refused while the file is open elsewhere.
        std::ofstream(path) << "bytes that say nothing of their type";
        struct sigaction action {};
        action.sa_handler = [](int) { opened_.store(true); };
        // Installed before the lease is taken, because an unhandled SIGIO would end the process.
        sigaction(SIGIO, &action, &savedAction_);
        fd_ = open(path.c_str(), O_RDONLY);
        if (fd_ >= 0 && fcntl(fd_, F_SETLEASE, F_WRLCK) != 0) error_ = std::strerror(errno);
        // The flag is shared by all objects of the class, so a value left by an earlier one is
        // cleared here.
        opened_.store(false);
        // The timer fires only while this thread's message loop runs, so a window stuck in an open
        // stops the count.
        QObject::connect(&heartbeat_, &QTimer::timeout, [this] { beats_.fetch_add(1); });
        heartbeat_.start(20);
        // Started last, when the descriptor and the heartbeat that it watches are in place.
        watchdog_ = std::thread([this] { Watch(); });
    }
    // The order matters: the watchdog is joined before the descriptor it may use is closed, and
    // closing gives up the lease before the old SIGIO action returns. The join can take one sleep
    // of 50 ms.
    ~BlockingFile() {
        done_.store(true);
        watchdog_.join();
        if (fd_ >= 0) close(fd_);
        sigaction(SIGIO, &savedAction_, nullptr);
    }
    // Why the lease could not be taken ("" when it is held).
    const std::string& Error() const { return error_; }
    bool Opened() const { return opened_.load(); }
    bool WindowStopped() const { return stopped_.load(); }

private:
    // Runs on the watchdog thread and compares the beat count every 50 ms. At one beat per 20 ms,
    // 2 s without change means about 100 beats missed, so a busy machine is not mistaken for a
    // blocked window.
    void Watch() {
        using namespace std::chrono;
        long last = beats_.load();
        auto lastChange = steady_clock::now();
        while (!done_.load()) {
            std::this_thread::sleep_for(milliseconds(50));
            if (beats_.load() != last) {
                last = beats_.load();
                lastChange = steady_clock::now();
            } else if (steady_clock::now() - lastChange > seconds(2) && !stopped_.exchange(true)) {
                // The exchange above lets this happen once only and records the stop for
                // WindowStopped.
                fcntl(fd_, F_SETLEASE, F_UNLCK);  // the blocked open goes on
            }
        }
    }
    // Static because a signal handler gets no object to work on; atomic because it is set inside
    // the handler and read outside it.
    inline static std::atomic<bool> opened_{false};
    int fd_ = -1;
    std::string error_;
    struct sigaction savedAction_ {};
    QTimer heartbeat_;
    // Written by the window's thread and read by the watchdog, hence atomic, like the two flags
    // below.
    std::atomic<long> beats_{0};
    std::atomic<bool> done_{false};
    std::atomic<bool> stopped_{false};
    std::thread watchdog_;
};

TEST_F(OpenDialogTest, AFileWhoseReadingBlocksIsListedAndChosenWithoutBeingOpened) {
    const std::string kmsg = PathOf("kmsg");  // no extension: only its bytes would tell its type
    // Opening a pipe for reading blocks until someone opens it for writing, so this is a second
    // file the dialog must not open to learn its type.
    ASSERT_EQ(mkfifo(PathOf("pipe.mp3").c_str(), 0600), 0);
    BlockingFile blocking(kmsg);
    // Not every file system grants leases; without one the file would not block and the test would
    // prove nothing.
    if (!blocking.Error().empty()) GTEST_SKIP() << "no write lease on a file here: " << blocking.Error();
    // The audio filter would hide a name without an extension.
    dialog.Filter = "Any|*.*";
    dialog.InitialDir = dir.path().toStdString();
    const std::set<std::string> listed = ListedBy(dialog, dir.path());
    EXPECT_TRUE(listed.count("kmsg")) << "listed: " << listed.size();
    EXPECT_TRUE(listed.count("b.mp3"));
    {
        // Typed into the file name box, where each name is completed as it grows.
        auto answer = AnswerNextOpenDialog(kmsg);
        EXPECT_TRUE(dialog.Execute());
    }
    EXPECT_EQ(dialog.FileName, kmsg);
    EXPECT_FALSE(blocking.WindowStopped()) << "the window stopped answering for more than 2 s";
    EXPECT_FALSE(blocking.Opened()) << "the dialog opened a file it listed";
}

TEST_F(OpenDialogTest, NamesThatAreNotUtf8AreLeftOutAndTheirUtf8NeighboursAreChosenAsTyped) {
    // The byte e9 is an e with acute accent in Latin-1 but not valid UTF-8; c3 a9 is the same
    // letter in UTF-8. Both names would look alike on screen, yet they are two files.
    const std::string latin1 = dir.path().toStdString() + "/caf\xe9.mp3";
    const std::string utf8 = dir.path().toStdString() + "/caf\xc3\xa9.mp3";
    for (const std::string& path : {latin1, utf8}) std::ofstream(path) << "x";
    dialog.InitialDir = dir.path().toStdString();
    const std::set<std::string> listed = ListedBy(dialog, dir.path());
    // The names are compared byte by byte, so the Latin-1 twin would show up as an extra entry.
    EXPECT_EQ(listed, (std::set<std::string>{"a.MP3", "b.mp3", "caf\xc3\xa9.mp3", "d.Mod", "e.xm"}));
    auto answer = AnswerNextOpenDialog(utf8);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, utf8);  // the bytes of the file typed, never those of its Latin-1 twin
}

TEST(ShowMessage, ShowsTheTextWithOneOkButtonNoIconAndTheTitleAsCaption) {
    ASSERT_NE(Application, nullptr);
    EXPECT_EQ(Application->Title(), "platform_tests");  // the executable's name
    // The first round keeps the executable's name as the title, the second sets one, so the
    // caption is checked with both.
    for (const char* title : {"", "Kelvara"}) {
        // A copy, put back at the end of the round, so the title does not leak into later tests.
        const std::string saved = Application->Title();
        if (*title) Application->SetTitle(title);
        MessageBoxSeen seen;
        auto answer = AnswerNextMessageBox(&seen);
        ShowMessage("The sound system was not initalised");
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(seen.text, "The sound system was not initalised");
        EXPECT_EQ(seen.caption, Application->Title());
        EXPECT_EQ(seen.buttons.size(), 1u);
        EXPECT_TRUE(seen.hasOkButton);
        EXPECT_FALSE(seen.hasIcon);
        Application->SetTitle(saved);
    }
}

TEST(ShowMessage, TwoArmedAnswersTakeOneBoxEach) {
    std::string first, second;
    auto a = AnswerNextMessageBox(&first);
    auto b = AnswerNextMessageBox(&second);
    ShowMessage("ERROR: Unable to allocate sound channels - sound disabled");
    ShowMessage("<b>plain</b>");
    EXPECT_TRUE(a.Answered());
    EXPECT_TRUE(b.Answered());
    // Compared as a set because the test does not fix which answer takes which box, only that each
    // takes one.
    EXPECT_EQ((std::set<std::string>{first, second}),
              (std::set<std::string>{"ERROR: Unable to allocate sound channels - sound disabled", "<b>plain</b>"}));
}

TEST(ModalAnswerSeam, FailsTheTestWhenNoDialogAppears) {
    // The answer goes out of scope with no dialog shown and reports that as a failure. The macro
    // catches it and passes only if the failure occurs with this text.
    EXPECT_NONFATAL_FAILURE({ auto answer = AnswerNextMessageBox(); }, "no message box appeared");
    EXPECT_NONFATAL_FAILURE({ auto answer = AnswerNextOpenDialogCancel(); }, "no open dialog appeared");
}

TEST(ModalAnswerSeam, ClosesADialogNobodyAnswersInsteadOfHanging) {
    // The callback turns down every window, so the answer has to close the box itself; otherwise
    // ShowMessage would never return.
    EXPECT_NONFATAL_FAILURE(
        {
            ModalAnswer answer("open dialog", [](QWidget*) { return false; }, 200);
            ShowMessage("nobody answers this");
        },
        "stayed open unanswered");
}

}  // namespace

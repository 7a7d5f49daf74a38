// The open dialog and the message box, answered through the test seam.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <set>

#include "Application.h"
#include "MessageBox.h"
#include "ModalAnswer.h"
#include "OpenDialog.h"

namespace {

const char* const kAudioFilter = "Audio Files|*.mp3;*.mod;*.s3m;*.it;*.xm;*.mid";

TEST(OpenDialog, DrivePathsMapToTheRoot) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {{"c:\\", "/"},          {"C:\\", "/"},   {"d:", "/"},          {"c:/", "/"},
                       {"c:\\Music\\mp3\\", "/Music/mp3"}, {"/home/x", "/home/x"}, {"", ""},
                       {"music", "music"},     {"1:\\", "1:\\"}};
    for (const Case& c : cases) EXPECT_EQ(TOpenDialog::MapInitialDir(c.in), c.out) << c.in;
}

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
    auto answer = AnswerNextOpenDialog(PathOf("b.mp3"), &seen);
    EXPECT_TRUE(dialog.Execute());
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(dialog.FileName, PathOf("b.mp3"));
    EXPECT_EQ(seen.directory, "/");
    EXPECT_TRUE(seen.nonNative);
    EXPECT_EQ(seen.nameFilters, (std::vector<std::string>{"Audio Files (*.mp3 *.mod *.s3m *.it *.xm *.mid)"}));
}

TEST_F(OpenDialogTest, AMissingFileIsReportedAsChosen) {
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

TEST_F(OpenDialogTest, TheDialogListsFilesMatchingInAnyCase) {
    dialog.InitialDir = dir.path().toStdString();
    std::set<std::string> listed;
    ModalAnswer answer("open dialog", [&](QWidget* w) {
        auto* fileDialog = qobject_cast<QFileDialog*>(w);
        if (!fileDialog) return false;
        auto* model = fileDialog->findChild<QFileSystemModel*>();
        if (!model) return false;
        const QModelIndex root = model->index(dir.path());
        if (model->canFetchMore(root) || model->rowCount(root) == 0) return false;  // still loading
        for (int row = 0; row < model->rowCount(root); ++row)
            listed.insert(model->index(row, 0, root).data().toString().toStdString());
        fileDialog->reject();
        return true;
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(listed, (std::set<std::string>{"a.MP3", "b.mp3", "d.Mod", "e.xm"}));
}

TEST(ShowMessage, ShowsTheTextWithOneOkButtonNoIconAndTheTitleAsCaption) {
    ASSERT_NE(Application, nullptr);
    EXPECT_EQ(Application->Title(), "platform_tests");  // the executable's name
    for (const char* title : {"", "Kelvara"}) {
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
    EXPECT_EQ((std::set<std::string>{first, second}),
              (std::set<std::string>{"ERROR: Unable to allocate sound channels - sound disabled", "<b>plain</b>"}));
}

TEST(ModalAnswerSeam, FailsTheTestWhenNoDialogAppears) {
    EXPECT_NONFATAL_FAILURE({ auto answer = AnswerNextMessageBox(); }, "no message box appeared");
    EXPECT_NONFATAL_FAILURE({ auto answer = AnswerNextOpenDialogCancel(); }, "no open dialog appeared");
}

TEST(ModalAnswerSeam, ClosesADialogNobodyAnswersInsteadOfHanging) {
    EXPECT_NONFATAL_FAILURE(
        {
            ModalAnswer answer("open dialog", [](QWidget*) { return false; }, 200);
            ShowMessage("nobody answers this");
        },
        "stayed open unanswered");
}

}  // namespace

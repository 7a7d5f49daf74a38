#pragma once
// Answers the modal dialogs of the code under test, for window tests.
//
// The open dialog (TOpenDialog::Execute) and the message box (ShowMessage)
// run modal loops of their own. Arm an answer before the call that opens the
// dialog; while the dialog's loop runs, a poll (a QTimer every 10 ms, looking
// at QApplication::activeModalWidget()) finds it and answers it like a user:
//
//   auto answer = AnswerNextOpenDialog("/tmp/song.mp3");   // typed, then Open; or AnswerNextOpenDialogCancel()
//   form->Button1->Click();                               // runs the dialog
//
//   MessageBoxSeen seen;
//   auto box = AnswerNextMessageBox(&seen);               // records it, presses OK
//   ShowMessage("hello");
//   EXPECT_EQ(seen.text, "hello");
//
// Each armed answer takes one dialog of its kind (the open dialog is the
// QFileDialog named "OpenDialog", the message box the QMessageBox named
// "MessageBox"); arm two to answer two. The returned object must live until
// the dialog has been answered: when it goes out of scope without having
// answered, the test fails ("no ... appeared"). Waiting is bounded: if a
// modal widget stays unanswered for the whole bound (default 10 s, counted
// from arming), the poll closes it and fails the test, so nothing hangs.
// No flag in production code is involved.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

// What the answered message box showed.
struct MessageBoxSeen {
    std::string text;
    std::string caption;
    std::vector<std::string> buttons;  // button texts
    bool hasOkButton = false;
    bool hasIcon = false;
};

// What the answered open dialog showed.
struct OpenDialogSeen {
    std::string directory;
    std::vector<std::string> nameFilters;
    std::string title;
    bool nonNative = false;
};

class ModalAnswer {
public:
    // Gets the active modal widget; returns true when it answered it.
    using Handler = std::function<bool(QWidget*)>;

    ModalAnswer(std::string what, Handler handler, int boundMs = 10000,
                std::source_location where = std::source_location::current())
        : state_(std::make_unique<State>()) {
        state_->what = std::move(what);
        state_->where = where;
        state_->handler = std::move(handler);
        state_->deadline = QDeadlineTimer(boundMs);
        State* s = state_.get();
        QObject::connect(&s->timer, &QTimer::timeout, [s] { Poll(s); });
        s->timer.start(10);
    }
    ModalAnswer(ModalAnswer&&) = default;
    ModalAnswer& operator=(ModalAnswer&&) = default;
    ~ModalAnswer() {
        if (!state_ || state_->answered || state_->failed) return;
        ADD_FAILURE_AT(state_->where.file_name(), static_cast<int>(state_->where.line()))
            << "no " << state_->what << " appeared";
    }

    bool Answered() const { return state_->answered; }

    // Processes events until the dialog has been answered or timeoutMs has
    // passed (for dialogs opened later from the event loop); returns Answered().
    bool Wait(int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        while (!state_->answered && !state_->failed && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return state_->answered;
    }

private:
    struct State {
        std::string what;
        std::source_location where;
        Handler handler;
        QDeadlineTimer deadline;
        QTimer timer;
        bool answered = false;
        bool failed = false;
        bool busy = false;  // the handler runs (and may handle messages itself)
    };

    static constexpr const char* kClaimed = "modalAnswerClaimed";

    static void Poll(State* s) {
        if (s->busy) return;
        QWidget* modal = QApplication::activeModalWidget();
        s->busy = true;
        const bool handled = modal && !modal->property(kClaimed).toBool() && s->handler(modal);
        s->busy = false;
        if (handled) {
            modal->setProperty(kClaimed, true);
            s->answered = true;
            s->timer.stop();
            return;
        }
        if (!s->deadline.hasExpired()) return;
        s->timer.stop();
        if (modal && !modal->property(kClaimed).toBool()) {
            // Something modal is open that nobody answers: close it rather than hang.
            s->failed = true;
            ADD_FAILURE_AT(s->where.file_name(), static_cast<int>(s->where.line()))
                << "waiting for " << s->what << ", but the modal widget \""
                << modal->objectName().toStdString() << "\" stayed open unanswered; closed it";
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
            else modal->close();
        }
    }

    std::unique_ptr<State> state_;
};

namespace modal_answer_detail {

inline QFileDialog* AsOpenDialog(QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    return dialog && dialog->objectName() == QLatin1String("OpenDialog") ? dialog : nullptr;
}

inline void Record(QFileDialog* dialog, OpenDialogSeen* seen) {
    if (!seen) return;
    seen->directory = dialog->directory().absolutePath().toStdString();
    seen->nameFilters.clear();
    for (const QString& f : dialog->nameFilters()) seen->nameFilters.push_back(f.toStdString());
    seen->title = dialog->windowTitle().toStdString();
    seen->nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
}

// Whether the dialog shows the files of its folder yet (a user waits for
// that before typing); after half a second it is taken as shown anyway, for
// a folder with nothing to list.
inline bool FolderShown(QFileDialog* dialog, QDeadlineTimer& firstSeen) {
    if (firstSeen.isForever()) firstSeen = QDeadlineTimer(500);
    if (firstSeen.hasExpired()) return true;
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!model) return true;
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    return !model->canFetchMore(folder) && model->rowCount(folder) > 0;
}

inline void HandleMessagesFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Whether the dialog would give `typed` as the one file chosen.
inline bool Chooses(QFileDialog* dialog, const QString& typed) {
    const QStringList files = dialog->selectedFiles();
    return files.size() == 1 && QFileInfo(files.first()).absoluteFilePath() == QFileInfo(typed).absoluteFilePath();
}

}  // namespace modal_answer_detail

// The next open dialog: once it shows its folder, the user types `path` (a
// full path) into its file name box, over whatever it holds, and clicks Open.
// The dialog's own accept path decides what that gives (a name that does not
// exist is returned as chosen); should the dialog stay open, the test fails
// and the dialog is cancelled, so nothing hangs.
[[nodiscard]] inline ModalAnswer AnswerNextOpenDialog(const std::string& path, OpenDialogSeen* seen = nullptr,
                                                      std::source_location where = std::source_location::current()) {
    auto firstSeen = std::make_shared<QDeadlineTimer>();
    return ModalAnswer(
        "open dialog",
        [path, seen, where, firstSeen](QWidget* w) {
            QFileDialog* dialog = modal_answer_detail::AsOpenDialog(w);
            if (!dialog) return false;
            if (!modal_answer_detail::FolderShown(dialog, *firstSeen)) return false;
            modal_answer_detail::Record(dialog, seen);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
            if (!edit || !open) {
                ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                    << "the open dialog has no file name box or no Open button";
                dialog->reject();
                return true;
            }
            // Pasted in one go (typing it key by key makes the dialog walk
            // into each folder of the path as its name is completed). Like a
            // user, look before clicking: the dialog's list may still hold its
            // previous choice, which it drops as the user types only while the
            // box has the keyboard focus (which Qt's offscreen platform may
            // never give): then the list's selection is cleared first, as a
            // click beside the files would.
            const QString typed = QString::fromStdString(path);
            dialog->activateWindow();
            edit->setFocus();
            auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
            const QDeadlineTimer patience(5000);
            bool chosen = false;
            while (!chosen && !patience.hasExpired()) {
                edit->selectAll();
                edit->insert(typed);
                modal_answer_detail::HandleMessagesFor(30);
                chosen = modal_answer_detail::Chooses(dialog, typed);
                if (!chosen && list && list->selectionModel()) list->selectionModel()->clearSelection();
            }
            if (!chosen) {
                ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                    << "the open dialog did not take " << path << " as typed: it chose "
                    << dialog->selectedFiles().join(QStringLiteral(", ")).toStdString();
                dialog->reject();
                return true;
            }
            if (QCompleter* completer = edit->completer(); completer && completer->popup())
                completer->popup()->hide();  // the list of names it offered while typing
            open->click();
            if (dialog->isVisible()) {
                ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                    << "the open dialog stayed open after typing " << path << " and clicking Open";
                dialog->reject();
            }
            return true;
        },
        10000, where);
}

// The next open dialog: the user presses Cancel.
[[nodiscard]] inline ModalAnswer AnswerNextOpenDialogCancel(OpenDialogSeen* seen = nullptr,
                                                            std::source_location where = std::source_location::current()) {
    return ModalAnswer(
        "open dialog",
        [seen](QWidget* w) {
            QFileDialog* dialog = modal_answer_detail::AsOpenDialog(w);
            if (!dialog) return false;
            modal_answer_detail::Record(dialog, seen);
            dialog->reject();
            return true;
        },
        10000, where);
}

namespace modal_answer_detail {

inline ModalAnswer AnswerMessageBox(std::function<void(QMessageBox*)> record, std::source_location where) {
    return ModalAnswer(
        "message box",
        [record](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || box->objectName() != QLatin1String("MessageBox")) return false;
            record(box);
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
            else box->done(0);
            return true;
        },
        10000, where);
}

}  // namespace modal_answer_detail

// The next message box: records what it shows and presses OK (or, should it
// have no OK button, closes it).
[[nodiscard]] inline ModalAnswer AnswerNextMessageBox(MessageBoxSeen* seen = nullptr,
                                                      std::source_location where = std::source_location::current()) {
    return modal_answer_detail::AnswerMessageBox(
        [seen](QMessageBox* box) {
            if (!seen) return;
            seen->text = box->text().toStdString();
            seen->caption = box->windowTitle().toStdString();
            seen->buttons.clear();
            for (QAbstractButton* b : box->buttons()) seen->buttons.push_back(b->text().toStdString());
            seen->hasOkButton = box->button(QMessageBox::Ok) != nullptr;
            seen->hasIcon = box->icon() != QMessageBox::NoIcon || !box->iconPixmap().isNull();
        },
        where);
}

// The same, keeping only the text.
[[nodiscard]] inline ModalAnswer AnswerNextMessageBox(std::string* textOut,
                                                      std::source_location where = std::source_location::current()) {
    return modal_answer_detail::AnswerMessageBox(
        [textOut](QMessageBox* box) {
            if (textOut) *textOut = box->text().toStdString();
        },
        where);
}

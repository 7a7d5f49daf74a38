#pragma once
// Answers the modal dialogs of the code under test, for window tests.
//
// The open dialog (TOpenDialog::Execute) and the message box (ShowMessage)
// run modal loops of their own. Arm an answer before the call that opens the
// dialog; while the dialog's loop runs, a poll (a QTimer every 10 ms, looking
// at QApplication::activeModalWidget()) finds it and answers it like a user:
//
//   auto answer = AnswerNextOpenDialog("/tmp/song.mp3");   // or AnswerNextOpenDialogCancel()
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
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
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
    };

    static constexpr const char* kClaimed = "modalAnswerClaimed";

    static void Poll(State* s) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !modal->property(kClaimed).toBool() && s->handler(modal)) {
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

}  // namespace modal_answer_detail

// The next open dialog: the user types `path` (a full path) and presses Open.
// A path that does not exist is taken as it is, as if the file had vanished
// between choosing and loading.
[[nodiscard]] inline ModalAnswer AnswerNextOpenDialog(const std::string& path, OpenDialogSeen* seen = nullptr,
                                                      std::source_location where = std::source_location::current()) {
    return ModalAnswer(
        "open dialog",
        [path, seen](QWidget* w) {
            QFileDialog* dialog = modal_answer_detail::AsOpenDialog(w);
            if (!dialog) return false;
            modal_answer_detail::Record(dialog, seen);
            const QString file = QString::fromStdString(path);
            // Select it first: that replaces whatever the dialog had selected when it
            // opened (the previous choice), which would otherwise overwrite the typed
            // name once the folder has been read.
            dialog->selectFile(file);
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(file);
            QDialog* plain = dialog;  // accept() and done() are public there
            // An existing file goes through the dialog's own checks, as a
            // user's choice does; a missing one would stop at its warning.
            if (QFileInfo(file).isFile()) plain->accept();
            if (dialog->isVisible()) plain->done(QDialog::Accepted);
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

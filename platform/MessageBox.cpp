/*
 * Shows a text in a modal Qt box, or writes it to stderr when no QApplication exists.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "Application.h"
#include "WindowFrame.h"

void ShowMessage(const std::string& text) {
    // The cast also gives null for a plain QCoreApplication, which cannot have widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No window system to show it on: the text still goes somewhere.
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    QMessageBox box(QApplication::activeWindow());
    box.setObjectName("MessageBox");
    box.setIcon(QMessageBox::NoIcon);
    // With Qt's default, AutoText, text resembling HTML would lose its tags.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(Application ? QString::fromStdString(Application->Title()) : QString());
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    TWindowFrame::Frame(&box);
    // Runs a nested event loop, so timers and posted events still arrive before this returns.
    box.exec();
}

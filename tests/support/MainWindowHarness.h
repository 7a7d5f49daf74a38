#pragma once
// For the tests of the main window (with the recording fake or the real
// engine; the application object comes from ApplicationTestMain.cpp): the
// window made as the application makes it, the module's variables as at
// program start, and the user choosing a file in the open dialog.
#include <string>

#include "Application.h"
#include "Button.h"
#include "FmodMusic.h"
#include "MainForm.h"
#include "ModalAnswer.h"

namespace mainwindow {

// Creates Form1 and runs FormCreate (which sets up the sound system).
inline void CreateWindow() {
    SoundReady = Processing = false;
    FmodMusic = nullptr;
    FmodSpectrum = nullptr;
    FmodTimeGraph = nullptr;
    Form1 = new TForm1(Application);
    Form1->DoCreate();
}

// Clicks Open and chooses `path` in the dialog ("" = the user cancels it).
inline void Open(const std::string& path) {
    ModalAnswer answer = path.empty() ? AnswerNextOpenDialogCancel() : AnswerNextOpenDialog(path);
    Form1->Button1->Click();
}

}  // namespace mainwindow

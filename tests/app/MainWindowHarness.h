#pragma once
// For the tests that run the main window with the real engine: the
// application object once per test program, a window made as the
// application makes it (the module's variables as at program start), and the
// user choosing a file in the open dialog.
#include "Application.h"
#include "Button.h"
#include "FmodMusic.h"
#include "MainForm.h"
#include "ModalAnswer.h"

namespace mainwindow {

inline void StartApplication() {
    static TApplication app;
    Application = &app;
    Application->Initialize();
}

// Creates Form1 and runs FormCreate (which sets up the sound system).
inline void CreateWindow() {
    SoundReady = Processing = false;
    FmodMusic = nullptr;
    FmodSpectrum = nullptr;
    FmodTimeGraph = nullptr;
    Form1 = new TForm1(Application);
    Form1->DoCreate();
}

// Clicks Open and chooses `path` in the dialog.
inline void Open(const std::string& path) {
    ModalAnswer answer = AnswerNextOpenDialog(path);
    Form1->Button1->Click();
}

}  // namespace mainwindow

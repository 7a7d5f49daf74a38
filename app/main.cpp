// Kelvara's entry: the floating-point set-up first, then the application and
// its main window, the message loop, the window's destruction, and the saved
// floating-point control word restored last.
#include "Application.h"
#include "FpuControl.h"
#include "MainForm.h"

int main() {
    fpu::InitializeFloatingPoint();
    {
        TApplication application;
        Application = &application;
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
        Application->DestroyForms();
        Application = nullptr;
    }
    fpu::FinalizeFloatingPoint();
    return 0;
}

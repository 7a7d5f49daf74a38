#pragma once
// TApplication: the application object and its message loop.
//
// Initialize creates the Qt application (once per process); CreateForm makes
// the main form; Run shows the main form and dispatches messages until it is
// closed; ProcessMessages handles every pending event and returns.
// Title defaults to the executable's name; message boxes use it as caption.
#include <string>

#include "Component.h"

class TForm;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    // Creates a form of type T owned by the application; the first becomes the main form.
    template <class T>
    void CreateForm(T*& reference) {
        reference = new T(this);
        if (!mainForm_) mainForm_ = reference;
        reference->DoCreate();
    }
    void Run();
    void ProcessMessages();
    void Terminate();
    // Frees every form (the main form's OnDestroy runs).
    void DestroyForms();

    TForm* MainForm() const { return mainForm_; }
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& title) { title_ = title; }

private:
    friend class TForm;
    void FormDestroyed(TForm* form);
    TForm* mainForm_ = nullptr;
    std::string title_;
    bool terminated_ = false;
};

// The process's one application object (created by main, or by a test).
extern TApplication* Application;

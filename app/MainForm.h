#pragma once
// The main window: its layout, the sound system's set-up and shut-down, the
// transport commands, the two displays and the refresh loop.
#include "Form.h"

class TButton;
class TCheckBox;
class TOpenDialog;
class TPanel;
class TRadioButton;
class TTimer;
class TFmodMusic;
class TFmodSpectrum;
class TFModTimeGraph;

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* AOwner);

    // The layout's components, in the order of creation (owned by the form).
    TButton* Button1;
    TOpenDialog* OpenDialog1;
    TButton* Button2;
    TButton* Button3;
    TButton* Button4;
    TRadioButton* RadioButton1;
    TRadioButton* RadioButton2;
    TCheckBox* CheckBox1;
    TRadioButton* RadioButton3;
    TCheckBox* CheckBox2;
    TCheckBox* CheckBox3;
    TButton* Button5;
    TTimer* Timer1;
    TPanel* pnlSpectrum;
    TPanel* pnlTimeGraph;

    void Button1Click(TObject* Sender);
    void FormCreate(TObject* Sender);
    void Button2Click(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void Button3Click(TObject* Sender);
    void Button4Click(TObject* Sender);
    void Timer1Timer(TObject* Sender);
    void Button5Click(TObject* Sender);
    void CheckBox1Click(TObject* Sender);
    // Bound to the playback controller's end-of-playback event by FormCreate.
    void MusicFinished(TObject* Sender);
};

// The module's variables: one instance each for the whole process.
extern TForm1* Form1;
extern bool SoundReady;
extern bool Processing;
extern TFmodMusic* FmodMusic;
extern TFmodSpectrum* FmodSpectrum;
extern TFModTimeGraph* FmodTimeGraph;

// The two messages the window shows.
inline constexpr const char* kSoundInitFailedMessage = "ERROR: Unable to allocate sound channels - sound disabled";
inline constexpr const char* kSoundNotReadyMessage = "The sound system was not initalised";

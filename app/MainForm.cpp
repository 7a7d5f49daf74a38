/*
 * Builds the main window, starts the sound system and turns button clicks and timer ticks into
 * playback commands and drawing. The constructor creates the controls and bindings; FormCreate
 * then opens the sound system and makes the music controller and the two views, which stay null if
 * that fails. A file must be loaded through Button1 before Button2 becomes usable. From then on
 * the handlers steer the controller, while Processing and Timer1 decide whether frames are drawn.
 * FormDestroy takes everything down in reverse, closing the sound system last.
 */
#include "MainForm.h"

#include "Application.h"
#include "Button.h"
#include "CheckBox.h"
#include "FModTimeGraph.h"
#include "FmodMusic.h"
#include "FmodSpectrum.h"
#include "MessageBox.h"
#include "OpenDialog.h"
#include "Panel.h"
#include "ProgramCounters.h"
#include "RadioButton.h"
#include "Timer.h"
#include "fmod.h"

TForm1* Form1 = nullptr;
// Set once FSOUND_Init has succeeded. While it is false, Button1 refuses to load and Button4
// leaves the FFT unit alone.
bool SoundReady = false;
// The wish to draw, not proof that the timer runs: during a pause this stays true while Timer1 is
// off, which is how Button5 knows to restart the timer on resume.
bool Processing = false;
// This pointer and the two below are null before a successful FormCreate and again after
// FormDestroy, so handlers test them before use.
TFmodMusic* FmodMusic = nullptr;
TFmodSpectrum* FmodSpectrum = nullptr;
TFModTimeGraph* FmodTimeGraph = nullptr;

namespace {

// The form becomes both owner and parent of the control. Calls pass tab orders 0 to 12 in rising
// order, so the order of the calls is the keyboard order, not the order on screen: Pause sits
// between Stop and Process Toggle but comes at 10.
template <class T>
T* Place(TForm1* form, const char* name, const char* caption, int left, int top, int width, int height,
         int tabOrder) {
    T* control = new T(form);
    control->Name = name;
    control->SetParent(form);
    control->SetBounds(left, top, width, height);
    control->SetCaption(caption);
    control->SetTabOrder(tabOrder);
    return control;
}

// Needs an initialised sound system. Callers ensure this by testing FmodMusic, which exists only
// after FSOUND_Init, or SoundReady.
void SwitchFftUnit(bool on) { FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), on ? FS_TRUE : FS_FALSE); }

// The controller's state for readers outside (ProgramCounters.h), after each
// command and each end of a file: the only places where it changes.
void NoteState() {
    if (FmodMusic == nullptr) return;
    const auto state = static_cast<std::uint64_t>(FmodMusic->FState);
    // The exchange stores the new state and returns the old one in a single step, so a command
    // that changes nothing, such as Pause while stopped, adds nothing to the change count.
    if (kelvara_counters.playState.exchange(state, std::memory_order_relaxed) != state)
        Count(kelvara_counters.playStateChanges);
}

}  // namespace

TForm1::TForm1(TComponent* AOwner) : TForm(AOwner) {
    Name = "Form1";
    SetCaption("Kelvara");
    SetBounds(198, 125, 870, 606);
    SetColor(clBtnFace);
    SetFont("MS Sans Serif", 11);

    Button1 = Place<TButton>(this, "Button1", "Open", 8, 8, 73, 25, 0);
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->Name = "OpenDialog1";
    OpenDialog1->Filter = "Audio Files|*.mp3;*.mod;*.s3m;*.it;*.xm;*.mid";
    OpenDialog1->InitialDir = "c:\\";
    Button2 = Place<TButton>(this, "Button2", "Play", 88, 8, 75, 25, 1);
    Button3 = Place<TButton>(this, "Button3", "&Stop", 168, 8, 75, 25, 2);
    Button4 = Place<TButton>(this, "Button4", "&Process Toggle", 328, 8, 89, 25, 3);
    RadioButton1 = Place<TRadioButton>(this, "RadioButton1", "Spectrum", 424, 8, 113, 17, 4);
    RadioButton2 = Place<TRadioButton>(this, "RadioButton2", "Other", 552, 8, 113, 17, 5);
    CheckBox1 = Place<TCheckBox>(this, "CheckBox1", "ON=Log Scale; OFF = Linear Scale", 16, 40, 193, 17, 6);
    RadioButton3 = Place<TRadioButton>(this, "RadioButton3", "Both", 680, 8, 113, 17, 7);
    CheckBox2 = Place<TCheckBox>(this, "CheckBox2", "Clear On Return", 528, 40, 113, 17, 8);
    CheckBox3 = Place<TCheckBox>(this, "CheckBox3", "Leading Line", 680, 40, 97, 17, 9);
    Button5 = Place<TButton>(this, "Button5", "Pause", 248, 8, 75, 25, 10);
    Timer1 = new TTimer(this);
    Timer1->Name = "Timer1";
    pnlSpectrum = Place<TPanel>(this, "pnlSpectrum", "", 8, 64, 512, 513, 11);
    pnlTimeGraph = Place<TPanel>(this, "pnlTimeGraph", "", 528, 64, 265, 514, 12);

    // Initial states; setting them raises no click.
    Button2->SetEnabled(false);
    Button3->SetEnabled(false);
    CheckBox1->SetChecked(true);
    RadioButton3->SetChecked(true);
    CheckBox2->SetChecked(true);
    CheckBox3->SetChecked(true);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1);
    Timer1->CountTicksIn(&kelvara_counters.refreshTicks);

    // Bindings. CheckBox2 and CheckBox3 have no handler: nothing reads them.
    Button1->OnClick = MakeNotifyEvent(this, &TForm1::Button1Click);
    Button2->OnClick = MakeNotifyEvent(this, &TForm1::Button2Click);
    Button3->OnClick = MakeNotifyEvent(this, &TForm1::Button3Click);
    Button4->OnClick = MakeNotifyEvent(this, &TForm1::Button4Click);
    CheckBox1->OnClick = MakeNotifyEvent(this, &TForm1::CheckBox1Click);
    Button5->OnClick = MakeNotifyEvent(this, &TForm1::Button5Click);
    Timer1->OnTimer = MakeNotifyEvent(this, &TForm1::Timer1Timer);
    OnCreate = MakeNotifyEvent(this, &TForm1::FormCreate);
    OnDestroy = MakeNotifyEvent(this, &TForm1::FormDestroy);
}

void TForm1::FormCreate(TObject*) {
    // The driver, window, mixer and output settings are choices FSOUND_Init acts on, so they have
    // to come before it.
    FSOUND_SetDriver(0);
    FSOUND_SetSurround(0, FS_FALSE);
    FSOUND_SetMute(0, FS_FALSE);
    FSOUND_SetHWND(Handle());
    FSOUND_SetMixer(FS_MIXER_QUALITY_FPU);
    FSOUND_SetOutput(FS_OUTPUT_SOUNDSERVER);
    // Asks for 44100 Hz and 32 software channels. On failure the window stays open with SoundReady
    // false and the controller and views null.
    if (!FS_IsTrue(FSOUND_Init(44100, 32, 0))) {
        ShowMessage(kSoundInitFailedMessage);
        return;
    }
    SoundReady = true;
    Processing = false;
    FmodMusic = new TFmodMusic(this);
    FmodMusic->FOnFinished = MakeNotifyEvent(this, &TForm1::MusicFinished);

    // The views are pictures without a caption: screen readers get a name and
    // a short description of each.
    FmodSpectrum = new TFmodSpectrum(this);
    FmodSpectrum->SetAccessibleName("Spectrum");
    FmodSpectrum->SetAccessibleDescription(
        "Live frequency spectrum of the music: 512 bars from low to high frequencies, with falling peak dots");
    FmodSpectrum->SetParent(pnlSpectrum);
    FmodSpectrum->SetAlign(alClient);
    // Both views start disabled; Button2 or Button4 enables them.
    FmodSpectrum->SetEnabled(false);
    FmodSpectrum->CountShowsIn(&kelvara_counters.spectrumShows);
    FmodSpectrum->CountScreenWaitsIn(&kelvara_counters.screenWaits);

    FmodTimeGraph = new TFModTimeGraph(this);
    FmodTimeGraph->SetAccessibleName("Time graph");
    FmodTimeGraph->SetAccessibleDescription(
        "The music's frequencies over time: one column per frame, low frequencies at the top");
    FmodTimeGraph->SetParent(pnlTimeGraph);
    FmodTimeGraph->SetAlign(alClient);
    FmodTimeGraph->SetEnabled(false);
    FmodTimeGraph->CountShowsIn(&kelvara_counters.timeGraphShows);
    FmodTimeGraph->CountScreenWaitsIn(&kelvara_counters.screenWaits);
}

void TForm1::FormDestroy(TObject*) {
    // The timer stops first, so no tick draws while the views are being freed. The controller
    // closes its music before FSOUND_Close takes away the library beneath it.
    Timer1->SetEnabled(false);
    if (FmodSpectrum) {
        FmodSpectrum->SetEnabled(false);
        FreeAndNil(FmodSpectrum);
    }
    FreeAndNil(FmodTimeGraph);
    if (FmodMusic) {
        FmodMusic->Close();
        FreeAndNil(FmodMusic);
    }
    FSOUND_Close();
}

void TForm1::Button1Click(TObject*) {
    if (!SoundReady) {
        ShowMessage(kSoundNotReadyMessage);
        return;
    }
    // Cancelling the dialog leaves the current music, the timer and Processing untouched.
    if (!OpenDialog1->Execute()) return;
    // Drawing stops before the file is replaced and does not restart by itself, even after a good
    // load: Button2 or Button4 starts it again. A failed load leaves the buttons as they were.
    Processing = false;
    Timer1->SetEnabled(false);
    if (FmodMusic->LoadFile(OpenDialog1->FileName)) {
        Button2->SetEnabled(true);
        Button3->SetEnabled(true);
    }
    NoteState();
}

void TForm1::Button2Click(TObject*) {
    if (!FmodMusic) return;  // Play is enabled only after a load, which needs the sound system
    FmodMusic->SetVolume(255);
    FmodMusic->Play();
    NoteState();
    Processing = true;
    // The FFT unit supplies the spectrum, so it is switched on before the timer begins asking the
    // views for frames.
    SwitchFftUnit(true);
    FmodSpectrum->SetEnabled(true);
    FmodTimeGraph->SetEnabled(true);
    Timer1->SetEnabled(true);
}

void TForm1::Button3Click(TObject*) {
    if (!FmodMusic) return;
    FmodMusic->Stop();
    NoteState();
    Processing = false;
    SwitchFftUnit(false);
    Timer1->SetEnabled(false);
}

// Affects the display, not the playback. Turning it off stops the timer and disables the views but
// leaves the FFT unit active; turning it on resets both views before the first new tick.
void TForm1::Button4Click(TObject*) {
    Processing = !Processing;
    if (Processing) {
        // Without a sound system there is no library to ask and no view to switch.
        if (SoundReady) SwitchFftUnit(true);
        if (FmodSpectrum) FmodSpectrum->SetEnabled(true);
        if (FmodTimeGraph) FmodTimeGraph->SetEnabled(true);
        if (FmodSpectrum) FmodSpectrum->Reset();
        if (FmodTimeGraph) FmodTimeGraph->Reset();
        Timer1->SetEnabled(true);
    } else {
        Timer1->SetEnabled(false);
        if (FmodSpectrum) FmodSpectrum->SetEnabled(false);
        if (FmodTimeGraph) FmodTimeGraph->SetEnabled(false);
    }
}

void TForm1::Timer1Timer(TObject*) {
    // RadioButton3 satisfies both conditions, so one tick then draws the spectrum first and the
    // time graph second.
    if ((RadioButton1->Checked() || RadioButton3->Checked()) && FmodSpectrum) FmodSpectrum->DrawFrame();
    if ((RadioButton2->Checked() || RadioButton3->Checked()) && FmodTimeGraph) FmodTimeGraph->DrawFrame();
    // Handlers of other events may run in here and change anything; nothing is read after it.
    Application->ProcessMessages();
}

// Pauses or resumes according to the controller's state; in other states nothing happens. The
// timer is touched only when Processing is true, so resuming does not restart a display the user
// has switched off.
void TForm1::Button5Click(TObject*) {
    if (!FmodMusic) return;
    const TPlayState state = FmodMusic->FState;
    if (state == psPlaying) {
        if (Processing) Timer1->SetEnabled(false);
        FmodMusic->Pause();
    } else if (state == psPaused) {
        if (Processing) Timer1->SetEnabled(true);
        FmodMusic->Resume();
    }
    NoteState();
}

// Runs on clicks only. Neither the constructor nor FormCreate copies the box's state, so the
// spectrum keeps its own initial FLogScale until the first click.
void TForm1::CheckBox1Click(TObject*) {
    if (FmodSpectrum) FmodSpectrum->FLogScale = CheckBox1->Checked();
}

void TForm1::MusicFinished(TObject*) {
    NoteState();
    // Button4 toggles, so the test matters: with Processing true the click turns drawing off, but
    // with it false the same click would start the timer after the music has ended.
    if (Processing) Button4->Click();
}

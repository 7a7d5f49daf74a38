#pragma once
// TFmodMusic: the one audio file the program has open, played through the
// sound library either as a music module or as a sample stream (chosen by the
// file's extension alone). It plays, stops, pauses, resumes and releases the
// file, sets the volume, and polls every 15 ms for the end of playback, then
// raises FOnFinished with the owner form as Sender.
//
// Nothing is thrown and nothing is logged: every failure is a false result.
//
// Invariants:
//  - FState is psClosed exactly when FKind is pkNone; then both handles are 0
//    and both texts are empty.
//  - pkModule: only FModule is non-zero; pkStream: only FStream.
//  - FPollTimer is enabled exactly while the state is psPlaying or psPaused.
//
// Lifetime: the poll timer is owned by the owner form (so it lives in the
// form's message loop) but created and freed by the controller; free the
// controller before the form destroys its components, and before the sound
// system is closed, so that the file is released while the library is open.
#include <cstdint>
#include <string>

#include "Component.h"
#include "PlayTypes.h"

class TTimer;

class TFmodMusic : public TPersistent {
public:
    // AOwnerForm: the form that owns the poll timer and is the Sender of
    // FOnFinished (may be null: the timer is then unowned).
    explicit TFmodMusic(TComponent* AOwnerForm);
    ~TFmodMusic() override;

    // Releases the loaded file, then opens the file at `path` (as a module
    // for a module extension, otherwise as a stream). True when the file is
    // open and ready; loading never starts playback.
    bool LoadFile(const std::string& path);
    // True for ".MOD", ".S3M", ".XM", ".IT", ".MID", letters a-z in any case.
    static bool IsMusicExt(const std::string& ext);

    bool Play();
    bool Stop();
    bool Pause();
    bool Resume();
    void Close();
    void SetVolume(std::uint8_t volume);

    // The poll timer's handler; Sender is ignored.
    void TimerTimer(TObject* Sender);

    // The data model, in declaration order. The owner reads FState and
    // assigns FOnFinished; the rest is the controller's own.
    TComponent* FOwnerForm = nullptr;
    std::string FFileName;
    std::string FFileExt;
    TTimer* FPollTimer = nullptr;
    std::uintptr_t FModule = 0;
    std::uintptr_t FStream = 0;
    TPlayState FState = psClosed;
    std::int32_t FPausedAt = 0;
    TNotifyEvent FOnFinished;
    TPlayKind FKind = pkNone;

private:
    // The extension of `path`: from its last dot to the end, dot included,
    // unless a '/', '\' or ':' follows that dot; otherwise empty.
    static std::string ExtractExt(const std::string& path);
    // True when `path` names an existing regular file (links followed).
    static bool NamesExistingFile(const std::string& path);
};

/*
 * Drives one open audio file through the sound library, with FKind picking the module or the
 * stream calls. LoadFile must succeed before Play can, and Play switches on the poll timer, whose
 * ticks reach TimerTimer. At the end of the file that handler stops playback and then calls
 * FOnFinished. FState moves only after the library reports success, so a refused command leaves it
 * as it was, and Close brings every path back to the empty state.
 */
#include "FmodMusic.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "Timer.h"
#include "fmod.h"

namespace {

constexpr unsigned kPollIntervalMs = 15;

// Shifts only a to z and ignores the locale, so the bytes of a UTF-8 letter pass through
// unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

TFmodMusic::TFmodMusic(TComponent* AOwnerForm) : FOwnerForm(AOwnerForm) {
    FPollTimer = new TTimer(FOwnerForm);
    // Off from the start: the timer has nothing to poll until Play succeeds and enables it.
    FPollTimer->SetEnabled(false);
    FPollTimer->SetInterval(kPollIntervalMs);
    FPollTimer->OnTimer = MakeNotifyEvent(this, &TFmodMusic::TimerTimer);
    FKind = pkNone;
    FFileName.clear();
    FFileExt.clear();
    FModule = 0;
    FStream = 0;
    FState = psClosed;
}

TFmodMusic::~TFmodMusic() {
    FPollTimer->SetEnabled(false);
    // Close also touches the poll timer, so it has to run before the timer is freed.
    Close();
    // Removes the timer from its owner first, so the form does not free it again.
    FreeAndNil(FPollTimer);
}

bool TFmodMusic::IsMusicExt(const std::string& ext) {
    static constexpr std::array<std::string_view, 5> kModuleExts = {".MOD", ".S3M", ".XM", ".IT", ".MID"};
    for (std::string_view candidate : kModuleExts) {
        // Equal length keeps candidate[i] in range and rejects longer extensions such as ".MODX".
        if (candidate.size() != ext.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < ext.size() && same; ++i) same = UpperAscii(ext[i]) == candidate[i];
        if (same) return true;
    }
    return false;
}

std::string TFmodMusic::ExtractExt(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos) return {};
    // In "/music.d/tune" the last dot belongs to the directory, so the result is empty and the
    // file opens as a stream. "tune." gives just ".".
    if (path.find_first_of("/\\:", dot + 1) != std::string::npos) return {};
    return path.substr(dot);
}

bool TFmodMusic::NamesExistingFile(const std::string& path) {
    // An embedded NUL would hand the library a different (shorter) path than
    // the one checked here.
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    std::error_code error;
    // The error_code overload reports an unreadable path as false instead of throwing.
    return std::filesystem::is_regular_file(std::filesystem::path(path), error) && !error;
}

bool TFmodMusic::LoadFile(const std::string& path) {
    // The old file goes before the new path is checked, so a failed load leaves nothing open.
    if (FState != psClosed) Close();
    if (!NamesExistingFile(path)) return false;

    const std::string ext = ExtractExt(path);
    const bool isModule = IsMusicExt(ext);
    // std::string holds the path's bytes in the local 8-bit encoding already.
    if (isModule)
        FModule = FMUSIC_LoadSong(path.c_str());
    else
        FStream = FSOUND_Stream_OpenFile(path.c_str(), FS_MODE_2D, 0);

    if ((isModule ? FModule : FStream) == 0) {
        Close();
        return false;
    }
    FFileName = path;
    FFileExt = ext;
    FState = psReady;
    FKind = isModule ? pkModule : pkStream;
    return true;
}

bool TFmodMusic::Play() {
    bool ok = false;
    if (FKind == pkModule) {
        if (FModule == 0) return false;
        // Stopping first makes Play start from the beginning, even when the song is paused or
        // already sounding.
        FMUSIC_StopSong(FModule);
        FMUSIC_SetLooping(FModule, FS_FALSE);
        ok = FS_IsTrue(FMUSIC_PlaySong(FModule));
    } else {
        // With nothing loaded FKind is pkNone, which also lands in this branch and fails here on
        // the zero handle.
        if (FStream == 0) return false;
        FSOUND_Stream_Stop(FStream);
        ok = FSOUND_Stream_Play(FS_FREE_CHANNEL, FStream) != -1;
    }
    if (ok) {
        FState = psPlaying;
        FPollTimer->SetEnabled(true);
    }
    return ok;
}

bool TFmodMusic::Stop() {
    bool ok;
    if (FKind == pkModule)
        ok = FModule != 0 && FS_IsTrue(FMUSIC_StopSong(FModule));
    else
        ok = FStream != 0 && FS_IsTrue(FSOUND_Stream_Stop(FStream));
    if (ok) {
        FState = psReady;
        FPollTimer->SetEnabled(false);
    }
    return ok;
}

bool TFmodMusic::Pause() {
    if (FState != psPlaying) return false;
    bool ok = false;
    if (FKind == pkModule) {
        if (FModule != 0) ok = FS_IsTrue(FMUSIC_SetPaused(FModule, FS_TRUE));
    } else if (FStream != 0) {
        // A stream pauses by stopping and remembering where it was.
        FPausedAt = FSOUND_Stream_GetTime(FStream);
        // This stop rewinds the stream, so the position had to be read before it.
        ok = FS_IsTrue(FSOUND_Stream_Stop(FStream));
    }
    // The poll timer stays on; its handler ignores a paused file.
    if (ok) FState = psPaused;
    return ok;
}

bool TFmodMusic::Resume() {
    if (FState != psPaused) return false;
    bool ok = false;
    if (FKind == pkModule) {
        if (FModule != 0) ok = FS_IsTrue(FMUSIC_SetPaused(FModule, FS_FALSE));
    } else if (FStream != 0) {
        // The pause left the stream rewound; without this seek, a file paused at 61500 ms would
        // resume from 0.
        FSOUND_Stream_SetTime(FStream, FPausedAt);
        ok = FSOUND_Stream_Play(FS_FREE_CHANNEL, FStream) != -1;
    }
    if (ok) FState = psPlaying;
    return ok;
}

void TFmodMusic::Close() {
    // Zero handles are skipped and then stay zero, so calling Close twice releases nothing twice.
    if (FModule != 0) FMUSIC_FreeSong(FModule);
    if (FStream != 0) FSOUND_Stream_Close(FStream);
    FModule = 0;
    FStream = 0;
    FKind = pkNone;
    FPollTimer->SetEnabled(false);
    FState = psClosed;
    FFileName.clear();
    FFileExt.clear();
}

void TFmodMusic::SetVolume(std::uint8_t volume) {
    FSOUND_SetVolume(FS_ALL_CHANNELS, volume);
    if (FModule != 0) FMUSIC_SetMasterVolume(FModule, volume);
}

void TFmodMusic::TimerTimer(TObject* /*Sender*/) {
    if (FState != psPlaying) return;
    bool atEnd;
    if (FKind == pkModule) {
        atEnd = FS_IsTrue(FMUSIC_IsFinished(FModule));
    } else {
        const std::int32_t time = FSOUND_Stream_GetTime(FStream);
        // Ticks are 15 ms apart and can step over the exact end, hence >= and not ==: with a
        // length of 180000, 179990 plays on and 180004 ends.
        atEnd = time >= FSOUND_Stream_GetLengthMs(FStream);
    }
    if (!atEnd) return;

    // Stopping before the event means a handler that loads and plays the next file does not have
    // its new playback stopped on return.
    Stop();  // the event follows whatever the stop returned
    if (!FOnFinished) return;
    // The handler may reassign FOnFinished or free this controller: call a
    // copy, and touch nothing of ours afterwards.
    TNotifyEvent handler = FOnFinished;
    TObject* sender = FOwnerForm;
    handler(sender);
}

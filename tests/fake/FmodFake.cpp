/*
 * Gives the C functions of fmod.h bodies that play no sound: a call is written as a text line to
 * one log and answered with a scripted number, cast to the function's return type. The log, the
 * queued results, the defaults and the spectrum pointer sit in one shared object behind S(), which
 * tests steer and read through the functions of this namespace. FSOUND_DSP_GetSpectrum alone
 * bypasses Log and answers with a pointer. State lasts from test to test until Reset is called.
 */
#include "FmodFake.h"

#include <deque>
#include <map>
#include <sstream>

#include "fmod.h"

namespace fmodfake {
namespace {

struct State {
    std::vector<std::string> calls;
    std::map<std::string, std::deque<std::intptr_t>> queues;
    std::map<std::string, std::intptr_t> defaults;
    const float* spectrum = nullptr;
};

// Built at first use, so g_init can fill it during static initialisation whatever the order of the
// program's globals.
State& S() {
    static State s;
    return s;
}

// Replaces the whole map, so a default that a test added under another name goes too.
void InstallDefaults() {
    S().defaults = {
        {"FSOUND_Stream_OpenFile", kStream}, {"FMUSIC_LoadSong", kModule},  {"FSOUND_Stream_Play", 0},
        {"FSOUND_Stream_GetTime", 0},        {"FSOUND_Stream_GetLengthMs", 1000}, {"FMUSIC_IsFinished", 0},
        {"FSOUND_DSP_GetFFTUnit", kFftUnit},
    };
}

std::intptr_t Result(const std::string& op) {
    auto& q = S().queues[op];
    // With {0, -1} queued for FMUSIC_IsFinished, the first call gets 0, the second -1 and the
    // third the default again.
    if (!q.empty()) {
        std::intptr_t r = q.front();
        q.pop_front();
        return r;
    }
    auto it = S().defaults.find(op);
    // An operation without an entry succeeds: find, unlike operator[], does not insert a 0 that
    // would turn the answer into a failure.
    return it == S().defaults.end() ? std::intptr_t{FS_TRUE} : it->second;
}

// Ends the recursion, and stands before the template because Arg(o) with an empty pack must find
// it there.
void Arg(std::ostringstream&) {}
template <class T, class... Rest>
void Arg(std::ostringstream& o, const T& first, const Rest&... rest) {
    // A string has to come in as a const char*; a literal would deduce as an array and not compile
    // in the last branch.
    if constexpr (std::is_same_v<T, const char*>) {
        o << '"' << (first ? first : "(null)") << '"';
    } else if constexpr (std::is_pointer_v<T>) {
        o << reinterpret_cast<std::uintptr_t>(first);
    } else {
        // Widened so that a narrow integer prints as a number, not as a character.
        o << static_cast<long long>(first);
    }
    if constexpr (sizeof...(rest) > 0) o << ',';
    Arg(o, rest...);
}

// The name in op is both the start of the line and the key for its result, so it must equal the
// name tests give to Queue and SetDefault.
template <class... Args>
std::intptr_t Log(const char* op, const Args&... args) {
    std::ostringstream o;
    o << op << '(';
    Arg(o, args...);
    o << ')';
    S().calls.push_back(o.str());
    return Result(op);
}

struct Init {
    Init() { InstallDefaults(); }
} g_init;

}  // namespace

void Reset() {
    S().calls.clear();
    S().queues.clear();
    S().spectrum = nullptr;
    InstallDefaults();
}
const std::vector<std::string>& Calls() { return S().calls; }
std::vector<std::string> CallNames() {
    std::vector<std::string> names;
    // A marker without a parenthesis comes back whole, since find then yields npos.
    for (const auto& c : S().calls) names.push_back(c.substr(0, c.find('(')));
    return names;
}
void ClearCalls() { S().calls.clear(); }
void Mark(const std::string& text) { S().calls.push_back(text); }
int Count(const std::string& prefix) {
    int n = 0;
    // Matches at the start of the line only. The prefix "FSOUND_Stream_Get" adds up GetTime and
    // GetLengthMs; ending it with "(" limits it to one operation.
    for (const auto& c : S().calls) n += c.rfind(prefix, 0) == 0;
    return n;
}
void SetDefault(const std::string& operation, std::intptr_t result) { S().defaults[operation] = result; }
void Queue(const std::string& operation, std::initializer_list<std::intptr_t> results) {
    for (auto r : results) S().queues[operation].push_back(r);
}
void SetSpectrum(const float* spectrum) { S().spectrum = spectrum; }

}  // namespace fmodfake

using fmodfake::Log;

extern "C" {
FS_BOOL FSOUND_SetDriver(int32_t driver) { return static_cast<FS_BOOL>(Log("FSOUND_SetDriver", driver)); }
FS_BOOL FSOUND_SetSurround(int32_t channel, FS_BOOL s) { return static_cast<FS_BOOL>(Log("FSOUND_SetSurround", channel, s)); }
FS_BOOL FSOUND_SetMute(int32_t channel, FS_BOOL m) { return static_cast<FS_BOOL>(Log("FSOUND_SetMute", channel, m)); }
FS_BOOL FSOUND_SetHWND(void* hwnd) { return static_cast<FS_BOOL>(Log("FSOUND_SetHWND", hwnd)); }
FS_BOOL FSOUND_SetMixer(int32_t mixer) { return static_cast<FS_BOOL>(Log("FSOUND_SetMixer", mixer)); }
FS_BOOL FSOUND_SetOutput(int32_t output) { return static_cast<FS_BOOL>(Log("FSOUND_SetOutput", output)); }
FS_BOOL FSOUND_Init(int32_t rate, int32_t ch, uint32_t flags) { return static_cast<FS_BOOL>(Log("FSOUND_Init", rate, ch, flags)); }
void FSOUND_Close(void) { Log("FSOUND_Close"); }
FS_BOOL FSOUND_SetVolume(int32_t channel, int32_t vol) { return static_cast<FS_BOOL>(Log("FSOUND_SetVolume", channel, vol)); }
FSOUND_STREAM FSOUND_Stream_OpenFile(const char* path, uint32_t mode, int32_t len) {
    return static_cast<FSOUND_STREAM>(Log("FSOUND_Stream_OpenFile", path, mode, len));
}
int32_t FSOUND_Stream_Play(int32_t channel, FSOUND_STREAM s) { return static_cast<int32_t>(Log("FSOUND_Stream_Play", channel, s)); }
FS_BOOL FSOUND_Stream_Stop(FSOUND_STREAM s) { return static_cast<FS_BOOL>(Log("FSOUND_Stream_Stop", s)); }
FS_BOOL FSOUND_Stream_Close(FSOUND_STREAM s) { return static_cast<FS_BOOL>(Log("FSOUND_Stream_Close", s)); }
FS_BOOL FSOUND_Stream_SetTime(FSOUND_STREAM s, int32_t ms) { return static_cast<FS_BOOL>(Log("FSOUND_Stream_SetTime", s, ms)); }
int32_t FSOUND_Stream_GetTime(FSOUND_STREAM s) { return static_cast<int32_t>(Log("FSOUND_Stream_GetTime", s)); }
int32_t FSOUND_Stream_GetLengthMs(FSOUND_STREAM s) { return static_cast<int32_t>(Log("FSOUND_Stream_GetLengthMs", s)); }
FMUSIC_MODULE FMUSIC_LoadSong(const char* path) { return static_cast<FMUSIC_MODULE>(Log("FMUSIC_LoadSong", path)); }
FS_BOOL FMUSIC_FreeSong(FMUSIC_MODULE m) { return static_cast<FS_BOOL>(Log("FMUSIC_FreeSong", m)); }
FS_BOOL FMUSIC_PlaySong(FMUSIC_MODULE m) { return static_cast<FS_BOOL>(Log("FMUSIC_PlaySong", m)); }
FS_BOOL FMUSIC_StopSong(FMUSIC_MODULE m) { return static_cast<FS_BOOL>(Log("FMUSIC_StopSong", m)); }
FS_BOOL FMUSIC_SetLooping(FMUSIC_MODULE m, FS_BOOL l) { return static_cast<FS_BOOL>(Log("FMUSIC_SetLooping", m, l)); }
FS_BOOL FMUSIC_SetPaused(FMUSIC_MODULE m, FS_BOOL p) { return static_cast<FS_BOOL>(Log("FMUSIC_SetPaused", m, p)); }
FS_BOOL FMUSIC_SetMasterVolume(FMUSIC_MODULE m, int32_t v) { return static_cast<FS_BOOL>(Log("FMUSIC_SetMasterVolume", m, v)); }
FS_BOOL FMUSIC_IsFinished(FMUSIC_MODULE m) { return static_cast<FS_BOOL>(Log("FMUSIC_IsFinished", m)); }
FSOUND_DSPUNIT FSOUND_DSP_GetFFTUnit(void) { return static_cast<FSOUND_DSPUNIT>(Log("FSOUND_DSP_GetFFTUnit")); }
FS_BOOL FSOUND_DSP_SetActive(FSOUND_DSPUNIT u, FS_BOOL a) { return static_cast<FS_BOOL>(Log("FSOUND_DSP_SetActive", u, a)); }
// Falls back to the SetSpectrum pointer and not to Result, whose FS_TRUE would become an address
// here. So SetDefault has no effect on this name, while a queued 0 gives nullptr.
float* FSOUND_DSP_GetSpectrum(void) {
    fmodfake::S().calls.push_back("FSOUND_DSP_GetSpectrum()");
    auto& queued = fmodfake::S().queues["FSOUND_DSP_GetSpectrum"];
    if (!queued.empty()) {
        const std::intptr_t next = queued.front();
        queued.pop_front();
        return reinterpret_cast<float*>(next);
    }
    return const_cast<float*>(fmodfake::S().spectrum);
}
}

// Input, mode and time keywords: the key state, the editor's mode and what the pointer aims at, the
// random condition, the clock and the date, the 3D view's aspect, and the sound keywords of an editor
// that has no sound.
#include "script/script_local.h"
#include "script/scriptview.h"

#include "editor/services/editstate.h"
#include "editor/views/view2d.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/core/testreset.h"
#include "engine/platform/input.h"

#include <algorithm>
#include <ctime>

ScriptViewCalls scriptViewCalls;

namespace {

constexpr const char* MODULE = "ctexec";

enum : int32_t {
    KW_IFHITKEY = 109,
    KW_IFHOLDKEY = 110,
    KW_IFRND = 111,
    KW_IFSOUND = 116,
    KW_IFEITHERALT = 120,
    KW_IFEITHERCTRL = 121,
    KW_IFEITHERSHIFT = 122,
    KW_IFNOSOUNDS = 128,
    KW_IFIN3DMODE = 129,
    KW_IFIN2D3DMODE = 130,
    KW_IFAIMINGSPRITE = 131,
    KW_IFAIMINGWALL = 132,
    KW_IFAIMINGSECTOR = 133,
    KW_IFINTERACTIVE = 134,
    KW_RESETKEY = 135,
    KW_SETKEY = 136,
    KW_GETTICKS = 211,
    KW_GETTIMEDATE = 212,
    KW_SETASPECT = 213,
    KW_SOUND = 227,
    KW_SOUNDONCE = 228,
    KW_STOPALLSOUNDS = 229,
    KW_STOPSOUND = 230,
    KW_GLOBALSOUND = 231,
    KW_GETSOUNDFLAGS = 232,
};

// Set only by a runner of scripts outside events (an interactive console), which this editor has not.
constexpr uint32_t UPDATE_INTERACTIVE = 4;
constexpr int32_t ASPECT_MIN = 4096, ASPECT_MAX = 1048576;

void viewcalls_reset() {
    scriptViewCalls = {};
}
const TestResetHook resetHook(viewcalls_reset);

bool in3dMode() {
    return videoModeTag == 200;
}

// Keys a script may test but never press or release: none, Esc, the console key, keypad Enter, and the
// shift, control and alt keys.
bool protectedKey(int32_t key) {
    switch (key) {
    case 0:
    case 1:
    case 41:
    case 156:
    case 42:
    case 54:
    case 0x1D:
    case 0x9D:
    case 0x38:
    case 0xB8:
        return true;
    default:
        return false;
    }
}

bool keyValid(int32_t key) {
    if (key >= 0 && key < INPUT_KEY_COUNT) return true;
    script_error(MODULE, "Invalid key %d!", key);
    return false;
}

void branchOnOperand(bool condition) {
    scriptPc--;
    Script_Branch(condition);
}

enum KeyOp { HIT, HOLD, RESET, SET };

template <KeyOp Op> void kwKey() {
    scriptPc++;
    const int32_t key = script_nextValue();
    if (script_failed() || !keyValid(key)) return;
    const bool down = input_keyState[key] != 0;
    if (!protectedKey(key)) {
        // A hit key is released whether it was down or not: a key that is up stays up.
        if (Op == HIT || Op == RESET) input_keyState[key] = 0;
        if (Op == SET) input_keyState[key] = 1;
    }
    if (Op == HIT || Op == HOLD) branchOnOperand(down);
}

void kwIfrnd() {
    scriptPc++;
    const int32_t p = script_nextValue();
    if (script_failed()) return;
    // In 64 bits: 255 - p of any int32 p.
    branchOnOperand((script_randomDraw() >> 24) >= 255 - int64_t(p));
}

// Conditions without operands: the step starts on the keyword.
template <bool (*Test)()> void kwTest() {
    Script_Branch(Test());
}

bool eitherKey(int a, int b) {
    return input_keyState[a] || input_keyState[b];
}
bool eitherAlt() {
    return eitherKey(0x38, 0xB8);
}
bool eitherCtrl() {
    return eitherKey(0x1D, 0x9D);
}
bool eitherShift() {
    return eitherKey(0x2A, 0x36);
}
bool always() {
    return true;
}
bool in3d() {
    return in3dMode();
}
bool in2d3d() {
    if (in3dMode() || static_cast<uint16_t>(editorSector) >= MAXSECTORS || !scriptViewCalls.hybridWindow)
        return false;
    int32_t x1, y1, x2, y2;
    if (!scriptViewCalls.hybridWindow(&x1, &y1, &x2, &y2)) return false;
    const int32_t x = input_mousePos.x, y = input_mousePos.y;
    return x > x1 && x < x2 && y > y1 && y < y2;
}
// The object under the 2D pointer: a wall, or a sprite + 16384; -1 for none.
int32_t pointed2d() {
    return in3dMode() ? -1 : pointHighlight;
}
bool aimingSprite() {
    return aimKind == 3 || pointed2d() >= 16384;
}
bool aimingWall() {
    const int32_t pointed = pointed2d();
    return aimKind == 0 || aimKind == 4 || (pointed >= 0 && pointed < 16384);
}
bool aimingSector() {
    return aimKind == 1 || aimKind == 2;
}
bool interactive() {
    return scriptVm.updateFlags & UPDATE_INTERACTIVE;
}

void kwGetticks() {
    scriptPc++;
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t millis = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    Gv_SetVarX(target, static_cast<int32_t>(static_cast<uint32_t>(millis)));
}

void kwGettimedate() {
    scriptPc++;
    int32_t targets[8];
    for (int32_t& t : targets)
        t = script_nextWord();
    if (script_failed()) return;
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const int32_t values[8] = {local.tm_sec, local.tm_min,         local.tm_hour, local.tm_mday,
                               local.tm_mon, local.tm_year + 1900, local.tm_wday, local.tm_yday};
    for (int k = 0; k < 8; k++)
        Gv_SetVarX(targets[k], values[k]);
}

int32_t aspectBound(int32_t v) {
    return std::clamp(v, ASPECT_MIN, ASPECT_MAX);
}

void kwSetaspect() {
    scriptPc++;
    const int32_t range = script_nextValue();
    const int32_t aspect = script_nextValue();
    if (script_failed()) return;
    setaspect(aspectBound(range), aspectBound(aspect));
}

// The sound keywords: a value (and for getsoundflags a target); there is no sound to name.
template <bool WithTarget> void kwSound() {
    scriptPc++;
    const int32_t sound = script_nextValue();
    if (WithTarget) script_nextWord();
    if (script_failed()) return;
    script_error(MODULE, "Invalid sound %d", sound);
}

void kwStopallsounds() {
    scriptPc++;
}

} // namespace

void script_registerInput() {
    scriptHandlers[KW_IFHITKEY] = kwKey<HIT>;
    scriptHandlers[KW_IFHOLDKEY] = kwKey<HOLD>;
    scriptHandlers[KW_RESETKEY] = kwKey<RESET>;
    scriptHandlers[KW_SETKEY] = kwKey<SET>;
    scriptHandlers[KW_IFRND] = kwIfrnd;
    scriptHandlers[KW_IFEITHERALT] = kwTest<eitherAlt>;
    scriptHandlers[KW_IFEITHERCTRL] = kwTest<eitherCtrl>;
    scriptHandlers[KW_IFEITHERSHIFT] = kwTest<eitherShift>;
    scriptHandlers[KW_IFNOSOUNDS] = kwTest<always>;
    scriptHandlers[KW_IFIN3DMODE] = kwTest<in3d>;
    scriptHandlers[KW_IFIN2D3DMODE] = kwTest<in2d3d>;
    scriptHandlers[KW_IFAIMINGSPRITE] = kwTest<aimingSprite>;
    scriptHandlers[KW_IFAIMINGWALL] = kwTest<aimingWall>;
    scriptHandlers[KW_IFAIMINGSECTOR] = kwTest<aimingSector>;
    scriptHandlers[KW_IFINTERACTIVE] = kwTest<interactive>;
    scriptHandlers[KW_GETTICKS] = kwGetticks;
    scriptHandlers[KW_GETTIMEDATE] = kwGettimedate;
    scriptHandlers[KW_SETASPECT] = kwSetaspect;
    scriptHandlers[KW_IFSOUND] = kwSound<false>;
    scriptHandlers[KW_SOUND] = kwSound<false>;
    scriptHandlers[KW_SOUNDONCE] = kwSound<false>;
    scriptHandlers[KW_STOPSOUND] = kwSound<false>;
    scriptHandlers[KW_GLOBALSOUND] = kwSound<false>;
    scriptHandlers[KW_GETSOUNDFLAGS] = kwSound<true>;
    scriptHandlers[KW_STOPALLSOUNDS] = kwStopallsounds;
}

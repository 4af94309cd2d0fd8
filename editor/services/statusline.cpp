// The 2D status line, the info-panel band and the 3D message line.
#include "editor/services/statusline.h"

#include "editor/services/editkeys.h"
#include "engine/art/palette.h"
#include "engine/draw2d/text.h"
#include "engine/core/testreset.h"
#include "engine/core/version.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

char message3DText[MESSAGE256_COLUMNS + 1];
int32_t message3DTime;

namespace {

// The band's rows that a held screen keeps: from the band's top down to the status line.
constexpr int HELD_TOP_FROM_BOTTOM = 119;

struct HeldBand {
    bool held = false;
    int32_t width = 0, height = 0; // the screen the rows were taken from
    std::vector<uint8_t> rows;     // width bytes a row, from ydim - 119 on
    uint8_t keysDown[INPUT_KEY_COUNT] = {};
    int32_t buttonsDown = 0;
};
HeldBand heldBand;

// A notice held on the line of the mode in effect until the user acts, with the keys and mouse buttons
// down when it was put there.
struct HeldNotice {
    bool held = false;
    uint8_t keysDown[INPUT_KEY_COUNT] = {};
    int32_t buttonsDown = 0;
};
HeldNotice heldNotice;

// Where the 3D message line was last drawn: the screen's size then, or drawn false once cleared.
struct DrawnMessageBand {
    bool drawn = false;
    int32_t width = 0, height = 0;
};
DrawnMessageBand drawnMessageBand;

void statusline_reset() {
    message3DText[0] = 0;
    message3DTime = 0;
    heldBand.held = false;
    heldNotice = {};
    drawnMessageBand = {};
}

// Keys whose going down does not let a held band go: the screenshot key takes what is on the screen, the
// band included, and a modifier alone (Shift for the screenshot with inverted colours) acts on nothing.
bool keepsBandHeld(int key) {
    static constexpr int keys[] = {EKEY_F12,   EKEY_LSHIFT, EKEY_RSHIFT, EKEY_LCTRL,
                                   EKEY_RCTRL, EKEY_LALT,   EKEY_RALT};
    for (int k : keys)
        if (input_keyRemap[k] == key) return true;
    return false;
}

// Whether a key went down or a mouse button was pressed that was not down at the moment `keysDown` and
// `buttonsDown` were taken (a key released since counts again, and is forgotten from them). A key for which
// `ignored` answers true does not count.
bool userActed(uint8_t (&keysDown)[INPUT_KEY_COUNT], int32_t& buttonsDown, int32_t mouseButtons,
               bool (*ignored)(int key) = nullptr) {
    bool acted = false;
    // Key 0 stands for no key.
    for (int k = 1; k < INPUT_KEY_COUNT; k++) {
        if (!input_keyState[k])
            keysDown[k] = 0; // released: its next press counts
        else if (!keysDown[k] && !(ignored && ignored(k)))
            acted = true;
    }
    buttonsDown &= mouseButtons;
    if (mouseButtons & ~buttonsDown) acted = true;
    return acted;
}
const TestResetHook resetHook(statusline_reset);

uint8_t ec(int n) {
    return editorColorIndex[n & 255];
}
void fillRows(int first, int end, uint8_t colour) {
    if (first < 0) first = 0;
    if (end > ydim) end = ydim;
    for (int y = first; y < end; y++)
        memset(frameBuffer + int64_t(y) * frameBytesPerLine, colour, size_t(xdim));
}
} // namespace

void editor_clearStatusLine() {
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) {
        const int c = ec(25);
        const int top = ydim - STATUS_BAR_ROWS;
        int row = top;
        for (int k = 0; row < ydim && c - k >= 2; k++, row += 2)
            fillRows(row, row + 2, uint8_t(c - k));
        fillRows(row, ydim, 0);
    }
    sdlayer_unlockFrame();
    if (xdim >= 800) {
        char credit[64];
        snprintf(credit, sizeof credit, "%s %s", PROGRAM_NAME, PROGRAM_REVISION);
        const int length = int(strlen(credit));
        printext16(xdim - 8 * length - 3, ydim - STATUS_TEXT_OFFSET, ec(4), -1, credit, 0);
        printext16(xdim - 8 * length - 2, ydim - STATUS_TEXT_OFFSET - 1, ec(12), -1, credit, 0);
    }
}

void editor_drawStatusLine(const char* text) {
    editor_clearStatusLine();
    printext16(8, ydim - STATUS_TEXT_OFFSET, whiteColorIndex, -1, text ? text : "", 0);
}

void editor_clear2DStatusBar() {
    editor_releaseStatusBar();
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) fillRows(ydim - 119, ydim - 23, 0);
    sdlayer_unlockFrame();
}

void editor_holdStatusBar() {
    heldBand.held = false;
    const int first = std::max(ydim - HELD_TOP_FROM_BOTTOM, 0), end = ydim - STATUS_BAR_ROWS;
    if (xdim <= 0 || end <= first) return;
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) {
        heldBand.rows.resize(size_t(xdim) * size_t(end - first));
        for (int y = first; y < end; y++)
            memcpy(&heldBand.rows[size_t(y - first) * size_t(xdim)],
                   frameBuffer + int64_t(y) * frameBytesPerLine, size_t(xdim));
        heldBand.held = true;
    }
    sdlayer_unlockFrame();
    heldBand.width = xdim;
    heldBand.height = ydim;
    memcpy(heldBand.keysDown, input_keyState, sizeof heldBand.keysDown);
    heldBand.buttonsDown = input_mouseButtons;
}

bool editor_statusBarHeld() {
    return heldBand.held;
}

bool editor_updateStatusBarHold(int32_t mouseButtons) {
    editor_updateNoticeHold(mouseButtons);
    if (!heldBand.held) return false;
    const bool resized = xdim != heldBand.width || ydim != heldBand.height;
    if (userActed(heldBand.keysDown, heldBand.buttonsDown, mouseButtons, keepsBandHeld) || resized)
        editor_releaseStatusBar();
    return heldBand.held;
}

void editor_holdNotice() {
    heldNotice.held = true;
    memcpy(heldNotice.keysDown, input_keyState, sizeof heldNotice.keysDown);
    heldNotice.buttonsDown = input_mouseButtons;
}

bool editor_noticeHeld() {
    return heldNotice.held;
}

void editor_releaseNotice() {
    heldNotice.held = false;
}

bool editor_updateNoticeHold(int32_t mouseButtons) {
    if (heldNotice.held && userActed(heldNotice.keysDown, heldNotice.buttonsDown, mouseButtons))
        editor_releaseNotice();
    return heldNotice.held;
}

void editor_drawHeldStatusBar() {
    if (!heldBand.held || xdim != heldBand.width || ydim != heldBand.height) return;
    const int first = std::max(ydim - HELD_TOP_FROM_BOTTOM, 0);
    const int count = int(heldBand.rows.size() / size_t(xdim));
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8)
        for (int k = 0; k < count; k++) // rows of this very screen: they end above the status line
            memcpy(frameBuffer + int64_t(first + k) * frameBytesPerLine,
                   &heldBand.rows[size_t(k) * size_t(xdim)], size_t(xdim));
    sdlayer_unlockFrame();
}

void editor_releaseStatusBar() {
    heldBand.held = false;
}

void printmessage256(int32_t x, int32_t y, const char* text) {
    char line[MESSAGE256_COLUMNS + 1];
    snprintf(line, sizeof line, "%-*.*s", MESSAGE256_COLUMNS, MESSAGE256_COLUMNS, text ? text : "");
    printext256(x + 2, y + 2, 0, -1, line, 0);
    printext256(x, y, whiteColorIndex, -1, line, 0);
}

void editor_show3DMessage(const char* text) {
    editor_releaseNotice();
    snprintf(message3DText, sizeof message3DText, "%s", text ? text : "");
    message3DTime = timer_tickCount;
}

void editor_draw3DMessage() {
    if (!message3DText[0]) return;
    // A clock set back (the start-up resets it) ends the message too.
    const int32_t age = timer_tickCount - message3DTime;
    if (!heldNotice.held && (age < 0 || age >= MESSAGE3D_TICKS)) {
        message3DText[0] = 0;
        return;
    }
    sdlayer_lockFrame();
    printmessage256(MESSAGE3D_LEFT, 0, message3DText);
    sdlayer_unlockFrame();
    drawnMessageBand = {true, xdim, ydim};
}

void editor_clear3DMessageBand() {
    if (!drawnMessageBand.drawn) return;
    const bool sameScreen = drawnMessageBand.width == xdim && drawnMessageBand.height == ydim;
    drawnMessageBand = {};
    if (!sameScreen) return;
    // The text's 8 rows and its shadow two pixels right of and below it.
    const int32_t right = std::min(xdim, MESSAGE3D_LEFT + 2 + 8 * MESSAGE256_COLUMNS);
    const int32_t rows = std::min(ydim, 8 + 2);
    if (right <= MESSAGE3D_LEFT) return;
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8)
        for (int32_t y = 0; y < rows; y++)
            memset(frameBuffer + int64_t(y) * frameBytesPerLine + MESSAGE3D_LEFT, 0,
                   size_t(right - MESSAGE3D_LEFT));
    sdlayer_unlockFrame();
}

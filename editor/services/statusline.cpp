// The 2D status line, the info-panel band and the 3D message line.
#include "editor/services/statusline.h"

#include "engine/art/palette.h"
#include "engine/draw2d/text.h"
#include "engine/core/testreset.h"
#include "engine/core/version.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <cstdio>
#include <cstring>

char message3DText[MESSAGE256_COLUMNS + 1];
int32_t message3DTime;

namespace {
void statusline_reset() {
    message3DText[0] = 0;
    message3DTime = 0;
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
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8) fillRows(ydim - 119, ydim - 23, 0);
    sdlayer_unlockFrame();
}

void printmessage256(int32_t x, int32_t y, const char* text) {
    char line[MESSAGE256_COLUMNS + 1];
    snprintf(line, sizeof line, "%-*.*s", MESSAGE256_COLUMNS, MESSAGE256_COLUMNS, text ? text : "");
    printext256(x + 2, y + 2, 0, -1, line, 0);
    printext256(x, y, whiteColorIndex, -1, line, 0);
}

void editor_show3DMessage(const char* text) {
    snprintf(message3DText, sizeof message3DText, "%s", text ? text : "");
    message3DTime = timer_tickCount;
}

void editor_draw3DMessage() {
    if (!message3DText[0]) return;
    // A clock set back (the start-up resets it) ends the message too.
    const int32_t age = timer_tickCount - message3DTime;
    if (age < 0 || age >= MESSAGE3D_TICKS) {
        message3DText[0] = 0;
        return;
    }
    sdlayer_lockFrame();
    printmessage256(0, 0, message3DText);
    sdlayer_unlockFrame();
}

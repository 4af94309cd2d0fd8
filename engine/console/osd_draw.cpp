// Drawing the console: the show/hide switch, the slide animation, the text lines, the prompt row with
// its indicators, the input line, the cursor and the version text; and the default 8x8 callbacks.

#include "engine/console/osd_local.h"
#include "engine/core/testreset.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"
#include "engine/core/upcalls.h"
#include "engine/core/tables.h"

#include <cstdlib>
#include <cstring>

namespace {

void defaultDrawChar(int x, int y, char c, int, int) {
    if (!rendererCalls.printext256) return;
    const char text[2] = {c, 0};
    rendererCalls.printext256(x * 8 + 4, y * 8 + 4, osd_cursorColour, -1, text, 0);
}

// The run is copied because printext256 takes terminated text, while a console line is a slice of
// the text buffer without a terminator. Runs longer than 1023 characters are cut.
void defaultDrawText(int x, int y, const char* text, int length, int, int) {
    if (!rendererCalls.printext256 || length <= 0) return;
    char copy[1024];
    const int kept = length < 1023 ? length : 1023;
    memcpy(copy, text, static_cast<size_t>(kept));
    copy[kept] = 0;
    int pal = 0;
    // Text inside the console buffer has a format byte at the same offset. Its low five bits are
    // the palette: shade 2 with palette 5 is stored as 69, and 69 & 31 is 5. The first character's
    // palette applies to the whole run; other text, such as the version, uses palette 0.
    if (osd && text >= osd->text && text < osd->text + OSD_TEXT_SIZE)
        pal = osd->format[text - osd->text] & 31;
    int colour = -1;
    if (osd_cursorColour >= 0)
        colour =
            paletteCalls.palookupEntry ? paletteCalls.palookupEntry(pal, osd_cursorColour) : osd_cursorColour;
    rendererCalls.printext256(x * 8 + 4, y * 8 + 4, colour, -1, copy, 0);
}

void defaultDrawCursor(int x, int y, int overtype, int) {
    if (osd_cursorColour < 0) {
        // Pick the palette colour nearest to a light blue once the palette is there.
        const uint8_t* rgba = paletteCalls.currentRgba ? paletteCalls.currentRgba() : nullptr;
        if (!rgba) return;
        int best = -1;
        // The distance is the sum of the three channel differences. A colour 256 or more away is
        // not accepted; if none is nearer, osd_cursorColour stays -1 and the search runs again at
        // the next draw.
        int bestDistance = 256;
        for (int i = 0; i < 256; i++) {
            const int distance =
                abs(rgba[i * 4] - 188) + abs(rgba[i * 4 + 1] - 220) + abs(rgba[i * 4 + 2] - 252);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        osd_cursorColour = best;
        // The call that finds the colour draws no cursor; drawing begins with the next one.
        return;
    }
    if (!rendererCalls.printext256) return;
    const char text[2] = {overtype ? '#' : '_', 0};
    rendererCalls.printext256(x * 8 + 4, y * 8 + 6, osd_cursorColour, -1, text, 0);
}

int defaultColumns(int width) {
    return width / 8 - 1;
}
int defaultRows(int height) {
    return height / 8;
}
void defaultClearBackground(int, int) {}
int defaultTimeStamp() {
    return 0;
}
void defaultShownChanged(int) {}

// The prompt's pulsing shade, -8..8, about once a second.
int pulseShade() {
    // One cycle is 128 ticks of the 120 per second clock; times 16, they step through table
    // indices 0 to 2032.
    return sineTable[(timer_ticks120() % 128) * 16] >> 11;
}

void setGrab(int grab) {
    input_setGrab(grab);
}

void clearInputQueues() {
    input_mouseButtons = 0;
    input_clearChars();
}

// Moves osd_rowsShown towards osd->rows by the time passed since the last step. It is called once
// in each osd_draw, after the show/hide switch.
void slide() {
    int rows = osd_rowsShown;
    const int target = osd->rows;
    if (rows == target) {
        osd->slideDirection = 0;
        return;
    }
    const int now = static_cast<int>(timer_millis());
    int budget = now - osd_slideTime;
    // Opening takes about 200 ms in all. For 20 rows a step is 10 ms, so 35 ms pay for four rows
    // (35, 25, 15, 5, then -5 stops). A target of 0 or less, or above 200, gives step 0 and the
    // move finishes in one call.
    const int step = target > 0 ? 200 / target : 0;
    const int direction = osd->slideDirection;
    const bool opening = rows < target && (direction == 1 || rows < -1);
    const bool closing = rows > target || (rows >= 0 && rows < target && direction == -1);
    if (opening) {
        // The budget is tested before it is reduced, so at least one row is added when no time has
        // passed.
        while (budget >= 0 && rows < target) {
            rows++;
            budget -= step;
        }
    } else if (closing) {
        // Closing halts at 0 and goes on to -1 in a later call. osd_draw does its hide switch when
        // it starts at 0, so the two steps must stay apart.
        if (rows == 0) {
            rows = -1;
        } else {
            while (budget >= 0 && rows > 0) {
                rows--;
                budget -= step;
            }
        }
    }
    osd_rowsShown = rows;
    osd_slideTime = now;
}

// Puts the built-in table back between tests, undoing what osd_setDrawCallbacks installed.
void osd_draw_reset() {
    osd_installedDrawCallbacks = osd_defaultDrawCallbacks;
}
const TestResetHook resetHook(osd_draw_reset);

} // namespace

const OsdDrawCallbacks osd_defaultDrawCallbacks = {
    defaultDrawChar, defaultDrawText,        defaultDrawCursor, defaultColumns,
    defaultRows,     defaultClearBackground, defaultTimeStamp,  defaultShownChanged,
};

OsdDrawCallbacks osd_installedDrawCallbacks = osd_defaultDrawCallbacks;

void osd_draw() {
    if (!osd) return;
    const OsdDrawCallbacks& draw = *osd->draw;
    // Row 0 is the turning point between hidden and open. OSD_SHOWN tells the direction: if set,
    // the console has just closed and the wanted mouse grab is restored; if clear, it is opening
    // and the mouse is released.
    if (osd_rowsShown == 0) {
        if (osd->flags & OSD_SHOWN) {
            osd->flags &= ~(OSD_SHOWN | OSD_INPUT_ACTIVE | OSD_SHIFT_HELD | OSD_CTRL_HELD);
            setGrab(input_grabWanted);
            draw.shownChanged(0);
        } else {
            osd->flags |= OSD_SHOWN | OSD_INPUT_ACTIVE;
            osd->flags &= ~(OSD_SHIFT_HELD | OSD_CTRL_HELD);
            setGrab(0);
            draw.shownChanged(1);
        }
        // Buttons and characters gathered before the switch are dropped, so that they do not act
        // on whichever side takes the input next.
        clearInputQueues();
    }
    // Done before the early return below, so printed text is laid out even while the console is
    // hidden.
    osd_flushText(0);
    slide();

    const int rows = osd_rowsShown;
    if (rows <= 0 || !(osd->flags & OSD_SHOWN)) return;
    const bool eightBit = bpp == 8;
    // Pairs with the unlock at the end; a return added in between would leave the frame locked.
    if (eightBit) sdlayer_lockFrame();
    const int columns = osd->columns;
    // One row more than the text needs, for the prompt line drawn at row index `rows`.
    draw.clearBackground(columns, rows + 1);

    // The buffer starts with the newest line, and k counts upwards from the bottom row. With 10
    // rows, 4 lines in use and no scrolling, the lines land on rows 9, 8, 7 and 6.
    const int available = osd->linesInUse - osd->scrollOffset;
    const int lines = rows < available ? rows : available;
    for (int k = 0; k < lines; k++) {
        const long offset = static_cast<long>(osd->scrollOffset + k) * columns;
        if (offset + columns > OSD_TEXT_SIZE) break;
        draw.drawText(0, rows - 1 - k, osd->text + offset, columns, osd->textShade, osd->textPal);
    }

    const int flags = osd->flags;
    const int scroll = osd->scrollOffset;
    const bool caps = flags & OSD_CAPS_LOCK;
    const bool shift = flags & OSD_SHIFT_HELD;
    // The scroll mark, 'C' and 'H' need three cells when all are present, so the prompt and
    // everything after it move right by one.
    const int f = (shift && caps && scroll != 0) ? 1 : 0;
    const int shade = osd->promptShade ? osd->promptShade : pulseShade();
    // '~' marks that the view has reached the oldest line, '^' that it is scrolled but older lines
    // remain.
    if (scroll == osd->linesInUse - 1)
        draw.drawChar(0, rows, '~', shade, osd->promptPal);
    else if (scroll != 0)
        draw.drawChar(0, rows, '^', shade, osd->promptPal);
    if (caps) draw.drawChar(scroll ? 1 : 0, rows, 'C', shade, osd->promptPal);
    if (shift) draw.drawChar((caps && scroll) ? 2 : 1, rows, 'H', shade, osd->promptPal);
    draw.drawChar(f + 2, rows, '>', shade, osd->promptPal);

    // Text starts after the '>' and leaves the last column free: at 80 columns with f 0, the 76
    // characters fill cells 3 to 78.
    const int width = columns - f - 4;
    for (int i = 0; i < width && osd->viewStart + i < osd->lineLength; i++)
        draw.drawChar(f + 3 + i, rows, osd->editBuffer[osd->viewStart + i], osd->editShade * 2, osd->editPal);
    const int cursorColumn = f + 3 + osd->cursor - osd->viewStart;
    draw.drawCursor(cursorColumn, rows, flags & OSD_OVERTYPE, osd_keyTime);

    if (osd->versionText) {
        // The version text is right-aligned on the prompt row and moves up a row once the cursor
        // reaches its first cell.
        const int x = columns - osd->versionLength;
        draw.drawText(x, cursorColumn >= x ? rows - 1 : rows, osd->versionText, osd->versionLength,
                      pulseShade(), osd->versionPal);
    }
    if (eightBit) sdlayer_unlockFrame();
}

// The console's input line: editing keys and characters, history, Tab completion, the toggle key,
// clipboard paste and the mouse wheel.
#include "engine/console/osd_input.h"

#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/console/osd_local.h"
#include "engine/core/testreset.h"
#include "engine/platform/timer.h"
#include "engine/core/upcalls.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// The match the last Tab put on the line, or null when no completion cycle is running. complete()
// starts a fresh search when it is null and otherwise continues from this symbol, so it must be
// cleared whenever the typed word changes.
OsdSymbol* osd_tabSymbol;

namespace {

// One byte of the buffer is held back for the terminator, so a full line still ends in a zero.
constexpr int maxLineLength = OSD_EDIT_LENGTH - 1;
constexpr int keyEscape = 0x01, keyLeftCtrl = 0x1D, keyRightCtrl = 0x9D, keyLeftShift = 0x2A,
              keyRightShift = 0x36, keyCapsLock = 0x3A, keyHome = 0xC7, keyUp = 0xC8, keyPageUp = 0xC9,
              keyLeft = 0xCB, keyRight = 0xCD, keyEnd = 0xCF, keyDown = 0xD0, keyPageDown = 0xD1,
              keyInsert = 0xD2, keyDelete = 0xD3;

void osd_input_reset() {
    // A pointer kept across a reset would make the next Tab walk on from a symbol of the previous
    // list.
    osd_tabSymbol = nullptr;
}
const TestResetHook resetHook(osd_input_reset);

// Text columns available to the edited line; with 80 columns the view spans 76 characters. Callers
// keep viewEnd - viewStart equal to this.
int visibleWidth() {
    return osd->columns - 4;
}
bool ctrlHeld() {
    return (osd->flags & OSD_CTRL_HELD) != 0;
}

// Writes the terminator along with the length, so length must not exceed maxLineLength. The bytes
// after it are left as they are.
void setLength(int length) {
    osd->lineLength = int16_t(length);
    osd->editBuffer[length] = '\0';
}

// Line empty, cursor and view at the start.
void emptyLine() {
    memset(osd->editBuffer, 0, OSD_EDIT_LENGTH);
    osd->lineLength = osd->cursor = osd->viewStart = 0;
    osd->viewEnd = int16_t(visibleWidth());
}

// The line itself stays; only the cursor and the window onto it move.
void viewToStart() {
    osd->cursor = osd->viewStart = 0;
    osd->viewEnd = int16_t(visibleWidth());
}

// Cursor and view end at the end of the line, the view as wide as the input line.
void viewToEnd() {
    osd->cursor = osd->viewEnd = osd->lineLength;
    // With a width of 76, a line of 100 characters is shown from 24 to 100. A line of 30 gives
    // -46, so the view falls back to 0 to 76 and reaches past the text.
    const int start = osd->lineLength - visibleWidth();
    if (start < 0) {
        osd->viewStart = 0;
        osd->viewEnd = int16_t(visibleWidth());
    } else {
        osd->viewStart = int16_t(start);
    }
}

// Moves the view left with a cursor that went before it.
void followCursorLeft() {
    if (osd->cursor < osd->viewStart) {
        // Both ends move by the same amount, which keeps the width: cursor 10 with a view of 24 to
        // 100 gives 10 to 86.
        const int shift = osd->viewStart - osd->cursor;
        osd->viewStart = int16_t(osd->viewStart - shift);
        osd->viewEnd = int16_t(osd->viewEnd - shift);
    }
}

// Mirror of followCursorLeft: shifts the whole view right by the distance the cursor passed its
// end. A cursor exactly at viewEnd does not scroll.
void followCursorRight() {
    if (osd->cursor > osd->viewEnd) {
        const int shift = osd->cursor - osd->viewEnd;
        osd->viewStart = int16_t(osd->viewStart + shift);
        osd->viewEnd = int16_t(osd->viewEnd + shift);
    }
}

// Replaces the edited line with a history slot, cursor at the end. A null slot counts as an empty
// line, and an entry longer than the edit line is cut to fit.
void copyHistoryEntry(int slot) {
    const char* entry = osd->history[slot] ? osd->history[slot] : "";
    const int length = int(strnlen(entry, maxLineLength));
    memset(osd->editBuffer, 0, OSD_EDIT_LENGTH);
    memcpy(osd->editBuffer, entry, size_t(length));
    osd->lineLength = osd->cursor = int16_t(length);
    // The view moves only if the new end lies outside it. With width 76 and a view of 24 to 100, a
    // length of 10 resets it to 0 to 76, a length of 120 slides it to 44 to 120, and a length of
    // 50 leaves it alone.
    if (length < osd->viewStart) {
        osd->viewEnd = int16_t(length);
        const int start = length - visibleWidth();
        if (start < 0) {
            osd->viewStart = 0;
            osd->viewEnd = int16_t(visibleWidth());
        } else {
            osd->viewStart = int16_t(start);
        }
    } else if (length >= osd->viewEnd) {
        osd->viewStart = int16_t(osd->viewStart + (length - osd->viewEnd));
        osd->viewEnd = int16_t(length);
    }
}

// Clamped to the slot array, and to at least 1 so that depth - 1 in enterLine() is a valid index.
int historyDepth() {
    return std::clamp(osd->historyDepth, 1, int(OSD_HISTORY_SLOTS));
}

// historyBrowse is -1 while no entry is being browsed, so the first step lands on slot 0, the
// newest. It stops at the oldest entry in use.
void historyOlder() {
    if (osd->historyBrowse < osd->historyInUse - 1) copyHistoryEntry(++osd->historyBrowse);
}

// Stepping past the newest entry gives an empty line and ends browsing; text typed before browsing
// began is not brought back.
void historyNewer() {
    if (osd->historyBrowse < 0) return;
    if (osd->historyBrowse == 0) {
        emptyLine();
        osd->historyBrowse = -1;
        return;
    }
    copyHistoryEntry(--osd->historyBrowse);
}

// Records the line in the history, queues it for execution and clears the input. An empty line is
// neither stored nor queued, but still ends browsing.
void enterLine() {
    if (osd->lineLength > 0) {
        const char* line = osd->editBuffer;
        // A line identical to the newest entry is not stored twice in a row; it is still queued
        // below.
        if (osd->historyInUse == 0 || !osd->history[0] || strcmp(line, osd->history[0]) != 0) {
            const int depth = historyDepth();
            // The oldest slot is freed first because the shift overwrites its pointer. With a
            // depth of 4, slot 3 is freed, slots 0 to 2 move to 1 to 3, and slot 0 takes the new
            // copy.
            memory_free(osd->history[depth - 1]);
            memmove(osd->history + 1, osd->history, sizeof(char*) * size_t(depth - 1));
            osd->history[0] = memory_strdup(line);
            osd->historyInUse = std::min(osd->historyInUse + 1, depth);
            osd->linesEntered++;
        }
        // Must come before emptyLine(), since line points into the edit buffer.
        osd_enqueueLine(line);
    }
    osd->historyBrowse = -1;
    emptyLine();
}

// Puts a character at the cursor and advances it. Overtyping inside the line keeps the length, so
// it works even on a full line; appending or inserting into a full line is ignored without moving
// the cursor.
void insertCharacter(char character) {
    char* buffer = osd->editBuffer;
    if (osd->flags & OSD_OVERTYPE) {
        if (osd->cursor < osd->lineLength) {
            buffer[osd->cursor] = character;
        } else {
            if (osd->lineLength >= maxLineLength) return;
            buffer[osd->cursor] = character;
            setLength(osd->lineLength + 1);
        }
    } else {
        if (osd->lineLength >= maxLineLength) return;
        // Opens a gap of one byte. The terminator is not part of the move; setLength() writes it
        // at the new end.
        memmove(buffer + osd->cursor + 1, buffer + osd->cursor, size_t(osd->lineLength - osd->cursor));
        buffer[osd->cursor] = character;
        setLength(osd->lineLength + 1);
    }
    osd->cursor++;
    if (osd->cursor > osd->viewEnd) {
        osd->viewStart++;
        osd->viewEnd++;
    }
}

// Deletes the characters from `from` up to but not including `to`, and needs 0 <= from <= to <=
// lineLength. The cursor and view are left to the caller.
void removeRange(int from, int to) {
    char* buffer = osd->editBuffer;
    memmove(buffer + from, buffer + to, size_t(osd->lineLength - to));
    const int length = osd->lineLength - (to - from);
    // Clears the leftover tail, which also supplies the terminator that the move did not carry
    // along.
    memset(buffer + length, 0, size_t(OSD_EDIT_LENGTH - length));
    osd->lineLength = int16_t(length);
}

// ---- Tab completion ----

bool completable(const OsdSymbol* symbol) {
    // Symbols without help text, and those whose handler is OSD_UNALIASED, are never offered.
    return symbol->handler != OSD_UNALIASED && symbol->help && symbol->help[0];
}

// Prefix comparison that ignores case. An empty word would match every completable symbol, so
// complete() returns before searching with one.
bool matches(const OsdSymbol* symbol, const char* word) {
    return completable(symbol) && strncasecmp(symbol->name, word, strlen(word)) == 0;
}

// The start of the word before the cursor: just after the last space before it.
int wordStart() {
    int start = osd->cursor;
    // Only spaces separate words. With the cursor right after a space the start equals the cursor.
    while (start > 0 && osd->editBuffer[start - 1] != ' ')
        start--;
    return start;
}

// Cuts the line at `start` and appends `text` (up to the line limit); the cursor goes to the end.
void replaceWord(int start, const char* text, size_t textLength) {
    // Anything behind the word is dropped too, so completing in the middle of a line loses the
    // rest of it.
    const size_t room = size_t(maxLineLength - start);
    textLength = std::min(textLength, room);
    memset(osd->editBuffer + start, 0, size_t(OSD_EDIT_LENGTH - start));
    memcpy(osd->editBuffer + start, text, textLength);
    osd->lineLength = int16_t(start + int(textLength));
    viewToEnd();
}

const char* highlight() {
    return osd->highlightPrefix ? osd->highlightPrefix : "";
}

// The first Tab searches for the word at the cursor; one match is filled in, several are listed
// and their common prefix is filled in. Further Tabs step through the matches, until
// osd_handleChar() sees another character and clears osd_tabSymbol.
void complete() {
    const char* word = osd->completionWord;
    if (osd_tabSymbol) {
        OsdSymbol* next = nullptr;
        // Searches from the symbol after the current one, then wraps to the head of the list. The
        // test uses the word saved at the first Tab, because the line now holds a completed name.
        // With a single match the wrap finds that same symbol again.
        for (OsdSymbol* symbol = osd_tabSymbol->next; symbol && !next; symbol = symbol->next)
            if (matches(symbol, word)) next = symbol;
        for (OsdSymbol* symbol = osd->symbols; symbol && !next; symbol = symbol->next)
            if (matches(symbol, word)) next = symbol;
        if (!next) return;
        replaceWord(wordStart(), next->name, strlen(next->name));
        osd_tabSymbol = next;
        return;
    }

    // The word is taken whole, including the part after the cursor.
    const int start = wordStart();
    int end = start;
    while (end < osd->lineLength && osd->editBuffer[end] != ' ')
        end++;
    memset(osd->completionWord, 0, OSD_EDIT_LENGTH);
    memcpy(osd->completionWord, osd->editBuffer + start, size_t(end - start));
    // word points at completionWord, so it already shows the text copied just above.
    if (!word[0]) return;

    int count = 0, longest = 0;
    OsdSymbol* last = nullptr;
    for (OsdSymbol* symbol = osd->symbols; symbol; symbol = symbol->next)
        if (matches(symbol, word)) {
            count++;
            longest = std::max(longest, int(strlen(symbol->name)));
            last = symbol;
        }
    if (count == 0) return;
    if (count == 1) {
        replaceWord(start, last->name, strlen(last->name));
        osd_tabSymbol = last;
        return;
    }

    const int width = longest + 3;
    osd_printNotice("%sFound %d possible completions for \"%s\":\n", highlight(), count, word);
    osd_printf("  ");
    int printed = 0, listed = 0;
    // Starts as the full length of the last match and shrinks to what every match shares, ignoring
    // case. For "ma" with map, mapnext and maxfps, map cuts it from 6 to 2. It cannot fall below
    // the typed word, since every match begins with it.
    size_t common = strlen(last->name);
    for (OsdSymbol* symbol = osd->symbols; symbol; symbol = symbol->next) {
        if (!matches(symbol, word)) continue;
        osd_printf("%-*s", width, symbol->name);
        printed += width;
        listed++;
        size_t shared = 0;
        while (shared < common && symbol->name[shared] &&
               tolower(uint8_t(symbol->name[shared])) == tolower(uint8_t(last->name[shared])))
            shared++;
        common = shared;
        if (printed > osd->columns - width) {
            osd_printf("\n");
            printed = 0;
            // The next row is indented only if another match will fill it.
            if (listed < count) osd_printf("  ");
        }
    }
    if (printed > 0) osd_printf("\n");
    osd_printNotice("%sPress TAB again to cycle through matches\n", highlight());
    replaceWord(start, last->name, common);
    // Parking on the last match makes the next Tab wrap around to the first one in the list.
    osd_tabSymbol = last;
}

// Starts opening or closing, or reverses a slide under way. Rows shown is -1 when fully closed and
// osd->rows when fully open; anything between is mid-slide.
void toggleConsole() {
    int direction;
    if (osd_rowsShown == -1)
        direction = 1;
    else if (osd_rowsShown == osd->rows)
        direction = -1;
    else
        direction = osd->slideDirection == 1 ? -1 : 1;
    osd->slideDirection = int8_t(direction);
    const bool opening = direction == 1;
    // Steps off the end position at once, so osd_isSliding() reports true from here: opening goes
    // from -1 to 0.
    osd_rowsShown += direction;
    input_mouseButtons = 0;
    // Held modifiers are forgotten, because their key releases are not processed while the console
    // takes no input.
    osd->flags &= ~(OSD_INPUT_ACTIVE | OSD_SHIFT_HELD | OSD_CTRL_HELD);
    if (opening) osd->flags |= OSD_INPUT_ACTIVE;
    // The mouse grab is given up while the console is open and taken back on closing if it is
    // wanted.
    input_setGrab(input_grabWanted && !opening);
    osd->draw->shownChanged(opening ? 1 : 0);
    input_clearChars();
    osd_slideTime = int(timer_millis());
}

} // namespace

// Returns 1 without a console, -1 when the key was the toggle key and was used up, 2 when the
// console is not taking input, and 0 when the key went to the console.
int osd_handleKey(int key, int pressed) {
    if (!osd) return 1;
    if (key == osd->toggleKey) {
        // On a protected console that is not taking input, the toggle key counts as an ordinary
        // key unless the remapped left Shift is held; it then falls through to the return of 2.
        const bool ordinary = (osd->flags & OSD_PROTECTED) && !(osd->flags & OSD_INPUT_ACTIVE) &&
                              !input_keyState[input_keyRemap[INPUT_KEY_LSHIFT]];
        if (!ordinary) {
            // The release is swallowed as well as the press, but only the press toggles.
            if (pressed) toggleConsole();
            return -1;
        }
    }
    if (!(osd->flags & OSD_INPUT_ACTIVE)) return 2;
    if (!pressed) {
        if (key == keyLeftShift || key == keyRightShift) osd->flags &= ~OSD_SHIFT_HELD;
        if (key == keyLeftCtrl || key == keyRightCtrl) osd->flags &= ~OSD_CTRL_HELD;
        return 0;
    }
    osd_keyTime = osd->draw->timeStamp();
    switch (key) {
    case keyEscape:
        // osd_releaseInput() does not touch the slide, so the direction and the first step are set
        // here.
        osd->slideDirection = -1;
        osd_rowsShown--;
        osd_releaseInput();
        osd_slideTime = int(timer_millis());
        break;
    case keyLeftCtrl:
    case keyRightCtrl:
        osd->flags |= OSD_CTRL_HELD;
        break;
    case keyLeftShift:
    case keyRightShift:
        osd->flags |= OSD_SHIFT_HELD;
        break;
    case keyCapsLock:
        osd->flags ^= OSD_CAPS_LOCK;
        break;
    case keyHome:
        if (ctrlHeld())
            osd->scrollOffset = uint16_t(std::max(osd->linesInUse - 1, 0));
        else
            viewToStart();
        break;
    case keyUp:
        historyOlder();
        break;
    case keyPageUp:
        // scrollOffset counts lines back from the newest, 0 being the bottom; it stops once the
        // oldest lines fill the rows shown.
        if (osd->scrollOffset < osd->linesInUse - osd_rowsShown) osd->scrollOffset++;
        break;
    case keyLeft:
        if (ctrlHeld()) {
            int position = osd->cursor;
            // Skips the spaces before the cursor, then the word before them, landing on a word's
            // first letter.
            while (position > 0 && osd->editBuffer[position - 1] == ' ')
                position--;
            while (position > 0 && osd->editBuffer[position - 1] != ' ')
                position--;
            osd->cursor = int16_t(position);
        } else if (osd->cursor > 0) {
            osd->cursor--;
        }
        followCursorLeft();
        break;
    case keyRight:
        if (ctrlHeld()) {
            int position = osd->cursor;
            // The opposite order to the leftward jump: first the rest of the word, then the
            // spaces, so the cursor again lands on the start of a word.
            while (position < osd->lineLength && osd->editBuffer[position] != ' ')
                position++;
            while (position < osd->lineLength && osd->editBuffer[position] == ' ')
                position++;
            osd->cursor = int16_t(position);
        } else if (osd->cursor < osd->lineLength) {
            osd->cursor++;
        }
        followCursorRight();
        break;
    case keyEnd:
        if (ctrlHeld())
            osd->scrollOffset = 0;
        else
            viewToEnd();
        break;
    case keyDown:
        historyNewer();
        break;
    case keyPageDown:
        if (osd->scrollOffset > 0) osd->scrollOffset--;
        break;
    case keyInsert:
        osd->flags ^= OSD_OVERTYPE;
        break;
    case keyDelete:
        if (osd->lineLength > 0 && osd->cursor < osd->lineLength) removeRange(osd->cursor, osd->cursor + 1);
        break;
    default:
        break;
    }
    return 0;
}

// Takes translated characters, including control codes such as 8 for backspace, 9 for Tab and 13
// for Enter. Returns the character unchanged when the console does not want it, and 0 once it has
// been consumed.
int osd_handleChar(int character) {
    if (!osd || !(osd->flags & OSD_INPUT_ACTIVE)) return character;
    // Any character but Tab ends the completion cycle, so the next Tab searches for the word as it
    // then stands.
    if (character != 9) osd_tabSymbol = nullptr;
    switch (character) {
    case 1:
        viewToStart();
        break;
    case 2:
        if (osd->cursor > 0) osd->cursor--;
        followCursorLeft();
        break;
    case 3:
        // The abandoned line is echoed to the console but is neither run nor stored in the
        // history.
        osd_printf("%s\n", osd->editBuffer);
        emptyLine();
        break;
    case 5:
        viewToEnd();
        break;
    case 6:
        if (osd->cursor < osd->lineLength) osd->cursor++;
        break;
    case 8:
        if (osd->cursor > 0 && osd->lineLength > 0) {
            // In overtype mode backspace only steps left and leaves the text in place.
            if (!(osd->flags & OSD_OVERTYPE)) removeRange(osd->cursor - 1, osd->cursor);
            osd->cursor--;
            if (osd->cursor < osd->viewStart) {
                osd->viewStart--;
                osd->viewEnd--;
            }
        }
        break;
    case 9:
        complete();
        break;
    case 11:
        // Cuts the line at the cursor; the zero at the cursor position becomes the new terminator.
        memset(osd->editBuffer + osd->cursor, 0, size_t(OSD_EDIT_LENGTH - osd->cursor));
        osd->lineLength = osd->cursor;
        break;
    case 12:
        osd_clearText();
        break;
    case 13:
        enterLine();
        break;
    case 14:
        historyNewer();
        break;
    case 16:
        historyOlder();
        break;
    case 21:
        if (osd->cursor > 0 && osd->lineLength > 0) {
            // Must precede viewToStart(), which zeroes the cursor that marks the end of the range.
            removeRange(0, osd->cursor);
            viewToStart();
        }
        break;
    case 23:
        if (osd->cursor > 0 && osd->lineLength > 0) {
            int start = osd->cursor;
            // Removes trailing spaces together with the word before them: "set foo  " with the
            // cursor at 9 goes back to 7, then to 4, leaving "set ".
            while (start > 0 && osd->editBuffer[start - 1] == ' ')
                start--;
            while (start > 0 && osd->editBuffer[start - 1] != ' ')
                start--;
            removeRange(start, osd->cursor);
            osd->cursor = int16_t(start);
            if (start < osd->viewStart) {
                osd->viewStart = int16_t(start);
                osd->viewEnd = int16_t(start + visibleWidth());
            }
        }
        break;
    default:
        // Control codes not handled above and 127 are swallowed without changing the line.
        if ((character >= 32 && character <= 126) || (character >= 128 && character <= 255))
            insertCharacter(char(character));
        break;
    }
    return 0;
}

// Stops taking input and hands the mouse back, leaving the rows shown and the slide for the caller
// to set.
void osd_releaseInput() {
    if (!osd) return;
    input_mouseButtons = 0;
    osd->flags &= ~(OSD_INPUT_ACTIVE | OSD_SHIFT_HELD | OSD_CTRL_HELD);
    input_setGrab(input_grabWanted);
    osd->draw->shownChanged(0);
    input_clearChars();
}

// Runs each pasted line as a command at once instead of putting it on the input line. The text
// must be writable, since line ends are overwritten for a moment.
void osd_pasteClipboard(char* text) {
    if (!osd || !osd->clipboard || !text) return;
    int lines = 0;
    char* position = text;
    while (*position) {
        // Runs of line breaks are skipped together, so "a\r\n\r\nb" counts as 2 lines and blank
        // ones are not dispatched.
        while (*position == '\n' || *position == '\r')
            position++;
        if (!*position) break;
        char* end = position + strcspn(position, "\r\n");
        // The line break is replaced by a terminator for the dispatch and then restored, so the
        // caller's text ends up unchanged and the next pass can skip the break. On the last line
        // it may be the terminator itself.
        const char saved = *end;
        *end = '\0';
        osd->execDepth++;
        osd_dispatch(position, 0);
        osd->execDepth--;
        lines++;
        *end = saved;
        position = end;
    }
    LOG_F(LOG_INFO, "Pasted %d lines.", lines);
    input_mouseButtons &= ~INPUT_MOUSE_RIGHT;
}

void osd_scrollWheel() {
    if (!osd || !(osd->flags & OSD_INPUT_ACTIVE)) return;
    if (!(input_mouseButtons & (INPUT_MOUSE_WHEEL_UP | INPUT_MOUSE_WHEEL_DOWN))) return;
    const int height = ydim;
    const int step = osd->draw->rows(height) / 16;
    if (input_mouseButtons & INPUT_MOUSE_WHEEL_UP) {
        // Can be negative when fewer lines exist than rows are shown; the comparison below then
        // keeps it from being stored in the unsigned offset.
        const int limit = osd->linesInUse - osd_rowsShown;
        if (limit > osd->scrollOffset)
            osd->scrollOffset = uint16_t(std::min(osd->scrollOffset + step, limit));
    } else if (osd->scrollOffset > 0) {
        osd->scrollOffset = uint16_t(std::max(osd->scrollOffset - step, 0));
    }
}

// Works before the console exists, giving the default key then.
int osd_getToggleKey() {
    return osd ? osd->toggleKey : OSD_DEFAULT_TOGGLE_KEY;
}

// True only strictly between the two end positions, fully closed (-1) and fully open.
int osd_isSliding() {
    return osd && osd_rowsShown != -1 && osd_rowsShown != osd->rows;
}
int osd_getRowsShown() {
    return osd_rowsShown;
}
int osd_takesInput() {
    return osd && (osd->flags & OSD_INPUT_ACTIVE) ? 1 : 0;
}

void osd_clearHistory() {
    if (!osd) return;
    for (char*& entry : osd->history) {
        memory_free(entry);
        // The slots must be nulled because enterLine() frees the last slot and copyHistoryEntry()
        // reads them.
        entry = nullptr;
    }
    osd->historyInUse = 0;
    osd->historyBrowse = -1;
}

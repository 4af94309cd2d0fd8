// The modal prompts and their shared event loop.
#include "editor/views/prompts.h"

#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/services/statusline.h"
#include "editor/services/taglabels.h"
#include "editor/services/tilenames.h"
#include "editor/views/view2d.h"
#include "engine/art/palette.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

PromptServices prompt_services;
char labelEditLine[LABEL_EDIT_BYTES];

namespace {

constexpr int KEY_ESC = 0x01;
constexpr int KEY_C = 0x2E;
constexpr int CHAR_BACKSPACE = 8, CHAR_TAB = 9, CHAR_ENTER = 13, CHAR_DELETE = 127;
constexpr int BLINK_BIT = 0x20;
// A prompt with nothing to wait for but the next event still looks at the key state this often.
constexpr int32_t IDLE_WAIT_MS = 500;

void frameKeysHook() {
    if (gameHooks.frameKeys) gameHooks.frameKeys();
}

void prompts_reset() {
    prompt_services = {videoShowFrame, sdlayer_waitForEvent, editor_draw3DView, frameKeysHook};
    labelEditLine[0] = 0;
}
const TestResetHook resetHook(prompts_reset);
const bool startState = (prompts_reset(), true);

uint8_t ec(int n) {
    return editorColorIndex[n & 255];
}
bool keyHeld(int key) {
    return input_keyState[key] != 0;
}
// While a prompt is open: the keys it has read.
void clearKeyState() {
    memset(input_keyState, 0, sizeof input_keyState);
}
// On a prompt's way out: the keys still held are held over, so that the auto-repeat of the one that ended
// it does not act on the caller once the prompt has cleared it.
void releaseKeys() {
    input_clearKeysHoldingOver();
}
bool cursorOn() {
    return (timer_tickCount & BLINK_BIT) != 0;
}
void present() {
    if (prompt_services.present) prompt_services.present(1);
}
// A window close does not end a prompt.
void pumpDroppingQuit() {
    sdlayer_pumpEvents();
    input_quitRequested = 0;
}

// Milliseconds until the timer's tick count reaches the next multiple of `ticks` (at least 1);
// IDLE_WAIT_MS while the timer does not run.
int32_t millisToTickEdge(int32_t ticks) {
    if (timer_rateHz <= 0) return IDLE_WAIT_MS;
    const int64_t fraction = int64_t((timer_tickClock >> 16) & 0xFFFF);
    const int64_t left = (ticks - (timer_tickCount & (ticks - 1))) * 65536 - fraction; // ticks <= 32
    const int64_t ms = left * 1000 / (int64_t(timer_rateHz) * 65536) + 1;
    return int32_t(std::clamp<int64_t>(ms, 1, IDLE_WAIT_MS));
}
// Sleeps until the user does something or `timeoutMs` passes.
void waitForInput(int32_t timeoutMs) {
    if (prompt_services.waitForEvent) prompt_services.waitForEvent(timeoutMs);
}

void showStatus(const char* text) {
    printmessage16("%s", text);
}

// ---- the number prompts ----

struct NumberPrompt {
    bool in3D;
    char prompt[PROMPT3D_COLUMNS + 1];
    int32_t start, maximum, flags;
    PromptNameFunction nameFunction;
    int64_t value;
    // What the screen shows: the value and cursor phase drawn last, and the tick of the last 3D redraw.
    bool drawn = false;
    int64_t drawnValue = 0;
    bool drawnCursor = false;
    int32_t drawnTick = 0;
    char line[80] = {};
};

void drawNumber2D(NumberPrompt& p) {
    snprintf(p.line, sizeof p.line, "%s^011%d", p.prompt, int32_t(p.value));
    const size_t length = strlen(p.line);
    if (cursorOn()) snprintf(p.line + length, sizeof p.line - length, "_ ");
    showStatus(p.line);
    if (p.nameFunction) {
        char name[80];
        snprintf(name, sizeof name, "%s", p.nameFunction(int32_t(p.value)));
        // The four characters of the colour code count in the length but are not drawn: the name
        // stands three cells after the number.
        printext16(int32_t(8 * length), ydim - STATUS_TEXT_OFFSET, ec(11), -1, name, 0);
    }
}

void drawPadded256(int32_t x, int32_t y, const char* text, int16_t colour, int16_t background) {
    char padded[PROMPT_LINE_PAD + 1];
    snprintf(padded, sizeof padded, "%-*.*s", PROMPT_LINE_PAD, PROMPT_LINE_PAD, text);
    printext256(x, y, colour, background, padded, 0);
}

void blankTopLine() {
    char blanks[128];
    const int count = std::clamp(xdim / 8, 0, 127);
    memset(blanks, ' ', size_t(count));
    blanks[count] = 0;
    printext256(0, 0, whiteColorIndex, 0, blanks, 0);
}

void drawNumber3D(NumberPrompt& p) {
    blankTopLine();
    snprintf(p.line, sizeof p.line, "%s%d%s", p.prompt, int32_t(p.value), cursorOn() ? "_ " : "");
    // Wider than the pad: the shadow and the text both keep all of it.
    char shown[sizeof p.line + PROMPT_LINE_PAD];
    snprintf(shown, sizeof shown, "%-*s", PROMPT_LINE_PAD, p.line);
    printext256(2, 2, 0, -1, shown, 0);
    printext256(0, 0, whiteColorIndex, -1, shown, 0);
    if (p.nameFunction) {
        const char* name = p.nameFunction(int32_t(p.value));
        drawPadded256(2, 11, name ? name : "", 0, -1);
        drawPadded256(0, 9, name ? name : "", whiteColorIndex, -1);
    }
}

// The 3D view behind the prompt and the game's per-frame keys, with the input they must not see
// cleared and the aim point held where it was.
void refresh3DView(const NumberPrompt& p) {
    if (!(p.flags & PROMPT_NO_3D_REDRAW) && prompt_services.draw3DView) prompt_services.draw3DView();
    clearKeyState();
    input_mouseButtons = 0;
    aimPointX = aimPointPrevX;
    aimPointY = aimPointPrevY;
    input_consumeWheel = 1;
    if (!(p.flags & PROMPT_NO_3D_REDRAW) && prompt_services.frameKeys) prompt_services.frameKeys();
}

// Draws and presents the prompt when what it shows changed. In 3D the view is redrawn at most once per
// timer tick; returns false when a change is left for the next tick.
bool refresh(NumberPrompt& p) {
    const bool cursor = cursorOn();
    if (p.drawn && p.value == p.drawnValue && cursor == p.drawnCursor) return true;
    if (p.in3D && p.drawn && timer_rateHz > 0 && timer_tickCount == p.drawnTick) return false;
    if (p.in3D) {
        refresh3DView(p);
        drawNumber3D(p);
    } else {
        drawNumber2D(p);
    }
    if (gameCalls.runScriptEvent) gameCalls.runScriptEvent(SCRIPT_EVENT_NUMBER_PROMPT, -1, int32_t(p.value));
    present();
    p.drawn = true;
    p.drawnValue = p.value;
    p.drawnCursor = cursor;
    p.drawnTick = timer_tickCount;
    return true;
}

// A typed character's effect on the value (products in 64 bits: nothing wraps). True for Enter.
bool applyCharacter(NumberPrompt& p, int ch) {
    if (ch >= '0' && ch <= '9') {
        const int d = ch - '0';
        if (p.value >= 0) {
            if (p.value * 10 + d <= p.maximum) p.value = p.value * 10 + d;
        } else if (p.flags & PROMPT_ALLOW_NEGATIVE) {
            if (p.value * 10 - d >= -int64_t(p.maximum)) p.value = p.value * 10 - d;
        }
    } else if (ch == CHAR_BACKSPACE || ch == CHAR_DELETE) {
        p.value /= 10;
    } else if (ch == CHAR_ENTER) {
        return true;
    } else if (ch == '-' && (p.flags & PROMPT_ALLOW_NEGATIVE)) {
        p.value = -p.value;
    }
    return false;
}

int32_t runNumberPrompt(bool in3D, const char* prompt, int32_t startValue, int32_t maximum, int32_t flags,
                        PromptNameFunction nameFunction) {
    NumberPrompt p{};
    p.in3D = in3D;
    const int columns = in3D ? PROMPT3D_COLUMNS : PROMPT2D_COLUMNS;
    snprintf(p.prompt, sizeof p.prompt, "%.*s", columns, prompt ? prompt : "");
    p.start = startValue;
    p.maximum = maximum;
    p.flags = flags;
    p.nameFunction = nameFunction;
    p.value = startValue;
    input_clearChars();

    int64_t result = startValue;
    for (;;) {
        if (keyHeld(KEY_ESC)) break;
        pumpDroppingQuit();
        const int ch = input_readChar();
        if (in3D && keyHeld(KEY_ESC)) break;
        const bool shown = refresh(p);
        if (in3D) {
            // The keys typed while the prompt is open belong to it, not to the 3D view.
            clearKeyState();
            input_mouseButtons = 0;
        }
        const bool enter = applyCharacter(p, ch);
        int32_t labelled = int32_t(p.value);
        const int mode = (flags >> 1) & 3;
        bool accepted = enter;
        if (!accepted && editor_enterTagLabel(p.prompt, ch, &labelled, mode) == 1) {
            if (!in3D && (flags & 0xE) == PROMPT_TILE_NAMES) showStatus(p.line);
            p.value = labelled;
            accepted = true;
        }
        if (accepted) {
            if (enter && !in3D) showStatus(p.line);
            result = p.value;
            if (result != startValue) mapChanged = 1;
            break;
        }
        if (!ch) waitForInput(shown ? millisToTickEdge(BLINK_BIT) : millisToTickEdge(1));
    }
    if (keyHeld(KEY_ESC) && (flags & PROMPT_ESC_NO_VALUE)) result = PROMPT_CANCELLED;
    releaseKeys();
    if (in3D) lastFrameClock3D = timer_tickCount;
    return int32_t(result);
}

// ---- the label entry ----

struct Candidates {
    int count = 0;
    std::string common;   // the continuation all candidates share
    std::string first[3]; // the continuations of the first three
};

void considerCandidate(Candidates& c, const char* name, const std::string& typed) {
    const size_t n = typed.size();
    if (strncasecmp(name, typed.c_str(), n) != 0 || strlen(name) <= n) return;
    const std::string rest = name + n;
    if (c.count < 3) c.first[c.count] = rest;
    if (c.count == 0) {
        c.common = rest;
    } else {
        size_t k = 0;
        while (k < c.common.size() && k < rest.size() && tolower(c.common[k]) == tolower(rest[k]))
            k++;
        c.common.resize(k);
    }
    c.count++;
}

Candidates findCandidates(int mode, const std::string& typed) {
    Candidates c;
    if (mode == 1) {
        for (int t = 0; t < TILENAME_TILES; t++)
            if (tileNames[t][0]) considerCandidate(c, tileNames[t], typed);
    } else {
        for (int tag = 1; tag < TAGLABEL_TAGS; tag++)
            if (const char* label = editor_tagLabelOf(int16_t(tag))) considerCandidate(c, label, typed);
    }
    return c;
}

void showLabelLine() {
    if (videoModeTag == VIDEO_MODE_TAG_3D) {
        blankTopLine();
        printext256(0, 0, whiteColorIndex, 0, labelEditLine, 0);
    } else {
        showStatus(labelEditLine);
    }
    present();
}

int32_t storeLabel(const std::string& typed, int32_t* value, int mode) {
    if (typed.empty()) return 0;
    if (mode == 1) {
        for (int t = 0; t < TILENAME_TILES; t++)
            if (strcasecmp(tileNames[t], typed.c_str()) == 0) {
                *value = t;
                return 1;
            }
        return 0;
    }
    std::string label = typed.substr(0, TAGLABEL_LENGTH);
    for (char& ch : label)
        ch = char(toupper(uint8_t(ch)));
    const int existing = editor_tagOfLabel(label.c_str());
    if (existing >= 0) {
        *value = existing;
        return 1;
    }
    auto replaced = [](int set, const char*& what) {
        what = set == 1 ? "label" : set == 2 ? "tag" : "";
        return set == 1 || set == 2 ? ", deleting old " : "";
    };
    const char* what = "";
    if (*value >= 1 && *value < TAGLABEL_TAGS) {
        const int set = editor_tagLabelSet(label.c_str(), int16_t(*value));
        const char* deleting = replaced(set, what);
        editor_message("Added label '%s' for tag %d%s%s", label.c_str(), *value, deleting, what);
        return 1;
    }
    if (*value != 0) return 0;
    const int32_t tag = editor_nextFreeTag(nullptr);
    if (tag == 0) return 0;
    *value = tag;
    const int set = editor_tagLabelSet(label.c_str(), int16_t(tag));
    const char* deleting = replaced(set, what);
    editor_message("%sadded label '%s' for tag %d%s%s", set == 0 ? "Automatically " : "Auto-", label.c_str(),
                   tag, deleting, what);
    return 1;
}

} // namespace

int32_t editor_askYesNo(const char* question, int32_t flags) {
    showStatus(question ? question : "Are you sure?");
    present();
    input_clearChars();
    int32_t answer = -1;
    while (answer < 0) {
        if (keyHeld(KEY_ESC) || keyHeld(KEY_C)) {
            answer = 0;
            break;
        }
        if (sdlayer_pumpEvents() == -1 && input_quitRequested) {
            if (flags & 1) return 1;
            input_quitRequested = 0;
        }
        // Only a key pressed while the question is shown answers it: the auto-repeat of a key held from
        // an earlier question (which typed its answer) must not answer this one too.
        const int ch = input_readPressedChar();
        if (ch == 'Y' || ch == 'y')
            answer = 1;
        else if (ch == CHAR_ENTER || ch == ' ' || ch == 'N' || ch == 'n')
            answer = 0;
        else if (!ch)
            waitForInput(IDLE_WAIT_MS);
    }
    if (flags < 2) releaseKeys();
    return answer;
}

int32_t editor_promptText(const char* question, const char* keys, int32_t count) {
    showStatus(question ? question : "");
    present();
    input_clearChars();
    int32_t result = -1;
    if (!keyHeld(KEY_ESC) && !keyHeld(KEY_C)) {
        for (;;) {
            pumpDroppingQuit();
            const int ch = input_readPressedChar(); // as in editor_askYesNo
            int32_t matched = -1;
            for (int32_t i = 0; ch && keys && i < count && keys[i]; i++)
                if (ch == tolower(uint8_t(keys[i])) || ch == toupper(uint8_t(keys[i]))) matched = i;
            if (matched >= 0) {
                result = matched;
                break;
            }
            if (keyHeld(KEY_ESC) || keyHeld(KEY_C)) break;
            if (!ch) waitForInput(IDLE_WAIT_MS);
        }
    }
    releaseKeys();
    return result;
}

int32_t getnumber16(const char* prompt, int32_t startValue, int32_t maximum, int32_t flags,
                    PromptNameFunction nameFunction) {
    return runNumberPrompt(false, prompt, startValue, maximum, flags, nameFunction);
}

int32_t getnumber256(const char* prompt, int32_t startValue, int32_t maximum, int32_t flags,
                     PromptNameFunction nameFunction) {
    return runNumberPrompt(true, prompt, startValue, maximum, flags, nameFunction);
}

int32_t editor_enterTagLabel(const char* prompt, int32_t firstChar, int32_t* value, int32_t mode) {
    if (mode != 1 && mode != 2) return 0;
    if (firstChar <= 0 || firstChar > 255 || !isalpha(firstChar)) return 0;
    if (!value || (mode == 2 && *value < 0)) return 0;
    input_clearChars();
    clearKeyState();

    const std::string head = std::string(prompt ? prompt : "").substr(0, LABEL_EDIT_BYTES - 2);
    const int columns = std::min(xdim / 8, int(LABEL_EDIT_BYTES));
    const size_t maxTyped = mode == 1 ? LABEL_TILE_NAME_MAX : LABEL_TAG_LABEL_MAX;
    // The cursor stays left of column W - 2; columns is at most LABEL_EDIT_BYTES, so the line (and its
    // cursor and NUL) stays within its buffer too.
    auto fits = [&](size_t length) { return length <= maxTyped && int(head.size() + length) <= columns - 2; };
    std::string typed(1, char(firstChar));
    bool listShown = false;
    std::string shownLine;
    for (;;) {
        std::string line = head + typed + "_";
        if (listShown) {
            const Candidates c = findCandidates(mode, typed);
            if (c.count > 0) {
                std::string list = "{";
                for (int i = 0; i < std::min(c.count, 3); i++) {
                    std::string part = c.first[i].substr(0, LABEL_CANDIDATE_WIDTH);
                    for (char& ch : part)
                        ch = char(tolower(uint8_t(ch)));
                    list += (i ? "," : "") + part;
                }
                list += "}";
                // columns is at most LABEL_EDIT_BYTES: a line of columns - 1 characters fits the buffer.
                const int room = columns - 1 - int(line.size());
                line += list.substr(0, size_t(std::max(room, 0)));
            }
        }
        if (line != shownLine) {
            snprintf(labelEditLine, sizeof labelEditLine, "%s", line.c_str());
            showLabelLine();
            shownLine = line;
        }
        pumpDroppingQuit();
        const int ch = input_readChar();
        if (ch == CHAR_ENTER) break;
        if (keyHeld(KEY_ESC)) {
            releaseKeys();
            return 0;
        }
        if (ch == CHAR_BACKSPACE || ch == CHAR_DELETE) {
            if (!typed.empty()) {
                typed.pop_back();
                listShown = false;
            }
        } else if (ch >= 32 && ch < 127) {
            if (fits(typed.size() + 1)) typed.push_back(mode == 2 && ch == ' ' ? '_' : char(ch));
        } else if (ch == CHAR_TAB && !typed.empty()) {
            const Candidates c = findCandidates(mode, typed);
            size_t added = 0;
            for (char next : c.common) {
                if (!fits(typed.size() + 1)) break;
                typed.push_back(next);
                added++;
            }
            if (added == 0 && c.count > 0) listShown = true;
        }
        if (!ch) waitForInput(IDLE_WAIT_MS);
    }
    releaseKeys();
    return storeLabel(typed, value, mode);
}

void editor_freeSavedScreen(SavedScreen* screen) {
    if (!screen) return;
    memory_free(screen->pixels);
    *screen = SavedScreen{};
}

int32_t editor_askAboutSector(SavedScreen* savedScreen, int32_t sector, const char* question) {
    sdlayer_lockFrame();
    if (frameBuffer && bpp == 8 && savedScreen && xdim > 0 && ydim > 0) {
        // A copy of another screen size would be read past its end, or put back sheared: it goes.
        if (savedScreen->pixels && (savedScreen->width != xdim || savedScreen->height != ydim))
            editor_freeSavedScreen(savedScreen);
        const size_t rowBytes = size_t(xdim);
        if (!savedScreen->pixels) {
            savedScreen->pixels = static_cast<uint8_t*>(memory_alloc(rowBytes * size_t(ydim)));
            if (!savedScreen->pixels) memory_outOfMemory();
            savedScreen->width = xdim;
            savedScreen->height = ydim;
            savedScreen->pitch = xdim;
            for (int32_t y = 0; y < ydim; y++)
                memcpy(savedScreen->pixels + size_t(y) * size_t(savedScreen->pitch),
                       frameBuffer + int64_t(y) * frameBytesPerLine, rowBytes);
        } else {
            for (int32_t y = 0; y < ydim; y++)
                memcpy(frameBuffer + int64_t(y) * frameBytesPerLine,
                       savedScreen->pixels + size_t(y) * size_t(savedScreen->pitch), rowBytes);
        }
    }
    sdlayer_unlockFrame();
    editor_fillSector2D(sector, ec(9), 0);
    editor_fadeFrame2D(ec(9));
    return editor_askYesNo(question, 0);
}

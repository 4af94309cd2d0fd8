// Sprite tag help from "krbhelp.hlp", and the key waits of the game's screens.
#include "game/taghelp.h"

#include "editor/services/statusline.h"
#include "engine/art/palette.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/text.h"
#include "engine/map/mapdata.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/videomode.h"
#include "game/tagnames.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

// Shows a sprite's tag help in pages on the 2D status bar and lets screens wait for keys.
// gameext_showTagHelp loads the whole help file, reduces the sprite's two tags to one number, has
// gameext_findTagHelp cut that section into lines, then prints them and stops in
// gameext_waitForKey after each full page. Drawing, reading and holding go through this table of
// function pointers, which must be filled before a screen runs. Both key waits pump events
// themselves, as control stays inside them.
GameScreenServices gamescreen_services;

namespace {

constexpr int KEY_Q = 0x10;
constexpr int TAG_HELP_SHARED_FIRST = 501, TAG_HELP_SHARED_LAST = 600, TAG_HELP_SHARED = 500;
constexpr int TAG_HELP_NO_TAG = 999;
constexpr int TAG_HELP_PROMPT_OFFSET = 110;
constexpr int TAG_HELP_MESSAGE_X = 4, TAG_HELP_MESSAGE_OFFSET = 32;

void gamescreen_reset() {
    gamescreen_services = {printext16, editor_clear2DStatusBar, videoShowFrame, vfs_read,
                           editor_holdStatusBar};
}
const TestResetHook resetHook(gamescreen_reset);
const bool startState = (gamescreen_reset(), true);

// A key ends at a byte below '0', such as a blank, "#" or a line end, or at the next "@". The cast
// makes bytes from 128 up count as key characters.
bool keyCharacter(char c) {
    return uint8_t(c) >= '0' && c != '@';
}

void printHelp(int x, int y, int colour, const char* text) {
    gamescreen_services.print(x, y, editorColorIndex[colour & 255], -1, text, PRINTEXT16_SMALL);
}

void showHelpMessage(const char* text) {
    printHelp(TAG_HELP_MESSAGE_X, editorStatusTop + TAG_HELP_MESSAGE_OFFSET, TAG_HELP_ERROR_COLOUR, text);
    gamescreen_services.hold();
}

// The buffer comes from memory_alloc, so its owner must release it through memory_free on every
// return path.
struct FreeBuffer {
    void operator()(char* p) const { memory_free(p); }
};

} // namespace

// Hitag 550 gives 500 whatever the lotag is. Hitag 0 with lotag 5 stays 0 and looks up "TAG0",
// while 0 with lotag 0 gives 999.
int gameext_tagHelpNumber(int hitag, int lotag) {
    int tag = hitag;
    if (tag >= TAG_HELP_SHARED_FIRST && tag <= TAG_HELP_SHARED_LAST) tag = TAG_HELP_SHARED;
    if ((tag == 0 || tag >= TAG_NAME_COUNT) && lotag == 0) tag = TAG_HELP_NO_TAG;
    return tag;
}

bool gameext_findTagHelp(const char* text, int32_t size, int tag, std::vector<std::string>* lines) {
    char wanted[32];
    snprintf(wanted, sizeof wanted, "TAG%d", tag);
    const std::string_view all(text, size_t(std::max<int32_t>(size, 0)));
    // The walks below go forward over the text one character at a time, so no text can keep them going
    // and none reads past its end.
    size_t at = 0, keyEnd = 0;
    bool found = false;
    for (const char c : all) {
        at++;
        if (c != '@') continue;
        std::string key;
        // The key is compared whole, so "@TAG12" is not taken for tag 1, while "@tag12 door"
        // matches tag 12. keyEnd keeps its place after the key for the line-end search below.
        for (keyEnd = at; key.size() < TAG_HELP_KEY_MAX && keyEnd < all.size() && keyCharacter(all[keyEnd]);
             keyEnd++)
            key += char(toupper(uint8_t(all[keyEnd])));
        if (key == wanted) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    // The key's own line holds nothing to show.
    const size_t keyLineEnd = all.find('\n', keyEnd);
    // A key without a line end after it still counts as found, so the bar stays blank instead of
    // reporting missing help.
    if (keyLineEnd == std::string_view::npos) return true;
    // Lines up to a "#" or the next key ("@"); the file's end ends the last one too.
    const std::string_view rest = all.substr(keyLineEnd + 1);
    size_t lineStart = 0, pos = 0;
    for (const char c : rest) {
        // "one\ntwo#" gives "one" and "two". A "#" or "@" straight after a newline still adds an
        // empty last line, which takes up a row.
        if (c == '\n' || c == '#' || c == '@') {
            lines->emplace_back(rest.substr(lineStart, pos - lineStart).substr(0, TAG_HELP_LINE_MAX));
            if (c != '\n') return true;
            lineStart = pos + 1;
        }
        pos++;
    }
    if (lineStart < rest.size()) lines->emplace_back(rest.substr(lineStart).substr(0, TAG_HELP_LINE_MAX));
    return true;
}

void gameext_showTagHelp(int spritenum) {
    gamescreen_services.clearBar();
    if (spritenum < 0 || spritenum >= MAXSPRITES) return;
    const VfsHandle handle = vfs_open(TAG_HELP_FILE, 0);
    if (handle < 0) {
        showHelpMessage("ERROR: Help file not found.");
        return;
    }
    const int32_t length = vfs_length(handle);
    std::unique_ptr<char, FreeBuffer> buffer;
    int32_t got = -1;
    // A file over the maximum is neither allocated nor read: got stays -1, differs from length and
    // leads to the error below.
    if (length >= 0 && length <= VFS_WHOLE_FILE_MAX) {
        buffer.reset(static_cast<char*>(memory_alloc(size_t(length))));
        got = gamescreen_services.read(handle, buffer.get(), length);
    }
    vfs_close(handle);
    if (got != length) {
        // Part of the text would show a cut section, or another tag's.
        char message[64];
        snprintf(message, sizeof message, "Unexpected end of file while reading %s", TAG_HELP_FILE);
        showHelpMessage(message);
        return;
    }

    const sprite& s = sprites[spritenum];
    std::vector<std::string> lines;
    if (!gameext_findTagHelp(buffer.get(), length, gameext_tagHelpNumber(s.hitag, s.lotag), &lines)) {
        gamescreen_services.clearBar();
        showHelpMessage("No help available.");
        return;
    }
    int row = TAG_HELP_FIRST_ROW;
    bool pageShown = false; // the last page holds lines, so it stays until the user acts
    for (const std::string& line : lines) {
        // Rows are 6 apart: row 4 prints 26 below the bar's top and row 16 prints at 98, clear of
        // the prompt at 110.
        printHelp(0, editorStatusTop + 6 * row + 2, TAG_HELP_COLOUR, line.c_str());
        pageShown = true;
        if (row < TAG_HELP_LAST_ROW) {
            row++;
            continue;
        }
        printHelp(0, editorStatusTop + TAG_HELP_PROMPT_OFFSET, TAG_HELP_COLOUR,
                  "Hit any key to continue or Q to quit....");
        gamescreen_services.present(0);
        const int key = gameext_waitForKey();
        if (key == GAME_KEY_WAIT_QUIT) return;
        // The key that answered the prompt does nothing else, Q included, also while it is held and
        // repeats.
        input_clearKeysHoldingOver();
        if (key == KEY_Q) return;
        gamescreen_services.clearBar();
        // The bar is blank again. With exactly 13 lines the loop ends here and nothing is held; a
        // 14th line goes to row 6 and is held.
        pageShown = false;
        row = TAG_HELP_NEXT_ROW;
    }
    if (pageShown) gamescreen_services.hold();
}

int gameext_waitForKey() {
    for (;;) {
        if (sdlayer_pumpEvents() == -1 && input_quitRequested) return GAME_KEY_WAIT_QUIT;
        // Key 0 stands for no key.
        const uint8_t* down = std::find_if(std::begin(input_keyState) + 1, std::end(input_keyState),
                                           [](uint8_t state) { return state != 0; });
        if (down != std::end(input_keyState)) return int(down - input_keyState);
        sdlayer_waitForEvent(GAME_KEY_WAIT_SLICE_MS);
    }
}

int gameext_waitForRelease(const int* keys, int count) {
    for (;;) {
        bool down = false;
        // Numbers outside the key table count as released, so they never index it and cannot
        // prolong the wait.
        for (int i = 0; i < count; i++)
            down |= keys[i] >= 0 && keys[i] < INPUT_KEY_COUNT && input_keyState[keys[i]];
        // This test precedes the first pump, so keys already up return 0 without any event being
        // handled.
        if (!down) return 0;
        sdlayer_waitForEvent(GAME_KEY_WAIT_SLICE_MS);
        if (sdlayer_pumpEvents() == -1 && input_quitRequested) return GAME_KEY_WAIT_QUIT;
    }
}

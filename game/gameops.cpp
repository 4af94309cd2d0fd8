// The operations the game's hooks and keys share: the message and status lines, the tag prompts and the
// next marker tag.
#include "game/gameops.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "engine/art/palette.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/text.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <cstdio>

char gameext_messageText[GAMEEXT_MESSAGE_BYTES];
int16_t gameext_messageFrames;
int16_t gameext_nextTag;

namespace {

void gameops_reset() {
    gameext_messageText[0] = 0;
    gameext_messageFrames = 0;
    gameext_nextTag = 1;
}
const TestResetHook resetHook(gameops_reset);
const bool startState = (gameops_reset(), true);

// The 61 marker hitags that are not tag numbers.
bool markerHitagIsNotTag(int hitag) {
    static const int16_t values[] = {0,  1,  3,  5,   16,  23,  25,  27,  29,  30,  31,  32,  33, 34, 37, 38,
                                     39, 42, 45, 46,  47,  48,  49,  50,  51,  52,  53,  55,  56, 62, 64, 65,
                                     66, 68, 71, 72,  73,  74,  75,  76,  77,  78,  79,  80,  81, 82, 90, 94,
                                     97, 98, 99, 100, 101, 102, 135, 110, 111, 112, 113, 114, 115};
    for (int16_t v : values)
        if (v == hitag) return true;
    return false;
}

} // namespace

void gameext_showGameMessage(const char* text) {
    snprintf(gameext_messageText, sizeof gameext_messageText, "%s", text ? text : "");
    gameext_messageFrames = GAMEEXT_MESSAGE_FRAMES;
}

void gameext_status3D(const char* text) {
    char line[GAMEEXT_STATUS_COLUMNS + 1];
    snprintf(line, sizeof line, "%-*.*s", GAMEEXT_STATUS_COLUMNS, GAMEEXT_STATUS_COLUMNS, text ? text : "");
    printext256(2, 2, 0, -1, line, 1);
    printext256(0, 0, whiteColorIndex, -1, line, 1);
}

void gameext_status2D(const char* text) {
    editorMessageTime = timer_tickCount;
    printmessage16("%s", text ? text : "");
}

int32_t gameext_prompt3D(const char* prompt, int32_t value, int32_t maximum, int32_t flags) {
    return getnumber256(prompt, value, maximum, flags, nullptr);
}

int32_t gameext_prompt2D(const char* prompt, int32_t value, int32_t maximum, int32_t flags) {
    return getnumber16(prompt, value, maximum, flags, nullptr);
}

int gameext_findNextMarkerTag() {
    // Counted in int: a marker with lotag 32767 must not wrap the next tag to -32768, after which every
    // later marker would count as higher. A next tag past 32767 has no number: 0, as the editor's own
    // next-free-tag search answers.
    int next = 0;
    // A damaged list (a cycle, an index past the sprites) ends the walk: no list holds more than
    // MAXSPRITES sprites, and the count alone bounds it.
    const int sectorCount = std::min<int>(numsectors, MAXSECTORS);
    for (int s = 0; s < sectorCount; s++) {
        int i = headspritesect[s];
        for (int steps = 0; steps < MAXSPRITES; steps++, i = nextspritesect[i]) {
            if (i < 0 || i >= MAXSPRITES) break;
            const sprite& sp = sprites[i];
            if (sp.picnum == GAMEEXT_MARKER_TILE && !markerHitagIsNotTag(sp.hitag) && sp.lotag >= next)
                next = sp.lotag + 1;
        }
    }
    gameext_nextTag = int16_t(next > INT16_MAX ? 0 : next);
    editorMessageTime = timer_tickCount;
    printmessage16(" ");
    editorMessageTime = timer_tickCount;
    printmessage16("Next tag = %d", gameext_nextTag);
    return gameext_nextTag;
}

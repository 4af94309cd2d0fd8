// The game's tag-editing keys.
#include "game/tagkeys.h"

#include "editor/services/editkeys.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/services/statusline.h"
#include "editor/views/view2d.h"
#include "engine/art/palette.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/text.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "game/gameext.h"
#include "game/gameops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

// Runs one frame of the map editor's keys for tags, shades, palettes, pictures and visibility.
// gameext_tagKeys finds the target once and hands it to the visibility keys, the apostrophe keys,
// the semicolon keys and last the 3D or 2D keys. take clears a key as it reads it, so this order
// decides which step gets a key that two of them want. Changes to wall, sector and sprite fields
// pass through storeUnmarked, which cuts the value and counts the change, and store also marks the
// map unsaved. The copied picture, shade and palette are only read here, apart from the reset that
// empties them.
int16_t editorCopiedPicture;
int8_t editorCopiedShade;
uint8_t editorCopiedPalette;
// The two prompt pointers are called without a test and must be set. pumpEvents and waitForEvent
// may be null, since the menu loop tests each before calling it.
TagKeyServices tagkey_services;

namespace {

// Scan codes that index the key state. The digits must stay consecutive, 1 to 9 and then 0: the
// tables write them as KEY_1 + n and apostropheKeys loops from KEY_1 to KEY_0. KEY_1 + 9 is 0x0B,
// the 0 key.
enum : int {
    KEY_1 = 0x02,
    KEY_0 = 0x0B,
    KEY_W = 0x11,
    KEY_R = 0x13,
    KEY_T = 0x14,
    KEY_P = 0x19,
    KEY_ENTER = 0x1C,
    KEY_A = 0x1E,
    KEY_S = 0x1F,
    KEY_D = 0x20,
    KEY_H = 0x23,
    KEY_K = 0x25,
    KEY_Z = 0x2C,
    KEY_X = 0x2D,
    KEY_C = 0x2E,
    KEY_V = 0x2F,
    KEY_M = 0x32,
    KEY_KPMINUS = 0x4A,
    KEY_KPPLUS = 0x4E,
    KEY_PGUP = 0xC9,
    KEY_PGDN = 0xD1,
};

// The numbers must agree with aimKind, which findTarget copies into a Target unchanged. They also
// leave this code in the rows gameext_tagPromptKeys returns.
enum Kind : int { WALL = 0, CEILING = 1, FLOOR = 2, SPRITE = 3, MASKED = 4 };

constexpr uint16_t WALL_LINKED = 0x400;  // wall cstat: lotag holds the ceiling-side link
constexpr uint16_t PLANE_LINKED = 0x400; // sector plane stat: x-panning holds the bunch
constexpr uint16_t SPRITE_HIDDEN = 0x8000;
// Tells a sprite from other entries in pointHighlight and selWallSpriteList. The rest of the
// number is the sprite index, so 0x4005 is sprite 5.
constexpr int HIGHLIGHT_SPRITE = 0x4000;
constexpr int MENU_WAIT_MS = 500;

void reset() {
    // somethingCopied reads a negative picture as an empty copy buffer. 0 would count as a copied
    // picture, so zeroed storage is not enough.
    editorCopiedPicture = -1;
    editorCopiedShade = 0;
    editorCopiedPalette = 0;
    tagkey_services = {gameext_prompt3D, gameext_prompt2D, sdlayer_pumpEvents, sdlayer_waitForEvent};
}
const TestResetHook resetHook(reset);
// The comma expression runs reset during static initialisation, so the services are set and the
// copy buffer is empty before the first frame.
const bool startState = (reset(), true);

// The frame's target.
struct Target {
    // While index and sector are both -1, isWall, isSector and isSprite all fail, whatever the
    // kind says.
    int kind = TAGKEY_TARGET_NONE;
    int index = -1;  // wall or sprite
    int sector = -1; // the aimed sector (3D)
    bool in3D = false;
};

// Callers index walls[] with t.index on the strength of this test alone, so the range check has to
// stay in it. Masked walls pass too; code that must tell them apart tests the kind again.
bool isWall(const Target& t) {
    return (t.kind == WALL || t.kind == MASKED) && t.index >= 0 && t.index < numwalls;
}
bool isSector(const Target& t) {
    return (t.kind == CEILING || t.kind == FLOOR) && t.sector >= 0 && t.sector < numsectors;
}
// The index range is tested before statnum is read, so an index outside the array never reaches
// it. A free sprite slot carries a statnum of MAXSTATUS and fails the last test.
bool isSprite(const Target& t) {
    return t.kind == SPRITE && t.index >= 0 && t.index < MAXSPRITES && sprites[t.index].statnum < MAXSTATUS;
}

// In 2D only a highlighted sprite becomes a target, so the wall and sector rows find nothing to
// work on there. pointHighlight is tested for being non-negative first because -1 has the sprite
// bit set as well.
Target findTarget() {
    Target t;
    t.in3D = videoModeTag == VIDEO_MODE_TAG_3D;
    if (t.in3D) {
        t.kind = aimKind;
        t.index = aimIndex;
        t.sector = aimSector;
    } else if (pointHighlight >= 0 && (pointHighlight & HIGHLIGHT_SPRITE)) {
        t.kind = SPRITE;
        t.index = pointHighlight & ~HIGHLIGHT_SPRITE;
    }
    return t;
}

bool down(int key) {
    return editor_keyDown(key);
}
void clearKey(int key) {
    editor_keyState(key) = 0;
}
// A key that acts is taken off the key state.
bool take(int key) {
    if (!down(key)) return false;
    clearKey(key);
    return true;
}

// Returns whatever number the prompt gives, without a range check; the callers rely on store to
// cut it to the field.
int32_t prompt(const Target& t, const char* text, int32_t value, int32_t flags = 0) {
    return t.in3D ? tagkey_services.prompt3D(text, value, TAGKEY_PROMPT_MAX, flags)
                  : tagkey_services.prompt2D(text, value, TAGKEY_PROMPT_MAX, flags);
}
void status(const Target& t, const char* text) {
    if (t.in3D)
        gameext_status3D(text);
    else
        gameext_status2D(text);
}
// A refusal stays readable: on the game message line in 3D, on the status line in 2D.
void refuse(const Target& t, const char* text) {
    if (t.in3D)
        gameext_showGameMessage(text);
    else
        gameext_status2D(text);
}

// Stores a value cut to the field's width, counting the change only when the field changes; true when
// it changed.
template <typename Field> bool storeUnmarked(Field& field, int64_t value, uint32_t& counter) {
    // The comparison uses the cut value, so a change that vanishes in the cut is not counted. An
    // int8_t field given 200 is compared with and set to -56; a uint8_t field that holds 0 and is
    // given 256 stays as it is.
    const Field cut = Field(value);
    if (field == cut) return false;
    field = cut;
    counter++;
    return true;
}
// The same for a field the map file keeps: a change is unsaved work, which the quit asks about. A number
// prompt marks only an answer that differs from the value it showed, while the field may change without
// one (a byte's other bits, a prompt that starts at 0) or without any prompt (the skill, the storey keys).
template <typename Field> void store(Field& field, int64_t value, uint32_t& counter) {
    if (storeUnmarked(field, value, counter)) mapChanged = 1;
}
int8_t clampShade(int64_t value) {
    return int8_t(std::clamp<int64_t>(value, -128, 127));
}
// The sum is made in 64 bits and clamped before it is stored, so a shade stops at the end of its
// range instead of wrapping: 120 plus 10 gives 127, not -126.
void addShade(int8_t& shade, int32_t change, uint32_t& counter) {
    store(shade, clampShade(int64_t(shade) + change), counter);
}

// ---- The prompt tables ----

// One prompt key: the object kind it serves (WALL: walls and masked walls, CEILING: sectors, SPRITE),
// its text, how the field reads and is written, and the room-over-room refusal, if any.
struct PromptRow {
    int key;
    bool shift;
    int kind;
    // Used as a printf format with the object's index as the only argument. A row may hold one %d
    // or none; any other conversion would read an argument that is not there.
    const char* text;
    // get and set are plain function pointers, so the lambdas in the table cannot capture anything
    // and must find their object through the index.
    int32_t (*get)(int index);
    void (*set)(int index, int32_t value);
    // Returns the message that bars the prompt, or nullptr to let it run. A row without such a
    // rule has nullptr here.
    const char* (*refusal)(int index);
};

// Expands to two initialisers, the reading and the writing lambda, so one use fills both get and
// set of a PromptRow. The two members must stay next to each other and in that order.
#define WALL_FIELD(field)                                                                                    \
    [](int i) -> int32_t { return walls[i].field; },                                                         \
        [](int i, int32_t v) { store(walls[i].field, v, wallChangeCount[i]); }
#define SECTOR_FIELD(field)                                                                                  \
    [](int i) -> int32_t { return sectors[i].field; },                                                       \
        [](int i, int32_t v) { store(sectors[i].field, v, sectorChangeCount[i]); }
#define SPRITE_FIELD(field)                                                                                  \
    [](int i) -> int32_t { return sprites[i].field; },                                                       \
        [](int i, int32_t v) { store(sprites[i].field, v, spriteChangeCount[i]); }

const char* wallLotagRefusal(int i) {
    return walls[i].cstat & WALL_LINKED ? TAGKEY_WALL_ROR_MESSAGE : nullptr;
}
const char* ceilingPanRefusal(int i) {
    return sectors[i].ceilingstat & PLANE_LINKED ? TAGKEY_SECTOR_ROR_MESSAGE : nullptr;
}
const char* floorPanRefusal(int i) {
    return sectors[i].floorstat & PLANE_LINKED ? TAGKEY_SECTOR_ROR_MESSAGE : nullptr;
}

// A byte of a 16-bit field: the high (shift 8) or low (shift 0) one.
template <int Shift> int32_t zvelByte(int i) {
    // The cast to uint16_t comes first so that a negative value shifts in zeros. A zvel of 0x1234
    // reads as 0x12 (18) with shift 8 and as 0x34 (52) with shift 0.
    return uint16_t(sprites[i].zvel) >> Shift & 0xFF;
}
template <int Shift> void setZvelByte(int i, int32_t v) {
    const uint16_t old = uint16_t(sprites[i].zvel);
    // Clears the chosen byte and puts the low 8 bits of the answer there, leaving the other byte
    // alone. With zvel 0x1234, shift 8 and an answer of 5 the field becomes 0x0534.
    store(sprites[i].zvel, (old & ~(0xFF << Shift)) | (v & 0xFF) << Shift, spriteChangeCount[i]);
}
template <int Shift> int32_t ownerByte(int i) {
    return uint16_t(sprites[i].owner) >> Shift & 0xFF;
}
template <int Shift> void setOwnerByte(int i, int32_t v) {
    const uint16_t old = uint16_t(sprites[i].owner);
    // The same merge as in setZvelByte: the byte that was not asked for is carried over from old,
    // and an answer above 255 loses its upper bits.
    store(sprites[i].owner, (old & ~(0xFF << Shift)) | (v & 0xFF) << Shift, spriteChangeCount[i]);
}

// No two rows share key, Shift state and kind, which matters because apostropheKeys runs the first
// match and stops. Sector rows are filed under CEILING and serve an aimed floor as well.
const PromptRow promptRows[] = {
    {KEY_1 + 0, false, WALL, "Wall tag 1 (hitag): ", WALL_FIELD(hitag), nullptr},
    {KEY_1 + 1, false, WALL, "Wall tag 2 (lotag): ", WALL_FIELD(lotag), wallLotagRefusal},
    {KEY_1 + 2, false, WALL, "Wall tag 3 (xpanning): ", WALL_FIELD(xpanning), nullptr},
    {KEY_1 + 3, false, WALL, "Wall tag 4 (ypanning): ", WALL_FIELD(ypanning), nullptr},
    {KEY_1 + 0, false, CEILING, "Sector tag 1 (hitag): ", SECTOR_FIELD(hitag), nullptr},
    {KEY_1 + 1, false, CEILING, "Sector tag 2 (lotag): ", SECTOR_FIELD(lotag), nullptr},
    {KEY_1 + 2, false, CEILING, "Sector tag 3 (ceilingxpanning): ", SECTOR_FIELD(ceilingxpanning),
     ceilingPanRefusal},
    {KEY_1 + 3, false, CEILING, "Sector tag 4 (ceilingypanning): ", SECTOR_FIELD(ceilingypanning), nullptr},
    {KEY_1 + 4, false, CEILING, "Sector tag 5 (floorxpanning): ", SECTOR_FIELD(floorxpanning),
     floorPanRefusal},
    {KEY_1 + 5, false, CEILING, "Sector tag 6 (floorypanning): ", SECTOR_FIELD(floorypanning), nullptr},
    {KEY_1 + 6, false, CEILING, "Sector tag 7 (floorypanning): ", SECTOR_FIELD(floorypanning), nullptr},
    {KEY_1 + 0, true, SPRITE, "Sprite tag 11 (shade) (snum = %d): ", SPRITE_FIELD(shade), nullptr},
    {KEY_1 + 1, true, SPRITE, "Sprite tag 12 (pal): ", SPRITE_FIELD(pal), nullptr},
    {KEY_1 + 2, true, SPRITE, "Sprite tag 13 (xoffset/yoffset): ",
     [](int i) -> int32_t { return int16_t(uint8_t(sprites[i].yoffset) << 8 | uint8_t(sprites[i].xoffset)); },
     [](int i, int32_t v) {
         // One number carries both offsets, x in the low byte and y in the high byte: xoffset 2
         // and yoffset 1 are shown as 258, and 258 splits back into 2 and 1. Each half is stored
         // and counted on its own, so one answer may count as two changes.
         store(sprites[i].xoffset, v & 0xFF, spriteChangeCount[i]);
         store(sprites[i].yoffset, v >> 8 & 0xFF, spriteChangeCount[i]);
     },
     nullptr},
    {KEY_1 + 3, true, SPRITE, "Sprite tag 14 (xrepeat/yrepeat): ",
     [](int i) -> int32_t { return int16_t(sprites[i].yrepeat << 8 | sprites[i].xrepeat); },
     [](int i, int32_t v) {
         // Packed like the offsets: xrepeat 64 and yrepeat 32 show as 32 * 256 + 64 = 8256.
         // Reading through int16_t makes the number negative once yrepeat reaches 128, and the
         // masks here still recover both bytes.
         store(sprites[i].xrepeat, v & 0xFF, spriteChangeCount[i]);
         store(sprites[i].yrepeat, v >> 8 & 0xFF, spriteChangeCount[i]);
     },
     nullptr},
    {KEY_1 + 4, true, SPRITE, "Sprite tag 15 (z): ", SPRITE_FIELD(z), nullptr},
    {KEY_1 + 0, false, SPRITE, "Sprite tag 1 (hitag): ", SPRITE_FIELD(hitag), nullptr},
    {KEY_1 + 1, false, SPRITE, "Sprite tag 2 (lotag): ", SPRITE_FIELD(lotag), nullptr},
    {KEY_1 + 2, false, SPRITE, "Sprite tag 3 (clipdist) : ", SPRITE_FIELD(clipdist), nullptr},
    {KEY_1 + 3, false, SPRITE, "Sprite tag 4 (ang) : ", SPRITE_FIELD(ang), nullptr},
    {KEY_1 + 4, false, SPRITE, "Sprite tag 5 (xvel) : ", SPRITE_FIELD(xvel), nullptr},
    {KEY_1 + 5, false, SPRITE, "Sprite tag 6 (yvel) : ", SPRITE_FIELD(yvel), nullptr},
    {KEY_1 + 6, false, SPRITE, "Sprite tag 7 (zvel 1) <0-255> : ", zvelByte<8>, setZvelByte<8>, nullptr},
    {KEY_1 + 7, false, SPRITE, "Sprite tag 8 (zvel 2) <0-255> : ", zvelByte<0>, setZvelByte<0>, nullptr},
    {KEY_1 + 8, false, SPRITE, "Sprite tag 9 (owner 1) <0-255> : ", ownerByte<8>, setOwnerByte<8>, nullptr},
    {KEY_1 + 9, false, SPRITE, "Sprite tag 10 (owner 2) <0-255> : ", ownerByte<0>, setOwnerByte<0>, nullptr},
};

// The boolean sprite tags: key, Shift row, extra bit.
struct BooleanRow {
    int key;
    bool shift;
    const char* text;
    // Bit number in the sprite's extra. The lowest three bits hold the skill that apostrophe and K
    // step, so no row may use 0 to 2.
    int bit;
};
const BooleanRow booleanRows[] = {
    {KEY_1, true, "Boolean Sprite tag 11 (0 or 1): ", 5},
    {KEY_1 + 0, false, "Boolean Sprite tag 1 (0 or 1): ", 6},
    {KEY_1 + 1, false, "Boolean Sprite tag 2 (0 or 1): ", 7},
    {KEY_1 + 2, false, "Boolean Sprite tag 3 (0 or 1): ", 8},
    {KEY_1 + 3, false, "Boolean Sprite tag 4 (0 or 1): ", 9},
    {KEY_1 + 4, false, "Boolean Sprite tag 5 (0 or 1): ", 10},
    {KEY_1 + 5, false, "Boolean Sprite tag 6 (0 or 1): ", 11},
    {KEY_1 + 6, false, "Boolean Sprite tag 7 (0 or 1): ", 4},
    {KEY_1 + 7, false, "Boolean Sprite tag 8 (0 or 1): ", 13},
    {KEY_1 + 8, false, "Boolean Sprite tag 9 (0 or 1): ", 14},
    {KEY_0, false, "Boolean Sprite tag 10 (0 or 1): ", 15},
};

// The index a row of `kind` works on for the target, -1 when the target does not fit.
int rowIndex(const Target& t, int kind) {
    if (kind == WALL) return isWall(t) ? t.index : -1;
    // A sector row works on t.sector, not t.index, and isSector accepts both an aimed ceiling and
    // an aimed floor.
    if (kind == CEILING) return isSector(t) ? t.sector : -1;
    return isSprite(t) ? t.index : -1;
}

void runPromptRow(const Target& t, const PromptRow& row) {
    const int index = rowIndex(t, row.kind);
    const char* refusal = nullptr;
    if (index >= 0) {
        refusal = row.refusal ? row.refusal(index) : nullptr;
        if (!refusal) {
            char text[96];
            // Rows without a %d simply ignore the extra argument. The buffer bounds the text, so
            // an overlong one would be cut.
            snprintf(text, sizeof text, row.text, index);
            row.set(index, prompt(t, text, row.get(index)));
            // The lotag row is recognised by its text, so this string and the one in promptRows
            // must be changed together or the marker search stops running. It runs after the new
            // tag is stored, and only for a marker sprite in 2D.
            if (row.kind == SPRITE && strcmp(row.text, "Sprite tag 2 (lotag): ") == 0 && !t.in3D &&
                sprites[index].picnum == GAMEEXT_MARKER_TILE)
                gameext_findNextMarkerTag();
        }
    }
    // The blank goes out before the refusal. In 2D both use the status line, so the other order
    // would wipe the message at once.
    status(t, " ");
    if (refusal) refuse(t, refusal);
}

void visibilityKeys() {
    if (!down(EKEY_RALT) || !down(EKEY_RCTRL)) return;
    // Kept for the test at the end, so a key press that leaves the value as it was does not mark
    // the map unsaved.
    const int32_t was = viewVisibility;
    if (take(KEY_KPMINUS)) {
        // Each press moves the value by an eighth of itself, rounded down: 800 becomes 700 here
        // and 900 with the plus key. From 0 to 7 the shift gives 0 and nothing moves.
        viewVisibility -= viewVisibility >> 3;
        if (viewVisibility < 0) viewVisibility = TAGKEY_VISIBILITY_WRAP;
    } else if (take(KEY_KPPLUS)) {
        viewVisibility += viewVisibility >> 3;
        if (viewVisibility >= TAGKEY_VISIBILITY_WRAP + 1) viewVisibility = 0;
    }
    // The frame keys keep the visibility in sector 0, which the map file holds.
    if (viewVisibility != was) mapChanged = 1;
}

void apostropheKeys(const Target& t) {
    if (!down(TAGKEY_APOSTROPHE)) return;
    // The key is taken whether or not a sprite is aimed at, so it does not go on to later handling
    // in either case.
    if (take(KEY_K)) {
        if (isSprite(t)) {
            sprite& s = sprites[t.index];
            const int skill = s.extra & 7;
            // Steps the low three bits through 0, 1, 2, 3 and back to 0, and keeps the other bits,
            // which the boolean tags use. 0x42 becomes 0x43, and 0x43 becomes 0x40; a skill of 4
            // to 7 also goes to 0.
            store(s.extra, (s.extra & ~7) | (skill >= 3 ? 0 : skill + 1), spriteChangeCount[t.index]);
        }
        status(t, " ");
    }
    const bool shift = editor_shiftDown();
    for (int key = KEY_1; key <= KEY_0; key++) {
        // With Shift held the digits 1 to 5 belong to the Shift rows only.
        const bool shiftRow = shift && key < KEY_1 + 5;
        // Taken before a row is looked for, so a digit that fits no row for this target is used up
        // here and semicolonKeys will not see it.
        if (!take(key)) continue;
        // Shift with 1 or 2 also lifts the semicolon from the key state. semicolonKeys runs next
        // and returns at once when that key is up, so the same press cannot start a boolean prompt
        // as well.
        if (shiftRow && key <= KEY_1 + 1) clearKey(TAGKEY_SEMICOLON);
        bool ran = false;
        for (const PromptRow& row : promptRows)
            if (row.key == key && row.shift == shiftRow && rowIndex(t, row.kind) >= 0) {
                runPromptRow(t, row);
                ran = true;
                break;
            }
        if (!ran) status(t, " ");
    }
}

void semicolonKeys(const Target& t) {
    if (!down(TAGKEY_SEMICOLON)) return;
    const bool shift = editor_shiftDown();
    for (const BooleanRow& row : booleanRows) {
        // The Shift test stands before take, so a digit whose row does not fit stays down for
        // other code. With Shift held only the digit 1 has a row.
        if (row.shift != shift || !take(row.key)) continue;
        if (isSprite(t)) {
            sprite& s = sprites[t.index];
            // The prompt opens with the bit's present value, 0 or 1. Any answer other than 0 sets
            // the bit, so 2 counts as 1.
            const int32_t answer = prompt(t, row.text, s.extra >> row.bit & 1);
            const int mask = 1 << row.bit;
            store(s.extra, answer ? (s.extra | mask) : (s.extra & ~mask), spriteChangeCount[t.index]);
        }
        status(t, " ");
    }
}

// ---- 3D keys ----

void setPicture(const Target& t, int16_t picture) {
    // The kind is tested again because isWall also passes masked walls, whose visible picture is
    // overpicnum. At most one of these tests holds for a target.
    if (isWall(t) && t.kind == WALL) store(walls[t.index].picnum, picture, wallChangeCount[t.index]);
    if (isWall(t) && t.kind == MASKED) store(walls[t.index].overpicnum, picture, wallChangeCount[t.index]);
    if (isSector(t) && t.kind == CEILING)
        store(sectors[t.sector].ceilingpicnum, picture, sectorChangeCount[t.sector]);
    if (isSector(t) && t.kind == FLOOR)
        store(sectors[t.sector].floorpicnum, picture, sectorChangeCount[t.sector]);
    if (isSprite(t)) store(sprites[t.index].picnum, picture, spriteChangeCount[t.index]);
}

// Calls visit(wall) for every wall of the sector.
template <typename Visit> void forSectorWalls(int s, Visit visit) {
    const int first = sectors[s].wallptr, last = first + sectors[s].wallnum;
    // Both ends are bounded, so a sector with a bad wallptr or wallnum cannot lead the visit
    // outside the walls in use.
    for (int w = std::max(first, 0); w < last && w < numwalls; w++)
        visit(w);
}

// Calls visit(sector) for each highlighted sector that exists.
template <typename Visit> void forHighlightedSectors(Visit visit) {
    for (int k = 0; k < selSectorCount; k++)
        if (selSectorList[k] >= 0 && selSectorList[k] < numsectors) visit(selSectorList[k]);
}

void shadeStepKeys(const Target& t) {
    if (!down(TAGKEY_APOSTROPHE) || !isSector(t)) return;
    int step = 0;
    if (take(KEY_KPPLUS))
        step = -1; // brighter surface
    else if (take(KEY_KPMINUS))
        step = 1;
    if (!step) return;
    sector& s = sectors[t.sector];
    int8_t& shade = t.kind == CEILING ? s.ceilingshade : s.floorshade;
    // Goes through addShade, so the surface stops at -128 or 127. The reference chosen above must
    // belong to the same sector as the counter given here.
    addShade(shade, step, sectorChangeCount[t.sector]);
    // The sector's sprites take their light from the sky ceiling, else from the floor: they keep their
    // displayed shade.
    const bool sky = s.ceilingstat & 1;
    // Goes on only when the changed surface is the one that lights the sprites: the ceiling under
    // a sky, the floor otherwise. The sprites then take the opposite step, so when a floor goes
    // from 10 to 9 a sprite of shade 4 goes to 5.
    if ((t.kind == CEILING) != sky) return;
    for (int i = 0; i < MAXSPRITES; i++)
        if (sprites[i].sectnum == t.sector && sprites[i].statnum < MAXSTATUS)
            addShade(sprites[i].shade, -step, spriteChangeCount[i]);
}

void replacePictures(const Target& t) {
    const int16_t with = editorCopiedPicture;
    const bool some = selSectorCount > 0;
    if (isWall(t)) {
        // Copied before the loop because the aimed wall is itself among the walls visited. Reading
        // its picnum afresh would lose the picture to look for as soon as that wall was replaced.
        const int16_t was = walls[t.index].picnum;
        const auto visit = [&](int w) {
            if (walls[w].picnum == was) store(walls[w].picnum, with, wallChangeCount[w]);
        };
        // With sectors highlighted only their walls are searched; otherwise the whole array is.
        if (some)
            forHighlightedSectors([&](int s) { forSectorWalls(s, visit); });
        else
            for (int w = 0; w < MAXWALLS; w++)
                visit(w);
    } else if (isSector(t)) {
        const bool ceiling = t.kind == CEILING;
        const int16_t was = ceiling ? sectors[t.sector].ceilingpicnum : sectors[t.sector].floorpicnum;
        const auto visit = [&](int s) {
            // A reference, so the same variable serves for the comparison and for the store, and
            // it must name the same surface that was read from above.
            int16_t& p = ceiling ? sectors[s].ceilingpicnum : sectors[s].floorpicnum;
            if (p == was) store(p, with, sectorChangeCount[s]);
        };
        if (some)
            forHighlightedSectors(visit);
        else
            for (int s = 0; s < MAXSECTORS; s++)
                visit(s);
    } else if (isSprite(t) && !some) {
        // Reached only when no sectors are highlighted; with a highlight, an aimed sprite replaces
        // nothing.
        const int16_t was = sprites[t.index].picnum;
        for (int i = 0; i < MAXSPRITES; i++)
            if (sprites[i].picnum == was) store(sprites[i].picnum, with, spriteChangeCount[i]);
    }
}

// The target decides only which sort of object is changed; the objects are found by the copied
// picture, not by the aimed one. An aimed ceiling changes ceilings alone, while an aimed floor
// changes matching ceilings and floors.
void copyShadeByPicture(const Target& t) {
    const int16_t picture = editorCopiedPicture;
    const int8_t shade = editorCopiedShade;
    if (isWall(t)) {
        for (int w = 0; w < MAXWALLS; w++)
            if (walls[w].picnum == picture) store(walls[w].shade, shade, wallChangeCount[w]);
    } else if (isSector(t)) {
        for (int s = 0; s < MAXSECTORS; s++) {
            if (sectors[s].ceilingpicnum == picture)
                store(sectors[s].ceilingshade, shade, sectorChangeCount[s]);
            if (t.kind == FLOOR && sectors[s].floorpicnum == picture)
                store(sectors[s].floorshade, shade, sectorChangeCount[s]);
        }
    } else if (isSprite(t)) {
        for (int i = 0; i < MAXSPRITES; i++)
            if (sprites[i].picnum == picture) store(sprites[i].shade, shade, spriteChangeCount[i]);
    }
}

bool hiddenByState1(int picnum) {
    static const int16_t pictures[] = {800, 820, 1095, 1300, 1367, 1400, 1469, 1580, 4096, 2355};
    // Both ends of the range count as hidden; the pictures outside it are listed one by one.
    if (picnum >= GAMEEXT_MARKER_TILE && picnum <= 2313) return true;
    return std::find(std::begin(pictures), std::end(pictures), picnum) != std::end(pictures);
}

// The hidden bit is the view's alone: every save and every load clears it first, so hiding sprites
// leaves nothing unsaved.
void applyHideState() {
    for (int i = 0; i < MAXSPRITES; i++) {
        sprite& s = sprites[i];
        // State 1 only adds the bit to the listed pictures and leaves other sprites as they are.
        // The bit is cleared in state 0 alone, which the key reaches after state 2, so a new cycle
        // begins with all sprites shown.
        const bool hide =
            gameext_spriteHideState == 2 || (gameext_spriteHideState == 1 && hiddenByState1(s.picnum));
        if (hide)
            storeUnmarked(s.cstat, s.cstat | SPRITE_HIDDEN, spriteChangeCount[i]);
        else if (gameext_spriteHideState == 0)
            storeUnmarked(s.cstat, s.cstat & ~SPRITE_HIDDEN, spriteChangeCount[i]);
    }
}

// Whether the copy buffer holds anything for the keys that put it in.
bool somethingCopied() {
    // Callers write take(key) before this test, so the key is used up even when nothing has been
    // copied.
    return editorCopiedPicture >= 0;
}

// The copied palette, or with it 0 any palette other than 0.
bool paletteMatches(uint8_t pal) {
    // With 0 copied, palettes 1 to 255 match and 0 does not; with 3 copied, only 3 matches.
    return editorCopiedPalette == 0 ? pal != 0 : pal == editorCopiedPalette;
}

void tagPrompt3D(const Target& t, int key, const char* wallText, const char* sectorText,
                 const char* spriteText, int field) {
    if (!take(key)) return;
    // field: 0 lotag, 1 hitag, 2 shade
    if (isWall(t)) {
        wall& w = walls[t.index];
        // Asked before the prompt opens, since lotag holds a link on such a wall and a typed
        // number would break it. Hitag and shade stay editable there.
        if (field == 0 && wallLotagRefusal(t.index)) {
            refuse(t, TAGKEY_WALL_ROR_MESSAGE);
            return;
        }
        // A null pointer stands for the shade, which is 8 bits wide and so cannot share the
        // int16_t pointer. Both the value shown and the store below branch on it.
        int16_t* f16 = field == 0 ? &w.lotag : field == 1 ? &w.hitag : nullptr;
        const int32_t answer = prompt(t, wallText, f16 ? *f16 : w.shade, 1);
        if (f16)
            store(*f16, answer, wallChangeCount[t.index]);
        else
            store(w.shade, answer, wallChangeCount[t.index]);
    } else if (isSector(t)) {
        sector& s = sectors[t.sector];
        int8_t& shade = t.kind == CEILING ? s.ceilingshade : s.floorshade;
        int16_t* f16 = field == 0 ? &s.lotag : field == 1 ? &s.hitag : nullptr;
        const int32_t answer = prompt(t, sectorText, f16 ? *f16 : shade, 1);
        if (f16)
            store(*f16, answer, sectorChangeCount[t.sector]);
        else
            store(shade, answer, sectorChangeCount[t.sector]);
    } else if (isSprite(t)) {
        sprite& s = sprites[t.index];
        int16_t* f16 = field == 0 ? &s.lotag : field == 1 ? &s.hitag : nullptr;
        const int32_t answer = prompt(t, spriteText, f16 ? *f16 : s.shade, 1);
        if (f16)
            store(*f16, answer, spriteChangeCount[t.index]);
        else
            store(s.shade, answer, spriteChangeCount[t.index]);
    }
}

void keys3D(const Target& t) {
    // Both are read once at the start. The prompts below may process input and change the key
    // state, but the later steps still go by what was held when this call began.
    const bool apostrophe = down(TAGKEY_APOSTROPHE), semicolon = down(TAGKEY_SEMICOLON);
    // 1. Whole storeys up and down.
    if (down(EKEY_RCTRL) && isSector(t)) {
        for (int key : {KEY_PGUP, KEY_PGDN}) {
            if (!down(key)) continue;
            // z grows downwards in this engine, so Page Up takes the step away. Only the aimed
            // surface moves.
            const int32_t step = key == KEY_PGUP ? -TAGKEY_ZSTEP : TAGKEY_ZSTEP;
            sector& s = sectors[t.sector];
            int32_t& z = t.kind == CEILING ? s.ceilingz : s.floorz;
            // The sum is made in 64 bits, so it cannot overflow before store cuts it to the field.
            store(z, int64_t(z) + step, sectorChangeCount[t.sector]);
            clearKey(key);
        }
    }
    // 2. What the editor's own R key is about to do (R stays down for it).
    if (down(KEY_R) && !down(KEY_ENTER) && !apostrophe && isSector(t)) {
        const sector& s = sectors[t.sector];
        const uint16_t stat = t.kind == CEILING ? s.ceilingstat : s.floorstat;
        // True only when both bit 0x40 and bit 0x01 are clear: a stat of 0 announces ON, while
        // 0x40 or 0x01 announces OFF. Nothing is written here, so the test has to agree with what
        // the R key then does.
        const bool on = !(stat & 0x41);
        gameext_showGameMessage(t.kind == CEILING ? (on ? "Ceiling Relative ON" : "Ceiling Relative OFF")
                                                  : (on ? "Floor Relative ON" : "Floor Relative OFF"));
    }
    // 3. Surface shade by one, the sector's sprites kept as they look.
    shadeStepKeys(t);
    // 4. The copied picture only.
    if (apostrophe && take(KEY_ENTER) && somethingCopied()) {
        printext256(0, 0, 15, 0, "Put Graphic ONLY", 0);
        setPicture(t, editorCopiedPicture);
    }
    // 5. The copied shade onto everything with the copied picture.
    if (semicolon && take(KEY_S) && somethingCopied()) copyShadeByPicture(t);
    // 6. Replace the aimed picture everywhere (or in the highlighted sectors).
    if (apostrophe && take(KEY_C) && somethingCopied()) replacePictures(t);
    // 7. Tag and shade prompts.
    if (apostrophe) {
        tagPrompt3D(t, KEY_T, "Wall lotag: ", "Sector lotag: ", "Sprite lotag: ", 0);
        tagPrompt3D(t, KEY_H, "Wall hitag: ", "Sector hitag: ", "Sprite hitag: ", 1);
        tagPrompt3D(t, KEY_S, "Wall shade: ", "Sector shade: ", "Sprite shade: ", 2);
        // isSector is tested first, so V stays down when the target is no sector.
        if (isSector(t) && take(KEY_V)) {
            sector& s = sectors[t.sector];
            store(s.visibility, prompt(t, "Sector visibility: ", s.visibility, 1),
                  sectorChangeCount[t.sector]);
        }
        // 8. The view switches.
        if (take(KEY_X)) gameext_voxelsOn = !gameext_voxelsOn;
        if (take(KEY_Z)) gameext_rotateItems = !gameext_rotateItems;
        if (take(KEY_A)) gameext_itemSizes = !gameext_itemSizes;
        // 9. Hiding sprites: the game's helpers, then all, then none.
        if (take(KEY_M)) {
            // Counts 0, 1, 2 and back to 0; applyHideState must follow at once to bring the
            // sprites' bits in line.
            gameext_spriteHideState = uint8_t((gameext_spriteHideState + 1) % 3);
            applyHideState();
        }
        // 10. The copied palette onto the highlighted sectors and their walls.
        if (take(KEY_P) && somethingCopied())
            forHighlightedSectors([](int s) {
                // Works on the highlighted sectors and ignores the target; without a highlight
                // nothing changes, though P is used up.
                store(sectors[s].ceilingpal, editorCopiedPalette, sectorChangeCount[s]);
                store(sectors[s].floorpal, editorCopiedPalette, sectorChangeCount[s]);
                forSectorWalls(s,
                               [](int w) { store(walls[w].pal, editorCopiedPalette, wallChangeCount[w]); });
            });
    }
    // 11. Darkness where the copied palette is.
    if (semicolon && take(KEY_P) && somethingCopied())
        forHighlightedSectors([](int s) {
            // Ceiling, floor and each wall are judged by their own palette, so one sector may be
            // darkened in part. 127 is the darkest shade the field can hold.
            if (paletteMatches(sectors[s].ceilingpal))
                store(sectors[s].ceilingshade, 127, sectorChangeCount[s]);
            if (paletteMatches(sectors[s].floorpal)) store(sectors[s].floorshade, 127, sectorChangeCount[s]);
            forSectorWalls(s, [](int w) {
                if (paletteMatches(walls[w].pal)) store(walls[w].shade, 127, wallChangeCount[w]);
            });
        });
    // 13. The copied picture.
    if (take(KEY_W) && somethingCopied()) setPicture(t, editorCopiedPicture);
}

// ---- 2D keys and the sky and shade menu ----

void showMenuReport(const char* report) {
    gameext_status2D(" ");
    editor_clear2DStatusBar();
    // A null report only clears the status bar, which is how an entry without a count or a
    // cancelled one ends.
    if (!report) return;
    printext16(8, editorStatusTop + 32, editorColorIndex[11], -1, report, 0);
    editor_holdStatusBar(); // read before the map takes the band back
}

// A shade menu answer: nothing for an answer whose low 16 bits are 0.
bool menuAnswer(const char* text, int32_t* answer) {
    *answer = tagkey_services.prompt2D(text, 0, TAGKEY_PROMPT_MAX, 1);
    // The prompt starts at 0, so an unchanged answer does nothing. The test also drops 65536,
    // whose low 16 bits are 0.
    return (*answer & 0xFFFF) != 0;
}

void shadeAdjustEverything(int32_t change) {
    // Walls are marked in a bitmap of their own: a wall's extra may hold its floor-side link.
    static uint8_t done[MAXWALLS / 8];
    const auto adjustSector = [&](int s) {
        addShade(sectors[s].ceilingshade, change, sectorChangeCount[s]);
        addShade(sectors[s].floorshade, change, sectorChangeCount[s]);
        int steps = 0;
        // Follows the sector's sprite list. The index test ends it at the closing negative link,
        // and the step count ends it even if damaged links form a loop.
        for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES && steps < MAXSPRITES;
             i = nextspritesect[i], ++steps)
            addShade(sprites[i].shade, change, spriteChangeCount[i]);
    };
    // Only a negative count means the whole map; a count of 0 goes on and visits nothing. Here
    // each wall is met once by its number, so the bitmap is not needed.
    if (selSectorCount < 0) {
        for (int w = 0; w < numwalls; w++)
            addShade(walls[w].shade, change, wallChangeCount[w]);
        for (int s = 0; s < numsectors; s++)
            adjustSector(s);
        return;
    }
    memset(done, 0, sizeof done);
    const auto adjustWall = [&](int w) {
        // A wall between two highlighted sectors is reached from both sides, once as a wall and
        // once as a nextwall. Without the bit it would get the change twice. The range test also
        // drops the -1 that nextwall holds on a wall with no neighbour.
        if (w < 0 || w >= numwalls || (done[w >> 3] >> (w & 7) & 1)) return;
        done[w >> 3] |= uint8_t(1 << (w & 7));
        addShade(walls[w].shade, change, wallChangeCount[w]);
    };
    forHighlightedSectors([&](int s) {
        adjustSector(s);
        forSectorWalls(s, [&](int w) {
            adjustWall(w);
            // The back side is shaded too, even if its sector is not highlighted, so both faces of
            // a shared wall move together.
            adjustWall(walls[w].nextwall);
        });
    });
}

// The menu number and the prompt share one condition, so a refused answer falls through the other
// numbers to the last branch, which only clears the bar.
void runMenuEntry(int entry) {
    int32_t answer;
    char report[64];
    const char* shown = nullptr;
    if (entry == 1 && menuAnswer("Plax Sky set shade to #: ", &answer)) {
        int count = 0;
        for (int s = 0; s < numsectors; s++)
            if (sectors[s].ceilingstat & 1) {
                // The answer is clamped, not cut: 200 sets 127. Sky ceilings are those with bit 0
                // of ceilingstat set, and the count takes in those that already had the shade.
                store(sectors[s].ceilingshade, clampShade(answer), sectorChangeCount[s]);
                count++;
            }
        snprintf(report, sizeof report, "%d Plax Sky shades set.", count);
        shown = report;
    } else if (entry == 2 && menuAnswer("Plax Sky adjust shade by (+10000 for negative): ", &answer)) {
        // Converted once before the loop, so all the sky ceilings move by the same signed amount.
        const int32_t change = gameext_adjustAmount(answer);
        int count = 0;
        for (int s = 0; s < numsectors; s++)
            if (sectors[s].ceilingstat & 1) {
                addShade(sectors[s].ceilingshade, change, sectorChangeCount[s]);
                count++;
            }
        snprintf(report, sizeof report, "%d Plax Sky shades adjusted.", count);
        shown = report;
    } else if (entry == 3 && menuAnswer("Adjust amount (+10000 for negative): ", &answer)) {
        shadeAdjustEverything(gameext_adjustAmount(answer));
    } else if (entry == 4 && menuAnswer("Adjust non-zero vis sectors by (+10000 for neg): ", &answer)) {
        const int32_t change = gameext_adjustAmount(answer);
        int count = 0;
        const auto visit = [&](int s) {
            // Sectors at 0 are left out and not counted. The clamp below can bring a sector to 0,
            // as 3 with a change of -10 does, and a later adjustment then passes it by.
            if (sectors[s].visibility == 0) return;
            store(sectors[s].visibility, std::clamp<int64_t>(int64_t(sectors[s].visibility) + change, 0, 255),
                  sectorChangeCount[s]);
            count++;
        };
        if (selSectorCount < 0)
            for (int s = 0; s < numsectors; s++)
                visit(s);
        else
            forHighlightedSectors(visit);
        snprintf(report, sizeof report, "%d Vis adjusted.", count);
        shown = report;
    } else {
        showMenuReport(nullptr);
        return;
    }
    showMenuReport(shown);
}

void keys2D(const Target& t) {
    (void)t;
    if (!down(TAGKEY_APOSTROPHE)) return;
    if (take(KEY_M)) gameext_skyShadeMenu();
    // Runs through 0 to 4 and starts again, so the fifth press is back at the first level.
    if (take(KEY_V)) gameext_captionLevel = int16_t(gameext_captionLevel >= 4 ? 0 : gameext_captionLevel + 1);
    if (selWallSpriteCount >= 0 && take(KEY_D)) {
        // The prompt opens at 0 rather than at a present value, because one answer goes to all the
        // selected sprites.
        const int32_t answer = tagkey_services.prompt2D("Sprite Clipdist: ", 0, TAGKEY_PROMPT_MAX, 1);
        for (int k = 0; k < selWallSpriteCount; k++) {
            const int entry = selWallSpriteList[k];
            // The list mixes walls and sprites. Entries without the sprite bit are skipped, and
            // the rest give the index once the bit is removed, so 0x4007 is sprite 7.
            if (!(entry & HIGHLIGHT_SPRITE)) continue;
            const int i = entry & ~HIGHLIGHT_SPRITE;
            if (i < MAXSPRITES) store(sprites[i].clipdist, answer, spriteChangeCount[i]);
        }
        gameext_status2D(" ");
        editor_clear2DStatusBar();
    }
}

} // namespace

// Built from the same two tables the handlers use, so a row added there shows up here without
// further work. The boolean rows have no kind of their own and are listed as SPRITE.
std::vector<TagPromptKey> gameext_tagPromptKeys() {
    std::vector<TagPromptKey> keys;
    for (const PromptRow& row : promptRows)
        keys.push_back({TAGKEY_APOSTROPHE, row.key, row.shift, row.kind});
    for (const BooleanRow& row : booleanRows)
        keys.push_back({TAGKEY_SEMICOLON, row.key, row.shift, SPRITE});
    return keys;
}

int32_t gameext_adjustAmount(int32_t answer) {
    // Lets a prompt ask for a negative amount by adding TAGKEY_ADJUST_NEGATIVE: that limit plus 5
    // gives -5, while the limit itself and anything below it is returned as it is.
    return answer <= TAGKEY_ADJUST_NEGATIVE ? answer : TAGKEY_ADJUST_NEGATIVE - answer;
}

void gameext_skyShadeMenu() {
    editor_clear2DStatusBar();
    static const char* const lines[] = {"(1) Plax Set ", "(2) Plax Adjust ", "(3) Shade Adjust ",
                                        "(4) Visibility "};
    int row = 0;
    for (const char* line : lines)
        printext16(8, editorStatusTop + 32 + 8 * row++, editorColorIndex[11], -1, line, 0);
    videoShowFrame(0);
    // The keys that opened the menu may still be down. Without this the loop below would take one
    // of them as the choice at once.
    memset(input_keyState, 0, sizeof input_keyState);
    int key;
    for (;;) {
        // A quit event closes the menu and is left for the editor's loop to act on.
        if (tagkey_services.pumpEvents && tagkey_services.pumpEvents() == -1) return;
        // Finds the lowest scan code that is down, so of two keys pressed together the one with
        // the smaller code counts.
        const uint8_t* down = std::find_if(std::begin(input_keyState), std::end(input_keyState),
                                           [](uint8_t state) { return state != 0; });
        if (down != std::end(input_keyState)) {
            key = int(down - input_keyState);
            break;
        }
        // Sleeps until an event or the time limit rather than spinning; the loop then pumps again,
        // so a missed wake-up costs half a second at most.
        if (tagkey_services.waitForEvent) tagkey_services.waitForEvent(MENU_WAIT_MS);
    }
    // The key that chose or closed the menu does nothing else: Esc opens no file menu, D deletes nothing,
    // also while it is held and repeats.
    input_clearKeysHoldingOver();
    // Only the digits 1 to 4 choose an entry; any other key just closes the menu. KEY_1 is 2, so
    // the digit 3 arrives as 4 and becomes entry 3.
    if (key < KEY_1 || key > KEY_1 + 3) return;
    runMenuEntry(key - KEY_1 + 1);
}

// The order matters. The visibility keys take keypad plus and minus before the surface shade step
// can see them, and the apostrophe keys must run before the semicolon keys, which they may switch
// off for the frame.
void gameext_tagKeys() {
    const Target t = findTarget();
    visibilityKeys();
    apostropheKeys(t);
    semicolonKeys(t);
    if (t.in3D)
        keys3D(t);
    else
        keys2D(t);
}

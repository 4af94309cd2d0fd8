// The item count, the wall and sprite panels, the sprite search and the sprite menu.
#include "game/gamescreens.h"

#include "editor/services/editstate.h"
#include "editor/views/prompts.h"
#include "engine/art/palette.h"
#include "engine/core/testreset.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "engine/video/videomode.h"
#include "game/gameext.h"
#include "game/gameops.h"
#include "game/taghelp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

// Draws the game's screens on the 2D status bar and runs the sprite search. The sprite command
// opens a menu that edits the sprite's extra bits or leads to the search menu, which sets the
// criteria, clears old marks and finds the first match; the sector command then steps to the next
// one. Progress is kept in the sprites themselves, as a mark bit in extra, while the globals here
// hold the picture and the model sprite. The panels and the search do nothing in 3D mode, and
// drawing goes through gamescreen_services.
uint8_t gameext_searchUseHitag;
uint8_t gameext_searchUseLotag;
int16_t gameext_searchPicture;
int16_t gameext_searchSprite;
int32_t gameext_itemCount[MAXTILES];
int32_t gameext_multiItemCount[MAXTILES];

namespace {

enum : int {
    KEY_ESC = 0x01,
    KEY_1 = 0x02,
    KEY_2 = 0x03,
    KEY_3 = 0x04,
    KEY_4 = 0x05,
    KEY_ENTER = 0x1C,
    KEY_F5 = 0x3F,
    KEY_F8 = 0x42,
    KEY_MENU_ALIAS = 0x40, // F8, F9, F10 with this bit cleared are 1, 2, 3
};
// Three bits hold 0 to 7, but the menu offers and stores only 0 to SKILL_MAX.
constexpr int16_t EXTRA_SKILL = 0x7;
constexpr int SKILL_MAX = 3;

void gamescreens_reset() {
    gameext_searchUseHitag = 0;
    gameext_searchUseLotag = 0;
    gameext_searchPicture = 0;
    gameext_searchSprite = 0;
    memset(gameext_itemCount, 0, sizeof gameext_itemCount);
    memset(gameext_multiItemCount, 0, sizeof gameext_multiItemCount);
}
const TestResetHook resetHook(gamescreens_reset);

bool in3DMode() {
    return videoModeTag == VIDEO_MODE_TAG_3D;
}

// Colours are 2D colours, as everywhere on the 2D screen: the palette index the editor chose for the
// colour number, so the text reads on any palette.
void print(int x, int offset, int colour, const char* text, int32_t flags = 0) {
    // The mask keeps the table index within 0..255 for any colour number passed in.
    gamescreen_services.print(x, editorStatusTop + offset, editorColorIndex[colour & 255], -1, text, flags);
}

void printf16(int x, int offset, int colour, const char* format, int value) {
    char text[96];
    snprintf(text, sizeof text, format, value);
    print(x, offset, colour, text);
}

// The search's own mark moves with every search and is no edit; the sprite menu's choices are edits,
// which the quit must not lose.
enum class Edit : bool { no, yes };
// An unchanged value returns early, so the change counter, and the renderer caches keyed by it,
// move only on a real change.
void setExtra(int spritenum, int16_t extra, Edit edit = Edit::no) {
    if (sprites[spritenum].extra == extra) return;
    sprites[spritenum].extra = extra;
    spriteChangeCount[spritenum]++;
    if (edit == Edit::yes) mapChanged = 1;
}

struct CountRow {
    const char* label;
    int16_t picnum;
};
struct CountColumn {
    int x;
    const char* heading;
    // A column with fewer than nine entries leaves the rest zeroed, and the null label ends its
    // drawing. The weapon column fills all nine, so a tenth entry needs a larger array.
    CountRow rows[9];
};

const CountColumn countColumns[] = {
    {8, "Item Count", {{"10%Health=", 1802}, {"HealthBot=", 1810}, {"Armor    =", 3030}}},
    {136,
     "Inventory",
     {{"Med-Kit  =", 1803},
      {"Bio_Suit =", 1837},
      {"NightGogs=", 3031},
      {"SmokeBomb=", 1804},
      {"Tool_Box =", 1813},
      {"Heat_Card=", 1819},
      {"FlashBomb=", 1805},
      {"Caltrops =", 1829}}},
    {264,
     "Weapon Count",
     {{"Shuriken =", 1793},
      {"Uzi      =", 1797},
      {"Riot_Gun =", 1794},
      {"Misl_Bat =", 1818},
      {"40mm     =", 1817},
      {"Mines    =", 1842},
      {"Rail_Gun =", 1811},
      {"Evil Head=", 1814},
      {"Heart    =", 1824}}},
    {392,
     "Ammo Count",
     {{"Bullets  =", 1799},
      {"ShotShell=", 1823},
      {"Rockets  =", 1800},
      {"40mmShell=", 1831},
      {"Rail_Pack=", 1812}}},
};

// The sprite whose tags the search compares; sprite 0 when the number lies outside the sprites.
const sprite& searchModel() {
    return sprites[gameext_searchSprite >= 0 && gameext_searchSprite < MAXSPRITES ? gameext_searchSprite : 0];
}

// A sprite matches the search when every criterion in use holds.
bool matches(const sprite& s, int picnum) {
    // The tags are read from the model sprite at each comparison, not copied when the search
    // starts, so editing that sprite's tags changes what a running search finds.
    const sprite& model = searchModel();
    return (!gameext_searchByPicture || s.picnum == picnum) &&
           (!gameext_searchUseHitag || s.hitag == model.hitag) &&
           (!gameext_searchUseLotag || s.lotag == model.lotag);
}

void drawSearchMenu() {
    gamescreen_services.clearBar();
    print(8, 32, GAMESCREEN_COLOUR, "Toggle Sprite Seach Criteria.  ESC quits.");
    const char* labels[3] = {
        "(1) Use PicNum in search: ", "(2) Use HiTag in search: ", "(3) Use LowTag in search: "};
    const uint8_t values[3] = {gameext_searchByPicture, gameext_searchUseHitag, gameext_searchUseLotag};
    for (int i = 0; i < 3; i++) {
        print(8, 48 + 8 * i, GAMESCREEN_COLOUR, labels[i]);
        print(GAMESCREEN_FLAG_X, 48 + 8 * i, GAMESCREEN_COLOUR, values[i] ? "TRUE" : "FALSE");
    }
    gamescreen_services.present(0);
}

// Opened only from the sprite menu, which the 3D mode never shows, so the search always starts.
void searchMenu(int spritenum) {
    static const int choiceKeys[] = {KEY_1, KEY_2, KEY_3, KEY_4};
    for (;;) {
        drawSearchMenu();
        // Checked after the drawing, so switching off the last criterion turns the picture
        // criterion back on and the loop draws again to show it as TRUE.
        if (!gameext_searchByPicture && !gameext_searchUseHitag && !gameext_searchUseLotag) {
            // A search without any criterion would match every sprite.
            gameext_searchByPicture = 1;
            continue;
        }
        // The 3 that opened this menu may still be held down; without the wait it would at once
        // toggle the third criterion.
        if (gameext_waitForRelease(choiceKeys, 4) == GAME_KEY_WAIT_QUIT) break;
        memset(input_keyState, 0, sizeof input_keyState);
        if (gameext_waitForKey() == GAME_KEY_WAIT_QUIT) break;
        const struct {
            int key;
            uint8_t* setting;
        } toggles[] = {{KEY_1, &gameext_searchByPicture},
                       {KEY_2, &gameext_searchUseHitag},
                       {KEY_3, &gameext_searchUseLotag}};
        for (const auto& toggle : toggles)
            if (input_keyState[toggle.key]) {
                *toggle.setting ^= 1;
                // Cleared so that one press toggles once.
                input_keyState[toggle.key] = 0;
            }
        if (input_keyState[KEY_ESC] || input_keyState[KEY_ENTER]) break;
    }
    // The key that closed the screen does nothing else, also while it is held and repeats.
    input_clearKeyHoldingOver(KEY_ESC);
    input_clearKeyHoldingOver(KEY_ENTER);

    int picnum = sprites[spritenum].picnum;
    // Picture 0 is not taken from the sprite; the user is asked for a tile number instead.
    if (picnum == 0) picnum = gameext_prompt2D("Find sprite (tile number): ", 0, MAXTILES - 1, 1);
    gameext_searchPicture = int16_t(picnum);
    gameext_searchSprite = int16_t(spritenum);
    // Takes the mark off every sprite, so the new search starts from the beginning and does not
    // skip what an earlier one found.
    for (int i = 0; i < MAXSPRITES; i++)
        setExtra(i, int16_t(sprites[i].extra & ~GAMEEXT_SEARCH_MARK));
    // On success the editor has already been moved to the match. Only a search without any result
    // clears the status line and the bar.
    if (gameext_findNextSearchSprite(picnum) < 0) {
        gameext_status2D(" ");
        gamescreen_services.clearBar();
    }
}

void showSpriteAttributes(int spritenum) {
    gameext_status2D(" ");
    gamescreen_services.clearBar();
    // Read as unsigned so that testing the flags does not involve the sign of the 16-bit field.
    const uint16_t extra = uint16_t(sprites[spritenum].extra);
    print(8, 32, GAMESCREEN_COLOUR, "Current attributes for selected sprite:");
    printf16(8, 48, GAMESCREEN_COLOUR, "     Skill = %d", extra & EXTRA_SKILL);
    printf16(8, 56, GAMESCREEN_COLOUR, "     Multi Item = %d", (extra & GAMEEXT_MULTI_ITEM) ? 1 : 0);
    printf16(8, 64, GAMESCREEN_COLOUR, "     Debug = %d", (extra & GAMEEXT_DEBUG_FLAG) ? 1 : 0);
    gamescreen_services.hold();
}

} // namespace

void gameext_countItems() {
    memset(gameext_itemCount, 0, sizeof gameext_itemCount);
    memset(gameext_multiItemCount, 0, sizeof gameext_multiItemCount);
    for (const sprite& s : std::span(sprites, MAXSPRITES)) {
        // Only sprites with status number 0 are counted.
        if (s.statnum != 0) continue;
        int picnum = s.picnum;
        if (picnum < 0 || picnum >= MAXTILES) continue;
        // Both uzi pictures count as one item, so the Uzi row shows their sum.
        if (picnum == GAMESCREEN_UZI_FLOOR) picnum = GAMESCREEN_UZI;
        ((s.extra & GAMEEXT_MULTI_ITEM) ? gameext_multiItemCount : gameext_itemCount)[picnum]++;
    }
}

void gameext_sectorPanel(int) {
    if (in3DMode()) return;
    input_keyState[KEY_F5] = 0;
    gamescreen_services.clearBar();
    // Counted afresh each time the panel opens, since the arrays are not kept up to date while the
    // map is edited.
    gameext_countItems();
    for (const CountColumn& column : countColumns) {
        print(column.x, GAMESCREEN_COUNT_HEADING, GAMESCREEN_COLOUR, column.heading);
        int offset = GAMESCREEN_COUNT_FIRST_ROW;
        for (const CountRow& row : column.rows) {
            if (!row.label) break;
            char text[64];
            snprintf(text, sizeof text, "%s %d", row.label, gameext_itemCount[row.picnum]);
            print(column.x, offset, GAMESCREEN_COLOUR, text);
            // The second number, in its own colour and further right, counts the sprites with the
            // multi-player bit; the first leaves those out.
            snprintf(text, sizeof text, "%s %d", "", gameext_multiItemCount[row.picnum]);
            print(column.x + GAMESCREEN_MULTI_OFFSET, offset, GAMESCREEN_MULTI_COLOUR, text);
            offset += 8;
        }
    }
    // Puts the next free tag on the status line as well and stores it in gameext_nextTag.
    gameext_findNextMarkerTag();
    gamescreen_services.hold();
}

void gameext_wallPanel(int wallnum) {
    if (in3DMode()) return;
    gamescreen_services.clearBar();
    printf16(8, 32, GAMESCREEN_COLOUR, "Wall %d", wallnum);
    gamescreen_services.hold();
}

void gameext_spritePanel(int spritenum) {
    if (in3DMode()) return;
    // Forgets the keys already down, so the press that opened the panel is not seen by the tag
    // help.
    memset(input_keyState, 0, sizeof input_keyState);
    gameext_showTagHelp(spritenum);
}

void gameext_sectorCommand(int) {
    if (in3DMode()) return;
    gamescreen_services.clearBar();
    print(8, 32, GAMESCREEN_COLOUR, "Current attributes for sprite being searched for:");
    printf16(8, 48, GAMESCREEN_COLOUR, "PicNum = %d", gameext_searchPicture);
    const sprite& model = searchModel();
    printf16(8, 56, GAMESCREEN_COLOUR, "HiTag = %d", model.hitag);
    printf16(8, 64, GAMESCREEN_COLOUR, "LowTag = %d", model.lotag);
    gamescreen_services.hold();
    // Runs after the user has seen the criteria and goes on from the marks, so each use of the
    // command moves to another match.
    gameext_findNextSearchSprite(gameext_searchPicture);
}

// Returns the first unmatched-so-far sprite in sector order, marks it and moves the editor there.
// The mark makes the next call pass over it, and once every match is marked the result is -1; it
// does not wrap round until the search menu clears the marks.
int gameext_findNextSearchSprite(int picnum) {
    if (in3DMode()) return -1;
    const int sectorCount = std::min<int>(numsectors, MAXSECTORS); // none walked without sectors
    for (int sec = 0; sec < sectorCount; sec++) {
        // A damaged list (a cycle, an index past the sprites) ends the walk; the count alone bounds it.
        int i = headspritesect[sec];
        for (int steps = 0; steps < MAXSPRITES; steps++, i = nextspritesect[i]) {
            if (i < 0 || i >= MAXSPRITES) break;
            const sprite& s = sprites[i];
            if ((s.extra & GAMEEXT_SEARCH_MARK) || !matches(s, picnum)) continue;
            setExtra(i, int16_t(s.extra | GAMEEXT_SEARCH_MARK));
            editorSector = int16_t(sec);
            // The sprite's height is less the eye height, so the view stands at the sprite as if
            // on its level.
            editorPos = {s.x, s.y, s.z - editorEyeHeight};
            return i;
        }
    }
    return -1;
}

void gameext_spriteCommand(int spritenum) {
    // Comes before the mode test, so the sprite and wall fields are normalised in 3D mode too,
    // where no menu opens.
    gameext_fixupMap();
    if (in3DMode() || spritenum < 0 || spritenum >= MAXSPRITES) return;
    gamescreen_services.clearBar();
    print(8, 32, GAMESCREEN_COLOUR, "(1)  Skill Level - 0=Easy 1=Normal 2=Hard 3=Crazy");
    print(8, 40, GAMESCREEN_COLOUR, "(2)  Multi-Player Item Toggle");
    print(8, 48, GAMESCREEN_COLOUR, "(3)  Find Sprite");
    print(8, 56, GAMESCREEN_COLOUR, "(4)  Dbug Toggle (* Programming use only *) ");
    gamescreen_services.present(0);

    static const int menuKey[] = {KEY_F8};
    // F8 shares its choice with the 1 key, so an F8 still held from opening the menu would
    // otherwise pick the skill entry.
    int key = gameext_waitForRelease(menuKey, 1);
    if (key != GAME_KEY_WAIT_QUIT) {
        memset(input_keyState, 0, sizeof input_keyState);
        key = gameext_waitForKey();
    }
    if (key != GAME_KEY_WAIT_QUIT) {
        // The key that chose does nothing else, also while it is held and repeats.
        input_clearKeysHoldingOver();
        // Lets function keys choose as well: F8 is 0x42, and without bit 0x40 it is 0x02, the code
        // of the 1 key.
        const int choice = key & ~KEY_MENU_ALIAS;
        const int16_t extra = sprites[spritenum].extra;
        if (choice == KEY_1) {
            char prompt[64];
            snprintf(prompt, sizeof prompt, "Sprite (%d) Skill Level (0-3) : ", spritenum);
            int32_t skill = gameext_prompt2D(prompt, extra & EXTRA_SKILL, 65536, 1);
            // The prompt accepts far larger numbers, so the limit is set here: an answer of 7
            // becomes 3, and a negative one becomes 0.
            skill = std::clamp(skill, 0, SKILL_MAX);
            // Replaces only the three skill bits: extra 0x25 with skill 2 becomes 0x20 | 2 = 0x22.
            // The field is read again because the prompt ran in between.
            setExtra(spritenum, int16_t((sprites[spritenum].extra & ~EXTRA_SKILL) | skill), Edit::yes);
        } else if (choice == KEY_2) {
            setExtra(spritenum, int16_t(extra ^ GAMEEXT_MULTI_ITEM), Edit::yes);
        } else if (choice == KEY_3) {
            searchMenu(spritenum);
        } else if (choice == KEY_4) {
            setExtra(spritenum, int16_t(uint16_t(extra) ^ GAMEEXT_DEBUG_FLAG), Edit::yes);
        }
    }
    // Reached after every choice, also after a key that chose nothing, and reads extra anew so
    // that it shows the state after the edit.
    showSpriteAttributes(spritenum);
}

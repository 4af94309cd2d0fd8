// The game's function-key screens: the item count, the wall and sprite panels, the sprite search (F7)
// and the sprite menu (F8) with its skill prompt and search menu, key waits driven through the real
// event queue (one ended by a window close).

#include "game/gamescreens.h"

#include "editor/input/loop2d.h"
#include "editor/mapops/wallblocks.h"
#include "editor/services/settings.h"
#include "editor/views/view2d.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/platform/timer.h"
#include "game/game_install.h"
#include "tools/gen/gen_map.h"
#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/services/statusline.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/draw2d/text.h"
#include "engine/image/image.h"
#include "engine/video/screenshot.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"
#include "game/gameext.h"
#include "game/tagkeys.h"
#include "tests/game/screen_testutil.h"
#include "tests/support/testtools.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace screentest;

namespace {

class GameScreenTest : public ScreenTest {
protected:
    static int addSprite(int sector, int picnum, int16_t extra = 0, int statnum = 0) {
        const int i = insertsprite(int16_t(sector), int16_t(statnum));
        sprites[i].picnum = int16_t(picnum);
        sprites[i].extra = extra;
        return i;
    }
    // A text at (x, status bar's top + offset) in 2D colour `colour`.
    static Drawn at(int x, int offset, int colour, const std::string& text, int flags = 0) {
        return {x, kStatusTop + offset, colour2D(colour), flags, text};
    }
    static bool shown(const Drawn& d) { return std::find(drawn.begin(), drawn.end(), d) != drawn.end(); }
};

TEST_F(GameScreenTest, ItemCountScreen) {
    numsectors = 1;
    addSprite(0, GAMESCREEN_UZI_FLOOR);
    addSprite(0, GAMESCREEN_UZI);
    addSprite(0, GAMESCREEN_UZI, GAMEEXT_MULTI_ITEM);
    addSprite(0, 1802, GAMEEXT_MULTI_ITEM);
    addSprite(0, 1802, 0, 1);                 // another status: not counted
    sprites[addSprite(0, 1803)].statnum = -1; // a status below 0 (a damaged record) is not counted either
    // The skill, search and debug bits beside the multi-player bit do not move a sprite between the counts.
    addSprite(0, 1802, int16_t(0x9007));
    addSprite(0, 1810, int16_t(0x9207)); // two of this one, so that no two counts are equal
    addSprite(0, 1810, int16_t(0x9207));
    addSprite(0, 30000);
    addSprite(0, MAXTILES - 1);
    addSprite(0, -5);
    const int marker = addSprite(0, GAMEEXT_MARKER_TILE);
    sprites[marker].hitag = 2;
    sprites[marker].lotag = 41;
    input_keyState[0x3F] = 1;
    gameext_sectorPanel(-1);
    EXPECT_EQ(input_keyState[0x3F], 0);
    EXPECT_EQ(gameext_itemCount[GAMESCREEN_UZI], 2);
    EXPECT_EQ(gameext_itemCount[GAMESCREEN_UZI_FLOOR], 0);
    EXPECT_EQ(gameext_multiItemCount[GAMESCREEN_UZI], 1);
    EXPECT_EQ(gameext_itemCount[1802], 1);
    EXPECT_EQ(gameext_multiItemCount[1802], 1);
    EXPECT_EQ(gameext_itemCount[1810], 0);
    EXPECT_EQ(gameext_itemCount[1803], 0);
    EXPECT_EQ(gameext_multiItemCount[1810], 2);
    EXPECT_EQ(gameext_itemCount[30000], 1);
    EXPECT_EQ(gameext_itemCount[MAXTILES - 1], 1);

    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), clearMark());
    const Drawn expected[] = {
        at(8, 32, 11, "Item Count"),
        at(136, 32, 11, "Inventory"),
        at(264, 32, 11, "Weapon Count"),
        at(392, 32, 11, "Ammo Count"),
        at(8, 44, 11, "10%Health= 1"),
        at(112, 44, 14, " 1"),
        at(8, 52, 11, "HealthBot= 0"),
        at(112, 52, 14, " 2"),
        at(8, 60, 11, "Armor    = 0"),
        at(136, 92, 11, "FlashBomb= 0"),
        at(136, 100, 11, "Caltrops = 0"),
        at(264, 52, 11, "Uzi      = 2"),
        at(368, 52, 14, " 1"),
        at(264, 108, 11, "Heart    = 0"),
        at(392, 76, 11, "Rail_Pack= 0"),
        at(496, 76, 14, " 0"),
    };
    for (const Drawn& d : expected)
        EXPECT_TRUE(shown(d)) << d;
    // Three + eight + nine + five rows of two texts, four headings.
    EXPECT_EQ(drawn.size(), 1u + 4u + 2u * 25u);
    EXPECT_STREQ(statusLineText, "Next tag = 42");
    EXPECT_EQ(holds, 1);
}

// The item count's columns: each column's x, heading, and rows of label and picture.
struct CountRowDoc {
    const char* label;
    int picnum;
};
struct CountColumnDoc {
    int x;
    const char* heading;
    std::vector<CountRowDoc> rows;
};
const std::vector<CountColumnDoc> documentedColumns = {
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

// Every row of the item count: each column's heading in 2D colour 11, each row's label with its own
// single-player count in colour 11 (row r of the whole screen has r + 1 items) and, 104 pixels right of
// the label, its multi-player count (r % 4) in colour 14, the yellow that reads on black.
TEST_F(GameScreenTest, ItemCountShowsEveryDocumentedRow) {
    const std::vector<CountColumnDoc>& columns = documentedColumns;
    numsectors = 1;
    int r = 0;
    for (const CountColumnDoc& column : columns)
        for (const CountRowDoc& row : column.rows) {
            for (int k = 0; k <= r; k++)
                addSprite(0, row.picnum);
            for (int k = 0; k < r % 4; k++)
                addSprite(0, row.picnum, GAMEEXT_MULTI_ITEM);
            r++;
        }
    ASSERT_EQ(r, 25);
    gameext_sectorPanel(-1);
    std::vector<Drawn> expected = {clearMark()};
    r = 0;
    for (const CountColumnDoc& column : columns) {
        expected.push_back(at(column.x, 32, 11, column.heading));
        int offset = 44; // the ninth row, at 108, ends 29 rows above the bottom: above the status line
        for (const CountRowDoc& row : column.rows) {
            expected.push_back(
                at(column.x, offset, 11, std::string(row.label) + " " + std::to_string(r + 1)));
            expected.push_back(at(column.x + 104, offset, 14, " " + std::to_string(r % 4)));
            offset += 8;
            r++;
        }
    }
    EXPECT_EQ(drawn, expected);
}

// Picture 0 is an item like any other; pictures outside the tiles are not counted anywhere.
TEST_F(GameScreenTest, ItemCountTakesEveryTileAndNothingElse) {
    numsectors = 1;
    addSprite(0, 0);
    addSprite(0, 0, GAMEEXT_MULTI_ITEM);
    addSprite(0, MAXTILES - 1, GAMEEXT_MULTI_ITEM);
    addSprite(0, MAXTILES);
    addSprite(0, MAXTILES, GAMEEXT_MULTI_ITEM);
    addSprite(0, -1);
    addSprite(0, -1, GAMEEXT_MULTI_ITEM);
    gameext_countItems();
    EXPECT_EQ(gameext_itemCount[0], 1);
    EXPECT_EQ(gameext_multiItemCount[0], 1);
    EXPECT_EQ(gameext_multiItemCount[MAXTILES - 1], 1);
    int64_t total = 0;
    for (int i = 0; i < MAXTILES; i++)
        total += gameext_itemCount[i] + gameext_multiItemCount[i];
    EXPECT_EQ(total, 3);
}

// A searched-for sprite number outside the sprites compares with sprite 0's tags.
TEST_F(GameScreenTest, SearchModelOutsideTheSpritesIsSpriteZero) {
    numsectors = 1;
    const int zero = addSprite(0, 5);
    ASSERT_EQ(zero, 0);
    sprites[zero].hitag = 7;
    sprites[zero].lotag = 8;
    // The sprites with one more record behind them: a number past the last sprite must not reach it.
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    wider.push_back(sprites[zero]);
    wider.back().hitag = 99;
    wider.back().lotag = 98;
    sprite* const saved = sprites;
    sprites = wider.data();
    gameext_searchPicture = 5;
    for (const int16_t number : {int16_t(MAXSPRITES), int16_t(-1), int16_t(-30000)}) {
        SCOPED_TRACE(number);
        gameext_searchSprite = number;
        wider[zero].extra = 0;
        drawn.clear();
        gameext_sectorCommand(0);
        EXPECT_TRUE(shown(at(8, 56, 11, "HiTag = 7")));
        EXPECT_TRUE(shown(at(8, 64, 11, "LowTag = 8")));
        EXPECT_NE(wider[zero].extra & GAMEEXT_SEARCH_MARK, 0);
    }
    sprites = saved;
}

// A sector list damaged so that it leads past the last sprite ends the search there, and a new search
// clears the marks of the sprites only.
TEST_F(GameScreenTest, SearchStaysInsideTheSprites) {
    numsectors = 1;
    const int s = addSprite(0, 1797);
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    sprite beyond = sprites[s];
    beyond.extra = 0;
    wider.push_back(beyond);
    sprite* const saved = sprites;
    sprites = wider.data();
    const int16_t head = headspritesect[0];
    headspritesect[0] = MAXSPRITES;
    EXPECT_EQ(gameext_findNextSearchSprite(1797), -1);
    headspritesect[0] = head;
    EXPECT_EQ(wider[MAXSPRITES].extra, 0);

    wider[MAXSPRITES].extra = GAMEEXT_SEARCH_MARK;
    play({press(SDL_SCANCODE_F10), press(SDL_SCANCODE_ESCAPE)});
    gameext_spriteCommand(s);
    stop();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    sprites = saved;
    EXPECT_EQ(wider[MAXSPRITES].extra, GAMEEXT_SEARCH_MARK);
    EXPECT_NE(wider[s].extra & GAMEEXT_SEARCH_MARK, 0); // the search found the sprite itself
}

// The sprite menu for a number outside the sprites shows nothing and waits for nothing.
TEST_F(GameScreenTest, SpriteMenuOutsideTheSpritesDoesNothing) {
    numsectors = 1;
    addSprite(0, 1797);
    for (const int number : {MAXSPRITES, -1}) {
        SCOPED_TRACE(number);
        drawn.clear();
        play({press(SDL_SCANCODE_2)});
        gameext_spriteCommand(number);
        EXPECT_EQ(stepsTaken(), 0u);
        stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_TRUE(drawn.empty());
        input_quitRequested = 0;
    }
}

TEST_F(GameScreenTest, ScreensDoNothingInThe3DMode) {
    numsectors = 1;
    const int s = addSprite(0, 1797);
    sprites[s].owner = 5; // fixed by the sprite command in every mode
    videoModeTag = VIDEO_MODE_TAG_3D;
    gameext_sectorPanel(0);
    gameext_wallPanel(3);
    gameext_spritePanel(s);
    gameext_sectorCommand(0);
    gameext_spriteCommand(s);
    EXPECT_EQ(gameext_findNextSearchSprite(1797), -1);
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(holds, 0);
    EXPECT_EQ(sprites[s].owner, -1);
    EXPECT_EQ(sprites[s].extra & GAMEEXT_SEARCH_MARK, 0);
}

TEST_F(GameScreenTest, WallPanelNamesTheWall) {
    gameext_wallPanel(12);
    gameext_wallPanel(-1);
    EXPECT_EQ(drawn, (std::vector<Drawn>{clearMark(), at(8, 32, 11, "Wall 12"), clearMark(),
                                         at(8, 32, 11, "Wall -1")}));
    EXPECT_EQ(holds, 2);
}

TEST_F(GameScreenTest, SpritePanelClearsTheKeysAndShowsTheHelp) {
    input_keyState[0x3F] = 1;
    input_keyState[0x2A] = 1;
    gameext_spritePanel(3);
    EXPECT_EQ(std::count(std::begin(input_keyState), std::end(input_keyState), 1), 0);
    EXPECT_EQ(drawn, (std::vector<Drawn>{
                         clearMark(), {4, kStatusTop + 32, colour2D(12), 1, "ERROR: Help file not found."}}));
}

TEST_F(GameScreenTest, F7VisitsEachMatchOnceInSectorOrderThenStays) {
    numsectors = 3;
    editorEyeHeight = 58;
    // Inserted out of sector order; the walk goes sector 0, 1, 2.
    const int c = addSprite(2, 1797);
    const int a = addSprite(0, 1797);
    addSprite(1, 1800);
    const int b = addSprite(1, 1797);
    addSprite(3, 1797); // a sector beyond numsectors
    for (int i : {a, b, c}) {
        sprites[i].x = 100000 * (i + 1);
        sprites[i].y = -200000 * (i + 1);
        sprites[i].z = 3000 * (i + 1);
    }
    gameext_searchPicture = 1797;
    gameext_searchSprite = int16_t(a);
    // The tags shown are the model's, each in its own line (the search itself goes by picture only).
    sprites[a].hitag = 5;
    sprites[a].lotag = 9;
    for (int expected : {a, b, c}) {
        drawn.clear();
        gameext_sectorCommand(0);
        EXPECT_EQ(editorSector, sprites[expected].sectnum);
        EXPECT_EQ(editorPos.x, sprites[expected].x);
        EXPECT_EQ(editorPos.y, sprites[expected].y);
        EXPECT_EQ(editorPos.z, sprites[expected].z - 58);
        EXPECT_NE(sprites[expected].extra & GAMEEXT_SEARCH_MARK, 0);
        EXPECT_EQ(drawn, (std::vector<Drawn>{
                             clearMark(), at(8, 32, 11, "Current attributes for sprite being searched for:"),
                             at(8, 48, 11, "PicNum = 1797"), at(8, 56, 11, "HiTag = 5"),
                             at(8, 64, 11, "LowTag = 9")}));
    }
    const uint32_t before = spriteChangeCount[c];
    gameext_sectorCommand(0);
    EXPECT_EQ(editorSector, sprites[c].sectnum);
    EXPECT_EQ(editorPos.x, sprites[c].x);
    EXPECT_EQ(spriteChangeCount[c], before);
    // A save clears the marks: the walk starts again.
    gameext_afterMapSave();
    for (int i : {a, b, c})
        EXPECT_EQ(sprites[i].extra & GAMEEXT_SEARCH_MARK, 0);
    EXPECT_EQ(gameext_findNextSearchSprite(1797), a);
}

// Each tag setting compares its own tag only: sprites that share the model's hitag and not its lotag,
// and the other way round, are found or passed over as the settings say.
TEST_F(GameScreenTest, SearchByTagsAlone) {
    struct Case {
        int useHitag, useLotag;
        std::vector<int> visits; // of the sprites below, in list order (the last inserted first)
    };
    enum { Model, SameHitag, SameLotag, Both };
    const Case cases[] = {
        {1, 0, {Both, SameHitag}},
        {0, 1, {Both, SameLotag}},
        {1, 1, {Both}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useHitag * 2 + c.useLotag);
        spriteListsReset();
        numsectors = 1;
        const int16_t tags[][2] = {{3, 4}, {3, 7}, {8, 4}, {3, 4}};
        int sprite[4];
        for (int k = 0; k < 4; k++) {
            sprite[k] = addSprite(0, 5 + k);
            sprites[sprite[k]].hitag = tags[k][0];
            sprites[sprite[k]].lotag = tags[k][1];
        }
        sprites[sprite[Model]].extra = GAMEEXT_SEARCH_MARK;
        gameext_searchByPicture = 0;
        gameext_searchUseHitag = uint8_t(c.useHitag);
        gameext_searchUseLotag = uint8_t(c.useLotag);
        gameext_searchSprite = int16_t(sprite[Model]);
        for (int expected : c.visits)
            EXPECT_EQ(gameext_findNextSearchSprite(1), sprite[expected]);
        EXPECT_EQ(gameext_findNextSearchSprite(1), -1);
    }
}

struct MenuCase {
    const char* what;
    std::vector<Step> steps;
    int16_t extraBefore, extraAfter;
};

TEST_F(GameScreenTest, SpriteMenuChoices) {
    const Step enter = tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    const MenuCase cases[] = {
        {"skill 7 is 3", {press(SDL_SCANCODE_1), typed("7"), enter}, 0x200, 0x203},
        // A negative answer (the minus key negates what was typed) is skill 0; the multi-player, debug and
        // search bits around the skill stay.
        {"skill -2 is 0",
         {press(SDL_SCANCODE_1), tap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), typed("2-"), enter},
         int16_t(0x9205),
         int16_t(0x9200)},
        {"F8 is 1", {press(SDL_SCANCODE_F8), typed("2"), enter}, 0, 2},
        {"skill 1",
         {press(SDL_SCANCODE_1), tap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), typed("1"), enter},
         3,
         1},
        // A map may hold skills 4 to 7: the prompt starts at the sprite's own, Enter as it stands gives 3,
        // and every other bit stays (all of them set but bit 15 in one row, bit 15 with others in the next).
        {"skill 5 as it stands is 3", {press(SDL_SCANCODE_1), enter}, int16_t(0xA40D), int16_t(0xA40B)},
        {"skill 4 answered 2",
         {press(SDL_SCANCODE_1), tap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), typed("2"), enter},
         int16_t(0x7FFC),
         int16_t(0x7FFA)},
        {"skill 7 answered 0",
         {press(SDL_SCANCODE_1), tap(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), typed("0"), enter},
         int16_t(0x8E17),
         int16_t(0x8E10)},
        {"multi", {press(SDL_SCANCODE_2)}, 1, 0x201},
        {"F9 is 2", {press(SDL_SCANCODE_F9)}, 0x201, 1},
        {"debug", {press(SDL_SCANCODE_4)}, 2, int16_t(0x8002)},
        {"multi beside debug and search", {press(SDL_SCANCODE_2)}, int16_t(0x9006), int16_t(0x9206)},
        {"debug beside multi and search", {press(SDL_SCANCODE_4)}, 0x1203, int16_t(0x9203)},
        {"debug off", {press(SDL_SCANCODE_4)}, int16_t(0x8002), 2},
        {"another key", {press(SDL_SCANCODE_A)}, 5, 5},
        {"window close", {windowClose()}, 5, 5},
    };
    numsectors = 1;
    const int s = addSprite(0, 1797);
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.what);
        sprites[s].extra = c.extraBefore;
        drawn.clear();
        holds = 0;
        memset(input_keyState, 0, sizeof input_keyState);
        input_quitRequested = 0;
        play(c.steps);
        gameext_spriteCommand(s);
        EXPECT_EQ(stepsTaken(), c.steps.size()) << "every step read, no wait after the last";
        stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_EQ(sprites[s].extra, c.extraAfter);
        ASSERT_GE(drawn.size(), 9u);
        const std::vector<Drawn> menu(drawn.begin(), drawn.begin() + 5);
        EXPECT_EQ(menu, (std::vector<Drawn>{
                            clearMark(), at(8, 32, 11, "(1)  Skill Level - 0=Easy 1=Normal 2=Hard 3=Crazy"),
                            at(8, 40, 11, "(2)  Multi-Player Item Toggle"), at(8, 48, 11, "(3)  Find Sprite"),
                            at(8, 56, 11, "(4)  Dbug Toggle (* Programming use only *) ")}));
        const uint16_t extra = uint16_t(c.extraAfter);
        const std::vector<Drawn> attributes(drawn.end() - 5, drawn.end());
        EXPECT_EQ(attributes,
                  (std::vector<Drawn>{clearMark(), at(8, 32, 11, "Current attributes for selected sprite:"),
                                      at(8, 48, 11, "     Skill = " + std::to_string(extra & 7)),
                                      at(8, 56, 11, "     Multi Item = " + std::to_string((extra >> 9) & 1)),
                                      at(8, 64, 11, "     Debug = " + std::to_string(extra >> 15))}));
        EXPECT_STREQ(statusLineText, " ");
        EXPECT_EQ(holds, 1); // the attributes stay; the menu itself was waiting for its key
    }
}

TEST_F(GameScreenTest, SearchMenuTurnsThePictureBackOnAndSearches) {
    numsectors = 2;
    const int other = addSprite(0, 1800);
    const int first = addSprite(0, 1797);
    const int s = addSprite(1, 1797);
    sprites[first].extra = GAMEEXT_SEARCH_MARK; // a new search clears old marks
    sprites[other].extra = int16_t(0x9205);     // ... and only the marks
    sprites[s].x = 123456;
    // F10, then "1" switches the picture off (all three off: back on by itself), Esc ends.
    play({press(SDL_SCANCODE_F10), press(SDL_SCANCODE_1), press(SDL_SCANCODE_ESCAPE)});
    gameext_spriteCommand(s);
    EXPECT_EQ(gameext_searchByPicture, 1);
    EXPECT_EQ(gameext_searchUseHitag, 0);
    EXPECT_EQ(gameext_searchUseLotag, 0);
    EXPECT_EQ(input_keyState[0x01], 0);
    std::vector<std::string> flags;
    for (const Drawn& d : drawn)
        if (d.x == GAMESCREEN_FLAG_X && d.y == kStatusTop + 48) flags.push_back(d.text);
    EXPECT_EQ(flags, (std::vector<std::string>{"TRUE", "FALSE", "TRUE"}));
    EXPECT_TRUE(shown(at(8, 32, 11, "Toggle Sprite Seach Criteria.  ESC quits.")));
    EXPECT_TRUE(shown(at(8, 64, 11, "(3) Use LowTag in search: ")));
    // The search went to the first uzi in sector order.
    EXPECT_EQ(gameext_searchPicture, 1797);
    EXPECT_EQ(gameext_searchSprite, s);
    EXPECT_NE(sprites[first].extra & GAMEEXT_SEARCH_MARK, 0);
    EXPECT_EQ(sprites[s].extra & GAMEEXT_SEARCH_MARK, 0);
    EXPECT_EQ(sprites[other].extra, int16_t(0x8205));
    EXPECT_EQ(editorSector, 0);
}

TEST_F(GameScreenTest, SearchMenuTogglesTagsAndAsksForAPicture) {
    numsectors = 1;
    const int s = addSprite(0, 0);
    sprites[s].hitag = 9;
    const int match = addSprite(0, 44);
    sprites[match].hitag = 9;
    const Step enter = tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    // "2" hitag on, "3" lotag on, "3" lotag off, Enter ends; the sprite's picture is 0: asked for.
    play({press(SDL_SCANCODE_F10), press(SDL_SCANCODE_2), press(SDL_SCANCODE_3), press(SDL_SCANCODE_3),
          press(SDL_SCANCODE_RETURN), typed("44"), enter});
    gameext_spriteCommand(s);
    EXPECT_EQ(gameext_searchByPicture, 1);
    EXPECT_EQ(gameext_searchUseHitag, 1);
    EXPECT_EQ(gameext_searchUseLotag, 0);
    EXPECT_EQ(gameext_searchPicture, 44);
    EXPECT_NE(sprites[match].extra & GAMEEXT_SEARCH_MARK, 0);
}

TEST_F(GameScreenTest, SearchWithoutAMatchClearsTheBar) {
    numsectors = 1;
    const int s = addSprite(0, 1797);
    gameext_searchUseHitag = 1;
    sprites[s].extra = GAMEEXT_SEARCH_MARK;
    // The sprite itself matches: a new search clears the marks first, so it is found again.
    play({press(SDL_SCANCODE_F10), press(SDL_SCANCODE_ESCAPE)});
    gameext_spriteCommand(s);
    EXPECT_NE(sprites[s].extra & GAMEEXT_SEARCH_MARK, 0);
    // Sprite 0 found is a match like any other: after the menu only the attributes clear the bar.
    ASSERT_EQ(s, 0);
    const auto menuEnd = std::find(drawn.rbegin(), drawn.rend(), at(GAMESCREEN_FLAG_X, 64, 11, "FALSE"));
    ASSERT_NE(menuEnd, drawn.rend());
    EXPECT_EQ(*(menuEnd - 1), clearMark());
    EXPECT_NE(*(menuEnd - 2), clearMark());

    numsectors = 0; // nothing to walk
    drawn.clear();
    play({press(SDL_SCANCODE_F10), press(SDL_SCANCODE_ESCAPE)});
    gameext_spriteCommand(s);
    const auto lastMenu = std::find(drawn.rbegin(), drawn.rend(), at(GAMESCREEN_FLAG_X, 64, 11, "FALSE"));
    ASSERT_NE(lastMenu, drawn.rend());
    // After the menu: the bar cleared for the failed search, then the attributes.
    EXPECT_EQ(*(lastMenu - 1), clearMark());
    EXPECT_EQ(*(lastMenu - 2), clearMark());
}

// Key 4 ends a wait in the search menu like the choice keys, but switches nothing; a typed picture
// beyond the last tile is not taken.
TEST_F(GameScreenTest, SearchMenuKeyFourChangesNothingAndThePictureStaysATile) {
    numsectors = 1;
    const int s = addSprite(0, 0);
    const Step enter = tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    play({press(SDL_SCANCODE_F10), press(SDL_SCANCODE_4), release(SDL_SCANCODE_4), press(SDL_SCANCODE_RETURN),
          typed("30720"), enter});
    gameext_spriteCommand(s);
    EXPECT_EQ(gameext_searchByPicture, 1);
    EXPECT_EQ(gameext_searchUseHitag, 0);
    EXPECT_EQ(gameext_searchUseLotag, 0);
    EXPECT_GE(gameext_searchPicture, 0);
    static_assert(MAXTILES == 30720);
    EXPECT_LT(gameext_searchPicture, MAXTILES);
}

// A window close while F8 is still down ends the sprite menu without a choice.
TEST_F(GameScreenTest, WindowCloseWhileF8IsDownEndsTheMenu) {
    numsectors = 1;
    const int s = addSprite(0, 1797);
    sprites[s].extra = 5;
    memset(input_keyState, 0, sizeof input_keyState);
    input_quitRequested = 0;
    input_keyState[0x42] = 1; // F8, which opened the menu, is still down
    play({windowClose()});
    gameext_spriteCommand(s);
    EXPECT_EQ(stepsTaken(), 1u);
    stop();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(sprites[s].extra, 5);
    input_quitRequested = 0;
}

// The sprite menu's prompts ask their own questions on the status line: the skill prompt names the
// sprite, the search asks for a picture when the sprite has none.
TEST_F(GameScreenTest, PromptsAskTheirQuestions) {
    numsectors = 1;
    addSprite(0, 1797); // two sprites before it, so the prompted sprite is number 2
    addSprite(0, 1797);
    const int s = addSprite(0, 0);
    ASSERT_EQ(s, 2);
    const Step enter = tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    struct Case {
        std::vector<Step> before;
        const char* answer;
        const char* question;
    };
    const Case cases[] = {
        {{press(SDL_SCANCODE_1)}, "2", "Sprite (2) Skill Level (0-3) : "},
        {{press(SDL_SCANCODE_3), press(SDL_SCANCODE_ESCAPE)}, "44", "Find sprite (tile number): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        memset(input_keyState, 0, sizeof input_keyState);
        std::string seen;
        std::vector<FeedStep> steps;
        for (const Step& step : c.before)
            steps.push_back(feedStep(eventsOf(step)));
        steps.push_back(feedStep(eventsOf(typed(c.answer))));
        // Enter comes once the prompt has drawn its line: what the line reads then starts with its question.
        FeedStep enterStep = feedStep(eventsOf(enter));
        enterStep.action = [&seen] { seen = statusLineText; };
        steps.push_back(enterStep);
        FeedStep close = feedStep({feedQuit()});
        close.pumps = FeedStep::kWhenWaiting;
        steps.push_back(close);
        feed.play(std::move(steps));
        gameext_spriteCommand(s);
        EXPECT_EQ(stepsTaken(), c.before.size() + 2);
        stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_EQ(seen.rfind(c.question, 0), 0u) << seen;
    }
    EXPECT_EQ(sprites[s].extra & 7, 2);
    EXPECT_EQ(gameext_searchPicture, 44);
}

// The screens as the user sees them, by their pixels: drawn with the real text printer into the 8-bit
// frame at two window sizes, every line of each screen holds text in its colour, every line lies whole
// inside the band the status-bar clear empties (rows ydim - 119 .. ydim - 24) above the status line's 26
// rows, and the map area above that band is left as it was.
TEST_F(GameScreenTest, ScreensShowEveryLineInsideTheClearedBand) {
    gamescreen_services.print = printext16;
    gamescreen_services.clearBar = editor_clear2DStatusBar;
    static std::vector<uint8_t> presented; // the first frame a waiting screen showed
    static const auto grab = [] {
        sdlayer_lockFrame();
        std::vector<uint8_t> frame(frameBuffer, frameBuffer + size_t(frameBytesPerLine) * ydim);
        sdlayer_unlockFrame();
        return frame;
    };
    gamescreen_services.present = [](int) {
        if (presented.empty()) presented = grab();
    };
    tagkey_services.pumpEvents = [] {
        if (presented.empty()) presented = grab();
        return -1; // a window close: the menu ends
    };
    numsectors = 1;
    const int s = addSprite(0, 1797);
    constexpr uint8_t kMap = 0x5A; // what the map area holds before a screen opens
    // Every screen draws in 2D colour 11, whose palette index the editor's start-up chooses.
    const uint8_t text = uint8_t(colour2D(11));
    ASSERT_NE(text, 11);

    // Each screen's line tops, in rows above the screen's bottom (by hand: the first line 32 below the
    // status bar's top, 144 rows above the bottom; the next lines 8 apart, some with a row left free).
    struct Screen {
        const char* what;
        std::function<void()> open;
        bool fed;   // waits for a key through the event queue: fed a window close
        bool shown; // judged by the frame it showed while it waited, not by the one it left
        uint8_t colour;
        std::vector<int> lines;
    };
    const std::vector<Screen> screens = {
        {"F5 item count",
         [] { gameext_sectorPanel(-1); },
         false,
         false,
         text,
         {112, 100, 92, 84, 76, 68, 60, 52, 44, 36}},
        {"F6 wall", [] { gameext_wallPanel(7); }, false, false, text, {112}},
        {"F8 sprite menu", [s] { gameext_spriteCommand(s); }, true, true, text, {112, 104, 96, 88}},
        {"F8 sprite attributes", [s] { gameext_spriteCommand(s); }, true, false, text, {112, 96, 88, 80}},
        {"' + M sky menu", [] { gameext_skyShadeMenu(); }, false, true, text, {112, 104, 96, 88}},
    };
    const struct { int width, height; } sizes[] = {{640, 480}, {1024, 768}};
    for (const auto& size : sizes) {
        ASSERT_EQ(videoSwitchTo2d(0, size.width, size.height, 1), 0);
        ASSERT_EQ(xdim, size.width);
        ASSERT_EQ(ydim, size.height);
        for (const Screen& screen : screens) {
            SCOPED_TRACE(std::string(screen.what) + " at " + std::to_string(ydim));
            sdlayer_lockFrame();
            ASSERT_NE(frameBuffer, nullptr);
            memset(frameBuffer, kMap, size_t(frameBytesPerLine) * ydim);
            sdlayer_unlockFrame();
            presented.clear();
            memset(input_keyState, 0, sizeof input_keyState);
            if (screen.fed) play({windowClose()});
            screen.open();
            stop();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            input_quitRequested = 0;

            std::vector<uint8_t> frame = grab();
            if (screen.shown) {
                ASSERT_FALSE(presented.empty()) << "the screen was never shown";
                frame = presented;
            }
            const auto at = [&](int x, int y) { return frame[size_t(y) * frameBytesPerLine + size_t(x)]; };
            const auto rowHolds = [&](int y, uint8_t colour) {
                for (int x = 0; x < xdim; x++)
                    if (at(x, y) == colour) return true;
                return false;
            };
            // The band's rows that stay visible: the status line covers its last three.
            const int bandTop = ydim - 119, bandBottom = ydim - 27;
            int changedAbove = 0;
            for (int y = 0; y < bandTop; y++)
                for (int x = 0; x < xdim; x++)
                    changedAbove += at(x, y) != kMap;
            EXPECT_EQ(changedAbove, 0) << "pixels of the map area above the band";
            std::vector<bool> inLine(size_t(ydim), false);
            for (int fromBottom : screen.lines) {
                const int top = ydim - fromBottom;
                EXPECT_GE(top, bandTop);
                EXPECT_LE(top + 7, bandBottom);
                bool text = false;
                for (int y = top; y < top + 8 && y < ydim; y++) {
                    text = text || rowHolds(y, screen.colour);
                    inLine[size_t(y)] = true;
                }
                EXPECT_TRUE(text) << "no text on the line " << fromBottom << " rows above the bottom";
            }
            // Nothing else in the text's colour between the lines, down to the status line (whose shaded
            // rows begin 26 above the bottom).
            for (int y = bandTop; y < ydim - 26; y++)
                if (!inLine[size_t(y)]) {
                    EXPECT_FALSE(rowHolds(y, screen.colour)) << "text on row " << y;
                }
        }
    }
}

// ---- The screens in the real 2D loop ----

// The 2D loop with the game installed, the real text printer and the real status bar, driven through
// the event queue. The camera and the pointer sit in the middle of the first of two rooms, where a sprite
// stands; the band holds no map but the grid, far below the rooms.
class GameScreenLoopTest : public GameScreenTest {
protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        gamescreen_services.print = printext16;
        gamescreen_services.clearBar = editor_clear2DStatusBar;
        gamescreen_services.present = videoShowFrame;
        gamescreen_services.read = vfs_read;
        gamescreen_services.hold = editor_holdStatusBar;
        game_install();
        input_mouseActive = 1; // the pointer follows the absolute mouse position
        input_grabWanted = 0;
        pathsearchmode = 1;
        timer_tickClock = uint64_t(1000) << 32; // past the welcome lines
        timer_tickCount = 1000;
        r_maxfps = 0; // passes one after the other: the loop's clock is the feed's, a tick a pass
    }
    // The map, the camera and a sprite under the camera (its index).
    int loadRooms() {
        EXPECT_GE(testmap_load(genmap_twoRooms(), tempDir()), 0);
        editorPos = {-1024, 0, -512};
        editorSector = 0;
        zoom = zoomTarget = 768;
        const int s = addSprite(0, GAMESCREEN_UZI);
        sprites[s].x = -1024;
        sprites[s].y = 0;
        sprites[s].z = 0;
        sprites[s].hitag = 3;
        sprites[s].lotag = 12;
        return s;
    }
    // Rows ydim - 119 .. ydim - 27 of the frame: the band above the status line.
    static std::vector<uint8_t> band() {
        std::vector<uint8_t> rows;
        sdlayer_lockFrame();
        if (frameBuffer)
            for (int y = ydim - 119; y < ydim - 26; y++)
                rows.insert(rows.end(), frameBuffer + size_t(y) * frameBytesPerLine,
                            frameBuffer + size_t(y) * frameBytesPerLine + xdim);
        sdlayer_unlockFrame();
        return rows;
    }
    // The band as it should read: black, the texts drawn at their places.
    static std::vector<uint8_t> bandOf(const std::vector<Drawn>& texts) {
        sdlayer_lockFrame();
        for (int y = 0; y < ydim; y++)
            memset(frameBuffer + size_t(y) * frameBytesPerLine, 0, size_t(xdim));
        sdlayer_unlockFrame();
        for (const Drawn& d : texts)
            printext16(d.x, d.y, d.colour, -1, d.text.c_str(), d.flags);
        return band();
    }
    // The step that leaves the loop (the camera is inside a sector).
    static FeedStep leave() { return feedStep({feedKey(SDL_SCANCODE_KP_ENTER, true)}); }
    static FeedStep key(SDL_Scancode s, bool down, int pumps = 1) {
        return feedStep({feedKey(s, down)}, pumps);
    }
    // The pointer onto the middle of the map area, where the camera is.
    static FeedStep pointerToCentre() { return feedStep({feedMotion(xdim / 2, (ydim - 26) / 2)}); }
};

// F5's counts, F7's criteria, F8's result and the sky menu's report, at two window sizes: a second and a
// quarter of the loop's clock after the screen opened (150 passes, each drawing the map again), the band
// above the status line still reads exactly the screen's lines, every row whole; a screenshot then (F12,
// and Shift + F12 with inverted colours at the larger size) shows those lines in the written picture's
// band and leaves the screen standing; the next key (N, which the 2D mode gives no work) brings the
// map's band back as it was before the screen opened.
TEST_F(GameScreenLoopTest, ScreensStayOverTheMapUntilTheNextKey) {
    struct Text {
        int x, offset, colour;
        std::string text;
    };
    struct Case {
        const char* what;
        std::function<void(int sprite)> prepare;
        std::vector<std::vector<SDL_Event>> open; // one step per pump
        std::function<std::vector<Text>()> expected;
        std::function<void(int sprite)> check;
    };
    const auto down = [](SDL_Scancode s) { return std::vector<SDL_Event>{feedKey(s, true)}; };
    const auto up = [](SDL_Scancode s) { return std::vector<SDL_Event>{feedKey(s, false)}; };
    const std::vector<Case> cases = {
        {"F5 item count",
         [](int) {
             addSprite(0, GAMESCREEN_UZI_FLOOR);
             addSprite(0, 1824, GAMEEXT_MULTI_ITEM); // the ninth row's multi-player count
             addSprite(0, 1812);                     // the last column's last row
         },
         {down(SDL_SCANCODE_F5), up(SDL_SCANCODE_F5)},
         [] {
             std::vector<Text> texts;
             for (const CountColumnDoc& column : documentedColumns) {
                 texts.push_back({column.x, 32, 11, column.heading});
                 int offset = 44;
                 for (const CountRowDoc& row : column.rows) {
                     const int single = row.picnum == GAMESCREEN_UZI ? 2 : row.picnum == 1812 ? 1 : 0;
                     const int multi = row.picnum == 1824 ? 1 : 0;
                     texts.push_back(
                         {column.x, offset, 11, std::string(row.label) + " " + std::to_string(single)});
                     texts.push_back({column.x + 104, offset, 14, " " + std::to_string(multi)});
                     offset += 8;
                 }
             }
             return texts;
         },
         nullptr},
        {"F7 search criteria",
         [](int s) {
             gameext_searchPicture = GAMESCREEN_UZI;
             gameext_searchSprite = int16_t(s);
         },
         {down(SDL_SCANCODE_F7), up(SDL_SCANCODE_F7)},
         [] {
             return std::vector<Text>{{8, 32, 11, "Current attributes for sprite being searched for:"},
                                      {8, 48, 11, "PicNum = 1797"},
                                      {8, 56, 11, "HiTag = 3"},
                                      {8, 64, 11, "LowTag = 12"}};
         },
         [](int s) {
             EXPECT_NE(sprites[s].extra & GAMEEXT_SEARCH_MARK, 0) << "the search visited the sprite";
         }},
        {"F8 sprite attributes",
         [](int s) { sprites[s].extra = 0x8002; },
         {down(SDL_SCANCODE_F8), up(SDL_SCANCODE_F8), down(SDL_SCANCODE_2), up(SDL_SCANCODE_2)},
         [] {
             return std::vector<Text>{{8, 32, 11, "Current attributes for selected sprite:"},
                                      {8, 48, 11, "     Skill = 2"},
                                      {8, 56, 11, "     Multi Item = 1"},
                                      {8, 64, 11, "     Debug = 1"}};
         },
         [](int s) { EXPECT_EQ(uint16_t(sprites[s].extra), 0x8202); }},
        {"' + M sky menu report",
         [](int) {
             sectors[1].ceilingstat |= 1;
             sectors[1].ceilingshade = 9;
         },
         {down(SDL_SCANCODE_APOSTROPHE),
          down(SDL_SCANCODE_M),
          down(SDL_SCANCODE_1),
          {feedText("5")},
          {feedKey(SDL_SCANCODE_RETURN, true, SDLK_RETURN), feedKey(SDL_SCANCODE_RETURN, false, SDLK_RETURN)},
          up(SDL_SCANCODE_M),
          up(SDL_SCANCODE_1),
          up(SDL_SCANCODE_APOSTROPHE)},
         [] {
             return std::vector<Text>{{8, 32, 11, "1 Plax Sky shades set."}};
         },
         [](int) { EXPECT_EQ(sectors[1].ceilingshade, 5); }},
    };
    const struct { int width, height; } sizes[] = {{640, 480}, {1024, 768}};
    for (const auto& size : sizes)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(size.width) + "x" +
                         std::to_string(size.height));
            ASSERT_EQ(videoSwitchTo2d(0, size.width, size.height, 1), 0);
            std::vector<Drawn> texts;
            for (const Text& t : c.expected())
                texts.push_back({t.x, ydim - 144 + t.offset, colour2D(t.colour), 0, t.text});
            const std::vector<uint8_t> expected = bandOf(texts);
            ASSERT_EQ(videoSwitchTo3d(0, size.width, size.height, 8, 1), 0);

            const int s = loadRooms();
            c.prepare(s);
            const std::string shots = tempDir() + "/shots";
            std::filesystem::remove_all(shots);
            snprintf(screenshot_dir, sizeof screenshot_dir, "%s", shots.c_str());
            screenshotNumber = 0;
            memset(input_keyState, 0, sizeof input_keyState);
            std::vector<uint8_t> before, held, after;
            std::vector<FeedStep> steps = {pointerToCentre()};
            FeedStep look = feedStep({}, 3);
            look.action = [&before] { before = band(); };
            steps.push_back(look);
            for (const auto& events : c.open)
                steps.push_back(feedStep(events));
            FeedStep later = feedStep({}, 150);
            later.action = [&held] { held = band(); };
            steps.push_back(later);
            const bool inverted = size.width > 640;
            // Right Shift: left Shift would also draw the pointer's guides across the screen.
            if (inverted) steps.push_back(key(SDL_SCANCODE_RSHIFT, true));
            steps.push_back(key(SDL_SCANCODE_F12, true));
            steps.push_back(key(SDL_SCANCODE_F12, false));
            if (inverted) steps.push_back(key(SDL_SCANCODE_RSHIFT, false));
            std::vector<uint8_t> afterShot;
            FeedStep shotLook = feedStep({}, 2);
            shotLook.action = [&afterShot] { afterShot = band(); };
            steps.push_back(shotLook);
            steps.push_back(key(SDL_SCANCODE_N, true));
            FeedStep next = key(SDL_SCANCODE_N, false);
            next.action = [&after] { after = band(); };
            steps.push_back(next);
            steps.push_back(leave());
            feed.play(std::move(steps));
            editor_loop2D();
            EXPECT_TRUE(feed.done());
            stop();
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            ASSERT_EQ(held.size(), expected.size());
            EXPECT_TRUE(held == expected) << "the screen's lines are not what the band shows";
            EXPECT_TRUE(afterShot == expected) << "the screenshot let the screen go";
            // The picture's band, pixel by pixel, is the screen's lines through the output palette.
            const std::string picture = readTextFile(shots + "/capt0000.png");
            std::vector<uint32_t> rgb(size_t(xdim) * size_t(ydim));
            ASSERT_EQ(image_decode(reinterpret_cast<const uint8_t*>(picture.data()), int32_t(picture.size()),
                                   reinterpret_cast<uint8_t*>(rgb.data()), xdim * 4, xdim, ydim),
                      0);
            int wrong = 0, lit = 0;
            for (int y = ydim - 119; y < ydim - 26; y++)
                for (int x = 0; x < xdim; x++) {
                    const uint8_t* want =
                        &outputPaletteRgba[expected[size_t(y - (ydim - 119)) * xdim + x] * 4];
                    uint32_t pixel = 0xFF000000u;
                    for (int k = 0; k < 3; k++)
                        pixel |= uint32_t(inverted ? 255 - want[k] : want[k]) << (16 - 8 * k);
                    wrong += rgb[size_t(y) * xdim + x] != pixel;
                    lit += memcmp(want, outputPaletteRgba, 3) != 0; // unlike the band's background
                }
            EXPECT_EQ(wrong, 0) << "the picture's band is not the screen's";
            EXPECT_GT(lit, 0) << "the screen's text reads as black in the picture";
            EXPECT_FALSE(before == expected);
            EXPECT_TRUE(after == before) << "the map did not take the band back after the key";
            if (c.check) c.check(s);
        }
}

// The key that closes the sky menu (any key but 1 to 4) does nothing else in the pass it closed it in:
// Esc opens no file menu, D deletes no sprite under the pointer, Space starts no sector outline.
TEST_F(GameScreenLoopTest, TheKeyThatClosesTheSkyMenuDoesNothingElse) {
    const struct {
        const char* what;
        SDL_Scancode key;
    } cases[] = {{"D", SDL_SCANCODE_D}, {"Space", SDL_SCANCODE_SPACE}, {"Esc", SDL_SCANCODE_ESCAPE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(videoSwitchTo3d(0, 800, 600, 8, 1), 0);
        const int s = loadRooms();
        const int16_t spritesBefore = int16_t(Numsprites);
        memset(input_keyState, 0, sizeof input_keyState);
        std::string lineAfter;
        int16_t outlineAfter = -2;
        std::vector<FeedStep> steps = {pointerToCentre(), key(SDL_SCANCODE_APOSTROPHE, true),
                                       key(SDL_SCANCODE_M, true), key(c.key, true)};
        // Two passes after the closing key: what the loop did with it.
        FeedStep look = feedStep({}, 2);
        look.action = [&] {
            lineAfter = statusLineText;
            outlineAfter = newnumwalls;
            // A file menu that opened is closed again, so the test goes on to its checks.
            if (lineAfter.rfind("(N)ew", 0) == 0) {
                SDL_Event esc = feedKey(SDL_SCANCODE_ESCAPE, true);
                SDL_PushEvent(&esc);
            }
        };
        steps.push_back(look);
        steps.push_back(key(c.key, false));
        steps.push_back(key(SDL_SCANCODE_M, false));
        steps.push_back(key(SDL_SCANCODE_APOSTROPHE, false));
        steps.push_back(leave());
        feed.play(std::move(steps));
        editor_loop2D();
        EXPECT_TRUE(feed.done());
        stop();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_EQ(lineAfter.find("(N)ew"), std::string::npos) << lineAfter;
        EXPECT_EQ(outlineAfter, -1);
        EXPECT_LT(sprites[s].statnum, MAXSTATUS);
        EXPECT_EQ(Numsprites, spritesBefore);
    }
}

} // namespace

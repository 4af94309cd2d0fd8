// The game's tag-editing keys: the prompt tables fed through the input queue (prompt text, field written,
// width cut), the boolean tags, the 3D and 2D keys, the sky and shade menu waiting for events, and on a
// generated room-over-room map every key and menu entry leaving the bunch links as they were.

#include "game/tagkeys.h"

#include "editor/services/editkeys.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/services/statusline.h"
#include "editor/views/prompts.h"
#include "editor/views/view2d.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/art/palette.h"
#include "engine/draw2d/text.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "game/gameext.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <map>
#include <vector>

namespace {

// The prompts' wait hands them the next typed character. A prompt that goes on waiting once everything
// typed is read (one nobody answers) fails the test instead of running on.
std::string tagKeysTyped;
int idleWaits = 0;
struct UnansweredPrompt : std::runtime_error {
    using std::runtime_error::runtime_error;
};
int tagKeysTypeNext(int32_t) {
    if (!tagKeysTyped.empty()) {
        input_queueChar(uint8_t(tagKeysTyped[0]));
        tagKeysTyped.erase(0, 1);
        idleWaits = 0;
    } else if (++idleWaits > 10000) {
        idleWaits = 0;
        ADD_FAILURE() << "a prompt waited for an answer nobody typed";
        throw UnansweredPrompt("a prompt waited for an answer nobody typed");
    }
    return 1;
}
std::vector<std::string> promptsAsked;
std::vector<int32_t> promptValues, promptFlags;
int32_t recorded3D(const char* text, int32_t value, int32_t maximum, int32_t flags) {
    promptsAsked.push_back(text);
    promptValues.push_back(value);
    promptFlags.push_back(flags);
    EXPECT_EQ(maximum, 65536);
    return gameext_prompt3D(text, value, maximum, flags);
}
int32_t recorded2D(const char* text, int32_t value, int32_t maximum, int32_t flags) {
    promptsAsked.push_back(text);
    promptValues.push_back(value);
    promptFlags.push_back(flags);
    EXPECT_EQ(maximum, 65536);
    return gameext_prompt2D(text, value, maximum, flags);
}
// An answer typed over whatever the prompt starts with.
std::string answer(long value) {
    return std::string(8, '\b') + std::to_string(value) + "\r";
}

// The menu's events: after `quietPumps` pumps with nothing, the key goes down (or a quit comes).
int quietPumps, pumps, waits, menuKey;
bool menuQuit;
int fakePump() {
    // A menu that goes on pumping without end fails the test instead of running on.
    if (pumps > 100000) {
        pumps = 0;
        ADD_FAILURE() << "the menu pumped events without end";
        throw UnansweredPrompt("the menu pumped events without end");
    }
    if (pumps++ < quietPumps) return 0;
    if (menuQuit) return -1;
    input_keyState[menuKey] = 1;
    return 0;
}
int fakeWait(int32_t) {
    waits++;
    return 1;
}

enum { K1 = 0x02, KAPOS = 0x28, KSEMI = 0x27 };

class TagKeysTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        input_identityKeyRemap();
        prompt_services.waitForEvent = tagKeysTypeNext;
        prompt_services.present = [](int) {};
        prompt_services.draw3DView = nullptr;
        prompt_services.frameKeys = nullptr;
        tagkey_services.prompt3D = recorded3D;
        tagkey_services.prompt2D = recorded2D;
        tagkey_services.pumpEvents = fakePump;
        tagkey_services.waitForEvent = fakeWait;
        promptsAsked.clear();
        promptValues.clear();
        promptFlags.clear();
        quietPumps = pumps = waits = 0;
        menuKey = K1;
        menuQuit = false;
        tagKeysTyped.clear();
        idleWaits = 0;
        loadStacked();
    }
    // Two rooms stacked in bunch 0 (sector 0 below, sector 1 above; walls 0-3 carry the ceiling-side
    // links in their lotag, walls 4-7 the floor-side ones in their extra) and one sprite in each.
    void loadStacked() {
        GenMap map = genmap_stackedRooms();
        genmap_addSprite(map, 0, 100, 100, -100, 1765);
        genmap_addSprite(map, 1, 200, 200, -20000, 2307);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        ASSERT_EQ(numsectors, 2);
        ASSERT_TRUE(walls[0].cstat & 0x400);
        ASSERT_TRUE(walls[4].cstat & 0x800);
        ASSERT_TRUE(sectors[0].ceilingstat & 0x400);
        ASSERT_TRUE(sectors[1].floorstat & 0x400);
        selSectorCount = -1;
        selWallSpriteCount = -1;
        pointHighlight = -1;
    }
    static void aim3D(int kind, int index, int sector) {
        videoModeTag = VIDEO_MODE_TAG_3D;
        aimKind = kind;
        aimIndex = int16_t(index);
        aimSector = int16_t(sector);
    }
    static void press(std::initializer_list<int> keys) {
        for (int k : keys)
            input_keyState[k] = 1;
    }
    // Every room-over-room link of the map: wall cstat bits, the linked walls' lotag and extra, the
    // sector plane stats and bunch numbers.
    static std::vector<int> links() {
        std::vector<int> all;
        for (int w = 0; w < numwalls; w++) {
            all.push_back(walls[w].cstat & 0xC00);
            all.push_back(walls[w].cstat & 0x400 ? walls[w].lotag : 0);
            all.push_back(walls[w].cstat & 0x800 ? walls[w].extra : 0);
        }
        for (int s = 0; s < numsectors; s++) {
            all.push_back(sectors[s].ceilingstat & 0x400);
            all.push_back(sectors[s].floorstat & 0x400);
            all.push_back(sectors[s].ceilingstat & 0x400 ? sectors[s].ceilingxpanning : -1);
            all.push_back(sectors[s].floorstat & 0x400 ? sectors[s].floorxpanning : -1);
        }
        return all;
    }
};

struct PromptCase {
    const char* name;
    bool in3D;
    int kind, index, sector; // the target (2D: kind 3 with the sprite, or kind 5)
    std::vector<int> keys;
    long typedValue;
    const char* prompt; // null: no prompt expected
    std::function<int()> field;
    int expected;
};

TEST_F(TagKeysTest, PromptTable) {
    const std::vector<PromptCase> cases = {
        {"wall hitag",
         true,
         0,
         5,
         1,
         {KAPOS, K1},
         77,
         "Wall tag 1 (hitag): ",
         [] { return walls[5].hitag; },
         77},
        {"masked wall lotag",
         true,
         4,
         5,
         1,
         {KAPOS, K1 + 1},
         40000,
         "Wall tag 2 (lotag): ",
         [] { return walls[5].lotag; },
         int16_t(40000)},
        {"wall xpanning cut",
         true,
         0,
         5,
         1,
         {KAPOS, K1 + 2},
         300,
         "Wall tag 3 (xpanning): ",
         [] { return walls[5].xpanning; },
         44},
        {"wall ypanning",
         true,
         0,
         1,
         0,
         {KAPOS, K1 + 3},
         9,
         "Wall tag 4 (ypanning): ",
         [] { return walls[1].ypanning; },
         9},
        {"sector hitag",
         true,
         1,
         -1,
         0,
         {KAPOS, K1},
         12,
         "Sector tag 1 (hitag): ",
         [] { return sectors[0].hitag; },
         12},
        {"sector lotag",
         true,
         2,
         -1,
         0,
         {KAPOS, K1 + 1},
         13,
         "Sector tag 2 (lotag): ",
         [] { return sectors[0].lotag; },
         13},
        {"ceiling xpan unlinked",
         true,
         1,
         -1,
         1,
         {KAPOS, K1 + 2},
         258,
         "Sector tag 3 (ceilingxpanning): ",
         [] { return sectors[1].ceilingxpanning; },
         2},
        {"ceiling ypan",
         true,
         1,
         -1,
         0,
         {KAPOS, K1 + 3},
         5,
         "Sector tag 4 (ceilingypanning): ",
         [] { return sectors[0].ceilingypanning; },
         5},
        {"floor xpan unlinked",
         true,
         2,
         -1,
         0,
         {KAPOS, K1 + 4},
         6,
         "Sector tag 5 (floorxpanning): ",
         [] { return sectors[0].floorxpanning; },
         6},
        {"floor ypan 6",
         true,
         2,
         -1,
         0,
         {KAPOS, K1 + 5},
         7,
         "Sector tag 6 (floorypanning): ",
         [] { return sectors[0].floorypanning; },
         7},
        {"floor ypan 7",
         true,
         2,
         -1,
         0,
         {KAPOS, K1 + 6},
         8,
         "Sector tag 7 (floorypanning): ",
         [] { return sectors[0].floorypanning; },
         8},
        {"sprite shade",
         true,
         3,
         0,
         0,
         {KAPOS, 0x2A, K1},
         200,
         "Sprite tag 11 (shade) (snum = 0): ",
         [] { return sprites[0].shade; },
         -56},
        {"sprite pal",
         true,
         3,
         0,
         0,
         {KAPOS, 0x36, K1 + 1},
         300,
         "Sprite tag 12 (pal): ",
         [] { return sprites[0].pal; },
         44},
        {"offsets 258",
         true,
         3,
         0,
         0,
         {KAPOS, 0x2A, K1 + 2},
         258,
         "Sprite tag 13 (xoffset/yoffset): ",
         [] { return sprites[0].xoffset * 1000 + sprites[0].yoffset; },
         2001},
        {"repeats",
         true,
         3,
         0,
         0,
         {KAPOS, 0x2A, K1 + 3},
         513,
         "Sprite tag 14 (xrepeat/yrepeat): ",
         [] { return sprites[0].xrepeat * 1000 + sprites[0].yrepeat; },
         1002},
        {"z",
         true,
         3,
         0,
         0,
         {KAPOS, 0x2A, K1 + 4},
         4096,
         "Sprite tag 15 (z): ",
         [] { return sprites[0].z; },
         4096},
        {"sprite hitag",
         true,
         3,
         0,
         0,
         {KAPOS, K1},
         31,
         "Sprite tag 1 (hitag): ",
         [] { return sprites[0].hitag; },
         31},
        {"clipdist cut",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 2},
         257,
         "Sprite tag 3 (clipdist) : ",
         [] { return sprites[0].clipdist; },
         1},
        {"ang",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 3},
         1024,
         "Sprite tag 4 (ang) : ",
         [] { return sprites[0].ang; },
         1024},
        {"xvel",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 4},
         65535,
         "Sprite tag 5 (xvel) : ",
         [] { return sprites[0].xvel; },
         -1},
        {"yvel",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 5},
         3,
         "Sprite tag 6 (yvel) : ",
         [] { return sprites[0].yvel; },
         3},
        {"zvel high",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 6},
         0x12,
         "Sprite tag 7 (zvel 1) <0-255> : ",
         [] { return int(uint16_t(sprites[0].zvel)); },
         0x1277},
        {"zvel low",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 7},
         0x134,
         "Sprite tag 8 (zvel 2) <0-255> : ",
         [] { return int(uint16_t(sprites[0].zvel)); },
         0x4534},
        {"owner high",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 8},
         1,
         "Sprite tag 9 (owner 1) <0-255> : ",
         [] { return int(uint16_t(sprites[0].owner)); },
         0x1FF},
        {"owner low",
         true,
         3,
         0,
         0,
         {KAPOS, K1 + 9},
         7,
         "Sprite tag 10 (owner 2) <0-255> : ",
         [] { return int(uint16_t(sprites[0].owner)); },
         0xFF07},
        // 2D: the highlighted sprite, else nothing
        {"2D sprite hitag",
         false,
         3,
         1,
         -1,
         {KAPOS, K1},
         8,
         "Sprite tag 1 (hitag): ",
         [] { return sprites[1].hitag; },
         8},
        {"2D no sprite", false, 5, -1, -1, {KAPOS, K1}, 8, nullptr, [] { return sprites[1].hitag; }, 91},
        // targets that do not fit the key
        {"wall has no tag 5", true, 0, 5, 1, {KAPOS, K1 + 4}, 8, nullptr, [] { return walls[5].lotag; }, 502},
        {"sector has no tag 8",
         true,
         1,
         -1,
         0,
         {KAPOS, K1 + 7},
         8,
         nullptr,
         [] { return sectors[0].hitag; },
         601},
        // refused: the fields hold room-over-room links
        {"linked wall lotag", true, 0, 2, 0, {KAPOS, K1 + 1}, 8, nullptr, [] { return walls[2].lotag; }, 6},
        {"linked ceiling xpan",
         true,
         1,
         -1,
         0,
         {KAPOS, K1 + 2},
         8,
         nullptr,
         [] { return sectors[0].ceilingxpanning; },
         0},
        {"linked floor xpan",
         true,
         2,
         -1,
         1,
         {KAPOS, K1 + 4},
         8,
         nullptr,
         [] { return sectors[1].floorxpanning; },
         0},
    };
    // The value each prompt offers: the field as it was, from the distinct values set below.
    const std::map<std::string, int32_t> offered = {
        {"wall hitag", 501},
        {"masked wall lotag", 502},
        {"wall xpanning cut", 53},
        {"wall ypanning", 14},
        {"sector hitag", 601},
        {"sector lotag", 602},
        {"ceiling xpan unlinked", 71},
        {"ceiling ypan", 64},
        {"floor xpan unlinked", 65},
        {"floor ypan 6", 66},
        {"floor ypan 7", 66},
        {"sprite shade", -5},
        {"sprite pal", 9},
        {"offsets 258", 0x0403}, // yoffset 4 in the high byte, xoffset 3 in the low
        {"repeats", 30 * 256 + 20},
        {"z", -100},
        {"sprite hitag", 81},
        {"clipdist cut", 32},
        {"ang", 700},
        {"xvel", -3},
        {"yvel", 12},
        {"zvel high", 0x21},
        {"zvel low", 0x99},
        {"owner high", 0x05},
        {"owner low", 0x06},
        {"2D sprite hitag", 91},
    };
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        loadStacked();
        sprites[0].zvel = 0x3456;
        sprites[0].owner = 0x0304;
        walls[5].hitag = 501;
        walls[5].lotag = 502;
        walls[5].xpanning = 53;
        walls[1].ypanning = 14;
        sectors[0].hitag = 601;
        sectors[0].lotag = 602;
        sectors[0].ceilingypanning = 64;
        sectors[0].floorxpanning = 65;
        sectors[0].floorypanning = 66;
        sectors[1].ceilingxpanning = 71;
        sprites[0].shade = -5;
        sprites[0].pal = 9;
        sprites[0].xoffset = 3;
        sprites[0].yoffset = 4;
        sprites[0].xrepeat = 20;
        sprites[0].yrepeat = 30;
        sprites[0].z = -100;
        sprites[0].hitag = 81;
        sprites[0].clipdist = 32;
        sprites[0].ang = 700;
        sprites[0].xvel = -3;
        sprites[0].yvel = 12;
        sprites[1].hitag = 91;
        if (c.in3D) {
            aim3D(c.kind, c.index, c.sector);
        } else {
            videoModeTag = 0;
            pointHighlight = int16_t(c.kind == 3 ? (c.index | 0x4000) : 4);
        }
        if (std::string(c.name) == "zvel low") sprites[0].zvel = 0x4599;
        if (std::string(c.name) == "owner high") sprites[0].owner = 0x05FF;
        if (std::string(c.name) == "owner low") sprites[0].owner = int16_t(0xFF06);
        if (std::string(c.name) == "zvel high") sprites[0].zvel = 0x2177;
        promptsAsked.clear();
        gameext_messageText[0] = 0;
        for (int k : c.keys)
            input_keyState[k] = 1;
        tagKeysTyped = answer(c.typedValue);
        gameext_tagKeys();
        if (c.prompt) {
            ASSERT_EQ(promptsAsked.size(), 1u);
            EXPECT_EQ(promptsAsked[0], c.prompt);
            ASSERT_EQ(offered.count(c.name), 1u);
            EXPECT_EQ(promptValues.back(), offered.at(c.name)) << "the value offered";
        } else {
            EXPECT_TRUE(promptsAsked.empty());
        }
        EXPECT_EQ(c.field(), c.expected);
        EXPECT_EQ(input_keyState[c.keys.back()], 0); // the key is taken even when the target does not fit
    }
}

// A wall is no sprite target, even when a live sprite has the wall's number: in 2D a wall highlight
// (no sprite bit) prompts nothing, in 3D an aimed wall takes no sprite-only key.
TEST_F(TagKeysTest, AWallIsNoSpriteTarget) {
    ASSERT_LT(sprites[1].statnum, MAXSTATUS);
    const int16_t hitag = sprites[1].hitag;
    const int16_t extra = sprites[1].extra;
    videoModeTag = 0;
    pointHighlight = 1;
    press({KAPOS, K1});
    tagKeysTyped = answer(99);
    gameext_tagKeys();
    EXPECT_TRUE(promptsAsked.empty());
    EXPECT_EQ(sprites[1].hitag, hitag);
    EXPECT_EQ(input_keyState[K1], 0);
    aim3D(0, 1, 0);
    press({KAPOS, 0x25}); // ' + K: the skill of a sprite
    gameext_tagKeys();
    EXPECT_EQ(sprites[1].extra, extra);
    EXPECT_EQ(input_keyState[0x25], 0);
}

TEST_F(TagKeysTest, RefusalsNameTheLink) {
    aim3D(0, 1, 0);
    const int lotag = walls[1].lotag;
    press({KAPOS, K1 + 1});
    gameext_tagKeys();
    EXPECT_STREQ(gameext_messageText, "Wall lotag is used for ROR");
    press({KAPOS, 0x14}); // ' + T
    gameext_messageText[0] = 0;
    gameext_tagKeys();
    EXPECT_STREQ(gameext_messageText, "Wall lotag is used for ROR");
    EXPECT_EQ(walls[1].lotag, lotag);
    aim3D(1, -1, 0);
    press({KAPOS, K1 + 2});
    gameext_tagKeys();
    EXPECT_STREQ(gameext_messageText, "Sector x-panning is used for ROR");
    EXPECT_TRUE(promptsAsked.empty());
}

TEST_F(TagKeysTest, BooleanTagsSetAndClearTheirBits) {
    aim3D(3, 0, 0);
    const struct {
        int key;
        bool shift;
        int bit;
        const char* prompt;
    } rows[] = {
        {K1, true, 5, "Boolean Sprite tag 11 (0 or 1): "},
        {K1, false, 6, "Boolean Sprite tag 1 (0 or 1): "},
        {K1 + 1, false, 7, "Boolean Sprite tag 2 (0 or 1): "},
        {K1 + 2, false, 8, "Boolean Sprite tag 3 (0 or 1): "},
        {K1 + 3, false, 9, "Boolean Sprite tag 4 (0 or 1): "},
        {K1 + 4, false, 10, "Boolean Sprite tag 5 (0 or 1): "},
        {K1 + 5, false, 11, "Boolean Sprite tag 6 (0 or 1): "},
        {K1 + 6, false, 4, "Boolean Sprite tag 7 (0 or 1): "},
        {K1 + 7, false, 13, "Boolean Sprite tag 8 (0 or 1): "},
        {K1 + 8, false, 14, "Boolean Sprite tag 9 (0 or 1): "},
        {0x0B, false, 15, "Boolean Sprite tag 10 (0 or 1): "},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bit);
        sprites[0].extra = 0;
        press({KSEMI, r.key});
        if (r.shift) press({0x2A});
        tagKeysTyped = answer(1);
        gameext_tagKeys();
        EXPECT_EQ(uint16_t(sprites[0].extra), 1 << r.bit);
        ASSERT_FALSE(promptsAsked.empty());
        EXPECT_EQ(promptsAsked.back(), r.prompt);
        EXPECT_EQ(promptValues.back(), 0);
        press({KSEMI, r.key});
        if (r.shift) press({0x2A});
        tagKeysTyped = answer(0);
        gameext_tagKeys();
        EXPECT_EQ(promptValues.back(), 1);
        EXPECT_EQ(sprites[0].extra, 0);
        input_keyState[0x2A] = 0;
    }
    // With Shift only key 1 acts.
    press({KSEMI, 0x2A, K1 + 1});
    gameext_tagKeys();
    EXPECT_EQ(input_keyState[K1 + 1], 1);
    EXPECT_EQ(sprites[0].extra, 0);
}

// Every value bits 0-2 can hold, under two different sets of the other extra bits (the first negative as
// an int16): 0 to 3 step to the next and 3 back to 0; a skill a map brings above 3 steps back to 0 as
// well, and no bit outside the skill moves. The sprite counts as changed after each step.
TEST_F(TagKeysTest, SkillKeyStepsEverySkillAndKeepsTheOtherBits) {
    aim3D(3, 0, 0);
    const int16_t others[] = {int16_t(0xA5D8), 0x5A40};
    const int next[8] = {1, 2, 3, 0, 0, 0, 0, 0};
    for (const int16_t around : others) {
        for (int skill = 0; skill < 8; skill++) {
            SCOPED_TRACE(std::to_string(around) + " skill " + std::to_string(skill));
            sprites[0].extra = int16_t(around | skill);
            const uint32_t changes = spriteChangeCount[0];
            press({KAPOS, 0x25});
            gameext_tagKeys();
            EXPECT_EQ(sprites[0].extra, int16_t(around | next[skill]));
            EXPECT_EQ(input_keyState[0x25], 0);
            EXPECT_EQ(spriteChangeCount[0], changes + 1);
        }
    }
    // Pressed again and again the skill goes round 0, 1, 2, 3.
    sprites[0].extra = 0x40;
    for (int e : {1, 2, 3, 0, 1}) {
        press({KAPOS, 0x25});
        gameext_tagKeys();
        EXPECT_EQ(sprites[0].extra, 0x40 | e);
    }
}

TEST_F(TagKeysTest, VisibilityKeys) {
    const struct {
        int key, before, after;
    } cases[] = {{0x4A, 0, 0},
                 {0x4A, 5, 5},
                 {0x4A, 800, 700},
                 {0x4A, -8, 16348},
                 {0x4E, 5, 5},
                 {0x4E, 800, 900},
                 {0x4E, 15000, 0},
                 // 14532 + 1816 = 16348 stays; 14533 + 1816 = 16349 wraps to 0.
                 {0x4E, 14532, 16348},
                 {0x4E, 14533, 0}};
    for (const auto& c : cases) {
        viewVisibility = c.before;
        press({0xB8, 0x9D, c.key});
        gameext_tagKeys();
        EXPECT_EQ(viewVisibility, c.after) << c.before;
        EXPECT_EQ(input_keyState[c.key], 0);
    }
}

TEST_F(TagKeysTest, HidingSpritesCyclesThroughThreeStates) {
    aim3D(0, 0, 0);
    press({KAPOS, 0x32});
    gameext_tagKeys();
    EXPECT_EQ(sprites[0].cstat & 0x8000, 0);      // 1765 is not a helper
    EXPECT_EQ(sprites[1].cstat & 0x8000, 0x8000); // the marker is
    press({KAPOS, 0x32});
    gameext_tagKeys();
    EXPECT_EQ(sprites[0].cstat & 0x8000, 0x8000);
    EXPECT_EQ(sprites[MAXSPRITES - 1].cstat & 0x8000, 0x8000); // every slot
    press({KAPOS, 0x32});
    gameext_tagKeys();
    EXPECT_EQ(sprites[0].cstat & 0x8000, 0);
    EXPECT_EQ(sprites[1].cstat & 0x8000, 0);
    EXPECT_EQ(gameext_spriteHideState, 0);
}

// The first state hides exactly the helper pictures: every picture number from 0 to 16383 on a sprite slot
// of its own, against the list of helper pictures.
TEST_F(TagKeysTest, HidingHelpersHidesExactlyTheHelperPictures) {
    aim3D(0, 0, 0);
    for (int i = 0; i < MAXSPRITES; i++)
        sprites[i].picnum = int16_t(i);
    const std::vector<int> helpers = {800,  820,  1095, 1300, 1367, 1400, 1469, 1580, 4096,
                                      2307, 2308, 2309, 2310, 2311, 2312, 2313, 2355};
    press({KAPOS, 0x32});
    gameext_tagKeys();
    ASSERT_EQ(gameext_spriteHideState, 1);
    int hidden = 0;
    for (int i = 0; i < MAXSPRITES; i++) {
        const bool helper = std::find(helpers.begin(), helpers.end(), i) != helpers.end();
        EXPECT_EQ((sprites[i].cstat & 0x8000) != 0, helper) << "picture " << i;
        hidden += (sprites[i].cstat & 0x8000) != 0;
    }
    EXPECT_EQ(hidden, int(helpers.size()));
}

TEST_F(TagKeysTest, SurfaceShadeStepKeepsTheSpritesLook) {
    // ' + KP+ on a sky ceiling at -128: the ceiling stays, the sector's sprites still get darker.
    aim3D(1, -1, 0);
    sectors[0].ceilingstat |= 1;
    sectors[0].ceilingshade = -128;
    sprites[0].shade = 4;
    press({KAPOS, 0x4E});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].ceilingshade, -128);
    EXPECT_EQ(sprites[0].shade, 5);
    // On the floor of a sky-ceilinged sector the sprites are left alone.
    aim3D(2, -1, 0);
    press({KAPOS, 0x4A});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].floorshade, 1);
    EXPECT_EQ(sprites[0].shade, 5);
    // A sprite at 127 is not wrapped.
    sectors[0].ceilingstat &= ~1;
    sprites[0].shade = 127;
    press({KAPOS, 0x4E});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].floorshade, 0);
    EXPECT_EQ(sprites[0].shade, 127);
}

TEST_F(TagKeysTest, StoreyKeysAndRelativeMessage) {
    aim3D(2, -1, 0);
    const int32_t floor = sectors[0].floorz;
    press({0x9D, 0xC9});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].floorz, floor - 8192);
    EXPECT_EQ(input_keyState[0xC9], 0);
    EXPECT_EQ(std::string(gameext_messageText).find("Relative"), std::string::npos); // R is not down
    press({0x13});
    gameext_tagKeys();
    EXPECT_STREQ(gameext_messageText, "Floor Relative ON");
    EXPECT_EQ(input_keyState[0x13], 1); // left for the editor's own R
    sectors[0].floorstat |= 0x40;
    aim3D(2, -1, 0);
    gameext_tagKeys();
    EXPECT_STREQ(gameext_messageText, "Floor Relative OFF");
    // R with Enter is not the editor's Relative key.
    memset(input_keyState, 0, sizeof input_keyState);
    gameext_messageText[0] = 0;
    aim3D(2, -1, 0);
    press({0x13, 0x1C});
    gameext_tagKeys();
    EXPECT_STREQ(gameext_messageText, "");
}

TEST_F(TagKeysTest, ThreeDimensionalPromptsUseFlagOne) {
    aim3D(3, 0, 0);
    press({KAPOS, 0x1F}); // ' + S
    tagKeysTyped = std::string(8, '\b') + "12-\r";
    gameext_tagKeys();
    ASSERT_EQ(promptsAsked.size(), 1u);
    EXPECT_EQ(promptsAsked[0], "Sprite shade: ");
    EXPECT_EQ(promptFlags[0], 1);
    EXPECT_EQ(sprites[0].shade, -12);
    aim3D(1, -1, 0);
    press({KAPOS, 0x2F}); // ' + V
    tagKeysTyped = answer(300);
    gameext_tagKeys();
    EXPECT_EQ(promptsAsked.back(), "Sector visibility: ");
    EXPECT_EQ(sectors[0].visibility, 44);
}

TEST_F(TagKeysTest, AdjustAnswers) {
    EXPECT_EQ(gameext_adjustAmount(5), 5);
    EXPECT_EQ(gameext_adjustAmount(10000), 10000);
    EXPECT_EQ(gameext_adjustAmount(10005), -5);
}

TEST_F(TagKeysTest, ShadeMenuAdjustsAndClampsAndKeepsTheFloorLinks) {
    videoModeTag = 0;
    sectors[0].ceilingshade = -126;
    walls[4].shade = -126;
    sprites[0].shade = 120;
    walls[numwalls].shade = 0;
    menuKey = K1 + 2;
    quietPumps = 3;
    press({KAPOS, 0x32});
    tagKeysTyped = answer(10005);
    const std::vector<int> before = links();
    gameext_tagKeys();
    EXPECT_EQ(waits, 3); // the menu waited for events, it did not spin
    ASSERT_EQ(promptsAsked.size(), 1u);
    EXPECT_EQ(promptsAsked[0], "Adjust amount (+10000 for negative): ");
    EXPECT_EQ(sectors[0].ceilingshade, -128); // clamped, not wrapped to 125
    EXPECT_EQ(walls[4].shade, -128);
    EXPECT_EQ(sprites[0].shade, 115);
    EXPECT_EQ(links(), before);
    EXPECT_EQ(walls[numwalls].shade, 0); // the slot past the map's walls is no wall
    // With the sectors highlighted each wall changes once, and the floor links stay.
    selSectorCount = 2;
    selSectorList[0] = 0;
    selSectorList[1] = 1;
    walls[0].shade = walls[4].shade = 0;
    pumps = 0;
    press({KAPOS, 0x32});
    tagKeysTyped = answer(3);
    gameext_tagKeys();
    EXPECT_EQ(walls[0].shade, 3);
    EXPECT_EQ(walls[4].shade, 3);
    EXPECT_EQ(links(), before);
}

// The 2D status bar's line where the sky and shade menu draws its report.
std::vector<uint8_t> reportRows() {
    sdlayer_lockFrame();
    std::vector<uint8_t> rows;
    if (frameBuffer)
        rows.assign(frameBuffer + size_t(editorStatusTop + 32) * size_t(frameBytesPerLine),
                    frameBuffer + size_t(editorStatusTop + 40) * size_t(frameBytesPerLine));
    sdlayer_unlockFrame();
    return rows;
}

TEST_F(TagKeysTest, ShadeMenuEntries) {
    // A 2D screen to draw the reports on, shut down however the test ends.
    ASSERT_EQ(testmap_startEngine(tempDir()), 0);
    struct Shutdown {
        ~Shutdown() {
            engineShutdown();
            unsetenv("SDL_VIDEODRIVER");
        }
    } shutdown;
    ASSERT_EQ(videoSwitchTo2d(0, 640, 480, 1), 0);
    editorColorIndex[11] = 77; // the report's colour, apart from the cleared bar's
    loadStacked();
    videoModeTag = 0;
    // Two parallaxed ceilings of three: the reports count the two.
    testmap_addSector({{{20000, 0}, {21024, 0}, {21024, 1024}, {20000, 1024}}}, -8192, 0);
    sectors[2].ceilingstat |= 1;
    sectors[1].ceilingstat |= 1;
    sectors[0].visibility = 250;
    const struct {
        int key;
        long value;
        const char* prompt;
        const char* report;
        std::function<int()> field;
        int expected;
    } cases[] = {
        {K1, 20, "Plax Sky set shade to #: ", "2 Plax Sky shades set.",
         [] { return sectors[1].ceilingshade; }, 20},
        {K1 + 1, 10003, "Plax Sky adjust shade by (+10000 for negative): ", "2 Plax Sky shades adjusted.",
         [] { return sectors[1].ceilingshade; }, 17},
        {K1 + 1, 65536, "Plax Sky adjust shade by (+10000 for negative): ", nullptr,
         [] { return sectors[1].ceilingshade; }, 17},
        {K1 + 3, 10, "Adjust non-zero vis sectors by (+10000 for neg): ", "1 Vis adjusted.",
         [] { return sectors[0].visibility; }, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        promptsAsked.clear();
        pumps = 0;
        menuKey = c.key;
        press({KAPOS, 0x32});
        tagKeysTyped = answer(c.value);
        gameext_tagKeys();
        ASSERT_EQ(promptsAsked.size(), 1u);
        EXPECT_EQ(promptsAsked[0], c.prompt);
        EXPECT_EQ(c.field(), c.expected);
        // The report line as drawn: drawing its text again changes nothing; no report leaves the
        // cleared status bar.
        const std::vector<uint8_t> shown = reportRows();
        if (c.report) {
            printext16(8, editorStatusTop + 32, editorColorIndex[11], -1, c.report, 0);
        } else {
            editor_clear2DStatusBar();
        }
        EXPECT_EQ(reportRows(), shown);
        if (c.report) {
            editor_clear2DStatusBar();
            EXPECT_NE(reportRows(), shown) << "the report was drawn";
        }
    }
    // Another key closes it; so does a quit event.
    promptsAsked.clear();
    pumps = 0;
    menuKey = 0x10;
    press({KAPOS, 0x32});
    gameext_tagKeys();
    menuQuit = true;
    pumps = 0;
    press({KAPOS, 0x32});
    gameext_tagKeys();
    EXPECT_TRUE(promptsAsked.empty());
}

// The key that closes the sky and shade menu is used up with it: V does not step the captions, D asks
// for no clip distance, and no key is left down for the editor's own keys (Esc, Space, Q).
TEST_F(TagKeysTest, TheKeyThatClosesTheSkyMenuIsUsedUp) {
    videoModeTag = 0;
    selWallSpriteCount = 1; // ' + D would ask for the highlighted sprites' clip distance
    selWallSpriteList[0] = 0x4000;
    for (const int closing : {0x01, 0x20, 0x2F, 0x39, 0x10, 0x06}) {
        SCOPED_TRACE(closing);
        promptsAsked.clear();
        pumps = 0;
        menuKey = closing;
        gameext_captionLevel = 2;
        press({KAPOS, 0x32});
        gameext_tagKeys();
        EXPECT_TRUE(promptsAsked.empty());
        EXPECT_EQ(gameext_captionLevel, 2);
        EXPECT_EQ(std::count(std::begin(input_keyState), std::end(input_keyState), 0), INPUT_KEY_COUNT);
    }
}

TEST_F(TagKeysTest, TwoDimensionalKeys) {
    videoModeTag = 0;
    gameext_captionLevel = 3;
    press({KAPOS, 0x2F});
    gameext_tagKeys();
    EXPECT_EQ(gameext_captionLevel, 4);
    press({KAPOS, 0x2F});
    gameext_tagKeys();
    EXPECT_EQ(gameext_captionLevel, 0);
    selWallSpriteCount = 2;
    selWallSpriteList[0] = 3;
    selWallSpriteList[1] = 0x4000 | 1;
    press({KAPOS, 0x20});
    tagKeysTyped = answer(300);
    gameext_tagKeys();
    EXPECT_EQ(promptsAsked.back(), "Sprite Clipdist: ");
    EXPECT_EQ(sprites[1].clipdist, 44);
    EXPECT_EQ(selWallSpriteCount, 2);
}

// Nothing copied: every key that puts the copy in is used up and changes nothing, W (next to the arrow
// keys) included, on walls, ceilings, floors and sprites, with and without highlighted sectors.
TEST_F(TagKeysTest, WithNothingCopiedThePictureKeysChangeNothing) {
    EXPECT_EQ(editorCopiedPicture, -1);
    EXPECT_EQ(editorCopiedShade, 0);
    EXPECT_EQ(editorCopiedPalette, 0);
    for (int s = 0; s < numsectors; s++) {
        sectors[s].ceilingpal = sectors[s].floorpal = 2;
        sectors[s].ceilingpicnum = sectors[s].floorpicnum = 30;
    }
    for (int w = 0; w < numwalls; w++) {
        walls[w].picnum = walls[w].overpicnum = 12;
        walls[w].pal = 2;
        walls[w].shade = 3;
    }
    selSectorCount = 1;
    selSectorList[0] = 0;
    std::vector<uint8_t> before(reinterpret_cast<const uint8_t*>(sectors),
                                reinterpret_cast<const uint8_t*>(sectors + MAXSECTORS));
    before.insert(before.end(), reinterpret_cast<const uint8_t*>(walls),
                  reinterpret_cast<const uint8_t*>(walls + MAXWALLS));
    before.insert(before.end(), reinterpret_cast<const uint8_t*>(sprites),
                  reinterpret_cast<const uint8_t*>(sprites + MAXSPRITES));
    const std::vector<std::vector<int>> keys = {{0x11},        {KAPOS, 0x1C}, {KSEMI, 0x1F},
                                                {KAPOS, 0x2E}, {KAPOS, 0x19}, {KSEMI, 0x19}};
    for (const auto& target : {std::array<int, 3>{0, 5, 1}, {4, 5, 1}, {1, -1, 0}, {2, -1, 0}, {3, 0, 0}})
        for (const auto& key : keys) {
            aim3D(target[0], target[1], target[2]);
            for (int k : key)
                input_keyState[k] = 1;
            gameext_tagKeys();
            EXPECT_EQ(input_keyState[key.back()], 0) << key.back();
            input_keyState[KAPOS] = input_keyState[KSEMI] = 0;
        }
    std::vector<uint8_t> after(reinterpret_cast<const uint8_t*>(sectors),
                               reinterpret_cast<const uint8_t*>(sectors + MAXSECTORS));
    after.insert(after.end(), reinterpret_cast<const uint8_t*>(walls),
                 reinterpret_cast<const uint8_t*>(walls + MAXWALLS));
    after.insert(after.end(), reinterpret_cast<const uint8_t*>(sprites),
                 reinterpret_cast<const uint8_t*>(sprites + MAXSPRITES));
    EXPECT_TRUE(before == after);
}

TEST_F(TagKeysTest, PictureKeysUseTheCopyBuffer) {
    editorCopiedPicture = 77;
    editorCopiedShade = 9;
    aim3D(4, 5, 1);
    const int16_t wallPicture = walls[5].picnum;
    ASSERT_NE(wallPicture, 77);
    press({KAPOS, 0x1C});
    gameext_tagKeys();
    EXPECT_EQ(walls[5].overpicnum, 77);
    EXPECT_EQ(walls[5].picnum, wallPicture); // the masked picture only
    // A wall slot past the map's walls is no target.
    walls[numwalls].picnum = 5;
    walls[numwalls].overpicnum = 6;
    for (const int kind : {0, 4}) {
        aim3D(kind, numwalls, 1);
        press({0x11}); // W
        gameext_tagKeys();
        EXPECT_EQ(walls[numwalls].picnum, 5) << kind;
        EXPECT_EQ(walls[numwalls].overpicnum, 6) << kind;
    }
    aim3D(0, 5, 1);
    press({0x11}); // W
    gameext_tagKeys();
    EXPECT_EQ(walls[5].picnum, 77);
    press({KSEMI, 0x1F}); // ; + S
    gameext_tagKeys();
    EXPECT_EQ(walls[5].shade, 9);
    EXPECT_EQ(walls[4].shade == 9, walls[4].picnum == 77);
    // ' + C: every wall with the aimed picture gets the copied one.
    const int16_t was = walls[1].picnum;
    editorCopiedPicture = 78;
    aim3D(0, 1, 0);
    press({KAPOS, 0x2E});
    gameext_tagKeys();
    for (int w = 0; w < numwalls; w++)
        if (w != 5) {
            EXPECT_NE(walls[w].picnum, was) << w;
        }
}

TEST_F(TagKeysTest, PictureKeysOnSectorsAndSprites) {
    sectors[0].ceilingpicnum = sectors[1].ceilingpicnum = 30;
    sectors[0].floorpicnum = 31;
    sectors[1].floorpicnum = 32;
    sprites[0].picnum = sprites[1].picnum = 40;
    // ' + C on a ceiling: every ceiling with the aimed picture.
    editorCopiedPicture = 50;
    aim3D(1, -1, 0);
    press({KAPOS, 0x2E});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].ceilingpicnum, 50);
    EXPECT_EQ(sectors[1].ceilingpicnum, 50);
    EXPECT_EQ(sectors[0].floorpicnum, 31);
    // ... on a floor: the floors with that picture only.
    aim3D(2, -1, 0);
    press({KAPOS, 0x2E});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].floorpicnum, 50);
    EXPECT_EQ(sectors[1].floorpicnum, 32);
    // ... on a sprite: every sprite with its picture, but not while sectors are highlighted.
    aim3D(3, 0, 0);
    selSectorCount = 1;
    selSectorList[0] = 0;
    press({KAPOS, 0x2E});
    gameext_tagKeys();
    EXPECT_EQ(sprites[1].picnum, 40);
    selSectorCount = -1;
    press({KAPOS, 0x2E});
    gameext_tagKeys();
    EXPECT_EQ(sprites[0].picnum, 50);
    EXPECT_EQ(sprites[1].picnum, 50);
    // ; + S on a ceiling: the copied shade on the ceilings with the copied picture, the floors kept.
    editorCopiedShade = -7;
    sectors[1].ceilingpicnum = 9;
    aim3D(1, -1, 0);
    press({KSEMI, 0x1F});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].ceilingshade, -7);
    EXPECT_EQ(sectors[1].ceilingshade, 0);
    EXPECT_EQ(sectors[0].floorshade, 0);
    aim3D(2, -1, 0);
    press({KSEMI, 0x1F});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].floorshade, -7);
    // ; + S on a sprite.
    aim3D(3, 0, 0);
    press({KSEMI, 0x1F});
    gameext_tagKeys();
    EXPECT_EQ(sprites[0].shade, -7);
    EXPECT_EQ(sprites[1].shade, -7);
}

TEST_F(TagKeysTest, SectorTagPromptsAndShadeStepNeedTheApostrophe) {
    aim3D(2, -1, 0);
    press({KAPOS, 0x14});
    tagKeysTyped = answer(21);
    gameext_tagKeys();
    press({KAPOS, 0x23});
    tagKeysTyped = answer(22);
    gameext_tagKeys();
    press({KAPOS, 0x1F});
    tagKeysTyped = answer(23);
    gameext_tagKeys();
    EXPECT_EQ(promptsAsked, (std::vector<std::string>{"Sector lotag: ", "Sector hitag: ", "Sector shade: "}));
    EXPECT_EQ(sectors[0].lotag, 21);
    EXPECT_EQ(sectors[0].hitag, 22);
    EXPECT_EQ(sectors[0].floorshade, 23);
    EXPECT_EQ(sectors[0].ceilingshade, 0);
    press({0x4E}); // KP+ alone is the editor's own key
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].floorshade, 23);
    EXPECT_EQ(input_keyState[0x4E], 1);
}

TEST_F(TagKeysTest, ShadeMenuStaysWithinTheMapsSectors) {
    videoModeTag = 0;
    sectors[2].visibility = 9; // a slot past numsectors
    sectors[2].floorshade = 4;
    sectors[2].ceilingstat = 1; // a sky past the map's sectors
    sectors[2].ceilingshade = 6;
    sectors[0].visibility = 9;
    for (int entry : {int(K1), K1 + 1, K1 + 2, K1 + 3}) {
        pumps = 0;
        menuKey = entry;
        press({KAPOS, 0x32});
        tagKeysTyped = answer(3);
        gameext_tagKeys();
    }
    EXPECT_EQ(sectors[0].visibility, 12);
    EXPECT_EQ(sectors[2].visibility, 9);
    EXPECT_EQ(sectors[2].floorshade, 4);
    EXPECT_EQ(sectors[2].ceilingshade, 6);
}

TEST_F(TagKeysTest, PaletteKeysOnTheHighlightedSectors) {
    selSectorCount = 1;
    selSectorList[0] = 1;
    editorCopiedPicture = 0;
    editorCopiedPalette = 3;
    aim3D(0, 0, 0);
    press({KAPOS, 0x19});
    gameext_tagKeys();
    EXPECT_EQ(sectors[1].ceilingpal, 3);
    EXPECT_EQ(sectors[1].floorpal, 3);
    EXPECT_EQ(sectors[0].floorpal, 0);
    for (int w = 4; w < 8; w++)
        EXPECT_EQ(walls[w].pal, 3) << w;
    EXPECT_EQ(walls[0].pal, 0);
    // ; + P: darkness where the copied palette is; with palette 0 copied, where any other palette is.
    walls[5].pal = 0;
    input_keyState[KAPOS] = 0;
    press({KSEMI, 0x19});
    gameext_tagKeys();
    EXPECT_EQ(sectors[1].ceilingshade, 127);
    EXPECT_EQ(walls[4].shade, 127);
    EXPECT_EQ(walls[5].shade, 0);
    editorCopiedPalette = 0;
    press({KSEMI, 0x19});
    gameext_tagKeys();
    EXPECT_EQ(walls[5].shade, 0);
    EXPECT_EQ(sectors[0].ceilingshade, 0); // not highlighted
}

TEST_F(TagKeysTest, MarkerLotagIn2DShowsTheNextTag) {
    videoModeTag = 0;
    pointHighlight = int16_t(0x4000 | 1); // the marker
    sprites[1].hitag = 7;
    press({KAPOS, K1 + 1});
    tagKeysTyped = answer(41);
    gameext_tagKeys();
    EXPECT_EQ(sprites[1].lotag, 41);
    EXPECT_EQ(gameext_nextTag, 42);
    EXPECT_STREQ(statusLineText, " ");
    // Not for the hitag, not in 3D, not for a sprite other than a marker.
    const struct {
        const char* what;
        bool in3D;
        int sprite, key;
    } others[] = {
        {"marker hitag", false, 1, K1},
        {"marker lotag in 3D", true, 1, K1 + 1},
        {"lotag of another sprite", false, 0, K1 + 1},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(o.what);
        gameext_nextTag = -5;
        if (o.in3D) {
            aim3D(3, o.sprite, 0);
        } else {
            videoModeTag = 0;
            pointHighlight = int16_t(0x4000 | o.sprite);
        }
        press({KAPOS, o.key});
        tagKeysTyped = answer(50);
        gameext_tagKeys();
        EXPECT_EQ(gameext_nextTag, -5);
    }
}

// Every key and menu entry, on every target, leaves the room-over-room links of the map alone.
TEST_F(TagKeysTest, EveryKeyLeavesTheBunchLinksIntact) {
    const std::vector<int> before = links();
    const int keys[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x25, 0x1C, 0x1F, 0x2E,
                        0x14, 0x23, 0x2F, 0x2D, 0x2C, 0x1E, 0x32, 0x19, 0x11, 0x4E, 0x4A, 0xC9, 0xD1, 0x20};
    struct Target {
        bool in3D;
        int kind, index, sector;
    } targets[] = {{true, 0, 0, 0},  {true, 0, 4, 1}, {true, 4, 2, 0},   {true, 1, -1, 0},
                   {true, 2, -1, 1}, {true, 3, 0, 0}, {false, 3, 1, -1}, {false, 5, -1, -1}};
    selSectorCount = 2;
    selSectorList[0] = 0;
    selSectorList[1] = 1;
    for (const Target& t : targets)
        for (int hold : {int(KAPOS), int(KSEMI), 0x9D})
            for (bool shift : {false, true})
                for (int key : keys) {
                    SCOPED_TRACE(testing::Message() << t.kind << " " << t.index << " " << hold << " " << key);
                    if (t.in3D) {
                        aim3D(t.kind, t.index, t.sector);
                    } else {
                        videoModeTag = 0;
                        pointHighlight = int16_t(t.kind == 3 ? (0x4000 | t.index) : 3);
                    }
                    pumps = 0;
                    menuKey = K1 + (key % 4);
                    press({hold, key});
                    if (shift) press({0x2A});
                    tagKeysTyped = answer(key % 2 ? 10007 : 517);
                    gameext_tagKeys();
                    memset(input_keyState, 0, sizeof input_keyState);
                    ASSERT_EQ(links(), before);
                }
    EXPECT_GT(promptsAsked.size(), 100u); // the keys did run their prompts
}

// ' + Shift + 1 and ' + Shift + 2 also take the ";" key, whatever the target; the other Shift rows
// leave it down. (A wall is aimed at: no prompt runs, which would read the keys itself.)
TEST_F(TagKeysTest, ShiftRowsOneAndTwoTakeTheSemicolon) {
    aim3D(0, 0, 0);
    const struct {
        int key;
        bool semicolonTaken;
    } rows[] = {{K1, true}, {K1 + 1, true}, {K1 + 2, false}, {K1 + 4, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        memset(input_keyState, 0, sizeof input_keyState);
        press({KAPOS, 0x2A, r.key, KSEMI});
        gameext_tagKeys();
        EXPECT_TRUE(promptsAsked.empty());
        EXPECT_EQ(input_keyState[r.key], 0);
        EXPECT_EQ(input_keyState[KSEMI], r.semicolonTaken ? 0 : 1);
    }
}

// Entries of the highlighted-sector list past the map's sectors are passed over.
TEST_F(TagKeysTest, PaletteKeysPassOverHighlightsPastTheMap) {
    selSectorCount = 2;
    selSectorList[0] = 2; // numsectors is 2
    selSectorList[1] = 0;
    editorCopiedPicture = 0;
    editorCopiedPalette = 3;
    aim3D(0, 0, 0);
    press({KAPOS, 0x19});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].ceilingpal, 3);
    EXPECT_EQ(sectors[2].ceilingpal, 0);
    EXPECT_EQ(sectors[2].floorpal, 0);
}

// The 3D prompts of ' + T, H and S and of ' + 2 on walls, masked walls and sprites: each its own text,
// each writing its own field.
TEST_F(TagKeysTest, WallAndSpritePromptsOfTheThreeDimensionalKeys) {
    struct Case {
        int kind, index, sector;
        std::vector<int> keys;
        long value;
        const char* prompt;
        std::function<int()> field;
        int32_t flags; // the prompt's: the letter rows allow negative answers, the digit rows do not
    };
    const Case cases[] = {
        {0, 5, 1, {KAPOS, 0x14}, 21, "Wall lotag: ", [] { return walls[5].lotag; }, 1},
        {0, 5, 1, {KAPOS, 0x23}, 22, "Wall hitag: ", [] { return walls[5].hitag; }, 1},
        {0, 5, 1, {KAPOS, 0x1F}, 23, "Wall shade: ", [] { return walls[5].shade; }, 1},
        {4, 6, 1, {KAPOS, 0x23}, 27, "Wall hitag: ", [] { return walls[6].hitag; }, 1},
        {1, -1, 0, {KAPOS, 0x14}, 29, "Sector lotag: ", [] { return sectors[0].lotag; }, 1},
        {2, -1, 0, {KAPOS, 0x1F}, 30, "Sector shade: ", [] { return sectors[0].floorshade; }, 1},
        {3, 0, 0, {KAPOS, 0x14}, 24, "Sprite lotag: ", [] { return sprites[0].lotag; }, 1},
        {3, 0, 0, {KAPOS, 0x23}, 25, "Sprite hitag: ", [] { return sprites[0].hitag; }, 1},
        {3, 0, 0, {KAPOS, 0x1F}, 26, "Sprite shade: ", [] { return sprites[0].shade; }, 1},
        {3, 0, 0, {KAPOS, K1 + 1}, 28, "Sprite tag 2 (lotag): ", [] { return sprites[0].lotag; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        memset(input_keyState, 0, sizeof input_keyState);
        promptsAsked.clear();
        promptFlags.clear();
        aim3D(c.kind, c.index, c.sector);
        for (int key : c.keys)
            input_keyState[key] = 1;
        tagKeysTyped = answer(c.value);
        gameext_tagKeys();
        EXPECT_EQ(promptsAsked, std::vector<std::string>{c.prompt});
        EXPECT_EQ(promptFlags, std::vector<int32_t>{c.flags});
        EXPECT_EQ(c.field(), c.value);
    }
}

// W on an aimed floor puts the copied picture on the floor alone.
TEST_F(TagKeysTest, PictureKeyOnAFloorLeavesTheCeiling) {
    editorCopiedPicture = 77;
    const int16_t ceiling = sectors[0].ceilingpicnum;
    ASSERT_NE(ceiling, 77);
    aim3D(2, -1, 0);
    press({0x11});
    gameext_tagKeys();
    EXPECT_EQ(sectors[0].floorpicnum, 77);
    EXPECT_EQ(sectors[0].ceilingpicnum, ceiling);
}

// ; + S on a sprite gives the copied shade to the sprites of the copied picture, and to no record behind
// the last sprite.
TEST_F(TagKeysTest, ShadeCopyToSpritesStaysInsideTheSprites) {
    editorCopiedPicture = sprites[0].picnum;
    editorCopiedShade = 9;
    std::vector<sprite> wider(sprites, sprites + MAXSPRITES);
    wider.push_back(sprites[0]);
    wider.back().shade = 0;
    sprite* const saved = sprites;
    sprites = wider.data();
    aim3D(3, 0, 0);
    press({KSEMI, 0x1F});
    gameext_tagKeys();
    sprites = saved;
    EXPECT_EQ(wider[0].shade, 9);
    EXPECT_EQ(wider[MAXSPRITES].shade, 0);
}

// The shade adjustment over highlighted sectors changes a wall shared by two of them once, and no wall
// slot past the map's walls that a wall names as its other side.
TEST_F(TagKeysTest, ShadeMenuChangesASharedWallOnceAndNoWallPastTheMap) {
    videoModeTag = 0;
    selSectorCount = 2;
    selSectorList[0] = 0;
    selSectorList[1] = 1;
    const int16_t next0 = walls[0].nextwall, next1 = walls[1].nextwall;
    walls[0].nextwall = 4;                 // wall 4, of sector 1, is also wall 0's other side
    walls[1].nextwall = int16_t(numwalls); // a slot past the map's walls
    for (int w = 0; w <= numwalls; w++)
        walls[w].shade = 0;
    menuKey = K1 + 2;
    press({KAPOS, 0x32});
    tagKeysTyped = answer(3);
    gameext_tagKeys();
    walls[0].nextwall = next0;
    walls[1].nextwall = next1;
    for (int w = 0; w < numwalls; w++)
        EXPECT_EQ(walls[w].shade, 3) << w;
    EXPECT_EQ(walls[numwalls].shade, 0);
}

// A highlight list that is there but empty (count 0) limits the shade and visibility entries to its
// sectors: none.
TEST_F(TagKeysTest, ShadeMenuWithAnEmptyHighlightChangesNothing) {
    videoModeTag = 0;
    selSectorCount = 0;
    sectors[0].visibility = 100;
    for (const int entry : {K1 + 2, K1 + 3}) {
        SCOPED_TRACE(entry);
        pumps = 0;
        menuKey = entry;
        press({KAPOS, 0x32});
        tagKeysTyped = answer(5);
        gameext_tagKeys();
    }
    EXPECT_EQ(promptsAsked.size(), 2u);
    EXPECT_EQ(sectors[0].visibility, 100);
    EXPECT_EQ(sectors[0].floorshade, 0);
    EXPECT_EQ(walls[0].shade, 0);
    EXPECT_EQ(sprites[0].shade, 0);
}

// Shift takes the digits 1 to 5 only: ' + Shift + 6 is the plain sixth row.
TEST_F(TagKeysTest, ShiftLeavesTheSixthRowPlain) {
    aim3D(3, 0, 0);
    press({KAPOS, 0x2A, K1 + 5});
    tagKeysTyped = answer(12);
    gameext_tagKeys();
    EXPECT_EQ(promptsAsked, std::vector<std::string>{"Sprite tag 6 (yvel) : "});
    EXPECT_EQ(sprites[0].yvel, 12);
}

// ' + D in 2D gives the clipdist to the listed highlighted sprites only: nothing is asked without a
// highlight, and an entry past the list's count is left alone.
TEST_F(TagKeysTest, ClipdistKeyTakesTheHighlightListAsCounted) {
    videoModeTag = 0;
    selWallSpriteCount = -1;
    press({KAPOS, 0x20});
    gameext_tagKeys();
    EXPECT_TRUE(promptsAsked.empty());
    sprites[0].clipdist = 5;
    sprites[1].clipdist = 5;
    selWallSpriteCount = 1;
    selWallSpriteList[0] = 0x4000 | 1;
    selWallSpriteList[1] = 0x4000 | 0; // left over from a longer list
    press({KAPOS, 0x20});
    tagKeysTyped = answer(40);
    gameext_tagKeys();
    EXPECT_EQ(promptsAsked, std::vector<std::string>{"Sprite Clipdist: "});
    EXPECT_EQ(sprites[1].clipdist, 40);
    EXPECT_EQ(sprites[0].clipdist, 5);
}

// With one sector highlighted, the shade entry changes that sector's walls and no wall of the next sector.
TEST_F(TagKeysTest, ShadeMenuOnOneSectorKeepsToItsWalls) {
    videoModeTag = 0;
    ASSERT_EQ(sectors[0].wallptr, 0);
    ASSERT_EQ(sectors[0].wallnum, 4);
    for (int w = 0; w < numwalls; w++) {
        ASSERT_LT(walls[w].nextwall, 0) << w;
        walls[w].shade = 0;
    }
    selSectorCount = 1;
    selSectorList[0] = 0;
    menuKey = K1 + 2;
    press({KAPOS, 0x32});
    tagKeysTyped = answer(3);
    gameext_tagKeys();
    for (int w = 0; w < numwalls; w++)
        EXPECT_EQ(walls[w].shade, w < 4 ? 3 : 0) << w;
    EXPECT_EQ(sectors[0].floorshade, 3);
    EXPECT_EQ(sectors[1].floorshade, 0);
}

// A sector list closed into a ring through every sprite slot changes each sprite once: the walk stops
// after as many steps as there are slots.
TEST_F(TagKeysTest, ShadeMenuOverARingOfEverySpriteChangesEachOnce) {
    videoModeTag = 0;
    std::vector<int16_t> savedNext(nextspritesect, nextspritesect + MAXSPRITES);
    const int16_t savedHead0 = headspritesect[0], savedHead1 = headspritesect[1];
    for (int i = 0; i < MAXSPRITES; i++) {
        nextspritesect[i] = int16_t((i + 1) % MAXSPRITES);
        sprites[i].shade = 0;
    }
    headspritesect[0] = 0;
    headspritesect[1] = -1;
    selSectorCount = 1;
    selSectorList[0] = 0;
    menuKey = K1 + 2;
    press({KAPOS, 0x32});
    tagKeysTyped = answer(2);
    gameext_tagKeys();
    std::copy(savedNext.begin(), savedNext.end(), nextspritesect);
    headspritesect[0] = savedHead0;
    headspritesect[1] = savedHead1;
    int changedOnce = 0;
    for (int i = 0; i < MAXSPRITES; i++)
        changedOnce += sprites[i].shade == 2;
    EXPECT_EQ(changedOnce, MAXSPRITES);
    EXPECT_EQ(sprites[0].shade, 2);
}

// A highlighted sector whose wall count reaches past the map's last wall colours only the map's walls.
TEST_F(TagKeysTest, PaletteKeyStopsAtTheMapsLastWall) {
    ASSERT_EQ(numwalls, 8);
    ASSERT_EQ(sectors[1].wallptr, 4);
    sectors[1].wallnum = 5; // walls 4 to 8, and 8 is past the map's walls
    walls[numwalls].pal = 0;
    selSectorCount = 1;
    selSectorList[0] = 1;
    editorCopiedPicture = 0;
    editorCopiedPalette = 3;
    aim3D(0, 0, 0);
    press({KAPOS, 0x19});
    gameext_tagKeys();
    EXPECT_EQ(walls[7].pal, 3);
    EXPECT_EQ(walls[numwalls].pal, 0);
}

} // namespace

/*
 * Checks what inserting a sprite at the 2D pointer does: which sector takes it, its position, tile
 * and flags, and what the user and the script are told. Each test loads a generated map, builds a
 * pointer command, calls the insert and reads the global sprite array, status line and change
 * flag. The fixture swaps the script event hook for a recorder. A tile choice made from held digit
 * keys waits in a global until the next insert uses it up.
 */
#include "editor/mapops/spriteinsert2d.h"

#include "editor/services/editstate.h"
#include "editor/services/messages.h"
#include "editor/services/highlight.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "tests/editor/commands2d_testutil.h"
#include "tests/editor/editops_testutil.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_map.h"

#include <vector>

namespace {

class SpriteInsert2dTest : public EditOpsTest {
protected:
    void SetUp() override {
        EditOpsTest::SetUp();
        // The list is static and outlives a test, so it must be emptied before each one.
        events.clear();
        gameCalls.runScriptEvent = [](int event, int sprite, int32_t value) {
            events.push_back({event, sprite});
            // Handing the value back unchanged keeps the recorder from altering what the caller
            // gets as the script's answer.
            return value;
        };
    }
    // Static because the hook's lambda captures nothing and so cannot reach a member of the
    // fixture object.
    static inline std::vector<std::pair<int, int>> events;
};

// Builds the key state from scratch: whatever was held before counts as released. The digit keys
// used below have codes one above their digit (0x04 is 3), with 0x0B for 0.
uint8_t keysHolding(std::initializer_list<int> keys, uint8_t (&state)[256]) {
    std::fill(std::begin(state), std::end(state), 0);
    for (int k : keys)
        state[k] = 1;
    return 0;
}

TEST_F(SpriteInsert2dTest, NoSectorUnderThePointerNoSpriteNoMessage) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    // A miss and a full sprite array both return -1; only the full array sets a message.
    EXPECT_EQ(editor_insertSpriteAtPointer(edit2d_pointer(5000, 5000)), -1);
    EXPECT_EQ(Numsprites, 0);
    EXPECT_STREQ(statusLineText, "");
    EXPECT_TRUE(events.empty());
}

TEST_F(SpriteInsert2dTest, ASpriteStandsOnTheFloorOfTheLowestSectorUnderThePointer) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    // The slope makes the floor height at (100, 300) differ from floorz, so a sprite placed at
    // plain floorz would be caught.
    sectorSetSlope(0, 1, 1024);
    ASSERT_EQ(insertsprite(0, 0), 0); // the new sprite's index then differs from its sector's
    const int i = editor_insertSpriteAtPointer(edit2d_pointer(100, 300));
    ASSERT_GT(i, 0);
    EXPECT_EQ(sprites[i].sectnum, 0);
    EXPECT_EQ(sprites[i].x, 100);
    EXPECT_EQ(sprites[i].y, 300);
    EXPECT_EQ(sprites[i].z, getflorzofslope(0, 100, 300));
    EXPECT_NE(sprites[i].z, sectors[0].floorz);
    EXPECT_STREQ(statusLineText, "Sprite inserted.");
    EXPECT_EQ(mapChanged, 1);
    // Exactly one event is expected, and it carries the new sprite's index, not its sector's.
    EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{SCRIPT_EVENT_SPRITE_ADDED_2D, i}}));
}

// Room over room with no level greyed out: both rooms hold the pointer, and the first one takes the
// sprite.
TEST_F(SpriteInsert2dTest, OfTwoSectorsUnderThePointerTheFirstTakesTheSprite) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    memset(yaxGraySectors, 0, sizeof yaxGraySectors);
    // Proves that the upper room holds the pointer too; otherwise the test would pass without any
    // choice being made.
    ASSERT_EQ(editor_commandPointerInSector(edit2d_pointer(100, 300), 1), 1);
    const int i = editor_insertSpriteAtPointer(edit2d_pointer(100, 300));
    ASSERT_GE(i, 0);
    EXPECT_EQ(sprites[i].sectnum, 0);
    EXPECT_EQ(sprites[i].z, sectors[0].floorz);
}

// Seen from the upper room's height the lower room is greyed out: the sprite goes into the upper one.
TEST_F(SpriteInsert2dTest, AGreyedOutSectorTakesNoSprite) {
    ASSERT_GE(testmap_load(genmap_stackedRooms(), tempDir()), 0);
    editorPos.z = -20000;
    yaxUpdateEditorMask(editorPos.z);
    // Both masks are checked first, so a wrong sector below is the insert's doing and not the
    // mask's.
    ASSERT_TRUE(highlightBit(yaxGraySectors, 0));
    ASSERT_FALSE(highlightBit(yaxGraySectors, 1));
    const int i = editor_insertSpriteAtPointer(edit2d_pointer(100, 300));
    ASSERT_GE(i, 0);
    EXPECT_EQ(sprites[i].sectnum, 1);
    EXPECT_EQ(sprites[i].z, sectors[1].floorz);
}

TEST_F(SpriteInsert2dTest, GridLockRoundsThePositionButSnapsToNoPoint) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    Command2D c = edit2d_pointer(1019, 200);
    c.gridLock = true;
    c.gridLevel = 3; // 256 units
    const int i = editor_insertSpriteAtPointer(c);
    ASSERT_GE(i, 0);
    // Rounding goes to the nearest multiple of 256: 1019 is 5 short of 1024, and 200 is nearer to
    // 256 than to 0.
    EXPECT_EQ(sprites[i].x, 1024);
    EXPECT_EQ(sprites[i].y, 256);
}

TEST_F(SpriteInsert2dTest, WithoutGridLockThePositionStays) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    Command2D c = edit2d_pointer(1019, 201);
    // A grid level alone must not round: with the lock on, this level would give 1024 and 256.
    c.gridLevel = 3;
    const int i = editor_insertSpriteAtPointer(c);
    ASSERT_GE(i, 0);
    EXPECT_EQ(sprites[i].x, 1019);
    EXPECT_EQ(sprites[i].y, 201);
    c.gridLevel = 0; // locked, but no grid
    c.gridLock = true;
    const int j = editor_insertSpriteAtPointer(c);
    ASSERT_GE(j, 0);
    EXPECT_EQ(sprites[j].x, 1019);
    EXPECT_EQ(sprites[j].y, 201);
}

TEST_F(SpriteInsert2dTest, AQuickTileLastsForOneSprite) {
    GenMap map = genmap_boxRoom();
    // Two sprites of tile 7 still outnumber the single quick tile 3 inserted below, so the default
    // stays 7.
    genmap_addSprite(map, 0, 0, 0, 0, 7);
    genmap_addSprite(map, 0, 10, 0, 0, 7);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    uint8_t keys[256];
    keysHolding({0x04, 0x06}, keys); // 3 and 5 held: the lower key wins
    editor_chooseQuickTile(keys);
    EXPECT_EQ(pendingQuickTile, 3);
    const int first = editor_insertSpriteAtPointer(edit2d_pointer(100, 100));
    EXPECT_EQ(sprites[first].picnum, 3);
    EXPECT_EQ(sprites[first].xrepeat, 48);
    EXPECT_EQ(sprites[first].yrepeat, 48);
    const int second = editor_insertSpriteAtPointer(edit2d_pointer(200, 100));
    EXPECT_EQ(sprites[second].picnum, 7); // the editor's default: the most used tile
    EXPECT_NE(sprites[second].xrepeat, 48);
}

TEST_F(SpriteInsert2dTest, AReleasedDigitStillChoosesTheNextTile) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    uint8_t keys[256];
    keysHolding({0x0B}, keys); // 0: tile 10
    editor_chooseQuickTile(keys);
    // Choosing again with no key held must leave the pending tile alone; only the insert sets it
    // back to 0.
    keysHolding({}, keys);
    editor_chooseQuickTile(keys);
    const int i = editor_insertSpriteAtPointer(edit2d_pointer(100, 100));
    EXPECT_EQ(sprites[i].picnum, 10);
    EXPECT_EQ(pendingQuickTile, 0);
}

TEST_F(SpriteInsert2dTest, TallPicturesBlockAndOffsetsReachingPastThePictureAreCancelled) {
    struct Case {
        int height, yOffset;
        int blocking, yoffset;
    };
    // Pictures of 32 rows or more block. An offset is cancelled by its negative once its size
    // reaches the height: 31 of 32 is left, 32 of 32 gives -32. Cancelling -128 would need 128,
    // which an int8_t cannot hold, so 127 is expected; at height 200 the same offset stays inside
    // the picture.
    const Case cases[] = {
        {31, 0, 0, 0},    {32, 0, 1, 0},      {32, 31, 1, 0},    {32, 32, 1, -32},
        {32, -40, 1, 40}, {64, -128, 1, 127}, {200, -128, 1, 0}, {16, 20, 0, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " offset " << c.yOffset);
        ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
        testtiles_clear();
        testtiles_set(4, 16, c.height, 0, c.yOffset);
        testtiles_install();
        uint8_t keys[256];
        // Key code 0x05 is digit 4, the tile whose size was just set.
        keysHolding({0x05}, keys);
        editor_chooseQuickTile(keys);
        const int i = editor_insertSpriteAtPointer(edit2d_pointer(0, 0));
        ASSERT_GE(i, 0);
        EXPECT_EQ(sprites[i].picnum, 4);
        EXPECT_EQ(sprites[i].cstat & 1, c.blocking);
        EXPECT_EQ(sprites[i].yoffset, c.yoffset);
    }
}

TEST_F(SpriteInsert2dTest, AFullSpriteArrayIsReported) {
    ASSERT_GE(testmap_load(genmap_boxRoom(), tempDir()), 0);
    while (insertsprite(0, 0) >= 0) {
    }
    // Cleared after the filling, so that the check below sees only the failed insert.
    mapChanged = 0;
    EXPECT_EQ(editor_insertSpriteAtPointer(edit2d_pointer(0, 0)), -1);
    EXPECT_STREQ(statusLineText, "Couldn't insert sprite.");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(mapChanged, 0); // nothing to save
}

} // namespace

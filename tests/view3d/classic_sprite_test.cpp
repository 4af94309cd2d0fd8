// Sprites in the software view: the masked pass (depth pass, sort, interleaving with masked walls, the
// sprite limit), the sprite drawer's entry (alpha, voxel fallback, range checks), face and wall sprites
// (depth limit, offsets, facing, mirroring, pick), occlusion by walls against a floating-point ray test,
// and translucency against the blend table.
#include "tests/view3d/render_testutil.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/view3d/classic_clip.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_sprite.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"
#include "engine/map/spritelist.h"
#include "engine/platform/sdlayer_video.h"
#include "tools/gen/gen_kvx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace rendertest;

namespace {

constexpr int SPRITE_W = 320, SPRITE_H = 200;
constexpr int WALL_COLOUR = 1, CEILING_COLOUR = 2, FLOOR_COLOUR = 3;
constexpr int SPRITE_TILE = 200;  // solid colour 200
constexpr int STRIPED_TILE = 201; // column c has colour 100 + c
constexpr int HOLED_TILE = 202;   // left half colour 50, right half clear
constexpr int OTHER_TILE = 203;   // solid colour 203

struct SpritePose {
    int32_t x, y, z;
    int32_t angle; // 2048 units
    int16_t sector;
};

class SpriteTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        openFrame(SPRITE_W, SPRITE_H);
        tiles_loadTile(STRIPED_TILE);
        tiles_loadTile(HOLED_TILE);
        ASSERT_NE(tilePixels[STRIPED_TILE], nullptr);
        for (int c = 0; c < 16; c++)
            for (int r = 0; r < 16; r++) {
                tilePixels[STRIPED_TILE][c * 16 + r] = uint8_t(100 + c);
                tilePixels[HOLED_TILE][c * 16 + r] = c < 8 ? 50 : 255;
            }
        numalphatabs = 0;
    }

    void loadPainted(const GenMap& map) {
        load(map);
        for (int w = 0; w < numwalls; w++)
            walls[w].picnum = walls[w].overpicnum = WALL_COLOUR;
        for (int s = 0; s < numsectors; s++) {
            sectors[s].ceilingpicnum = CEILING_COLOUR;
            sectors[s].floorpicnum = FLOOR_COLOUR;
        }
    }

    void draw(const SpritePose& p) {
        clearFrame();
        renderview_draw(p.x, p.y, p.z, p.angle << 16, 100 << 16, p.sector);
        drawmasked();
    }

    int countColour(int colour) const {
        int n = 0;
        for (int y = 0; y < SPRITE_H; y++)
            for (int x = 0; x < SPRITE_W; x++)
                n += pixel(x, y) == colour;
        return n;
    }
    // Something drawn in `colour` beyond the doorway `door`: more than `minSeen` of its pixels show with the
    // doorway open, and none once a masked wall closes it, the wall showing in more than `minMask` pixels.
    void expectSeenOpenAndHiddenByTheMask(int door, const SpritePose& pose, int colour, int minSeen,
                                          const char* seenHow, int maskColour, int minMask) {
        walls[door].cstat = 0;
        draw(pose);
        EXPECT_GT(countColour(colour), minSeen) << seenHow;
        walls[door].cstat = 0x10;
        draw(pose);
        EXPECT_EQ(countColour(colour), 0) << "hidden by the masked wall";
        EXPECT_GT(countColour(maskColour), minMask);
    }
    // Each column c shows `colour` somewhere exactly when first(c) is 1 (a ray through it meets the sprite
    // before every wall) and not when it is 0 (a wall first). Columns where the ray misses the sprite
    // (-1) or whose answer differs `margin` columns to either side (near a change) are left out; more than
    // `minShown` and `minHidden` columns are tested of each kind.
    template <class First>
    void expectShownWhereTheRayMeetsItFirst(const First& first, int margin, int colour, int minShown,
                                            int minHidden) const {
        int shown = 0, hidden = 0;
        for (int c = margin; c < SPRITE_W - margin; c++) {
            const int want = first(c);
            if (want < 0 || first(c - margin) != want || first(c + margin) != want) continue;
            bool seen = false;
            for (int y = 0; y < SPRITE_H && !seen; y++)
                seen = pixel(c, y) == colour;
            EXPECT_EQ(seen, bool(want)) << "column " << c;
            (want ? shown : hidden)++;
        }
        EXPECT_GT(shown, minShown);
        EXPECT_GT(hidden, minHidden);
    }
    // First and last column of row y showing a colour in [lo, hi]; -1 when none.
    std::pair<int, int> rowSpan(int y, int lo, int hi) const {
        int first = -1, last = -1;
        for (int x = 0; x < SPRITE_W; x++)
            if (pixel(x, y) >= lo && pixel(x, y) <= hi) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
};

// A room 4096 square from (0, 0), floor 0, ceiling -16384, with a 512-unit pillar centred on (3072, 3072).
GenMap pillarRoom() {
    return genmap_roomsCorridorsPillars(1, 1);
}

// ---- the masked pass ----

TEST_F(SpriteTest, FaceSpriteBehindAPillarNeverShowsAndOneInFrontCoversIt) {
    GenMap map = pillarRoom();
    genmap_addSprite(map, 0, 3072, 3900, 0, SPRITE_TILE); // behind the pillar as seen from (3072, 1024)
    loadPainted(map);
    const SpritePose pose{3072, 1024, -4096, 512, 0};
    draw(pose);
    EXPECT_EQ(countColour(SPRITE_TILE), 0);
    // The pillar fills the middle column at eye level.
    EXPECT_EQ(pixel(SPRITE_W / 2, SPRITE_H / 2 + 10), WALL_COLOUR);

    sprites[0].y = 2200; // now between the camera and the pillar
    draw(pose);
    EXPECT_GT(countColour(SPRITE_TILE), 100);
    EXPECT_EQ(pixel(SPRITE_W / 2, SPRITE_H / 2 + 10), SPRITE_TILE);
}

TEST_F(SpriteTest, DepthPassDropsFaceSpritesAtDepth1024ButKeepsWallSprites) {
    // A marker of whether the drawer saw the sprite: an alpha of 0.5 makes it store cstat 0x2.
    struct Case {
        int dx;
        uint16_t cstat;
        bool drawn;
    } cases[] = {{4, 0, false}, {5, 0, true}, {4, 0x10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dx " << c.dx << " cstat " << c.cstat);
        GenMap map = genmap_boxRoom();
        genmap_addSprite(map, 0, c.dx, 0, -4096, SPRITE_TILE);
        map.sprites[0].cstat = c.cstat;
        loadPainted(map);
        spriteExtension[0].alpha = 0.5f;
        draw({0, 0, -4096, 0, 0});
        EXPECT_EQ((tsprites[0].cstat & 2) != 0, c.drawn);
        EXPECT_EQ(tspriteCount, 0);
    }
}

TEST_F(SpriteTest, FaceSpriteAtDepth1024IsNotDrawnAt1025ItIs) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 500, 0, -4096, SPRITE_TILE);
    loadPainted(map);
    draw({0, 0, -4096, 0, 0}); // view values of this camera
    for (int depth : {1024, 1025}) {
        clearFrame();
        tsprites[0] = sprites[0];
        tsprites[0].owner = 0;
        tsprites[0].clipdist = 0;
        tspriteDrawOrder[0] = &tsprites[0];
        tspriteScreen[0] = {SPRITE_W / 2 * 256, depth, 0};
        spriteClipCount = 0;
        sdlayer_lockFrame();
        classicDrawSprite(0);
        sdlayer_unlockFrame();
        EXPECT_EQ(pixel(SPRITE_W / 2, SPRITE_H / 2 - 10), depth == 1025 ? SPRITE_TILE : SENTINEL) << depth;
    }
}

struct Entry {
    int32_t x, depth, owner;
};

void fillEntries(const std::vector<Entry>& entries) {
    for (size_t k = 0; k < entries.size(); k++) {
        tsprite& t = tsprites[k];
        t = {};
        t.x = entries[k].x;
        t.y = 0;
        t.z = -100000;
        t.picnum = SPRITE_TILE;
        t.xrepeat = t.yrepeat = 64;
        t.owner = int16_t(entries[k].owner);
        tspriteDrawOrder[k] = &t;
        tspriteScreen[k] = {0, entries[k].depth, 0};
    }
}

std::vector<int> ownersInOrder(int n) {
    std::vector<int> out;
    for (int k = 0; k < n; k++)
        out.push_back(tspriteDrawOrder[k]->owner);
    return out;
}

TEST_F(SpriteTest, SortingFiveEntriesUsesGapsThreeAndOneTwoEntriesGapOne) {
    viewPosZ = 0;
    // Equal depths whose order keys are all equal keep the order the shell sort leaves; with gaps 3
    // then 1 the entries a..e at depths 0 1 0 0 0 end as a e c d b (plain insertion would give a c d e b).
    fillEntries({{0, 0, 0}, {100, 1, 1}, {200, 0, 2}, {300, 0, 3}, {400, 0, 4}});
    sortTsprites(0, 5);
    EXPECT_EQ(ownersInOrder(5), (std::vector<int>{0, 4, 2, 3, 1}));

    fillEntries({{0, 9, 0}, {100, 3, 1}});
    sortTsprites(0, 2);
    EXPECT_EQ(ownersInOrder(2), (std::vector<int>{1, 0}));
    // A range that reaches past the arrays is cut to them.
    sortTsprites(MAXSPRITESONSCREEN - 2, MAXSPRITESONSCREEN + 1000);
}

TEST_F(SpriteTest, EqualDepthAndPositionDrawsTheHigherOwnerFirst) {
    viewPosZ = 0;
    fillEntries({{50, 7, 9}, {50, 7, 3}, {50, 2, 5}});
    sortTsprites(0, 3);
    // Drawing runs from the last entry down: owner 9 before owner 3.
    EXPECT_EQ(ownersInOrder(3), (std::vector<int>{5, 3, 9}));
}

TEST_F(SpriteTest, EqualDepthFartherHeightIsDrawnFirst) {
    viewPosZ = 0;
    fillEntries({{10, 7, 1}, {20, 7, 2}});
    tsprites[0].z = -50000; // farther from the camera's height than sprite 1
    tsprites[1].z = -20000;
    sortTsprites(0, 2);
    EXPECT_EQ(ownersInOrder(2), (std::vector<int>{2, 1}));
}

// Sprites at exactly the same depth: the status number decides first, then the distance of each one's
// height key from the camera's height (the tile's middle for a face sprite: z less yoffset rows and half
// its height unless centred; z itself for a floor sprite; the camera's own height when within the
// sprite's half height of it); in render mode 3 the alignment and a wall sprite's angle come first. The
// tile is 16 rows high: at yrepeat 64 half its height is 2048 z units. Entries are listed nearest-key
// first (drawn last).
TEST_F(SpriteTest, SpritesAtTheSameDepthAreOrderedByStatusThenHeight) {
    struct Sprite {
        int32_t z;
        uint16_t cstat;
        int8_t yoffset;
        uint8_t yrepeat;
        int16_t statnum, ang;
    };
    struct Case {
        const char* what;
        int rendmode;
        std::vector<Sprite> sprites;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"status numbers", 0, {{0, 0, 0, 64, 2, 0}, {0, 0, 0, 64, 0, 0}, {0, 0, 0, 64, 1, 0}}, {1, 2, 0}},
        // Keys 12048, 10000 (centred), 14608 (yoffset 10: 2560 more), 11000 (a floor sprite).
        {"height keys",
         0,
         {{-10000, 0, 0, 64, 0, 0},
          {-10000, 0x80, 0, 64, 0, 0},
          {-10000, 0, 10, 64, 0, 0},
          {-11000, 0x20, 0, 64, 0, 0}},
         {1, 3, 0, 2}},
        // 1500 lies within 2048 of the camera: key 0; 800 is not within 512 (yrepeat 16): key 800.
        {"near the camera's height", 0, {{-1500, 0x80, 0, 64, 0, 0}, {-800, 0x80, 0, 16, 0, 0}}, {0, 1}},
        {"render mode 3",
         3,
         {{0, 0x10, 0, 64, 0, 100}, {0, 0, 0, 64, 0, 0}, {0, 0x10, 0, 64, 0, 50}},
         {1, 2, 0}},
    };
    viewPosZ = 0;
    const int savedMode = currentRendmode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        currentRendmode = c.rendmode;
        for (size_t k = 0; k < c.sprites.size(); k++) {
            tsprite& t = tsprites[k];
            t = {};
            t.x = int32_t(100 * k); // different places: the owner rule does not apply
            t.z = c.sprites[k].z;
            t.cstat = c.sprites[k].cstat;
            t.yoffset = c.sprites[k].yoffset;
            t.statnum = c.sprites[k].statnum;
            t.ang = c.sprites[k].ang;
            t.picnum = SPRITE_TILE;
            t.xrepeat = 64;
            t.yrepeat = c.sprites[k].yrepeat;
            t.owner = int16_t(k);
            tspriteDrawOrder[k] = &t;
            tspriteScreen[k] = {0, 5000, 0};
        }
        sortTsprites(0, int(c.sprites.size()));
        EXPECT_EQ(ownersInOrder(int(c.sprites.size())), c.order);
    }
    currentRendmode = savedMode;
}

TEST_F(SpriteTest, SpriteLimitZeroKeepsSpritesBehindMaskedWallsOnly) {
    GenMap map = genmap_twoRooms();                      // rooms x -2048..0 and 0..2048, joined at x = 0
    genmap_addSprite(map, 1, 1024, 0, 0, SPRITE_TILE);   // behind the masked wall
    genmap_addSprite(map, 0, -1024, 300, 0, OTHER_TILE); // in the camera's room
    loadPainted(map);
    for (int w = 0; w < numwalls; w++)
        if (walls[w].nextsector >= 0) {
            walls[w].cstat |= 0x10;
            walls[w].overpicnum = HOLED_TILE;
        }
    const SpritePose pose{-1900, 0, -4096, 0, 0};
    for (int limit : {4096, 0}) {
        r_maxspritesonscreen = limit;
        draw(pose);
        EXPECT_GT(countColour(SPRITE_TILE), 0) << limit;
        EXPECT_EQ(countColour(OTHER_TILE) > 0, limit != 0) << limit;
        EXPECT_GT(countColour(50), 0);
    }
}

TEST_F(SpriteTest, SpriteBehindAMaskedWallIsDrawnBeforeItAndOneInFrontAfter) {
    GenMap map = genmap_twoRooms();
    genmap_addSprite(map, 1, 600, 0, 0, SPRITE_TILE);   // behind the masked wall
    genmap_addSprite(map, 0, -600, 200, 0, OTHER_TILE); // in front of it
    loadPainted(map);
    for (int w = 0; w < numwalls; w++)
        if (walls[w].nextsector >= 0) {
            walls[w].cstat |= 0x10;
            walls[w].overpicnum = HOLED_TILE;
        }
    const SpritePose pose{-1500, 0, -4096, 0, 0};
    sprites[0].cstat = sprites[1].cstat = 0x8000;
    draw(pose);
    const std::vector<uint8_t> plain(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    sprites[0].cstat = sprites[1].cstat = 0;
    draw(pose);
    int behindShown = 0, frontOverWall = 0;
    for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
        const uint8_t now = renderview_frame()[i];
        behindShown += now == SPRITE_TILE;
        if (plain[size_t(i)] == 50) {
            // The wall's opaque texels hide the sprite behind it; the sprite in front covers them.
            ASSERT_NE(now, SPRITE_TILE) << i;
            frontOverWall += now == OTHER_TILE;
        }
    }
    EXPECT_GT(behindShown, 0);
    EXPECT_GT(frontOverWall, 0);
}

// A whole frame through a masked wall with holes: an opaque one (cstat 0x10) shows its texels and the
// room beyond through its clear ones; a translucent one (0x80) mixes each texel with the pixel the room
// beyond put there, through the wall's own blend table, the frame's pixel first unless 0x200 turns the
// operands round; its clear texels leave the room beyond as it was. The tables are random, so no other
// mixing rule matches them.
TEST_F(SpriteTest, TranslucentMaskedWallsMixWithTheRoomBeyondThroughTheirOwnTable) {
    GenMap map = genmap_twoRooms();
    loadPainted(map);
    int door = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].nextsector == 1) door = w;
    ASSERT_GE(door, 0);
    walls[door].overpicnum = HOLED_TILE;
    // The room beyond in several colours, so that each mixes differently.
    for (int w = 0; w < numwalls; w++)
        if (sectorofwall(w) == 1 && walls[w].nextsector < 0) walls[w].picnum = int16_t(60 + w);
    sectors[1].ceilingpicnum = 70;
    sectors[1].floorpicnum = 71;
    std::vector<std::vector<uint8_t>> tables(3, std::vector<uint8_t>(65536));
    std::mt19937 random(11);
    for (auto& t : tables)
        for (uint8_t& v : t)
            v = uint8_t(100 + random() % 90);
    for (int t = 0; t < 3; t++)
        palette_setBlendTable(t * 3, tables[size_t(t)].data()); // tables 0, 3 and 6
    const SpritePose pose{-1700, 250, -5000, 30, 0};
    walls[door].cstat = 0;
    draw(pose);
    const std::vector<uint8_t> beyond(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    walls[door].cstat = 0x10;
    draw(pose);
    const std::vector<uint8_t> opaque(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    int texels = 0, holes = 0;
    for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
        texels += opaque[size_t(i)] == 50;
        if (opaque[size_t(i)] != 50) {
            ASSERT_EQ(opaque[size_t(i)], beyond[size_t(i)]) << "pixel " << i;
        }
        holes += opaque[size_t(i)] != 50 && (beyond[size_t(i)] >= 60 && beyond[size_t(i)] <= 71);
    }
    ASSERT_GT(texels, 2000);
    ASSERT_GT(holes, 2000);
    const struct {
        uint16_t cstat;
        int table; // wallBlend of the masked wall: the random table 0, 1 or 2 as blend table 0, 3 or 6
    } cases[] = {{0x90, 0}, {0x290, 0}, {0x90, 1}, {0x290, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cstat << std::dec << " table " << c.table * 3);
        walls[door].cstat = c.cstat;
        wallBlend[door] = uint8_t(c.table * 3);
        draw(pose);
        const std::vector<uint8_t>& t = tables[size_t(c.table)];
        for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
            const uint8_t d = beyond[size_t(i)];
            const uint8_t want = opaque[size_t(i)] != 50 ? d
                                 : (c.cstat & 0x200)     ? t[(50 << 8) | d]
                                                         : t[(d << 8) | 50];
            ASSERT_EQ(renderview_frame()[i], want) << "pixel " << i % SPRITE_W << "," << i / SPRITE_W;
        }
    }
    wallBlend[door] = 0;
}

// Room 0 (x -2048 .. 0, y -1024 .. 1024) and room 1 beyond it (x 0 .. 2048, y -2048 .. 2048), added to `map`
// and joined through their doorway on x = 0, |y| < 300.
void addTheDoorwayRooms(GenMap& map) {
    genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, -300}, {0, 300}, {0, 1024}, {-2048, 1024}});
    genmap_addSector(map, {{0, -2048}, {2048, -2048}, {2048, 2048}, {0, 2048}, {0, 300}, {0, -300}});
    ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
}

// Gives the last wall leading into sector `into` the masked picture `pic`; its number, -1 when none.
int maskTheWallInto(int into, int16_t pic) {
    int found = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].nextsector == into) found = w;
    if (found >= 0) walls[found].overpicnum = pic;
    return found;
}

// Two sectors meeting on the line x = 0 through two doorways, `near` the camera's and `far` the sprites'
// (sector 1). The corners are listed for the unmirrored map; a mirrored one takes them in reverse, so
// that both sectors keep their winding.
GenMap spriteTwoDoorwayMap(std::vector<GenPoint> near, std::vector<GenPoint> far, bool mirrored) {
    if (mirrored) {
        std::reverse(near.begin(), near.end());
        std::reverse(far.begin(), far.end());
    }
    GenMap map;
    genmap_addSector(map, near);
    genmap_addSector(map, far);
    return map;
}

// Gives the last wall into sector 1 whose length (|dx| + |dy|, the walls lying along an axis) is `length`
// the masked picture `pic`; its number, -1 when none. It tells one of two doorways from the other.
int maskTheDoorwayOfLength(int length, int16_t pic) {
    int found = -1;
    for (int w = 0; w < numwalls; w++) {
        const wall& next = walls[walls[w].point2];
        if (walls[w].nextsector == 1 &&
            std::abs(next.x - walls[w].x) + std::abs(next.y - walls[w].y) == length)
            found = w;
    }
    if (found >= 0) walls[found].overpicnum = pic;
    return found;
}

// Every pixel of the frame drawn now that does not show `mask` equals the one in `open`, the frame drawn
// with the masked wall taken away.
void expectTheSameBesideTheMask(const std::vector<uint8_t>& open, int mask) {
    for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
        const uint8_t now = renderview_frame()[i];
        if (now != mask) {
            ASSERT_EQ(now, open[size_t(i)]) << "pixel " << i % SPRITE_W << "," << i / SPRITE_W;
        }
    }
}

// A doorway (x = 0, |y| < 300) with a solid masked wall in it, seen from (-1500, 0): sprites beyond it
// whose reference point lies outside the wedge the camera sees through the doorway but which reach into
// it are drawn before the wall, which then hides them. A face sprite reaches in across the view (its ends
// lie along the view's sideways direction, whatever its own angle); a wall sprite along x, moved into the
// wedge by its x offset (its reference point is its middle, offset included).
TEST_F(SpriteTest, SpritesReachingIntoADoorwaysWedgeAreDrawnBeforeItsMaskedWall) {
    GenMap map;
    ASSERT_NO_FATAL_FAILURE(addTheDoorwayRooms(map));
    genmap_addSprite(map, 1, 800, 520, 0, SPRITE_TILE); // face sprite, turned along x
    genmap_addSprite(map, 1, 700, 480, 0, OTHER_TILE);  // wall sprite along x
    loadPainted(map);
    constexpr int MASK_COLOUR = 60;
    const int door = maskTheWallInto(1, MASK_COLOUR);
    ASSERT_GE(door, 0);
    sprites[0].ang = 512;
    sprites[1].ang = 512;
    sprites[1].cstat = 0x10;
    sprites[1].xoffset = -30; // its middle 480 units further along x, inside the wedge
    for (int i = 0; i < 2; i++)
        sprites[i].xrepeat = sprites[i].yrepeat = 64;
    sprites[0].yrepeat = 40; // its width is its xrepeat's, not its yrepeat's
    const SpritePose pose{-1500, 0, -4096, 0, 0};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(testing::Message() << "sprite " << i);
        const int colour = i == 0 ? SPRITE_TILE : OTHER_TILE;
        sprites[1 - i].cstat |= 0x8000;
        sprites[i].cstat &= uint16_t(~0x8000);
        expectSeenOpenAndHiddenByTheMask(door, pose, colour, 20, "seen through the open doorway", MASK_COLOUR,
                                         500);
    }
}

// A pillar in front of the doorway hides part of its masked wall's columns: the wall is not drawn over the
// pillar there, and it answers no pick that was not asked for. Solid, the pillar hides whole columns; as
// a sector with a window (a lower ceiling and a higher floor), the masked wall shows through the window
// only, below the rows of its upper part and above those of its lower part.
TEST_F(SpriteTest, APillarInFrontHidesTheMaskedWallInTheColumnsItCovers) {
    for (const bool window : {false, true}) {
        SCOPED_TRACE(window ? "pillar with a window" : "solid pillar");
        GenMap map;
        const std::vector<GenPoint> pillar = {{-700, 60}, {-700, 260}, {-620, 260}, {-620, 60}};
        genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, -300}, {0, 300}, {0, 1024}, {-2048, 1024}});
        genmap_addLoop(map, 0, pillar);
        genmap_addSector(map, {{0, -2048}, {2048, -2048}, {2048, 2048}, {0, 2048}, {0, 300}, {0, -300}});
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
        if (window) {
            genmap_addSector(map, {pillar.rbegin(), pillar.rend()}, -2500, -7000);
            ASSERT_EQ(genmap_joinSectors(map, 0, 2), 4);
        }
        loadPainted(map);
        constexpr int MASK_COLOUR = 60, PILLAR_COLOUR = 7;
        int door = -1;
        for (int w = 0; w < numwalls; w++) {
            if (walls[w].nextsector == 1) door = w;
            const bool inRoom = w < sectors[0].wallptr + sectors[0].wallnum;
            if (inRoom && (walls[w].x == -700 || walls[w].x == -620)) walls[w].picnum = PILLAR_COLOUR;
        }
        ASSERT_GE(door, 0);
        walls[door].overpicnum = MASK_COLOUR;
        // The camera slides across so that either side of the pillar passes an end of the doorway on
        // screen: some of the poses leave them sharing a single column.
        std::vector<int> cameraYs = {-100};
        for (int y = 870; y <= 906; y += 3)
            cameraYs.push_back(y);
        for (int y = 150; y <= 270; y += 3)
            cameraYs.push_back(y);
        for (const int camY : cameraYs) {
            SCOPED_TRACE(testing::Message() << "camera y " << camY);
            const SpritePose pose{-1500, camY, -4096, 30, 0};
            walls[door].cstat = 0;
            draw(pose);
            const std::vector<uint8_t> open(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
            walls[door].cstat = 0x10;
            aimRequest = 0;
            aimPointX = SPRITE_W / 2;
            aimPointY = SPRITE_H / 2;
            draw(pose);
            EXPECT_EQ(aimRequest, 0);
            std::vector<bool> pillarColumn(SPRITE_W);
            for (int i = 0; i < SPRITE_W * SPRITE_H; i++)
                if (open[size_t(i)] == PILLAR_COLOUR) pillarColumn[size_t(i % SPRITE_W)] = true;
            int pillarPixels = 0, maskOverPillar = 0, other = 0, maskInPillarColumns = 0;
            for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
                maskInPillarColumns +=
                    renderview_frame()[i] == MASK_COLOUR && pillarColumn[size_t(i % SPRITE_W)];
                const uint8_t now = renderview_frame()[i];
                pillarPixels += open[size_t(i)] == PILLAR_COLOUR;
                maskOverPillar += open[size_t(i)] == PILLAR_COLOUR && now != PILLAR_COLOUR;
                other += now != open[size_t(i)] && now != MASK_COLOUR;
            }
            EXPECT_GT(pillarPixels, 300);
            EXPECT_GT(countColour(MASK_COLOUR), 500);
            EXPECT_EQ(maskOverPillar, 0);
            EXPECT_EQ(other, 0);
            if (window && camY == -100) {
                EXPECT_GT(maskInPillarColumns, 100) << "the mask seen through the pillar's window";
            } else if (!window) {
                EXPECT_EQ(maskInPillarColumns, 0);
            }
        }
    }
}

// The GL layer's hooks are installed whatever the render mode: in the classic pass they split nothing, and
// sprites are drawn farthest first in one group, even when Prism would call the farther one translucent.
TEST_F(SpriteTest, TheClassicPassIgnoresPrismsTranslucencySplit) {
    GenMap map = genmap_twoRooms();
    genmap_addSprite(map, 0, -300, 0, 0, SPRITE_TILE); // the farther
    genmap_addSprite(map, 0, -900, 0, 0, OTHER_TILE);  // the nearer, in front of it
    loadPainted(map);
    prismCalls.spriteIsTranslucent = [](const sprite* spr) { return spr->picnum == SPRITE_TILE ? 1 : 0; };
    draw({-1500, 0, -4096, 0, 0});
    prismCalls.spriteIsTranslucent = nullptr;
    EXPECT_GT(countColour(OTHER_TILE), 100);
    EXPECT_EQ(pixel(SPRITE_W / 2, SPRITE_H / 2 + 20), OTHER_TILE);
}

// A floor sprite (turned off the axes, offset, with a tile of its own offset) whose middle lies just in
// front of the doorway's masked wall but whose offsets move its reference point, the middle of the quad it
// covers, 144 units along x to just behind it: it is drawn before the wall, which hides it wherever the
// two overlap.
TEST_F(SpriteTest, AFloorSpriteWhoseOffsetsTakeItBehindAMaskedWallIsDrawnBeforeIt) {
    GenMap map;
    ASSERT_NO_FATAL_FAILURE(addTheDoorwayRooms(map));
    genmap_addSprite(map, 0, -120, 0, -8, SPRITE_TILE);
    loadPainted(map);
    constexpr int MASK_COLOUR = 60;
    const int door = maskTheWallInto(1, MASK_COLOUR);
    ASSERT_GE(door, 0);
    walls[door].cstat = 0x10;
    sprite& sp = sprites[0];
    sp.cstat = 0x20 | 0x8000;
    sp.ang = 200;
    sp.xrepeat = 64;
    sp.yrepeat = 96;
    sp.xoffset = -1; // with the tile's 6: 5 texels of 16 units
    sp.yoffset = 5;  // 5 texels of 24 units
    tileAnim[SPRITE_TILE].xOffset = 6;
    const SpritePose pose{-900, 0, -6000, 0, 0};
    draw(pose);
    const std::vector<uint8_t> mask(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    sp.cstat = 0x20;
    draw(pose);
    int masked = 0, spriteOverMask = 0;
    for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
        masked += mask[size_t(i)] == MASK_COLOUR;
        spriteOverMask += mask[size_t(i)] == MASK_COLOUR && renderview_frame()[i] != MASK_COLOUR;
    }
    EXPECT_GT(masked, 500);
    EXPECT_GT(countColour(SPRITE_TILE), 50) << "the part in front of the doorway, below it";
    EXPECT_EQ(spriteOverMask, 0);
    // Without the offsets it lies in front of the wall and is drawn over it.
    sp.xoffset = sp.yoffset = 0;
    tileAnim[SPRITE_TILE].xOffset = 0;
    sp.x = -60;
    draw(pose);
    spriteOverMask = 0;
    for (int i = 0; i < SPRITE_W * SPRITE_H; i++)
        spriteOverMask += mask[size_t(i)] == MASK_COLOUR && renderview_frame()[i] == SPRITE_TILE;
    EXPECT_GT(spriteOverMask, 20);
}

// A floor sprite, 320 by 480 units turned off the axes, whose middle lies beyond the doorway's masked wall
// but beside the wedge the camera sees the wall in, with a single corner reaching into that wedge: it is
// drawn before the wall, which hides it. The same rectangle is given four ways (turned a quarter further
// each time, the repeats exchanged), so that each of its four corners in turn is the one reaching in, and
// all of it again mirrored in y, beside the wedge's other side.
TEST_F(SpriteTest, AFloorSpriteReachingIntoTheWedgeByOneCornerIsDrawnBeforeTheMaskedWall) {
    GenMap map;
    ASSERT_NO_FATAL_FAILURE(addTheDoorwayRooms(map));
    genmap_addSprite(map, 1, 300, 610, -8, SPRITE_TILE);
    loadPainted(map);
    constexpr int MASK_COLOUR = 60;
    const int door = maskTheWallInto(1, MASK_COLOUR);
    ASSERT_GE(door, 0);
    const SpritePose pose{-900, 0, -6000, 0, 0};
    for (int k = 0; k < 8; k++) {
        const int turn = k % 4, mirror = k < 4 ? 1 : -1;
        SCOPED_TRACE(testing::Message() << "turn " << turn << (mirror < 0 ? ", beside the -y side" : ""));
        sprite& sp = sprites[0];
        sp.cstat = 0x20;
        sp.y = 610 * mirror;
        // Its long side along its angle, pointing a corner at the doorway from beyond the wedge's side.
        sp.ang = int16_t((mirror * (1344 + 512 * turn)) & 2047);
        sp.xrepeat = turn % 2 ? 120 : 80;
        sp.yrepeat = turn % 2 ? 80 : 120;
        expectSeenOpenAndHiddenByTheMask(door, pose, SPRITE_TILE, 15,
                                         "its corner seen through the open doorway", MASK_COLOUR, 500);
    }
}

// A long, narrow floor sprite lying through the doorway at 45 degrees: its near end in front of the
// masked wall, its middle beyond the wall inside the wedge the camera sees the wall in, and its far end
// beyond the wall beside the wedge (on the one side, and mirrored in y on the other). A sprite whose
// middle lies behind the wall inside its wedge is drawn before the wall, whatever its corners do: the wall
// then hides the part beyond it, and the part in front shows below it.
TEST_F(SpriteTest, AFloorSpriteThroughTheDoorwayWithItsMiddleInTheWedgeIsDrawnBeforeTheMaskedWall) {
    GenMap map;
    ASSERT_NO_FATAL_FAILURE(addTheDoorwayRooms(map));
    genmap_addSprite(map, 1, 100, 250, -8, SPRITE_TILE);
    loadPainted(map);
    constexpr int MASK_COLOUR = 60;
    const int door = maskTheWallInto(1, MASK_COLOUR);
    ASSERT_GE(door, 0);
    const SpritePose pose{-900, 0, -6000, 0, 0};
    // The wedge: beyond x = 0 and between the lines from the camera through (0, -300) and (0, 300).
    const auto inWedge = [](double x, double y) { return x > 0 && std::fabs(y) < 300 * (x + 900) / 900; };
    for (const int mirror : {1, -1}) {
        SCOPED_TRACE(mirror > 0 ? "far end beside the wedge's +y side" : "far end beside its -y side");
        sprite& sp = sprites[0];
        sp.y = 250 * mirror;
        sp.ang = int16_t(mirror > 0 ? 256 : 1792);
        sp.xrepeat = 25;  // 100 units across
        sp.yrepeat = 177; // 708 units along its angle
        // The model's corners: the middle in the wedge, the far corners beyond the wall beside it, the near
        // ones in front of the wall.
        const double c = std::cos(sp.ang * M_PI / 1024), s = std::sin(sp.ang * M_PI / 1024);
        ASSERT_TRUE(inWedge(sp.x, sp.y));
        for (const int along : {-1, 1})
            for (const int across : {-1, 1}) {
                const double x = sp.x + along * 354 * c - across * 50 * s;
                const double y = sp.y + along * 354 * s + across * 50 * c;
                ASSERT_FALSE(inWedge(x, y));
                ASSERT_EQ(x > 0, along > 0);
            }
        sp.cstat = 0x20 | 0x8000;
        walls[door].cstat = 0x10;
        draw(pose);
        const std::vector<uint8_t> mask(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
        walls[door].cstat = 0;
        sp.cstat = 0x20;
        draw(pose);
        int throughDoor = 0;
        for (int i = 0; i < SPRITE_W * SPRITE_H; i++)
            throughDoor += mask[size_t(i)] == MASK_COLOUR && renderview_frame()[i] == SPRITE_TILE;
        EXPECT_GT(throughDoor, 30) << "seen through the open doorway";
        walls[door].cstat = 0x10;
        draw(pose);
        int spriteOverMask = 0;
        for (int i = 0; i < SPRITE_W * SPRITE_H; i++)
            spriteOverMask += mask[size_t(i)] == MASK_COLOUR && renderview_frame()[i] != MASK_COLOUR;
        EXPECT_EQ(spriteOverMask, 0);
        EXPECT_GT(countColour(SPRITE_TILE), 30) << "the part in front of the wall, below it";
    }
}

// The wedge test of a sloped floor sprite takes its footprint as drawn: a slope of 3136 (offset bytes
// 0x40 and 0x0C) shortens the sprite along its angle to 4096 / sqrt(4096^2 + 3136^2) of its length. One
// such sprite, 160 by 1020 units before the slope and rising away from the wedge, lies beside the
// doorway's wedge with a corner reaching over 80 units into it (at twice the slope it would fall short):
// it is drawn before the masked wall, which hides it. Another, beside the wedge of a masked doorway next
// to an open one, falls over 30 units short of the wedge (flat, or at half the slope, it would reach over
// 30 units in): it keeps its place in the depth order, over a larger flat sprite farther away, as with the
// doorway open. Both also mirrored in y.
TEST_F(SpriteTest, ASlopedFloorSpritesWedgeTestTakesItsFootprintAsShortenedByItsSlope) {
    constexpr int MASK_COLOUR = 60;
    constexpr int SLOPE = 0x0C40;
    const double shortened = 4096 / std::sqrt(4096.0 * 4096 + double(SLOPE) * SLOPE);
    const auto inWedge = [](double x, double y) { return x > 0 && std::fabs(y) < 300 * (x + 900) / 900; };
    // How far the footprint's farthest corner reaches into the wedge (negative: short of it), in units
    // across the nearer side of the wedge.
    const auto reach = [](const sprite& sp, double along) {
        const double c = std::cos(sp.ang * M_PI / 1024), s = std::sin(sp.ang * M_PI / 1024);
        double best = -1e9;
        for (const int a : {-1, 1})
            for (const int b : {-1, 1}) {
                const double x = sp.x + a * along / 2 * c - b * 2.0 * sp.xrepeat * s;
                const double y = sp.y + a * along / 2 * s + b * 2.0 * sp.xrepeat * c;
                best = std::max(best, (300 * (x + 900) / 900 - std::fabs(y)) * 900 / std::hypot(900, 300));
            }
        return best;
    };
    const SpritePose pose{-900, 0, -6000, 0, 0};
    for (const int mirror : {1, -1}) {
        SCOPED_TRACE(mirror > 0 ? "beside the wedge's +y side" : "beside its -y side");
        {
            SCOPED_TRACE("reaching in");
            GenMap map;
            ASSERT_NO_FATAL_FAILURE(addTheDoorwayRooms(map));
            genmap_addSprite(map, 1, 500, 800 * mirror, -4945, SPRITE_TILE);
            loadPainted(map);
            const int door = maskTheWallInto(1, MASK_COLOUR);
            ASSERT_GE(door, 0);
            sprite& sp = sprites[0];
            sp.cstat = 0x30;
            sp.ang =
                int16_t(mirror > 0 ? 608 : 1440); // rising away from the wedge, its lower end on the floor
            sp.xrepeat = 40;
            sp.yrepeat = 255;
            sp.xoffset = int8_t(SLOPE & 255);
            sp.yoffset = int8_t(SLOPE >> 8);
            ASSERT_FALSE(inWedge(sp.x, sp.y));
            ASSERT_GT(reach(sp, 1020 * shortened), 80);
            ASSERT_LT(reach(sp, 1020 * 4096 / std::hypot(4096, 6208)), -30);
            expectSeenOpenAndHiddenByTheMask(door, pose, SPRITE_TILE, 15,
                                             "its corner seen through the open doorway", MASK_COLOUR, 500);
        }
        {
            SCOPED_TRACE("short of the wedge");
            // The masked doorway (0, -300) .. (0, 300), and beside it an open one up to y 1100 (mirrored).
            const auto at = [mirror](int32_t x, int32_t y) { return GenPoint{x, mirror * y}; };
            std::vector<GenPoint> near = {at(-2048, -1400), at(0, -1400), at(0, -300),    at(0, 300),
                                          at(0, 1100),      at(0, 1400),  at(-2048, 1400)};
            std::vector<GenPoint> far = {at(0, -2048), at(2048, -2048), at(2048, 2048), at(0, 2048),
                                         at(0, 1100),  at(0, 300),      at(0, -300)};
            GenMap map = spriteTwoDoorwayMap(near, far, mirror < 0);
            ASSERT_EQ(genmap_joinSectors(map, 0, 1), 2);
            genmap_addSprite(map, 1, 400, 900 * mirror, -4945, SPRITE_TILE);
            genmap_addSprite(map, 1, 900, 1100 * mirror, 0, OTHER_TILE); // farther, flat, beside the wedge
            loadPainted(map);
            const int door = maskTheDoorwayOfLength(600, MASK_COLOUR);
            ASSERT_GE(door, 0);
            sprite& sp = sprites[0];
            sp.cstat = 0x30;
            sp.ang = int16_t(mirror > 0 ? 608 : 1440);
            sp.xrepeat = 40;
            sp.yrepeat = 255;
            sp.xoffset = int8_t(SLOPE & 255);
            sp.yoffset = int8_t(SLOPE >> 8);
            ASSERT_LT(reach(sp, 1020 * shortened), -30);
            ASSERT_GT(reach(sp, 1020), 30);
            ASSERT_GT(reach(sp, 1020 * 4096 / std::hypot(4096, 1600)), 30);
            sprite& other = sprites[1];
            other.cstat = 0x20;
            other.xrepeat = other.yrepeat = 160; // 640 units square, far beside the wedge
            walls[door].cstat = 0;
            sp.cstat |= 0x8000;
            draw(pose);
            const std::vector<uint8_t> alone(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
            sp.cstat &= uint16_t(~0x8000);
            draw(pose);
            const std::vector<uint8_t> open(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
            int covered = 0;
            for (int i = 0; i < SPRITE_W * SPRITE_H; i++)
                covered += alone[size_t(i)] == OTHER_TILE && open[size_t(i)] == SPRITE_TILE;
            EXPECT_GT(covered, 20) << "the sloped sprite covers part of the farther one";
            walls[door].cstat = 0x10;
            draw(pose);
            EXPECT_GT(countColour(MASK_COLOUR), 500);
            ASSERT_NO_FATAL_FAILURE(expectTheSameBesideTheMask(open, MASK_COLOUR));
        }
    }
}

// Two doorways side by side on the line x = 0, a masked wall across the one and the other open, seen from
// (-1500, 0). A face sprite beyond the open doorway, beside the masked wall's wedge (its nearer edge 43
// units from the wedge's side), stands in front of a farther one that it partly covers: neither lies
// behind the masked wall, so both are drawn in depth order after it, and the picture beside the masked
// wall equals the one with the wall taken away, pixel for pixel. The map is also given mirrored in y, so
// that the sprites lie beside either side of the wedge, and all of it turned a quarter (the doorways on
// the line y = 0, the camera looking along y), so that the sprites' sides run along x and along y.
TEST_F(SpriteTest, SpritesBesideAMaskedWallsWedgeKeepTheirDepthOrder) {
    for (int k = 0; k < 4; k++) {
        const int mirror = k % 2 ? -1 : 1;
        const bool turned = k >= 2;
        SCOPED_TRACE(testing::Message()
                     << (mirror > 0 ? "beside the wedge's +y side" : "beside the wedge's -y side")
                     << (turned ? ", turned" : ""));
        const auto at = [mirror, turned](int32_t x, int32_t y) {
            return turned ? GenPoint{-mirror * y, x} : GenPoint{x, mirror * y};
        };
        std::vector<GenPoint> near = {at(-2048, -1024), at(0, -1024), at(0, -300),    at(0, 100),
                                      at(0, 900),       at(0, 1024),  at(-2048, 1024)};
        std::vector<GenPoint> far = {at(0, -2048), at(2048, -2048), at(2048, 2048), at(0, 2048),
                                     at(0, 900),   at(0, 100),      at(0, -300)};
        GenMap map = spriteTwoDoorwayMap(near, far, mirror < 0);
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 2);
        const GenPoint nearer = at(400, 330), farther = at(900, 560); // the farther partly behind the nearer
        genmap_addSprite(map, 1, nearer.x, nearer.y, 0, SPRITE_TILE);
        genmap_addSprite(map, 1, farther.x, farther.y, 0, OTHER_TILE);
        loadPainted(map);
        constexpr int MASK_COLOUR = 60;
        const int door = maskTheDoorwayOfLength(400, MASK_COLOUR);
        ASSERT_GE(door, 0);
        sprites[0].xrepeat = 80;
        sprites[0].yrepeat = 56;
        sprites[1].xrepeat = 64;
        sprites[1].yrepeat = 72;
        const GenPoint eye = at(-1500, 0);
        const SpritePose pose{eye.x, eye.y, -4096, turned ? 512 : 0, 0};
        walls[door].cstat = 0;
        draw(pose);
        const std::vector<uint8_t> open(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
        EXPECT_GT(countColour(SPRITE_TILE), 100);
        EXPECT_GT(countColour(OTHER_TILE), 30);
        walls[door].cstat = 0x10;
        draw(pose);
        EXPECT_GT(countColour(MASK_COLOUR), 500);
        ASSERT_NO_FATAL_FAILURE(expectTheSameBesideTheMask(open, MASK_COLOUR));
    }
}

// A masked wall across a window (the far room's ceiling lower and floor higher) seen almost edge on, from
// a camera sliding across the line of its wall, so that it covers a few columns, two, and one: wherever
// the open window shows the far room the masked wall shows, its last column included, and nowhere else.
TEST_F(SpriteTest, AMaskedWallSeenEdgeOnCoversExactlyTheWindowsColumnsDownToOne) {
    GenMap map;
    genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, -300}, {0, 300}, {0, 1024}, {-2048, 1024}});
    genmap_addSector(map, {{0, -2048}, {2048, -2048}, {2048, 2048}, {0, 2048}, {0, 300}, {0, -300}}, -1500,
                     -9000);
    ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
    loadPainted(map);
    constexpr int MASK_COLOUR = 60, FAR_COLOUR = 9;
    int door = -1;
    for (int w = 0; w < numwalls; w++) {
        if (walls[w].nextsector == 1) door = w;
        if (w >= sectors[1].wallptr) walls[w].picnum = FAR_COLOUR;
    }
    ASSERT_GE(door, 0);
    sectors[1].ceilingpicnum = sectors[1].floorpicnum = FAR_COLOUR;
    walls[door].overpicnum = MASK_COLOUR;
    std::set<int> widths;
    for (int side = 4; side <= 60; side += 2) {
        SCOPED_TRACE(testing::Message() << "camera " << side << " units beside the wall's line");
        const SpritePose pose{-side, -1000, -4096, 500, 0};
        walls[door].cstat = 0;
        draw(pose);
        const std::vector<uint8_t> open(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
        walls[door].cstat = 0x10;
        draw(pose);
        std::set<int> columns;
        for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
            const uint8_t now = renderview_frame()[i];
            if (open[size_t(i)] == FAR_COLOUR) {
                columns.insert(i % SPRITE_W);
                ASSERT_EQ(now, MASK_COLOUR) << "pixel " << i % SPRITE_W << "," << i / SPRITE_W;
            } else {
                ASSERT_EQ(now, open[size_t(i)]) << "pixel " << i % SPRITE_W << "," << i / SPRITE_W;
            }
        }
        widths.insert(int(columns.size()));
    }
    EXPECT_EQ(widths.count(1), 1u) << "some pose shows the window in one column";
    EXPECT_EQ(widths.count(2), 1u);
}

// A masked wall's picture is hung from the top of the opening, the lower of the two ceilings (from its
// bottom, the higher of the two floors, with cstat bit 2), as a wall's is from its reference height:
// yrepeat texels per 2048 z units plus the y panning, turned by the y flip. A doorway whose two sides have
// unequal ceilings and floors, each side's the lower in turn, seen off the axes: the masked picture, a
// tile whose rows are numbered, shows the row a ray through each pixel finds.
TEST_F(SpriteTest, AMaskedWallHangsItsPictureFromTheTopOrTheBottomOfTheOpening) {
    constexpr int ROW_TILE = 204; // texel (c, r) has colour 100 + r
    tiles_loadTile(ROW_TILE);
    ASSERT_NE(tilePixels[ROW_TILE], nullptr);
    for (int c = 0; c < 16; c++)
        for (int r = 0; r < 16; r++)
            tilePixels[ROW_TILE][c * 16 + r] = uint8_t(100 + r);
    struct Case {
        int32_t nearCeiling, farCeiling, nearFloor, farFloor;
        uint16_t cstat;
        int camAngle;
    };
    const Case cases[] = {
        {-12000, -9000, 0, -1500, 0x10, 30},
        {-9000, -12000, -1500, 0, 0x10, 30},
        {-12000, -9000, 0, -1500, 0x10 | 4, 30},
        {-9000, -12000, -1500, 0, 0x10 | 4 | 0x100, 30},
        // The doorway across the view's first column, and across its last.
        {-12000, -9000, 0, -1500, 0x10 | 0x100, 228},
        {-9000, -12000, -1500, 0, 0x10 | 4, 1764},
    };
    constexpr int32_t EYE_X = -1500, EYE_Y = 120, EYE_Z = -5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ceilings " << c.nearCeiling << ", " << c.farCeiling << ", floors " << c.nearFloor
                     << ", " << c.farFloor << ", cstat " << c.cstat << ", angle " << c.camAngle);
        GenMap map;
        genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, -300}, {0, 300}, {0, 1024}, {-2048, 1024}},
                         c.nearFloor, c.nearCeiling);
        genmap_addSector(map, {{0, -2048}, {2048, -2048}, {2048, 2048}, {0, 2048}, {0, 300}, {0, -300}},
                         c.farFloor, c.farCeiling);
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
        loadPainted(map);
        const int door = maskTheWallInto(1, ROW_TILE);
        ASSERT_GE(door, 0);
        wall& w = walls[door];
        w.cstat = c.cstat;
        w.yrepeat = 3;
        w.ypanning = 40;
        draw({EYE_X, EYE_Y, EYE_Z, c.camAngle, 0});
        const double top = std::max(c.nearCeiling, c.farCeiling), bottom = std::min(c.nearFloor, c.farFloor);
        const double reference = (c.cstat & 4) ? bottom : top;
        const double angle = c.camAngle * M_PI / 1024, cs = std::cos(angle), sn = std::sin(angle);
        int checked = 0, wrong = 0;
        for (int y = 0; y < SPRITE_H; y++)
            for (int x = 0; x < SPRITE_W; x++) {
                // The ray through column x meets the doorway's line at depth d; row y is sampled one row
                // lower, a height dz at depth d lying dz * 320 / (40 d) rows below the horizon.
                const double lateral = (x - SPRITE_W / 2.0) / (SPRITE_W / 2.0);
                const double dirX = cs - lateral * sn, dirY = sn + lateral * cs;
                const double d = -EYE_X / dirX, hitY = EYE_Y + d * dirY;
                const double z = EYE_Z + d * (y + 1 - SPRITE_H / 2.0) * 40.0 / SPRITE_W;
                if (std::fabs(hitY) > 270 || z < top + 400 || z > bottom - 400) continue;
                double v = (z - reference) * w.yrepeat / 2048 + w.ypanning * 16 / 256.0;
                if (c.cstat & 0x100) v = -v;
                v -= 16 * std::floor(v / 16);
                const int got = pixel(x, y) - 100;
                double error = std::fabs(got + 0.5 - v);
                error = std::min(error, 16 - error);
                checked++;
                wrong += got < 0 || got > 15 || error > 1.5;
            }
        EXPECT_GT(checked, 600);
        EXPECT_LE(wrong * 50, checked) << wrong << " of " << checked;
        // Its first and last columns are drawn too.
        int firstColumn = SPRITE_W, lastColumn = -1;
        for (int y = 0; y < SPRITE_H; y++)
            for (int x = 0; x < SPRITE_W; x++)
                if (pixel(x, y) >= 100 && pixel(x, y) < 116) {
                    firstColumn = std::min(firstColumn, x);
                    lastColumn = std::max(lastColumn, x);
                }
        if (c.camAngle == 228) {
            EXPECT_EQ(firstColumn, 0);
        } else if (c.camAngle == 1764) {
            EXPECT_EQ(lastColumn, SPRITE_W - 1);
        }
    }
}

// A solid masked wall across a doorway off the axes, from (900, -1500) to (-900, 1500), seen from
// (-2000, 300): sprites whose pictures lie wholly beyond it are drawn before it and never show, also when
// their own positions lie on the camera's side and only their offsets (turned by the sprite's angle, x
// and y both, flipped or not) carry the picture beyond. Each picture's middle lies 260 or 300 units
// beyond the wall's line; without the wall each is seen.
TEST_F(SpriteTest, SpritesWhoseOffsetsCarryThemBeyondADiagonalMaskedWallNeverShowOverIt) {
    GenMap map;
    genmap_addSector(map, {{-2500, -1500}, {900, -1500}, {-900, 1500}, {-2500, 1500}});
    genmap_addSector(map, {{900, -1500}, {2800, -1500}, {2800, 1500}, {-900, 1500}});
    ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
    genmap_addSprite(map, 0, 0, 0, 0, SPRITE_TILE);
    loadPainted(map);
    constexpr int MASK_COLOUR = 60;
    const int door = maskTheWallInto(1, MASK_COLOUR);
    ASSERT_GE(door, 0);
    struct Case {
        const char* what;
        int32_t x, y, z;
        int16_t sector;
        uint16_t cstat;
        int16_t ang;
        uint8_t xrepeat, yrepeat;
        int8_t xoffset, yoffset;
    };
    const Case cases[] = {
        // The picture's middle at (198, 253); the sprite itself 980 units before the wall.
        {"wall sprite", -924, -365, 0, 0, 0x10, 1700, 64, 64, 80, 0},
        {"wall sprite, flipped", -924, -365, 0, 0, 0x10 | 4, 1700, 64, 64, -80, 0},
        // The middle at (-329, 1053); the sprite 561 units before the wall.
        {"floor sprite", -565, -149, -8, 0, 0x20, 300, 48, 80, -45, 55},
        {"floor sprite, flipped both ways", -565, -149, -8, 0, 0x20 | 4 | 8, 300, 48, 80, 45, -55},
        {"floor sprite, flipped in x", -565, -149, -8, 0, 0x20 | 4, 300, 48, 80, 45, 55},
        {"floor sprite, flipped in y", -565, -149, -8, 0, 0x20 | 8, 300, 48, 80, -45, -55},
        // The middle at (608, -508); the sprite itself 673 units beyond the wall, its offsets bring the
        // picture nearer.
        {"floor sprite beyond", 493, 486, -8, 1, 0x20, 340, 48, 80, 50, -40},
    };
    const SpritePose pose{-2000, 300, -12000, 2000, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sprite& sp = sprites[0];
        sp.x = c.x;
        sp.y = c.y;
        sp.z = c.z;
        sp.cstat = c.cstat;
        sp.ang = c.ang;
        sp.xrepeat = c.xrepeat;
        sp.yrepeat = c.yrepeat;
        sp.xoffset = c.xoffset;
        sp.yoffset = c.yoffset;
        changespritesect(0, c.sector);
        expectSeenOpenAndHiddenByTheMask(door, pose, SPRITE_TILE, 30, "seen through the open doorway",
                                         MASK_COLOUR, 5000);
    }
}

// In the first GL renderer the queued masked walls that are not translucent are drawn at once, before the
// sprites; translucent ones stay queued and are drawn after the sprites behind them, farthest first.
TEST_F(SpriteTest, InTheGlRendererOpaqueMaskedWallsAreDrawnFirstAndTranslucentOnesAfter) {
    loadPainted(genmap_grid(3, 1024, 3));
    static std::vector<int> drawn;
    drawn.clear();
    prismCalls.drawMaskWall = [](int16_t w) { drawn.push_back(w); };
    const int walls4[4] = {1, 2, 5, 6};
    for (int k = 0; k < 4; k++) {
        scanWall[k] = int16_t(walls4[k]);
        maskedWallList[k] = int16_t(k);
        walls[walls4[k]].cstat = uint16_t(0x10 | (k % 2 ? 0x80 : 0));
    }
    maskedWallCount = 4;
    tspriteCount = 0;
    currentRendmode = 3;
    drawmasked();
    currentRendmode = 0;
    prismCalls.drawMaskWall = nullptr;
    EXPECT_EQ(drawn, (std::vector<int>{1, 5, 6, 2}));
    EXPECT_EQ(maskedWallCount, 0);
}

TEST_F(SpriteTest, MaskedWallHiddenByANearerWholeColumnRecordDrawsNothingAndIsNotPicked) {
    GenMap map = genmap_grid(3, 1024, 3); // cells 0, 1, 2 in a row along x
    loadPainted(map);
    const int maskedWall = 5, nearWall = 1; // the right walls of cells 1 and 0
    for (int w : {maskedWall, int(walls[maskedWall].nextwall)}) {
        walls[w].cstat |= 0x10;
        walls[w].overpicnum = HOLED_TILE;
    }
    for (bool hidden : {false, true}) {
        SCOPED_TRACE(hidden);
        clearFrame();
        renderview_draw(100, 512, -4096, 0, 100 << 16, 0);
        int nearEntry = -1;
        for (int e = 0; e < scanCount; e++)
            if (scanWall[e] == nearWall) nearEntry = e;
        ASSERT_GE(nearEntry, 0);
        ASSERT_EQ(maskedWallCount, 1);
        if (hidden) {
            // The nearer wall closes every column it covers, which include all of the masked wall's.
            spriteClipWallSlot[spriteClipCount] = int16_t(nearEntry);
            spriteClipKind[spriteClipCount] = 0;
            spriteClipStart[spriteClipCount] = 0;
            spriteClipCount++;
        }
        aimRequest = 2;
        aimKind = -1;
        aimPointX = SPRITE_W / 2;
        aimPointY = SPRITE_H / 2;
        drawmasked();
        EXPECT_EQ(countColour(50) > 0, !hidden);
        EXPECT_EQ(aimKind == 4, !hidden);
        aimRequest = 0;
    }
}

// A clip record is used only when all its rows lie in the row store: one whose rows would run past the
// store's end is left out whole (here its rows inside the store would hide the sprite, and the columns
// past the store are never read); one that ends exactly at the end, or starts at the start, is used.
TEST_F(SpriteTest, ClipRecordsAreUsedOnlyInsideTheRowStore) {
    GenMap map = genmap_grid(3, 1024, 3); // cells 0, 1, 2 in a row along x
    genmap_addSprite(map, 2, 2560, 512, 0, SPRITE_TILE);
    loadPainted(map);
    const int nearWall = 1; // the right wall of cell 0, nearer than the sprite
    const struct {
        const char* name;
        int pastEnd; // columns of the record past the store's end; -1: the record starts at the store's start
        bool used;
    } cases[] = {
        {"no record", 0, false},
        {"five columns past the end", 5, false},
        {"one column past the end", 1, false},
        {"ending at the end", 0, true},
        {"starting at the start", -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearFrame();
        renderview_draw(100, 512, -4096, 0, 100 << 16, 0);
        int nearEntry = -1;
        for (int e = 0; e < scanCount; e++)
            if (scanWall[e] == nearWall) nearEntry = e;
        ASSERT_GE(nearEntry, 0);
        const int columns = scanX2[nearEntry] - scanX1[nearEntry] + 1;
        ASSERT_GT(columns, 20);
        if (std::string(c.name) != "no record") {
            // A lower bound of row 0 over the entry's columns that lie in the store.
            const int start = c.pastEnd < 0 ? 0 : spriteClipRowCapacity - columns + c.pastEnd;
            for (int k = std::max(start, 0); k < std::min(start + columns, spriteClipRowCapacity); k++)
                spriteClipRows[k] = 0;
            spriteClipWallSlot[spriteClipCount] = int16_t(nearEntry);
            spriteClipKind[spriteClipCount] = 2;
            spriteClipStart[spriteClipCount] = start;
            spriteClipCount++;
        }
        drawmasked();
        if (c.used)
            EXPECT_EQ(countColour(SPRITE_TILE), 0);
        else
            EXPECT_GT(countColour(SPRITE_TILE), 100);
    }
}

// ---- the drawer's entry ----

TEST_F(SpriteTest, AlphaChoosesTranslucencyOrNothing) {
    struct Case {
        int tables;
        float alpha;
        int cstatAfter; // -1: not drawn, cstat bits 0x202 after the call otherwise
        bool visible;
    } cases[] = {
        {0, 0.4f, 0x2, true}, {0, 0.7f, 0x202, true}, {0, 0.2f, 0, true},   {0, 1.0f, 0, false},
        {2, 0.9f, 0, false},  {2, 0.1f, 0, true},     {2, 0.5f, 0x2, true}, {2, 0.7f, 0x202, true},
    };
    std::vector<uint8_t> table(65536, 77);
    palette_setBlendTable(0, table.data());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tables " << c.tables << " alpha " << c.alpha);
        GenMap map = genmap_boxRoom();
        genmap_addSprite(map, 0, 600, 0, 0, SPRITE_TILE);
        loadPainted(map);
        numalphatabs = uint8_t(c.tables);
        spriteExtension[0].alpha = c.alpha;
        draw({0, 0, -2048, 0, 0});
        EXPECT_EQ(tsprites[0].cstat & 0x202, c.cstatAfter);
        const uint8_t centre = pixel(SPRITE_W / 2, SPRITE_H / 2 + 10);
        if (!c.visible)
            EXPECT_EQ(centre, WALL_COLOUR);
        else
            EXPECT_EQ(centre, c.cstatAfter ? 77 : SPRITE_TILE);
    }
}

TEST_F(SpriteTest, TranslucentSpriteEqualsTheBlendTablePerPixel) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 400, 100, 0, SPRITE_TILE);
    loadPainted(map);
    std::vector<uint8_t> table(65536);
    for (int d = 0; d < 256; d++)
        for (int s = 0; s < 256; s++)
            table[size_t(d) * 256 + s] = uint8_t((d * 31 + s * 7 + 3) % 251);
    palette_setBlendTable(0, table.data());
    const SpritePose pose{-500, 0, -3000, 0, 0};

    sprites[0].cstat = 0x8000; // hidden: the background
    draw(pose);
    const std::vector<uint8_t> background(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    sprites[0].cstat = 0;
    draw(pose);
    const std::vector<uint8_t> opaque(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    for (uint16_t cstat : {0x2, 0x202}) {
        sprites[0].cstat = cstat;
        draw(pose);
        int covered = 0;
        for (int i = 0; i < SPRITE_W * SPRITE_H; i++) {
            uint8_t expected = background[size_t(i)];
            if (opaque[size_t(i)] == SPRITE_TILE && background[size_t(i)] != SPRITE_TILE) {
                covered++;
                const int d = background[size_t(i)], s = SPRITE_TILE;
                expected = cstat & 0x200 ? table[size_t(s) * 256 + d] : table[size_t(d) * 256 + s];
            }
            ASSERT_EQ(renderview_frame()[i], expected) << "pixel " << i << " cstat " << cstat;
        }
        EXPECT_GT(covered, 500);
    }
}

TEST_F(SpriteTest, OutOfRangeTspriteFieldsDrawNothingAndCountsAreBounded) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 600, 0, 0, SPRITE_TILE);
    loadPainted(map);
    draw({0, 0, -2048, 0, 0});
    const std::vector<uint8_t> plain(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    struct Case {
        const char* what;
        void (*change)(tsprite&);
    } cases[] = {
        {"negative picnum", [](tsprite& t) { t.picnum = -5; }},
        {"picnum 30720", [](tsprite& t) { t.picnum = 30720; }},
        {"sector outside the map", [](tsprite& t) { t.sectnum = 4000; }},
        {"negative owner", [](tsprite& t) { t.owner = -3; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearFrame();
        renderview_draw(0, 0, -2048, 0, 100 << 16, 0);
        ASSERT_EQ(tspriteCount, 1);
        c.change(tsprites[0]);
        drawmasked();
        EXPECT_EQ(countColour(SPRITE_TILE), 0);
    }
    // An owner past the extension records reads as no extension: drawn plain.
    clearFrame();
    renderview_draw(0, 0, -2048, 0, 100 << 16, 0);
    tsprites[0].owner = 30000;
    drawmasked();
    EXPECT_GT(countColour(SPRITE_TILE), 0);
    // A count the game left past the array's end is cut to the array.
    clearFrame();
    renderview_draw(0, 0, -2048, 0, 100 << 16, 0);
    for (int k = 1; k < MAXSPRITESONSCREEN; k++) {
        tsprites[k] = tsprites[0];
        tsprites[k].x = -100000; // behind the camera
    }
    tspriteCount = MAXSPRITESONSCREEN + 500;
    drawmasked();
    EXPECT_EQ(tspriteCount, 0);
    EXPECT_GT(countColour(SPRITE_TILE), 0);
}

TEST_F(SpriteTest, VoxelSlotWithoutDataFallsBackToTheTileAtFullSize) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 600, 0, 0, SPRITE_TILE);
    loadPainted(map);
    r_voxels = 1;
    tileToVoxel[SPRITE_TILE] = 5; // a slot with no model loaded
    ASSERT_EQ(voxelMips[5][0], nullptr);
    draw({0, 0, -2048, 0, 0});
    EXPECT_EQ(tsprites[0].xrepeat, 255);
    EXPECT_EQ(tsprites[0].yrepeat, 255);
    EXPECT_GT(countColour(SPRITE_TILE), 0);

    // A slot number past the voxel table is no voxel: the tile at its own size.
    tileToVoxel[SPRITE_TILE] = 3000;
    draw({0, 0, -2048, 0, 0});
    EXPECT_EQ(tsprites[0].xrepeat, 64);
    EXPECT_GT(countColour(SPRITE_TILE), 0);
    tileToVoxel[SPRITE_TILE] = -1;
}

// ---- face and wall sprites ----

TEST_F(SpriteTest, PositiveXOffsetMovesAFaceSpriteLeftAndRightWhenFlipped) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 600, 0, 0, SPRITE_TILE);
    loadPainted(map);
    const SpritePose pose{-600, 0, -2048, 0, 0};
    draw(pose);
    const auto base = rowSpan(SPRITE_H / 2 + 5, SPRITE_TILE, SPRITE_TILE);
    ASSERT_GE(base.first, 0);
    sprites[0].xoffset = 6;
    draw(pose);
    const auto moved = rowSpan(SPRITE_H / 2 + 5, SPRITE_TILE, SPRITE_TILE);
    EXPECT_LT(moved.first, base.first);
    sprites[0].cstat = 0x4;
    draw(pose);
    const auto flipped = rowSpan(SPRITE_H / 2 + 5, SPRITE_TILE, SPRITE_TILE);
    EXPECT_GT(flipped.first, base.first);
}

TEST_F(SpriteTest, OneSidedWallSpriteShowsOneFaceTwoSidedShowsTheBackMirrored) {
    GenMap map = genmap_boxRoom();
    genmap_addSprite(map, 0, 600, 0, 0, STRIPED_TILE);
    loadPainted(map);
    const SpritePose pose{-600, 0, -2048, 0, 0};
    const int row = SPRITE_H / 2 + 5;
    std::vector<int> seenOneSided;
    std::pair<int, int> ends[2];
    for (int side = 0; side < 2; side++) {
        sprites[0].ang = int16_t(side * 1024);
        sprites[0].cstat = 0x50;
        draw(pose);
        seenOneSided.push_back(countColour(100) + countColour(115));
        sprites[0].cstat = 0x10;
        draw(pose);
        const auto span = rowSpan(row, 100, 115);
        ASSERT_GE(span.first, 0);
        ends[side] = {pixel(span.first, row), pixel(span.second, row)};
        // Texture columns run monotonically across the sprite and show all 16 of them.
        std::set<int> seen;
        const int direction = pixel(span.second, row) > pixel(span.first, row) ? 1 : -1;
        for (int x = span.first + 1; x <= span.second; x++) {
            seen.insert(pixel(x, row));
            EXPECT_GE((pixel(x, row) - pixel(x - 1, row)) * direction, 0) << x;
        }
        EXPECT_EQ(seen.size(), 16u);
    }
    EXPECT_TRUE((seenOneSided[0] > 0) != (seenOneSided[1] > 0));
    // The drawer itself refuses the back of a one-sided sprite, also when the scan has not.
    int drawnAlone = 0;
    for (int side = 0; side < 2; side++) {
        tsprites[0] = sprites[0];
        tsprites[0].owner = 0;
        tsprites[0].clipdist = 0;
        tsprites[0].ang = int16_t(side * 1024);
        tsprites[0].cstat = 0x50;
        tspriteDrawOrder[0] = &tsprites[0];
        spriteClipCount = 0;
        clearFrame();
        sdlayer_lockFrame();
        classicDrawSprite(0);
        sdlayer_unlockFrame();
        drawnAlone += countColour(100) + countColour(115) > 0;
    }
    EXPECT_EQ(drawnAlone, 1);
    EXPECT_NE(ends[0].first, ends[0].second);
    EXPECT_EQ(ends[0].first, ends[1].second);
    EXPECT_EQ(ends[0].second, ends[1].first);
}

// The floor, then the ceiling.
TEST_F(SpriteTest, PlanesLimitFaceSpritesWhenFlatAndWallSpritesUnlessParallaxed) {
    struct Case {
        uint16_t cstat;
        uint16_t floorstat;
        bool limited;
    } cases[] = {{0, 0, true},    {0, 1, false},   {0, 2, false},
                 {0x10, 0, true}, {0x10, 2, true}, {0x10, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cstat " << c.cstat << " floorstat " << c.floorstat);
        GenMap map = genmap_boxRoom();
        // Reaching 2048 units below the floor, seen from above.
        const int i = genmap_addSprite(map, 0, 600, 0, 2048, SPRITE_TILE);
        map.sprites[size_t(i)].cstat = c.cstat;
        map.sprites[size_t(i)].ang = 1024;
        loadPainted(map);
        sectors[0].floorstat = c.floorstat;
        draw({-600, 0, -3000, 0, 0});
        // The floor's row at the sprite's depth: rows of the sprite below it only when not limited.
        int lowest = -1;
        for (int y = 0; y < SPRITE_H; y++)
            if (pixel(SPRITE_W / 2, y) == SPRITE_TILE) lowest = y;
        ASSERT_GE(lowest, 0);
        // 8 rows per z unit over the map distance at this width (z is 16 per map unit, seen at 4/5 scale).
        const double floorRow = SPRITE_H / 2.0 + 8.0 * 3000.0 / 1200.0;
        EXPECT_EQ(lowest <= floorRow + 2, c.limited) << lowest << " floor row " << floorRow;
    }
    // The ceiling likewise: reaching 1712 units above it, seen from 3000 below it.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cstat " << c.cstat << " ceilingstat " << c.floorstat);
        GenMap map = genmap_boxRoom();
        const int i = genmap_addSprite(map, 0, 600, 0, -14000, SPRITE_TILE);
        map.sprites[size_t(i)].cstat = c.cstat;
        map.sprites[size_t(i)].ang = 1024;
        map.sprites[size_t(i)].xrepeat = map.sprites[size_t(i)].yrepeat = 64;
        loadPainted(map);
        sectors[0].ceilingstat = c.floorstat;
        draw({-600, 0, -16384 + 3000, 0, 0});
        int highest = -1;
        for (int y = SPRITE_H - 1; y >= 0; y--)
            if (pixel(SPRITE_W / 2, y) == SPRITE_TILE) highest = y;
        ASSERT_GE(highest, 0);
        const double ceilingRow = SPRITE_H / 2.0 - 8.0 * 3000.0 / 1200.0;
        EXPECT_EQ(highest >= ceilingRow - 2, c.limited) << highest << " ceiling row " << ceilingRow;
    }
}

// A view window that starts below the frame's first row and right of its first column draws what a
// whole frame of the window's size draws, shifted by the window's corner, and nothing outside it: a face
// sprite and a wall sprite turned off the axes, both centred, run off the window's top and bottom rows
// (the planes are skies, which limit neither). A pick point on the frame's rows just below the window,
// where the sprites' columns go on, picks no sprite.
TEST_F(SpriteTest, SpritesInAViewWindowBelowTheFramesTopDrawAsInAWholeFrame) {
    constexpr int X1 = 23, Y1 = 37;
    GenMap map = genmap_boxRoom();
    const int face = genmap_addSprite(map, 0, 0, -170, -8192, SPRITE_TILE);
    const int side = genmap_addSprite(map, 0, 40, 230, -8192, OTHER_TILE);
    map.sprites[size_t(face)].cstat = 0x80;
    map.sprites[size_t(face)].xrepeat = 40;
    map.sprites[size_t(face)].yrepeat = 255;
    map.sprites[size_t(side)].cstat = 0x10 | 0x80;
    map.sprites[size_t(side)].ang = 300;
    map.sprites[size_t(side)].xrepeat = 56;
    map.sprites[size_t(side)].yrepeat = 250;
    loadPainted(map);
    sectors[0].floorstat = sectors[0].ceilingstat = 1;
    const SpritePose pose{-550, 40, -8192, 0, 0};
    draw(pose);
    const std::vector<uint8_t> whole(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
    std::pair<int, int> lastRowSpans[2];
    for (int k = 0; k < 2; k++)
        for (int y : {0, SPRITE_H - 1}) {
            const int colour = k ? OTHER_TILE : SPRITE_TILE;
            const std::pair<int, int> span = rowSpan(y, colour, colour);
            EXPECT_GE(span.first, 0) << "colour " << colour << " on row " << y;
            lastRowSpans[k] = span;
        }

    openFrame(SPRITE_W + 41, SPRITE_H + 53);
    renderview_setWindow(X1, Y1, X1 + SPRITE_W - 1, Y1 + SPRITE_H - 1);
    draw(pose);
    int wrong = 0, outside = 0;
    for (int y = 0; y < renderview_height(); y++)
        for (int x = 0; x < renderview_width(); x++) {
            const bool inside = x >= X1 && x < X1 + SPRITE_W && y >= Y1 && y < Y1 + SPRITE_H;
            if (inside)
                wrong += pixel(x, y) != whole[size_t(y - Y1) * SPRITE_W + size_t(x - X1)];
            else
                outside += pixel(x, y) != SENTINEL;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(outside, 0);

    // The pick point is given in the window's rows: the window's last row picks a sprite, the rows past
    // it none (the first of them left out: it also picks a wall sprite whose last drawn row is the one
    // above, see PickOnTheBottomRowHitsAWallSpriteButNotAFaceSprite).
    for (int k = 0; k < 2; k++) {
        const int colour = k ? OTHER_TILE : SPRITE_TILE;
        const auto [first, last] = lastRowSpans[k];
        ASSERT_GE(first, 0) << "colour " << colour;
        const int x = (first + last) / 2;
        for (int below : {-1, 2, 9}) {
            aimRequest = 2;
            aimKind = -1;
            aimPointX = x;
            aimPointY = SPRITE_H - 1 + below;
            draw(pose);
            EXPECT_EQ(aimKind == 3, below < 0)
                << "colour " << colour << ", " << below << " rows past the window";
            if (below < 0) {
                EXPECT_EQ(aimIndex, colour == SPRITE_TILE ? face : side);
            }
        }
        aimRequest = 0;
    }
}

// Floor sprites in a view window below the frame's top and right of its first column: flat and sloped,
// one above the eye running off the window's top rows and one below it running off its bottom rows, at
// the tests' square view and at the editor's range and aspect, draw what a whole frame of the window's
// size draws, shifted by the window's corner, and nothing outside it.
TEST_F(SpriteTest, FloorSpritesInAViewWindowBelowTheFramesTopDrawAsInAWholeFrame) {
    constexpr int X1 = 31, Y1 = 29;
    GenMap map = genmap_boxRoom();
    const int above = genmap_addSprite(map, 0, 200, -60, -16000, SPRITE_TILE);
    const int below = genmap_addSprite(map, 0, 260, 90, -400, OTHER_TILE);
    map.sprites[size_t(above)].ang = 300;
    map.sprites[size_t(above)].xrepeat = 255;
    map.sprites[size_t(above)].yrepeat = 230;
    map.sprites[size_t(below)].ang = 1700;
    map.sprites[size_t(below)].xrepeat = 240;
    map.sprites[size_t(below)].yrepeat = 255;
    loadPainted(map);
    sectors[0].floorstat = sectors[0].ceilingstat = 1; // skies: they limit no sprite
    const SpritePose pose{-550, 40, -8192, 0, 0};
    for (const RangeAndAspect view_ :
         {RangeAndAspect{65536, 65536}, RangeAndAspect{EDITOR_RANGE, EDITOR_ASPECT}})
        for (const uint16_t kind : {uint16_t(0x20), uint16_t(0x30)}) {
            SCOPED_TRACE(testing::Message() << "cstat " << kind << ", range " << view_.range);
            sprites[above].cstat = sprites[below].cstat = kind;
            // Sloped: a slope of 600 / 4096 (and -500 / 4096) along the sprite's angle, in the offset bytes.
            sprites[above].xoffset = int8_t(kind == 0x30 ? 600 & 255 : 0);
            sprites[above].yoffset = int8_t(kind == 0x30 ? 600 >> 8 : 0);
            sprites[below].xoffset = int8_t(kind == 0x30 ? -500 & 255 : 0);
            sprites[below].yoffset = int8_t(kind == 0x30 ? -500 >> 8 : 0);
            openFrame(SPRITE_W, SPRITE_H);
            setaspect(view_.range, view_.aspect);
            draw(pose);
            const std::vector<uint8_t> whole(renderview_frame(), renderview_frame() + SPRITE_W * SPRITE_H);
            // Both run off the window: the first row shows the sprite above the eye, the last the one below.
            ASSERT_GE(rowSpan(0, SPRITE_TILE, SPRITE_TILE).first, 0);
            ASSERT_GE(rowSpan(SPRITE_H - 1, OTHER_TILE, OTHER_TILE).first, 0);

            openFrame(SPRITE_W + 41, SPRITE_H + 53);
            renderview_setWindow(X1, Y1, X1 + SPRITE_W - 1, Y1 + SPRITE_H - 1);
            setaspect(view_.range, view_.aspect);
            draw(pose);
            int wrong = 0, outside = 0;
            std::string firstWrong;
            for (int y = 0; y < renderview_height(); y++)
                for (int x = 0; x < renderview_width(); x++) {
                    const bool inside = x >= X1 && x < X1 + SPRITE_W && y >= Y1 && y < Y1 + SPRITE_H;
                    if (inside) {
                        const uint8_t want = whole[size_t(y - Y1) * SPRITE_W + size_t(x - X1)];
                        if (pixel(x, y) != want && !wrong++)
                            firstWrong = "pixel " + std::to_string(x - X1) + "," + std::to_string(y - Y1) +
                                         " of the window: " + std::to_string(pixel(x, y)) + ", want " +
                                         std::to_string(want);
                    } else {
                        outside += pixel(x, y) != SENTINEL;
                    }
                }
            EXPECT_EQ(wrong, 0) << firstWrong;
            EXPECT_EQ(outside, 0);
        }
}

TEST_F(SpriteTest, WallSpriteOnATwoSidedWallsLineIsHiddenOnlyFromItsOwnSectorsSide) {
    GenMap map = genmap_twoRooms(); // rooms x -2048..0 and 0..2048, joined at x = 0
    loadPainted(map);
    int wallOfRoom0 = -1;
    for (int w = 0; w < numwalls; w++)
        if (walls[w].nextsector == 1) wallOfRoom0 = w;
    ASSERT_GE(wallOfRoom0, 0);
    const int j = 0;
    scanWall[j] = int16_t(wallOfRoom0);
    scanX1[j] = 10;
    scanX2[j] = 100;
    scanY1[j] = scanY2[j] = 1000;
    for (int sector : {0, 1}) {
        tsprite spr{};
        spr.x = 0;
        spr.y = 0;
        spr.sectnum = int16_t(sector);
        int32_t from = -1, to = -1;
        const int hides = classicWallSpriteClipRange(j, &spr, 0, -200, 0, 200, 900, 1100, &from, &to);
        // The wall's far side is room 1: a sprite there on the line is behind it.
        EXPECT_EQ(hides, sector == 1 ? 1 : 0) << sector;
        if (hides) {
            EXPECT_EQ(from, 10);
            EXPECT_EQ(to, 100);
        }
    }
}

// The face-sprite test against a drawn wall: hidden when both of the wall's end depths are smaller
// than the sprite's; when exactly one is smaller, hidden only from the wall's outer side; an end at the
// sprite's own depth is not smaller. The wall runs off the axes; `outside` puts the sprite on its
// outer side (the side cross product negative).
TEST_F(SpriteTest, FaceSpriteHiddenByAWallFollowsTheEndDepthsAndTheSide) {
    GenMap map = genmap_boxRoom();
    loadPainted(map);
    ASSERT_EQ(walls[0].point2, 1);
    walls[0].x = 1000, walls[0].y = 300;
    walls[1].x = 1800, walls[1].y = 2300;
    const struct {
        int32_t d1, d2, d;
        bool outside, hidden;
    } cases[] = {
        {1000, 2000, 3000, false, true}, {2000, 1000, 3000, true, true},   {1000, 3000, 2000, false, false},
        {1000, 3000, 2000, true, true},  {3000, 1000, 2000, true, true},   {3000, 1000, 2000, false, false},
        {2000, 3000, 2000, true, false}, {3000, 2000, 2000, true, false},  {2000, 2000, 2000, true, false},
        {2000, 1000, 2000, true, true},  {1000, 2000, 2000, true, true},   {2000, 1000, 2000, false, false},
        {4000, 5000, 2000, true, false}, {5000, 4000, 2000, false, false},
    };
    const int j = 3;
    scanWall[j] = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d1 << " " << c.d2 << " " << c.d << " outside " << c.outside);
        scanY1[j] = c.d1;
        scanY2[j] = c.d2;
        tsprite spr{};
        spr.x = c.outside ? 3000 : 0; // side products -4000000 and +2000000
        spr.y = 300;
        EXPECT_EQ(classicFaceSpriteHidden(j, &spr, c.d), c.hidden ? 1 : 0);
    }
}

// The wall-sprite test against a drawn wall, for random walls and sprites in front of a camera far out
// in the map and turned off the axes, against a floating-point ray test: in every column both cover,
// the wall hides the sprite exactly where the column's ray meets the wall first (columns next to
// where the two cross are left out).
TEST_F(SpriteTest, WallSpriteClipRangeAgreesWithARayTest) {
    GenMap map;
    const int32_t cx = 400000, cy = -300000;
    genmap_addSector(map, {{cx - 40000, cy - 40000},
                           {cx + 40000, cy - 40000},
                           {cx + 40000, cy + 40000},
                           {cx - 40000, cy + 40000}});
    loadPainted(map);
    ASSERT_EQ(walls[0].point2, 1);
    const int angle = 300;
    clearFrame();
    renderview_draw(cx, cy, -4096, angle << 16, 100 << 16, 0);
    const double fx = viewCos / 16384.0, fy = viewSin / 16384.0; // forward; right is (-fy, fx)
    const double range = viewRange / 65536.0, hw = halfViewWidth;
    // Where column c's ray (through its middle) meets segment p-q: its depth in map units, or -1.
    auto rayDepth = [&](int c, double px, double py, double qx, double qy) {
        const double r = (c - hw - 0.5) / hw / range;
        const double dx = fx - r * fy, dy = fy + r * fx;
        const double ex = qx - px, ey = qy - py;
        const double det = dx * -ey - dy * -ex;
        if (std::fabs(det) < 1e-12) return -1.0;
        const double rx = px - viewPosX, ry = py - viewPosY;
        const double t = (rx * -ey - ry * -ex) / det, f = (dx * ry - dy * rx) / det;
        return f < 0 || f > 1 || t <= 0 ? -1.0 : t;
    };
    auto toView = [](int64_t x, int64_t y, int32_t* lateral, int32_t* depth) {
        x -= viewPosX, y -= viewPosY;
        *depth = int32_t((x * viewCosRange + y * viewSinRange) >> 6);
        *lateral = int32_t((y * viewCos - x * viewSin) >> 6);
    };
    std::mt19937 rng(931);
    auto point = [&](int32_t* x, int32_t* y) {
        const double depth = 800 + rng() % 12000, across = (int(rng() % 1801) - 900) / 1000.0 * depth;
        *x = int32_t(std::lround(viewPosX + depth * fx - across * fy));
        *y = int32_t(std::lround(viewPosY + depth * fy + across * fx));
    };
    const int j = 7;
    int columns = 0, wrong = 0, split = 0, whole = 0, none = 0;
    std::string firstWrong;
    for (int k = 0; k < 400; k++) {
        int32_t w1x, w1y, w2x, w2y, ax, ay, bx, by;
        point(&w1x, &w1y), point(&w2x, &w2y), point(&ax, &ay), point(&bx, &by);
        // The wall seen from its front (the camera on its inner side), the sprite's ends left to right.
        if (int64_t(w2x - w1x) * (viewPosY - w1y) - int64_t(w2y - w1y) * (viewPosX - w1x) < 0)
            std::swap(w1x, w2x), std::swap(w1y, w2y);
        int32_t l[4], d[4];
        toView(w1x, w1y, &l[0], &d[0]), toView(w2x, w2y, &l[1], &d[1]);
        toView(ax, ay, &l[2], &d[2]), toView(bx, by, &l[3], &d[3]);
        if (double(l[2]) / d[2] > double(l[3]) / d[3]) {
            std::swap(ax, bx), std::swap(ay, by), std::swap(l[2], l[3]), std::swap(d[2], d[3]);
        }
        int32_t wx1, wy1, wx2, wy2, sx1, sy1, sx2, sy2;
        if (!classicClipWallToView(l[0], d[0], l[1], d[1], &wx1, &wy1, &wx2, &wy2) ||
            !classicClipWallToView(l[2], d[2], l[3], d[3], &sx1, &sy1, &sx2, &sy2))
            continue;
        walls[0].x = w1x, walls[0].y = w1y, walls[1].x = w2x, walls[1].y = w2y;
        walls[0].nextsector = -1;
        scanWall[j] = 0;
        scanX1[j] = wx1, scanX2[j] = wx2, scanY1[j] = wy1, scanY2[j] = wy2;
        tsprite spr{};
        spr.x = int32_t((int64_t(ax) + bx) / 2), spr.y = int32_t((int64_t(ay) + by) / 2);
        spr.sectnum = 0;
        int32_t from = -1, to = -1;
        const int clips = classicWallSpriteClipRange(j, &spr, ax, ay, bx, by, std::min(sy1, sy2),
                                                     std::max(sy1, sy2), &from, &to);
        bool sawClip = false, sawOpen = false;
        auto inFront = [&](int c) { // 1 wall first, 0 sprite first, -1 a ray missing one of them
            const double tw = rayDepth(c, w1x, w1y, w2x, w2y), ts = rayDepth(c, ax, ay, bx, by);
            return tw < 0 || ts < 0 ? -1 : tw < ts ? 1 : 0;
        };
        for (int c = std::max(wx1, sx1) + 1; c <= std::min(wx2, sx2) - 1; c++) {
            const int want = inFront(c);
            if (want < 0 || inFront(c - 2) != want || inFront(c + 2) != want) continue;
            const bool got = clips && from <= c && c <= to;
            columns++;
            (want ? sawClip : sawOpen) = true;
            if (got != bool(want)) {
                wrong++;
                if (firstWrong.empty())
                    firstWrong = "case " + std::to_string(k) + " column " + std::to_string(c);
            }
        }
        split += sawClip && sawOpen;
        whole += sawClip && !sawOpen;
        none += sawOpen && !sawClip;
    }
    EXPECT_EQ(wrong, 0) << "of " << columns << " columns; first " << firstWrong;
    // Every kind of answer was asked for: the wall in front, behind, and crossing the sprite.
    EXPECT_GT(split, 10);
    EXPECT_GT(whole, 20);
    EXPECT_GT(none, 20);
}

// Draws tsprite 0 as entry 0 alone with the view of the last frame; the pick point as given.
void drawAlone(int aimX, int aimY) {
    tspriteDrawOrder[0] = &tsprites[0];
    aimRequest = 2;
    aimKind = -1;
    aimPointX = aimX;
    aimPointY = aimY;
    sdlayer_lockFrame();
    classicDrawSprite(0);
    sdlayer_unlockFrame();
}

TEST_F(SpriteTest, PickOnTheBottomRowHitsAWallSpriteButNotAFaceSprite) {
    for (uint16_t cstat : {uint16_t(0), uint16_t(0x10)}) {
        SCOPED_TRACE(cstat);
        GenMap map = genmap_boxRoom();
        const int i = genmap_addSprite(map, 0, 600, 0, -1024, SPRITE_TILE);
        map.sprites[size_t(i)].cstat = cstat;
        map.sprites[size_t(i)].ang = 1024;
        loadPainted(map);
        const SpritePose pose{-600, 0, -4096, 0, 0};
        clearFrame();
        renderview_draw(pose.x, pose.y, pose.z, 0, 100 << 16, 0);
        ASSERT_EQ(tspriteCount, 1);
        // The depth pass's values for the entry.
        const int64_t dx = tsprites[0].x - viewPosX;
        tspriteScreen[0] = {int32_t(SPRITE_W / 2 * 256), int32_t((dx * viewCosRange) >> 6), 0};
        drawAlone(-1, -1);
        const int x = SPRITE_W / 2;
        const int bottom = clipBottom[x];
        ASSERT_GT(bottom, 0);
        ASSERT_LT(bottom, SPRITE_H);
        drawAlone(x, bottom);
        EXPECT_EQ(aimKind == 3, cstat == 0x10);
        drawAlone(x, bottom - 1);
        EXPECT_EQ(aimKind, 3);
        EXPECT_EQ(aimIndex, 0);
        EXPECT_EQ(aimSector, 0);
        aimRequest = 0;
    }
}

// Picking names the sprite drawn at the point. A far face sprite, wide and centred, stands behind a
// near narrow one that is flipped both ways and offset, and a wall sprite turned off the axes stands to
// one side; their tiles are solid colours of sizes that are neither square nor powers of two, their
// repeats unequal. Around every edge the frame shows (a few points either side of each change of colour
// along rows and columns through the sprites), a point showing a sprite's colour picks that sprite and
// a point showing the room picks none. The row just below a wall sprite's last drawn row also picks it
// (see PickOnTheBottomRowHitsAWallSpriteButNotAFaceSprite): those points are left out.
TEST_F(SpriteTest, PickNamesTheSpriteDrawnAtThePointAroundEveryEdge) {
    GenMap map = genmap_boxRoom();
    // Solid tiles of colours 150, 160 and 170, resized within their 16 x 16 pixels.
    const int farSprite = genmap_addSprite(map, 0, 420, 90, -2600, 150);
    const int nearSprite = genmap_addSprite(map, 0, -150, 40, -3100, 160);
    const int wallSprite = genmap_addSprite(map, 0, 100, -330, -1400, 170);
    loadPainted(map);
    tiles_setSize(150, 13, 19);
    tiles_setSize(160, 7, 11);
    tiles_setSize(170, 11, 14);
    sprite& f = sprites[farSprite];
    f.cstat = 0x80;
    f.xrepeat = 90;
    f.yrepeat = 52;
    f.xoffset = 2;
    f.yoffset = -3;
    sprite& n = sprites[nearSprite];
    n.cstat = 4 | 8;
    n.xrepeat = 37;
    n.yrepeat = 61;
    n.xoffset = -3;
    n.yoffset = 2;
    sprite& w = sprites[wallSprite];
    w.cstat = 0x10 | 4;
    w.ang = 1700;
    w.xrepeat = 45;
    w.yrepeat = 70;
    w.xoffset = 1;
    auto shows = [&](uint8_t p) {
        return p == 150 ? farSprite : p == 160 ? nearSprite : p == 170 ? wallSprite : -1;
    };
    const SpritePose pose{-1000, -60, -2300, 40, 0};
    draw(pose);
    std::vector<uint8_t> frame(renderview_frame(), renderview_frame() + size_t(SPRITE_W) * SPRITE_H);
    auto at = [&](int x, int y) { return shows(frame[size_t(y) * SPRITE_W + x]); };
    int seen[3] = {0, 0, 0};
    for (int y = 0; y < SPRITE_H; y++)
        for (int x = 0; x < SPRITE_W; x++)
            if (at(x, y) >= 0) seen[at(x, y)]++;
    for (int i = 0; i < 3; i++) {
        ASSERT_GT(seen[i], 150) << "sprite " << i;
    }

    // The points: along every row and column, three either side of each change of what the pixel shows.
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < SPRITE_H; y++)
        for (int x = 1; x < SPRITE_W; x++)
            if (at(x, y) != at(x - 1, y))
                for (int k = -3; k <= 2; k++)
                    if (x + k >= 0 && x + k < SPRITE_W) points.insert({x + k, y});
    for (int x = 0; x < SPRITE_W; x++)
        for (int y = 1; y < SPRITE_H; y++)
            if (at(x, y) != at(x, y - 1))
                for (int k = -3; k <= 2; k++)
                    if (y + k >= 0 && y + k < SPRITE_H) points.insert({x, y + k});
    int checked = 0, wrong = 0;
    for (const auto& [x, y] : points) {
        if (at(x, y) < 0 && y > 0 && at(x, y - 1) == wallSprite) continue;
        renderview_draw(pose.x, pose.y, pose.z, pose.angle << 16, 100 << 16, pose.sector);
        aimRequest = 2;
        aimKind = -1;
        aimPointX = x;
        aimPointY = y;
        drawmasked();
        const int picked = aimKind == 3 ? aimIndex : -1;
        checked++;
        if (picked != at(x, y) && wrong++ < 5)
            ADD_FAILURE() << "at " << x << "," << y << " the pixel shows " << at(x, y) << ", the pick names "
                          << picked;
    }
    aimRequest = 0;
    EXPECT_GT(checked, 500);
    EXPECT_EQ(wrong, 0);
}

TEST_F(SpriteTest, NoDrawPassCarriesSpritesToNeighbourLevelsButNotPastTheEnds) {
    GenMap map = genmap_stackedRooms(); // sector 0 below, sector 1 above, joined through bunch 0
    const int i = genmap_addSprite(map, 0, 0, 0, -15000, SPRITE_TILE); // reaches through the ceiling
    map.sprites[size_t(i)].yrepeat = 255;
    load(map);
    yaxNoDraw = 1;
    yaxFirstMaskDraw = 0;
    yaxDrawBunch = -1;
    struct Case {
        int level;
        int upLevelCount; // entries at level - 1
    } cases[] = {{1, 1}, {0, 0}};
    for (const Case& c : cases) {
        for (int l = 0; l < YAX_LEVELS; l++)
            yaxLevelSpriteCount[l] = 0;
        yaxDrawLevel = int16_t(c.level);
        EXPECT_EQ(addTsprite(int16_t(i), 0), 0);
        EXPECT_EQ(yaxLevelSpriteCount[c.level], 1);
        EXPECT_EQ(yaxLevelSprites[c.level][0], uint16_t(i));
        int others = 0;
        for (int l = 0; l < YAX_LEVELS; l++)
            if (l != c.level) others += yaxLevelSpriteCount[l];
        EXPECT_EQ(others, c.upLevelCount) << c.level;
        if (c.level > 0 && c.upLevelCount) {
            EXPECT_EQ(yaxLevelSprites[c.level - 1][0], uint16_t(i | 0x4000));
            EXPECT_EQ(yaxLevelSpriteDepth[c.level - 1][0], 1);
        }
    }
    // A full level answers 1 and files nothing.
    yaxDrawLevel = 4;
    yaxLevelSpriteCount[4] = YAX_LEVEL_SPRITES;
    EXPECT_EQ(addTsprite(int16_t(i), 0), 1);
    // A level outside 0..16 files nothing.
    yaxDrawLevel = 40;
    EXPECT_EQ(addTsprite(int16_t(i), 0), 0);
    yaxDrawLevel = 8;
    yaxNoDraw = 0;
}

// The no-draw pass carries a sprite into every storey its picture reaches, measured by its tile's height
// (a tile 10 wide and 40 tall), its y offset and whether it is centred on its z: up while its top lies
// above the ceiling of the storey it is carried through, down while its bottom lies below the floor. A
// top exactly on the ceiling stays where it is.
TEST_F(SpriteTest, NoDrawPassCarriesASpriteIntoEveryStoreyItsPictureReaches) {
    // Storey k: floor -2048 k, ceiling -2048 (k + 1), its opening sector 2 k + 1; the sprite in storey 2.
    GenMap map = genmap_stackedStoreys(6, 0);
    const int i = genmap_addSprite(map, 5, 300, -170, -4400, SPRITE_TILE);
    load(map);
    tileSize[SPRITE_TILE].x = 10;
    tileSize[SPRITE_TILE].y = 40;
    sprite& sp = sprites[i];
    sp.xrepeat = 90; // a picture 4 * 40 * yrepeat z units tall
    struct Case {
        const char* what;
        uint16_t cstat;
        int32_t z;
        int16_t tileYOffset;
        uint8_t yrepeat;
        std::vector<std::pair<int, uint16_t>> levels; // (level, entry) besides the sprite's own at level 8
    };
    const uint16_t up = uint16_t(i) | YAX_SPRITE_CARRIED_UP, down = uint16_t(i) | YAX_SPRITE_CARRIED_DOWN;
    // Storey 2's floor is at -4096 and ceiling at -6144; the ceilings above it at -8192 and -10240.
    const Case cases[] = {
        {"standing: top at -9200", 0, -4400, 0, 30, {{7, up}, {6, up}}},
        {"centred: top at -6800, bottom at -2000", 0x80, -4400, 0, 30, {{7, up}, {9, down}, {10, down}}},
        {"raised by its tile's offset: top at -10280", 0, -4400, 9, 30, {{7, up}, {6, up}, {5, up}}},
        {"lowered by its tile's offset: top at -8120, bottom at -3320",
         0,
         -4400,
         -9,
         30,
         {{7, up}, {9, down}}},
        {"top exactly on the ceiling", 0, -4544, 0, 10, {}},
        {"top one unit above the ceiling", 0, -4545, 0, 10, {{7, up}}},
        {"bottom exactly on the floor", 0, -4096, 0, 30, {{7, up}, {6, up}}},
        {"bottom one unit below the floor", 0, -4095, 0, 30, {{7, up}, {6, up}, {9, down}}},
    };
    yaxNoDraw = 1;
    yaxFirstMaskDraw = 0;
    yaxDrawBunch = -1;
    yaxDrawLevel = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sp.cstat = c.cstat;
        sp.z = c.z;
        sp.yrepeat = c.yrepeat;
        tileAnim[SPRITE_TILE].yOffset = int8_t(c.tileYOffset);
        for (int l = 0; l < YAX_LEVELS; l++)
            yaxLevelSpriteCount[l] = 0;
        EXPECT_EQ(addTsprite(int16_t(i), 5), 0);
        std::vector<std::pair<int, uint16_t>> filed;
        for (int l = 0; l < YAX_LEVELS; l++)
            for (int k = 0; k < yaxLevelSpriteCount[l]; k++) {
                if (l == 8 && k == 0) {
                    EXPECT_EQ(yaxLevelSprites[l][k], uint16_t(i));
                    continue;
                }
                filed.emplace_back(l, yaxLevelSprites[l][k]);
                EXPECT_EQ(yaxLevelSpriteDepth[l][k], std::abs(l - 8)) << "level " << l;
            }
        std::vector<std::pair<int, uint16_t>> want = c.levels;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(filed, want);
    }
    // A full storey takes no carried sprite: its list is left as it is and the next storey's untouched.
    for (int l = 0; l < YAX_LEVELS; l++)
        yaxLevelSpriteCount[l] = 0;
    yaxLevelSpriteCount[7] = YAX_LEVEL_SPRITES;
    sp.z = -4400;
    sp.yrepeat = 30;
    sp.cstat = 0;
    tileAnim[SPRITE_TILE].yOffset = 0;
    EXPECT_EQ(addTsprite(int16_t(i), 5), 0);
    EXPECT_EQ(yaxLevelSpriteCount[7], YAX_LEVEL_SPRITES);
    ASSERT_EQ(yaxLevelSpriteCount[8], 1);
    EXPECT_EQ(yaxLevelSprites[8][0], uint16_t(i));
    EXPECT_EQ(yaxLevelSpriteCount[6], 1) << "the storey beyond the full one still gets it";
    // A pass at a level outside 0..16 files nothing, not even where the sprite reaches below its floor.
    for (int l = 0; l < YAX_LEVELS; l++)
        yaxLevelSpriteCount[l] = 0;
    sp.cstat = 0x80;
    for (const int16_t level : {int16_t(-1), int16_t(YAX_LEVELS)}) {
        yaxDrawLevel = level;
        EXPECT_EQ(addTsprite(int16_t(i), 5), 0);
        for (int l = 0; l < YAX_LEVELS; l++)
            EXPECT_EQ(yaxLevelSpriteCount[l], 0) << "pass at level " << level << ", level " << l;
    }
    yaxDrawLevel = 8;
    yaxNoDraw = 0;
}

// The no-draw pass weighs a sprite against the ceiling and the floor of its storey at its own point, and
// looks for the storey across at that point. Three storeys of one quadrilateral outline off the centre
// (its first wall slanted, so that its sloped planes rise along both axes) stacked in bunches 0 and 1,
// the middle one's ceiling and floor sloped: sprites whose top lies 64 z units above or below the
// ceiling at their point, or whose bottom lies so near the floor, at a point whose mirror (y, x) and
// whose points (x, x) and (y, y) lie outside the outline and at one where they lie inside. A pass run
// for a bunch files the sprite as that bunch's, bunch 0 included; sprite numbers outside the sprite
// table file nothing.
TEST_F(SpriteTest, NoDrawPassWeighsASpriteAgainstItsStoreysPlanesAtItsOwnPoint) {
    GenMap map;
    const std::vector<GenPoint> outline = {{-600, -1100}, {1800, -700}, {1800, 300}, {-600, 300}};
    for (int k = 0; k < 3; k++)
        genmap_addSector(map, outline, -8192 * k, -8192 * (k + 1));
    ASSERT_GT(genmap_stackSectors(map, 0, 1, 0), 0);
    ASSERT_GT(genmap_stackSectors(map, 1, 2, 1), 0);
    const int i = genmap_addSprite(map, 1, 0, 0, 0, SPRITE_TILE);
    load(map);
    sectors[1].ceilingstat |= 2;
    sectors[1].ceilingheinum = 512;
    sectors[1].floorstat |= 2;
    sectors[1].floorheinum = -384;
    sprite& sp = sprites[i];
    sp.yrepeat = 10; // 640 z units tall, standing on its z
    yaxNoDraw = 1;
    yaxFirstMaskDraw = 0;
    yaxDrawLevel = 8;
    for (const auto& [x, y] : {std::pair{1500, -680}, {-300, 200}})
        for (const bool top : {true, false})
            for (const int by : {-64, 64}) {
                SCOPED_TRACE(testing::Message() << "at " << x << "," << y << (top ? ", top " : ", bottom ")
                                                << by << " from the plane");
                sp.x = x;
                sp.y = y;
                const int32_t plane = top ? getceilzofslope(1, x, y) : getflorzofslope(1, x, y);
                sp.z = top ? plane + by + 640 : plane + by;
                const bool up = sp.z - 640 < getceilzofslope(1, x, y);
                const bool down = sp.z > getflorzofslope(1, x, y);
                EXPECT_EQ(top ? up : down, top ? by < 0 : by > 0);
                for (const int bunch : {-1, 0, 3}) {
                    SCOPED_TRACE(bunch);
                    yaxDrawBunch = int16_t(bunch);
                    for (int l = 0; l < YAX_LEVELS; l++)
                        yaxLevelSpriteCount[l] = 0;
                    EXPECT_EQ(addTsprite(int16_t(i), 1), 0);
                    ASSERT_EQ(yaxLevelSpriteCount[8], 1);
                    EXPECT_EQ(yaxLevelSprites[8][0],
                              bunch >= 0 ? uint16_t(i | YAX_SPRITE_IN_BUNCH) : uint16_t(i));
                    EXPECT_EQ(yaxLevelSpriteBunch[8][0], bunch >= 0 ? bunch : 0);
                    EXPECT_EQ(yaxLevelSpriteCount[7], up ? 1 : 0);
                    EXPECT_EQ(yaxLevelSpriteCount[9], down ? 1 : 0);
                    if (up) {
                        EXPECT_EQ(yaxLevelSprites[7][0], uint16_t(i | YAX_SPRITE_CARRIED_UP));
                    }
                    if (down) {
                        EXPECT_EQ(yaxLevelSprites[9][0], uint16_t(i | YAX_SPRITE_CARRIED_DOWN));
                    }
                    int elsewhere = 0;
                    for (int l = 0; l < YAX_LEVELS; l++)
                        elsewhere += l < 7 || l > 9 ? yaxLevelSpriteCount[l] : 0;
                    EXPECT_EQ(elsewhere, 0);
                }
            }
    yaxDrawBunch = -1;
    for (const int16_t number : {int16_t(-1), int16_t(MAXSPRITES), int16_t(MAXSPRITES + 5)}) {
        SCOPED_TRACE(number);
        for (int l = 0; l < YAX_LEVELS; l++)
            yaxLevelSpriteCount[l] = 0;
        EXPECT_EQ(addTsprite(number, 1), 0);
        for (int l = 0; l < YAX_LEVELS; l++)
            EXPECT_EQ(yaxLevelSpriteCount[l], 0) << "level " << l;
    }
    yaxNoDraw = 0;
}

// ---- occlusion against a floating-point ray test ----

// Where a wall stops the ray from (px, py) along (dx, dy): the smallest ray parameter at a one-sided
// wall (the map's heights are all equal, so only those walls hide anything).
double nearestOneSided(double px, double py, double dx, double dy) {
    double best = INFINITY;
    for (int w = 0; w < numwalls; w++) {
        if (walls[w].nextsector >= 0) continue;
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
        const double den = dx * ey - dy * ex;
        if (std::fabs(den) < 1e-12) continue;
        const double ox = double(a.x) - px, oy = double(a.y) - py;
        const double t = (ox * ey - oy * ex) / den;
        const double u = (ox * dy - oy * dx) / den;
        if (u < 0 || u > 1 || t <= 0) continue;
        best = std::min(best, t);
    }
    return best;
}

// The poses are drawn in turn at the tests' square aspect and at the editor's 4:3 and 16:9 windows
// (viewing range 3/4 of the width over the height, y/x aspect 1.25): the range widens the view, so a
// column's ray turns by the range times its offset, and rows per z unit grow with the y/x aspect over the
// range; a face sprite's width in map units is the same at every aspect. Each aspect is judged apart.
TEST_F(SpriteTest, SpritePixelsLieWhereTheSpriteIsNearerThanEveryWall) {
    constexpr int32_t ASPECTS[3][2] = {{65536, 65536}, {65536, 81920}, {87381, 81920}};
    GenMap map = genmap_roomsCorridorsPillars(3, 3);
    std::mt19937 rng(24);
    std::vector<int> colours;
    for (int k = 0; k < 500; k++) {
        const int room = int(rng() % 9);
        const int32_t x0 = (room % 3) * 5120, y0 = (room / 3) * 5120;
        int32_t x, y;
        do {
            x = x0 + 200 + int32_t(rng() % 3696);
            y = y0 + 200 + int32_t(rng() % 3696);
        } while (std::abs(x - (x0 + 3072)) < 500 && std::abs(y - (y0 + 3072)) < 500);
        const int colour = 150 + k % 90;
        genmap_addSprite(map, room, x, y, 0, int16_t(colour));
        map.sprites.back().xrepeat = uint8_t(16 + rng() % 48);
        colours.push_back(colour);
    }
    loadPainted(map);
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = int16_t(4 + w % 90); // walls 4..93, sprites 150..239
    int64_t agree[3] = {}, total[3] = {};
    // Recall: columns that clearly show a sprite in the ray test (well inside its width, nearer than
    // every wall, its middle on screen, no other sprite in front of it there) must show its colour.
    int64_t expected[3] = {}, found[3] = {};
    for (int p = 0; p < 1000; p++) {
        const int a = p % 3;
        const double range = ASPECTS[a][0] / 65536.0, yx = ASPECTS[a][1] / 65536.0;
        const int room = int(rng() % 9);
        const int32_t x0 = (room % 3) * 5120, y0 = (room / 3) * 5120;
        const int32_t x = x0 + 300 + int32_t(rng() % 3496), y = y0 + 300 + int32_t(rng() % 3496);
        if (std::abs(x - (x0 + 3072)) < 600 && std::abs(y - (y0 + 3072)) < 600) continue;
        const SpritePose pose{x, y, -2048 - int32_t(rng() % 8192), int32_t(rng() % 2048), int16_t(room)};
        setaspect(ASPECTS[a][0], ASPECTS[a][1]);
        draw(pose);
        const double ang = pose.angle * M_PI / 1024.0;
        const double fx = std::cos(ang), fy = std::sin(ang); // forward
        const double rx = -fy, ry = fx;                      // right on screen
        for (int c = 0; c < SPRITE_W; c++) {
            // The column's ray (at range 1.0 a 90-degree view: the edge columns at +-45 degrees).
            const double lat = (c + 0.5 - SPRITE_W / 2.0) / (SPRITE_W / 2.0) * range;
            const double dx = fx + rx * lat, dy = fy + ry * lat;
            const double wallDepth = nearestOneSided(x, y, dx, dy);
            std::set<int> shown;
            for (int r = 0; r < SPRITE_H; r++)
                if (pixel(c, r) >= 150 && pixel(c, r) < 240) shown.insert(pixel(c, r));
            for (int s = 0; s < int(map.sprites.size()); s++) {
                const double sx = sprites[s].x - x, sy = sprites[s].y - y;
                const double depth = sx * fx + sy * fy;
                if (depth < 256 || depth > wallDepth * (fx * dx + fy * dy) - 64) continue;
                const double half = 16.0 * sprites[s].xrepeat / 10.0;
                const double pixelWidth = depth * range / (SPRITE_W / 2.0);
                if (std::fabs(sx * rx + sy * ry - lat * depth) > half - 2 * pixelWidth) continue;
                // The sprite stands on z 0 and is 16 x yrepeat x 4 z units tall: its middle row.
                const double middle = SPRITE_H / 2.0 + (-32.0 * sprites[s].yrepeat - pose.z) * SPRITE_W * yx /
                                                           (40.0 * depth * range);
                if (middle < 2 || middle > SPRITE_H - 3) continue;
                bool hidden = false;
                for (int o = 0; o < int(map.sprites.size()) && !hidden; o++) {
                    if (o == s) continue;
                    const double ox = sprites[o].x - x, oy = sprites[o].y - y;
                    const double oDepth = ox * fx + oy * fy;
                    const double oHalf = 16.0 * sprites[o].xrepeat / 10.0;
                    hidden = oDepth > 0 && oDepth <= depth + 1 &&
                             std::fabs(ox * rx + oy * ry - lat * oDepth) <=
                                 oHalf + 2 * oDepth * range / (SPRITE_W / 2.0);
                }
                // Tiles 201 and 202 do not show their own number.
                if (hidden || sprites[s].picnum == STRIPED_TILE || sprites[s].picnum == HOLED_TILE) continue;
                expected[a]++;
                found[a] += shown.count(sprites[s].picnum);
            }
            for (int colour : shown) {
                int pixels = 0;
                for (int r = 0; r < SPRITE_H; r++)
                    pixels += pixel(c, r) == colour;
                bool nearer = false;
                for (int s = 0; s < int(map.sprites.size()) && !nearer; s++) {
                    if (sprites[s].picnum != colour) continue;
                    const double sx = sprites[s].x - x, sy = sprites[s].y - y;
                    const double depth = sx * fx + sy * fy;
                    if (depth <= 0) continue;
                    // A face sprite is 4/5 of its tile width times xrepeat / 4 wide.
                    const double half = 16.0 * sprites[s].xrepeat / 10.0;
                    const double offset = sx * rx + sy * ry - lat * depth; // across the ray at its depth
                    const double pixelWidth = depth * range / (SPRITE_W / 2.0);
                    if (std::fabs(offset) > half + 2 * pixelWidth) continue;
                    nearer = depth < wallDepth;
                }
                total[a] += pixels;
                if (nearer) agree[a] += pixels;
            }
        }
    }
    for (int a = 0; a < 3; a++) {
        SCOPED_TRACE(testing::Message() << "range " << ASPECTS[a][0] << " y/x aspect " << ASPECTS[a][1]);
        ASSERT_GT(total[a], 3000);
        const double rate = double(agree[a]) / double(total[a]);
        std::printf("sprite pixels agreeing with the ray test: %.4f%% of %lld\n", rate * 100.0,
                    (long long)total[a]);
        EXPECT_GE(rate, 0.99);
        ASSERT_GT(expected[a], 600);
        const double recall = double(found[a]) / double(expected[a]);
        std::printf("sprite columns the ray test sees that are drawn: %.4f%% of %lld\n", recall * 100.0,
                    (long long)expected[a]);
        EXPECT_GE(recall, 0.99);
    }
}

// A wall sprite at a slant through the pillar, seen off the axes: it shows in exactly the columns where
// a floating-point ray meets it before the pillar and every wall (columns next to a change are left
// out), the part in front of the pillar's near face included although its far end lies behind it.
TEST_F(SpriteTest, WallSpriteThroughAPillarShowsWhereARayMeetsItFirst) {
    GenMap map = pillarRoom();
    const int i = genmap_addSprite(map, 0, 3000, 3150, 0, SPRITE_TILE);
    map.sprites[size_t(i)].cstat = 0x10;
    map.sprites[size_t(i)].ang = 340;
    map.sprites[size_t(i)].xrepeat = 255; // 1020 units along (sin 340, -cos 340), both ends outside
    map.sprites[size_t(i)].yrepeat = 255; // from the floor to just under the ceiling
    loadPainted(map);
    const SpritePose pose{1300, 1900, -4096, 190, 0};
    draw(pose);
    const double fx = viewCos / 16384.0, fy = viewSin / 16384.0, range = viewRange / 65536.0;
    const double a = 340 * M_PI / 1024, half = 16 * 255 / 8.0;
    const double ax = 3000 - half * std::sin(a), ay = 3150 + half * std::cos(a);
    const double bx = 3000 + half * std::sin(a), by = 3150 - half * std::cos(a);
    auto spriteFirst = [&](int c) { // 1 the sprite first, 0 a wall first, -1 the ray misses the sprite
        const double r = (c - SPRITE_W / 2.0 - 0.5) / (SPRITE_W / 2.0) / range;
        const double dx = fx - r * fy, dy = fy + r * fx;
        const double ex = bx - ax, ey = by - ay, det = dx * -ey - dy * -ex;
        const double rx = ax - pose.x, ry = ay - pose.y;
        const double t = (rx * -ey - ry * -ex) / det, f = (dx * ry - dy * rx) / det;
        if (f < 0 || f > 1 || t <= 0) return -1;
        return t < nearestOneSided(pose.x, pose.y, dx, dy) ? 1 : 0;
    };
    expectShownWhereTheRayMeetsItFirst(spriteFirst, 2, SPRITE_TILE, 15, 15);
}

// A wall-aligned voxel sprite by the pillar, seen off the axes: its model (20 voxels of xrepeat / 5
// along its angle, the length of its 16-texel wall sprite, one across) lies at a slant through the
// pillar, and it shows in exactly the columns where a floating-point ray meets the model before the
// pillar and every wall (columns near a change are left out): its part in front of the pillar's near
// face shows although its far end lies behind it. Plain and x-flipped, at two angles, with x offsets.
TEST_F(SpriteTest, AWallAlignedVoxelSpriteThroughAPillarShowsWhereARayMeetsItFirst) {
    constexpr int VOXEL_SLOT = 9, MODEL_COLOUR = 230;
    struct Model {
        int sx, sy, sz;
    };
    const Model models[1] = {{20, 1, 9}};
    for (int m = 0; m < 1; m++) {
        GenKvx kvx;
        GenVoxelLevel level = genkvx_box(models[m].sx, models[m].sy, models[m].sz, {uint8_t(MODEL_COLOUR)});
        level.xpivot = models[m].sx * 128;
        level.ypivot = models[m].sy * 128;
        level.zpivot = models[m].sz * 256; // standing on its z
        kvx.levels.push_back(level);
        const std::string name = "model" + std::to_string(m) + ".kvx";
        ASSERT_EQ(genkvx_writeFile(tempDir() + "/" + name, kvx), 0);
        ASSERT_EQ(qloadkvx(VOXEL_SLOT + m, name.c_str()), 0);
    }
    struct Case {
        const char* what;
        int model;
        int32_t x, y;
        int ang, xrepeat;
        uint16_t cstat;
        int xoffset; // moves the model (and its wall sprite) by xoffset texels of xrepeat / 4 back along
                     // its angle, forward when x-flipped
        SpritePose pose;
    };
    const Case cases[] = {
        {"wall-aligned, through the pillar", 0, 3100, 3100, 340, 200, 0x10, 2, {1300, 1900, -4096, 190, 0}},
        {"wall-aligned, x-flipped", 0, 3297, 3092, 1700, 255, 0x10 | 4, 4, {1200, 3700, -3500, 1880, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenMap map = pillarRoom();
        const int i = genmap_addSprite(map, 0, c.x, c.y, -300, SPRITE_TILE);
        map.sprites[size_t(i)].cstat = c.cstat;
        map.sprites[size_t(i)].ang = int16_t(c.ang);
        map.sprites[size_t(i)].xrepeat = uint8_t(c.xrepeat);
        map.sprites[size_t(i)].yrepeat = 90;
        map.sprites[size_t(i)].xoffset = int8_t(c.xoffset);
        loadPainted(map);
        tileToVoxel[SPRITE_TILE] = int16_t(VOXEL_SLOT + c.model);
        draw(c.pose);
        tileToVoxel[SPRITE_TILE] = -1;
        // The model's footprint: its corners along (sin a, -cos a) and across it.
        const Model& model = models[c.model];
        const double a = c.ang * M_PI / 1024, voxel = c.xrepeat / 5.0;
        const double ux = std::sin(a), uy = -std::cos(a), vx = std::cos(a), vy = std::sin(a);
        const double hu = model.sx * voxel / 2, hv = model.sy * voxel / 2;
        const double back = ((c.cstat & 4) ? -c.xoffset : c.xoffset) * c.xrepeat / 4.0;
        const double mx = c.x - back * ux, my = c.y - back * uy; // the model's middle
        const double fx = viewCos / 16384.0, fy = viewSin / 16384.0, range = viewRange / 65536.0;
        // 1 the ray meets the model first, 0 a wall first, -1 it misses the model.
        auto modelFirst = [&](int col) {
            const double r = (col - SPRITE_W / 2.0 - 0.5) / (SPRITE_W / 2.0) / range;
            const double dx = fx - r * fy, dy = fy + r * fx;
            // The ray in the model's frame, clipped to its rectangle.
            const double ox = c.pose.x - mx, oy = c.pose.y - my;
            const double pu = ox * ux + oy * uy, pv = ox * vx + oy * vy;
            const double du = dx * ux + dy * uy, dv = dx * vx + dy * vy;
            double enter = 0, leave = INFINITY;
            for (const auto& [p, d, h] : {std::tuple{pu, du, hu}, std::tuple{pv, dv, hv}}) {
                if (std::fabs(d) < 1e-12) {
                    if (std::fabs(p) > h) return -1;
                    continue;
                }
                const double t0 = (-h - p) / d, t1 = (h - p) / d;
                enter = std::max(enter, std::min(t0, t1));
                leave = std::min(leave, std::max(t0, t1));
            }
            if (enter >= leave) return -1;
            return enter < nearestOneSided(c.pose.x, c.pose.y, dx, dy) ? 1 : 0;
        };
        expectShownWhereTheRayMeetsItFirst(modelFirst, 4, MODEL_COLOUR, 6, 10);
    }
}

} // namespace

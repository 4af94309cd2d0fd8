// The lit renderer's masked pass in a real GL context (Xvfb, Mesa's software driver): masked walls
// against the software renderer (the demo's grated doorway seen from both rooms: the grate's pixels are
// those the software renderer's masked pass changes in its frame, and the lit renderer must show the same
// texels there, where without its masked walls it would show the room behind); translucent walls,
// floors, ceilings and sprites against the mix their blend levels make of two frames; sprites seen from
// either side after a masked wall; face sprites under a raised or lowered horizon; where a sloped floor
// sprite's texels land in each renderer.

#include "engine/art/palette.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spriteext.h"
#include "engine/view3d/classic_state.h"
#include "tests/display/luster_gl_fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

class LusterMaskedGlTest : public LusterGlFixture {
protected:
    LusterMaskedGlTest() : LusterGlFixture("luster masked test") {}

    // The textured tiles (every texel its own index) with tile kHoled holed in a checkerboard of 4 x 4
    // texels, the identity-shade palette and the map.
    static constexpr int16_t kHoled = 9;
    void loadTextured(const GenMap& map) {
        GenArt art;
        for (int k = 0; k < 16; k++)
            art.tiles.push_back(texturedTile(k));
        for (int x = 0; x < 16; x++)
            for (int y = 0; y < 16; y++)
                if (((x / 4) + (y / 4)) % 2) art.tiles[kHoled].pixels[size_t(x) * 16 + size_t(y)] = 255;
        genart_writeFile(tempDir() + "/tiles000.art", art);
        writePalette(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        ASSERT_GE(testmap_load(map, tempDir()), 0);
    }
};

// Two rooms side by side (sector 0 west of x = 0, sector 1 east of it) with textured walls, floors and
// ceilings; the wall of sector 0 on x = 0 faces a camera in sector 0 looking east.
GenMap texturedTwoRooms() {
    GenMap map = genmap_twoRooms();
    for (size_t w = 0; w < map.walls.size(); w++)
        map.walls[w].picnum = int16_t(w % 6 + 1);
    for (size_t s = 0; s < map.sectors.size(); s++) {
        map.sectors[s].ceilingpicnum = int16_t(10 + s);
        map.sectors[s].floorpicnum = int16_t(12 + s);
    }
    return map;
}

// The grate across the doorway between the hall and the east room: from the demo's start view, nearer
// in the hall, and from the east room (its other side, masked too). Where the software renderer's
// masked pass draws a bar, the lit renderer shows the same palette index and never the room behind.
// From the start view a pixel spans more than two of the grate's texels, so a bar seen one pixel
// wide may show the bright texel in one renderer and the dim one beside it in the other (Prism's and
// the software renderer's differ there as well).
TEST_F(LusterMaskedGlTest, TheDemoGrateShowsAsInTheSoftwareRenderer) {
    const int16_t startSector = loadDemo();
    ASSERT_GE(startSector, 0);
    const struct {
        const char* name;
        int32_t x, y, z;
        int16_t angle;
        int least;    // grate pixels the software renderer draws
        double alike; // the share of them the lit renderer shows alike
    } views[] = {{"start", 1024, 2048, -14848, 0, 150, 0.75},
                 {"near", 3000, 2048, -14848, 0, 1500, 0.99},
                 {"east side", 5200, 2048, -14848, 1024, 1500, 0.99}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        int16_t sector = startSector;
        updatesector(v.x, v.y, &sector);
        ASSERT_GE(sector, 0);
        const std::vector<uint8_t> opaque = softwareFrame(v.x, v.y, v.z, v.angle, sector, 100, false);
        const std::vector<uint8_t> whole = softwareFrame(v.x, v.y, v.z, v.angle, sector, 100, true);
        const std::vector<int> lit = lusterFrame(v.x, v.y, v.z, v.angle, sector);
        int grate = 0, same = 0, behind = 0;
        for (size_t i = 0; i < whole.size(); i++) {
            if (whole[i] == opaque[i]) continue;
            grate++;
            same += lit[i] == whole[i];
            behind += lit[i] == opaque[i];
        }
        std::printf("%s: %d grate pixels, %d alike, %d showing what lies behind\n", v.name, grate, same,
                    behind);
        EXPECT_GE(grate, v.least);
        EXPECT_GE(same, grate * v.alike);
        EXPECT_EQ(behind, 0);
    }
}

// The masked wall's record is found by its wall number, and wall 0 is a wall like any other: two rooms
// whose shared wall is the map's first wall, masked with a picture holed in a checkerboard, seen from the
// first room. Where the software renderer's masked pass draws the picture, the lit renderer shows the
// same palette index, never the room behind.
TEST_F(LusterMaskedGlTest, AMaskedWallThatIsTheMapsFirstWallShows) {
    GenArt art;
    for (int k = 0; k < 16; k++)
        art.tiles.push_back(texturedTile(k));
    for (int x = 0; x < 16; x++)
        for (int y = 0; y < 16; y++)
            if (((x / 4) + (y / 4)) % 2) art.tiles[9].pixels[size_t(x) * 16 + size_t(y)] = 255;
    genart_writeFile(tempDir() + "/tiles000.art", art);
    writePalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    GenMap map;
    // The first room's outline starts on the shared wall (x = 0), so that wall is wall 0.
    genmap_addSector(map, {{0, -1024}, {0, 1024}, {-2048, 1024}, {-2048, -1024}});
    genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}});
    ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
    for (auto& w : map.walls)
        w.picnum = 3;
    for (auto& s : map.sectors)
        s.ceilingpicnum = 5, s.floorpicnum = 6;
    map.walls[0].cstat = 0x10;
    map.walls[0].overpicnum = 9;
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    ASSERT_GE(walls[0].nextwall, 0);
    const std::vector<uint8_t> opaque = softwareFrame(-1500, 0, -8192, 0, 0, 100, false);
    const std::vector<uint8_t> whole = softwareFrame(-1500, 0, -8192, 0, 0, 100, true);
    const std::vector<int> lit = lusterFrame(-1500, 0, -8192, 0, 0);
    int picture = 0, same = 0, behind = 0;
    for (size_t i = 0; i < whole.size(); i++) {
        if (whole[i] == opaque[i]) continue;
        picture++;
        same += lit[i] == whole[i];
        behind += lit[i] == opaque[i];
    }
    EXPECT_GE(picture, 5000);
    EXPECT_GE(same, picture * 0.95) << same << " of " << picture;
    EXPECT_EQ(behind, 0);
}

} // namespace

namespace {

// Where a surface that can be translucent is.
enum class Surface { MaskedWall, FloorOverStoreyBelow, CeilingUnderStoreyAbove, WallSprite, FloorSprite };

// The surface's stat or cstat as drawn opaque, left out, and translucent with the row's bits.
enum class Look { Opaque, Absent, Translucent };

// The blend table a row's masked wall or sprite names: its first level adds the surface's colour to
// what lies behind, its second adds a third of it; table 0 keeps the default levels (two thirds and a
// third of the surface over the rest).
constexpr int kAddingTable = 2;

void setLook(Surface surface, Look look, uint16_t bits) {
    // `kind` marks the surface for what it is; `opaque` is added to draw it opaque.
    const auto stat = [&](uint16_t& s, uint16_t kind, uint16_t opaque, uint16_t absent) {
        s = look == Look::Opaque   ? uint16_t(kind | opaque)
            : look == Look::Absent ? absent
                                   : uint16_t(kind | bits);
    };
    switch (surface) {
    case Surface::MaskedWall:
        for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
            if (walls[w].nextsector == 1) stat(walls[w].cstat, 0x10, 0, 0);
        break;
    // A plane of a room-over-room bunch is an opening unless masked (0x80 alone keeps it opaque).
    case Surface::FloorOverStoreyBelow:
        stat(sectors[1].floorstat, 0x400, 0x80, 0x400);
        break;
    case Surface::CeilingUnderStoreyAbove:
        stat(sectors[0].ceilingstat, 0x400, 0x80, 0x400);
        break;
    case Surface::WallSprite:
        stat(sprites[0].cstat, 0x10, 0, 0x8000);
        break;
    case Surface::FloorSprite:
        stat(sprites[0].cstat, 0x20, 0, 0x8000);
        break;
    }
}

} // namespace

// Translucent surfaces in whole frames: a masked wall (cstat 0x80, its second level 0x200, the blend
// table the wall names), a floor and a ceiling over the storey beyond a room-over-room bunch (stat 0x100,
// its second level 0x80), and wall and floor sprites (cstat 0x2, 0x200, the sprite's blend table). Each
// is drawn opaque (F), left out (B: what lies behind it shows) and translucent (T); wherever F and B
// differ, T is source x F + destination x B per colour channel, the weights of the row's blend level.
TEST_F(LusterMaskedGlTest, TranslucentSurfacesMixWithWhatLiesBehind) {
    const struct {
        const char* name;
        Surface surface;
        uint16_t bits;
        int table;
        double source, destination;
    } rows[] = {
        {"masked wall", Surface::MaskedWall, 0x80, 0, 2.0 / 3, 1.0 / 3},
        {"masked wall, second level", Surface::MaskedWall, 0x280, 0, 1.0 / 3, 2.0 / 3},
        {"masked wall, adding table", Surface::MaskedWall, 0x80, kAddingTable, 1, 1},
        {"masked wall, adding table's second level", Surface::MaskedWall, 0x280, kAddingTable, 1.0 / 3, 1},
        {"floor over the storey below", Surface::FloorOverStoreyBelow, 0x100, 0, 2.0 / 3, 1.0 / 3},
        {"floor, second level", Surface::FloorOverStoreyBelow, 0x180, 0, 1.0 / 3, 2.0 / 3},
        {"ceiling under the storey above", Surface::CeilingUnderStoreyAbove, 0x100, 0, 2.0 / 3, 1.0 / 3},
        {"ceiling, second level", Surface::CeilingUnderStoreyAbove, 0x180, 0, 1.0 / 3, 2.0 / 3},
        {"wall sprite", Surface::WallSprite, 0x2, 0, 2.0 / 3, 1.0 / 3},
        {"wall sprite, adding table's second level", Surface::WallSprite, 0x202, kAddingTable, 1.0 / 3, 1},
        {"floor sprite, second level", Surface::FloorSprite, 0x202, 0, 1.0 / 3, 2.0 / 3},
        {"floor sprite, adding table", Surface::FloorSprite, 0x2, kAddingTable, 1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const bool storeys =
            row.surface == Surface::FloorOverStoreyBelow || row.surface == Surface::CeilingUnderStoreyAbove;
        GenMap map = storeys ? genmap_stackedRooms() : texturedTwoRooms();
        if (storeys) {
            for (size_t w = 0; w < map.walls.size(); w++)
                map.walls[w].picnum = int16_t(w % 7 + 1);
            map.sectors[0].floorpicnum = 12, map.sectors[0].ceilingpicnum = 11;
            map.sectors[1].floorpicnum = 14, map.sectors[1].ceilingpicnum = 13;
        }
        if (row.surface == Surface::WallSprite || row.surface == Surface::FloorSprite) {
            GenSprite s;
            s.x = -600, s.y = 250;
            s.z = row.surface == Surface::WallSprite ? -1000 : 0;
            s.picnum = 15;
            s.xrepeat = row.surface == Surface::WallSprite ? 96 : 200;
            s.yrepeat = row.surface == Surface::WallSprite ? 80 : 160;
            s.ang = row.surface == Surface::WallSprite ? 1100 : 300;
            s.blend = uint8_t(row.table);
            map.sprites.push_back(s);
        }
        loadTextured(map);
        glBlendModes[kAddingTable][0].sourceFactor = GLBLEND_ONE;
        glBlendModes[kAddingTable][0].destinationFactor = GLBLEND_ONE;
        glBlendModes[kAddingTable][1].sourceFactor = GLBLEND_SRC_ALPHA;
        glBlendModes[kAddingTable][1].destinationFactor = GLBLEND_ONE;
        for (int w = 0; w < numwalls; w++) {
            walls[w].overpicnum = 8;
            wallBlend[w] = uint8_t(row.table);
        }
        // Looking east across sector 0, down through the upper storey's floor, or up from the lower
        // storey through its ceiling; off the axes.
        struct {
            int32_t x, y, z;
            int16_t angle, sector;
            int32_t horizon;
        } pose = {-1700, -200, -7000, 60, 0, 100};
        if (row.surface == Surface::FloorOverStoreyBelow) pose = {-700, -500, -29000, 300, 1, 15};
        if (row.surface == Surface::CeilingUnderStoreyAbove) pose = {-700, -500, -3000, 300, 0, 185};
        if (row.surface == Surface::FloorSprite) pose.horizon = 30;
        std::vector<uint8_t> frames[3];
        for (const Look look : {Look::Opaque, Look::Absent, Look::Translucent}) {
            setLook(row.surface, look, row.bits);
            frames[int(look)] = lusterRgba(pose.x, pose.y, pose.z, pose.angle, pose.sector, pose.horizon);
        }
        const std::vector<uint8_t>&f = frames[0], &b = frames[1], &t = frames[2];
        int compared = 0, mixed = 0;
        for (size_t p = 0; p < f.size(); p += 4) {
            int apart = 0;
            for (int c = 0; c < 3; c++)
                apart = std::max(apart, std::abs(int(f[p + c]) - int(b[p + c])));
            if (apart < 24) continue;
            compared++;
            bool alike = true;
            for (int c = 0; c < 3; c++) {
                const double want = std::min(255.0, row.source * f[p + c] + row.destination * b[p + c]);
                alike = alike && std::fabs(t[p + c] - want) <= 4;
            }
            mixed += alike;
        }
        std::printf("%s: %d pixels where the surface differs from what lies behind, %d mixed as wanted\n",
                    row.name, compared, mixed);
        EXPECT_GE(compared, 1500);
        EXPECT_GE(mixed, compared * 0.95);
        palette_resetGlBlendModes();
    }
}

// Sprites seen from both sides in a frame that has a masked wall: the masked pass draws the grate
// (holed, beyond the sprites) first and then each sprite, so a sprite must not inherit the grate's face
// culling or lose its own clear texels. One sprite per row, of the holed tile, off the axes, compared with
// the software renderer where that draws the sprite (at least 85 % alike, at most 10 % as many drawn
// elsewhere; sloped ones only where they show); a one-sided sprite seen from its back shows nowhere in
// either renderer. Floor sprites hang between the camera and the ceiling or lie below it, flat or sloped
// up or down; y-flipped one-sided ones face the other way.
TEST_F(LusterMaskedGlTest, SpritesFromEitherSideAfterAMaskedWall) {
    const struct {
        const char* name;
        uint16_t cstat;
        int16_t angle;
        int32_t z;
        bool shows;
        int16_t slope = 0; // of a sloped floor sprite (0x30): its offset bytes, x the low one
    } rows[] = {
        {"wall sprite, front", 0x10, 1100, -2000, true},
        {"wall sprite, back", 0x10, 75, -2000, true},
        {"one-sided wall sprite, front", 0x50, 1100, -2000, true},
        {"one-sided wall sprite, back", 0x50, 75, -2000, false},
        {"flipped wall sprite, back", 0x10 | 0x4 | 0x8, 75, -2000, true},
        {"floor sprite, from above", 0x20, 300, -100, true},
        {"floor sprite, from below", 0x20, 300, -12000, true},
        {"one-sided floor sprite, from above", 0x60, 300, -100, true},
        {"one-sided floor sprite, from below", 0x60, 300, -12000, false},
        {"one-sided y-flipped floor sprite, from above", 0x68, 300, -100, false},
        {"one-sided y-flipped floor sprite, from below", 0x68, 300, -12000, true},
        {"sloped floor sprite, from above", 0x30, 300, -3000, true, 1200},
        {"sloped floor sprite, from below", 0x30, 300, -12000, true, -900},
        {"one-sided sloped floor sprite, from above", 0x70, 300, -3000, true, 1200},
        {"one-sided sloped floor sprite, from below", 0x70, 300, -12000, false, -900},
        {"one-sided y-flipped sloped floor sprite, from above", 0x78, 300, -3000, false, 1200},
        {"one-sided y-flipped sloped floor sprite, from below", 0x78, 300, -12000, true, -900},
    };
    GenMap map = texturedTwoRooms();
    GenSprite s;
    s.x = -900, s.y = 200;
    s.picnum = kHoled;
    s.xrepeat = 200, s.yrepeat = 152;
    map.sprites.push_back(s);
    loadTextured(map);
    for (int w = sectors[0].wallptr; w < sectors[0].wallptr + sectors[0].wallnum; w++)
        if (walls[w].nextsector == 1) walls[w].cstat = 0x10, walls[w].overpicnum = kHoled;
    const int32_t x = -1900, y = -150, z = -6000;
    const int16_t angle = 40;
    sprites[0].cstat = 0x8000;
    const std::vector<uint8_t> bare = softwareFrame(x, y, z, angle, 0, 100);
    const std::vector<int> lusterBare = lusterFrame(x, y, z, angle, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sprites[0].cstat = row.cstat;
        sprites[0].ang = row.angle;
        sprites[0].z = row.z;
        sprites[0].xoffset = int8_t(row.slope & 0xff);
        sprites[0].yoffset = int8_t(row.slope >> 8);
        const std::vector<uint8_t> software = softwareFrame(x, y, z, angle, 0, 100);
        const std::vector<int> lit = lusterFrame(x, y, z, angle, 0);
        const auto [area, same, stray] = frameAgreement(software, bare, lit, lusterBare);
        std::printf("%s: %d sprite pixels, %d alike, %d drawn elsewhere\n", row.name, area, same, stray);
        if (row.shows && row.slope) {
            // Sloped, the two renderers lay the texels apart (left to its own comparison): here each
            // draws the sprite where the other does, a side at a time.
            int drawn = 0;
            for (size_t i = 0; i < lit.size(); i++)
                drawn += lit[i] != lusterBare[i];
            EXPECT_GE(area, 1500);
            EXPECT_GE(drawn, area / 2);
        } else if (row.shows) {
            EXPECT_GE(area, 1500);
            EXPECT_GE(same, area * 0.85);
            EXPECT_LE(stray, area * 0.1);
        } else {
            EXPECT_EQ(area, 0);
            EXPECT_LE(stray, 10);
        }
    }
}

// A face sprite drawn the classic way (billboarding off) turns to face the camera when it looks up or
// down as well as across: its quad then lies parallel to the screen and covers a rectangle whose rows
// are all as wide, at every horizon; a quad left upright, or tipped the wrong way, narrows towards its far
// end. Billboarded (the default) it stays upright: looking up its top is the far end and the narrower,
// looking down its bottom. Seen from off the axes, off the middle of the frame.
TEST_F(LusterMaskedGlTest, FaceSpritesTurnWithTheHorizonUnlessBillboarded) {
    enum Shape { Rectangle, NarrowerAtTheTop, NarrowerAtTheBottom };
    const struct {
        const char* name;
        int billboarding;
        int32_t horizon, spriteZ;
        Shape shape;
    } rows[] = {
        {"looking up", 0, 185, -7500, Rectangle},
        {"looking down", 0, 20, 0, Rectangle},
        {"level", 0, 100, -4000, Rectangle},
        {"billboarded, looking up", 1, 185, -7500, NarrowerAtTheTop},
        {"billboarded, looking down", 1, 20, 0, NarrowerAtTheBottom},
    };
    GenMap map = texturedTwoRooms();
    GenSprite s;
    s.x = -700, s.y = 350;
    s.picnum = 15;
    s.xrepeat = 100, s.yrepeat = 96;
    map.sprites.push_back(s);
    loadTextured(map);
    const int32_t x = -1900, y = -150, z = -6000;
    const int16_t angle = 70;
    // The setting goes back to its default however the test ends.
    struct Restore {
        ~Restore() { r_pr_billboardingmode = 1; }
    } restore;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        r_pr_billboardingmode = row.billboarding;
        sprites[0].z = row.spriteZ;
        sprites[0].cstat = 0x8000;
        const std::vector<int> bare = lusterFrame(x, y, z, angle, 0, row.horizon);
        sprites[0].cstat = 0;
        const std::vector<int> lit = lusterFrame(x, y, z, angle, 0, row.horizon);
        // The sprite's first and last column on each row (last < 0: none).
        std::vector<int> first(H, W), last(H, -1);
        int top = H, bottom = -1;
        for (int r = 0; r < H; r++) {
            for (int c = 0; c < W; c++)
                if (lit[size_t(r) * W + c] != bare[size_t(r) * W + c])
                    first[r] = std::min(first[r], c), last[r] = c;
            if (last[r] >= 0) top = std::min(top, r), bottom = r;
        }
        ASSERT_GE(bottom - top, 40) << "the sprite shows over enough rows";
        ASSERT_GT(top, 0);
        ASSERT_LT(bottom, H - 1);
        // Rows inside the outline (its top and bottom rows may be cut by pixel centres).
        int narrowest = W, widest = 0;
        for (int r = top + 1; r < bottom; r++) {
            narrowest = std::min(narrowest, last[r] - first[r] + 1);
            widest = std::max(widest, last[r] - first[r] + 1);
        }
        const int topWidth = last[top + 1] - first[top + 1] + 1;
        const int bottomWidth = last[bottom - 1] - first[bottom - 1] + 1;
        std::printf("%s: rows %d..%d, %d to %d wide, %d at the top, %d at the bottom\n", row.name, top,
                    bottom, narrowest, widest, topWidth, bottomWidth);
        EXPECT_GE(narrowest, 30);
        if (row.shape == Rectangle) {
            EXPECT_LE(widest - narrowest, 1);
        }
        if (row.shape == NarrowerAtTheTop) {
            EXPECT_GE(bottomWidth - topWidth, 3);
        }
        if (row.shape == NarrowerAtTheBottom) {
            EXPECT_GE(topWidth - bottomWidth, 3);
        }
    }
}

// Where a sloped floor sprite's texels land, against a ray cast of the tilted rectangle in floating point:
// the plane through the sprite's position falls along its angle by slope / 4096 (in map units, a height
// unit being 1/16), the tile spans xrepeat / 4 map units per texel across the angle from corner 0 and
// yrepeat / 4 along the plane back from the side the angle points to, x-flip reverses the columns, the
// tile's own offsets (negated by the flips) move the rectangle, not the hinge. The tile is wider than high,
// every texel its own palette index and holds its offsets, so a swapped or mirrored axis, the wrong hinge
// or slope sign shows. Each renderer's pixels whose whole footprint lies in one texel must show that
// texel: Prism's and the software renderer's plane passes through the sprite's z, the lit renderer's one
// GL unit (16 height units) above it along the plane's normal. Views mostly face the plane: the plane
// rises or falls towards the camera, from above and from below, flipped, tilted across the line of sight.
TEST_F(LusterMaskedGlTest, SlopedFloorSpriteTexelsLandOnTheTiltedRectangle) {
    const int tw = 16, th = 8, xoff = 3, yoff = -2;
    const int xrepeat = 64, yrepeat = 128;
    const int16_t kTile = 16;
    GenArt art;
    for (int k = 0; k < 16; k++)
        art.tiles.push_back(texturedTile(k));
    GenTile tile;
    tile.width = tw, tile.height = th;
    tile.anim = genart_animWord(0, 0, xoff, yoff, 0);
    tile.pixels.resize(size_t(tw) * th);
    for (int x = 0; x < tw; x++)
        for (int y = 0; y < th; y++)
            tile.pixels[size_t(x) * th + size_t(y)] = uint8_t(x * th + y + 1);
    art.tiles.push_back(tile);
    genart_writeFile(tempDir() + "/tiles000.art", art);
    writePalette(tempDir());
    ASSERT_EQ(renderview_loadArt(tempDir()), 0);
    palette_setCurrent(0, 0, 0);
    GenMap map = genmap_boxRoom(); // -1024..1024, floor 0, ceiling -16384
    map.sectors[0].floorpicnum = 3;
    map.sectors[0].ceilingpicnum = 4;
    GenSprite s;
    s.x = 130, s.y = -200;
    s.picnum = kTile;
    s.xrepeat = uint8_t(xrepeat), s.yrepeat = uint8_t(yrepeat);
    map.sprites.push_back(s);
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    const int32_t cx = -500, cy = -300;
    const int16_t cameraAngle = 40;
    const struct {
        const char* name;
        int32_t spriteZ, cameraZ;
        int16_t slope;
        uint16_t cstat;
        int16_t angle;
    } rows[] = {
        {"from above, rising away", -1000, -6120, 1200, 0x30, 300},
        {"from above, falling away", -1000, -6120, -1200, 0x30, 1100},
        {"from below, falling away", -7120, -2000, -1200, 0x30, 300},
        {"from below, rising away", -7120, -2000, 1200, 0x30, 1100},
        {"from above, x-flipped", -1000, -6120, 1200, 0x34, 300},
        {"from above, y-flipped", -1000, -6120, 1200, 0x38, 300},
        {"from below, both flips", -7120, -2000, -1200, 0x3c, 300},
        {"from above, tilted across", -1000, -6120, 1200, 0x30, 1500},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sprites[0].z = row.spriteZ;
        sprites[0].cstat = row.cstat;
        sprites[0].ang = row.angle;
        sprites[0].xoffset = int8_t(row.slope & 0xff);
        sprites[0].yoffset = int8_t(row.slope >> 8);
        const std::vector<uint8_t> software = softwareFrame(cx, cy, row.cameraZ, cameraAngle, 0, 100);
        const double hw = W / 2.0, horizon = viewHorizonRow;
        const std::vector<int> prism = prismFrame(cx, cy, row.cameraZ, cameraAngle, 0);
        const std::vector<int> lit = lusterFrame(cx, cy, row.cameraZ, cameraAngle, 0);

        const double view = cameraAngle * 2 * M_PI / 2048;
        const double fx = std::cos(view), fy = std::sin(view);
        const double sn = std::sin(row.angle * 2 * M_PI / 2048), cs = std::cos(row.angle * 2 * M_PI / 2048);
        const double k = row.slope / 256.0; // height units per map unit along the angle
        const double g = 1 / std::sqrt(1 + (row.slope / 4096.0) * (row.slope / 4096.0));
        const int xo = (row.cstat & 4) ? -xoff : xoff, yo = (row.cstat & 8) ? -yoff : yoff;
        // Corner 0 from the sprite: across the angle (sin, -cos) and along it, in map units.
        const double across0 = ((tw >> 1) + xo) * xrepeat / 4.0,
                     along0 = ((th >> 1) + yo) * yrepeat / 4.0 * g;
        // The texel the ray through a point of the frame meets, with the plane raised by `lift`.
        auto texelAt = [&](double c, double r, double lift, int* texel) {
            const double a = (c - hw) / hw, b = (r - horizon) / hw;
            const double dx = fx - a * fy, dy = fy + a * fx, dz = 16 * b;
            const double ox = cx - s.x, oy = cy - s.y;
            const double t = (row.spriteZ - lift / g - row.cameraZ - k * (ox * cs + oy * sn)) /
                             (dz + k * (dx * cs + dy * sn));
            if (!(t > 0)) return false;
            const double px = ox + t * dx, py = oy + t * dy;
            double u = (across0 - (px * sn - py * cs)) / (xrepeat / 4.0);
            const double v = (along0 - (px * cs + py * sn)) / (yrepeat / 4.0 * g);
            if (row.cstat & 4) u = tw - u;
            if (!(u >= 0 && v >= 0 && u < tw && v < th)) return false;
            *texel = int(u) * th + int(v) + 1;
            return true;
        };
        // Over the pixels wholly inside one texel: how many there are and how many show it.
        auto agreement = [&](const auto& frame, double lift, int* area) {
            int same = 0;
            *area = 0;
            for (int r = 0; r < H; r++)
                for (int c = 0; c < W; c++) {
                    int want, corner;
                    bool inside = texelAt(c + 0.5, r + 0.5, lift, &want);
                    for (int corners = 0; inside && corners < 4; corners++)
                        inside =
                            texelAt(c + (corners & 1), r + (corners >> 1), lift, &corner) && corner == want;
                    if (!inside) continue;
                    ++*area;
                    same += int(frame[size_t(r) * W + c]) == want;
                }
            return same;
        };
        int area = 0, liftedArea = 0;
        const int bySoftware = agreement(software, 0, &area);
        const int byPrism = agreement(prism, 0, &area);
        const int byLuster = agreement(lit, 16, &liftedArea);
        std::printf("%s: %d texel pixels, software %d, Prism %d alike; lifted %d, lit renderer %d alike\n",
                    row.name, area, bySoftware, byPrism, liftedArea, byLuster);
        ASSERT_GE(area, 700);
        EXPECT_GE(bySoftware, area * 0.9);
        EXPECT_GE(byPrism, area * 0.98);
        EXPECT_GE(byLuster, liftedArea * 0.95);
    }
}

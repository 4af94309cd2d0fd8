// The room-over-room passes on generated shafts of stacked storeys: every view-window pixel written, the
// storey above seen through the ceiling opening, storeys to depth 7 drawn and none beyond, every
// ceiling and floor tile back after the frame; and the pass bookkeeping driven directly (tile swaps,
// the sprites handed to a level, the frame's start without bunches).
#include "tests/view3d/render_testutil.h"

#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_view.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

using namespace rendertest;

namespace {

constexpr int ROR_W = 320, ROR_H = 240;

// The colour of a storey's surfaces: ring walls, opening walls, ring ceiling, ring floor, opening
// ceiling, opening floor. None is 0 (the sentinel) or 13 (the tile that hides a bunch's near side).
int storeyColour(int storey, int part) {
    return 20 + storey * 6 + part;
}

// Which storey a colour belongs to, or -1.
int storeyOf(int colour) {
    return colour >= 20 ? (colour - 20) / 6 : -1;
}

struct PassRecord {
    int level, side, bunch;
    int16_t openingCeiling0; // storey 0's opening ceiling tile during the pass
};
std::vector<PassRecord> passes;

void recordPass(int32_t, int32_t, int32_t, int, int) {
    passes.push_back({yaxLevel, yaxDirection, yaxCurrentBunch, sectors[1].ceilingpicnum});
}

class RorPassesTest : public RenderTest {
public:
    void loadMap(const GenMap& map) { load(map); }
    void clearTheFrame() { clearFrame(); }
    uint8_t pixelAt(int x, int y) const { return pixel(x, y); }

protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Tile 13 without size: a hidden surface draws nothing, so the storey beyond it stays visible.
        GenArt art;
        for (int k = 0; k < 256; k++) {
            GenTile tile;
            tile.width = k == 13 ? 0 : 16;
            tile.height = k == 13 ? 0 : 16;
            tile.pixels.assign(size_t(tile.width) * tile.height, uint8_t(k));
            art.tiles.push_back(tile);
        }
        genart_writeFile(tempDir() + "/tiles000.art", art);
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        openFrame(ROR_W, ROR_H);
        passes.clear();
    }
    void loadShaft(int storeys, int16_t heinum) {
        load(genmap_stackedStoreys(storeys, heinum));
        ASSERT_GT(yaxBunchCount, 0);
        for (int s = 0; s < numsectors; s++) {
            const int storey = s / 2, opening = s & 1;
            sectors[s].ceilingpicnum = int16_t(storeyColour(storey, opening ? 4 : 2));
            sectors[s].floorpicnum = int16_t(storeyColour(storey, opening ? 5 : 3));
            for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++)
                walls[w].picnum = walls[w].overpicnum = int16_t(storeyColour(storey, opening ? 1 : 0));
        }
    }
    // One frame as the 3D view draws it, from storey `storey`'s opening looking along +x.
    void drawFrame(int storey, int horizon, YaxSpriteCallback callback = nullptr) {
        clearFrame();
        const int32_t z = -storey * 2048 - 1024;
        const int16_t sector = int16_t(2 * storey + 1);
        yaxPrepareDraw();
        drawrooms(0, 0, z, 0, horizon << 16, sector);
        yaxDrawRooms(callback, sector, 0, 0);
    }
    std::vector<int16_t> tilesNow() const {
        std::vector<int16_t> tiles;
        for (int s = 0; s < numsectors; s++) {
            tiles.push_back(sectors[s].ceilingpicnum);
            tiles.push_back(sectors[s].floorpicnum);
        }
        return tiles;
    }
    std::set<int> storeysShown() const {
        std::set<int> shown;
        for (int y = 0; y < ROR_H; y++)
            for (int x = 0; x < ROR_W; x++)
                shown.insert(storeyOf(pixel(x, y)));
        return shown;
    }
    int unwritten() const {
        int n = 0;
        for (int y = 0; y < ROR_H; y++)
            for (int x = 0; x < ROR_W; x++)
                n += pixel(x, y) == SENTINEL;
        return n;
    }
};

// --- A tower of three storeys in general position, against an independent ray caster ---------------

// The opening shared by the storeys: a quadrilateral off the axes, no two sides of one length.
const GenPoint kOpening[] = {{-900, -1300}, {1250, -700}, {1000, 1150}, {-1200, 800}};

struct Tower {
    int ringB, openB, openB2, openA, openA2, sideA, openC1, openC2, sideC;
};

// Storey B (floor 0 .. ceiling -12800) is a ring around the opening sector openB; the ring's ceiling is
// lower and its floor deeper than the opening's. Above, storey C: the opening split along a diagonal
// into openC1 and openC2 (ceilings of unequal height), a side room sideC beyond one edge with a higher
// floor that reaches round behind the diagonal, the other edges one-sided. Below, storey A: the opening openA
// with a side room sideA beyond another edge (lower ceiling, higher floor) that reaches round behind the
// diagonal too, the other edges one-sided. openB's ceiling is bunch 0 (openC1's and openC2's floors), its
// floor bunch 1 (openA's ceiling). Split, storey B's and storey A's openings are cut along the same diagonal
// too (openB2, openA2); then storey B's halves are joined and those above and below them are not: a one-sided
// wall stands above and below a two-sided one.
GenMap towerMap(Tower* t, bool split) {
    const GenPoint p0 = kOpening[0], p1 = kOpening[1], p2 = kOpening[2], p3 = kOpening[3];
    GenMap map;
    t->ringB = genmap_addSector(
        map, {{-5000, -4100}, {4300, -4700}, {6100, 900}, {2200, 5300}, {-4600, 3900}}, 768, -11008);
    genmap_addLoop(map, t->ringB, {p0, p1, p2, p3});
    t->openB = split ? genmap_addSector(map, {p0, p1, p2}, 0, -12800)
                     : genmap_addSector(map, {p0, p1, p2, p3}, 0, -12800);
    t->openB2 = split ? genmap_addSector(map, {p0, p2, p3}, 0, -12800) : -1;
    t->openA = split ? genmap_addSector(map, {p0, p1, p2}, 11000, 0)
                     : genmap_addSector(map, {p0, p1, p2, p3}, 11000, 0);
    t->openA2 = split ? genmap_addSector(map, {p0, p2, p3}, 10200, 0) : -1;
    t->sideA = genmap_addSector(map, {p3, {-3300, 1500}, {-3000, -1800}, {1500, -2600}, p0}, 9000, 1800);
    t->openC1 = genmap_addSector(map, {p0, p1, p2}, -12800, -24000);
    t->openC2 = genmap_addSector(map, {p0, p2, p3}, -12800, -21000);
    t->sideC = genmap_addSector(map, {p1, {3500, -900}, {3100, 1900}, {-300, 2600}, p2}, -14000, -26000);
    genmap_joinSectors(map, t->ringB, t->openB);
    genmap_joinSectors(map, split ? t->openA2 : t->openA, t->sideA);
    genmap_joinSectors(map, t->openC1, t->sideC);
    if (split) {
        genmap_joinSectors(map, t->ringB, t->openB2);
        genmap_joinSectors(map, t->openB, t->openB2);
        genmap_stackSectors(map, t->openB, t->openC1, 0);
        genmap_stackSectors(map, t->openB2, t->openC2, 0);
        genmap_stackSectors(map, t->openA, t->openB, 1);
        genmap_stackSectors(map, t->openA2, t->openB2, 1);
    } else {
        genmap_joinSectors(map, t->openC1, t->openC2);
        genmap_stackSectors(map, t->openB, t->openC1, 0);
        genmap_stackSectors(map, t->openB, t->openC2, 0);
        genmap_stackSectors(map, t->openA, t->openB, 1);
    }
    return map;
}

// Every wall, ceiling and floor its own colour, none 13 (the hidden-surface tile) nor 0.
void paintTower() {
    int colour = 20;
    for (int w = 0; w < numwalls; w++)
        walls[w].picnum = walls[w].overpicnum = int16_t(colour++);
    for (int s = 0; s < numsectors; s++) {
        sectors[s].ceilingpicnum = int16_t(colour++);
        sectors[s].floorpicnum = int16_t(colour++);
    }
}

bool insideSector(int s, double x, double y) {
    bool in = false;
    const WallRange range = sectorWalls(s);
    for (int w = range.first; w < range.end; w++) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) * double(b.x - a.x) / double(b.y - a.y)) in = !in;
    }
    return in;
}

// The colour a ray from (x, y, z) along (dx, dy) per unit of forward depth, climbing `slope` z units per
// unit, meets: walls and their upper and lower parts, solid ceilings and floors, and through a bunch's
// plane on into the sector across it. -1 where it finds nothing (a numeric corner). `depthOut`, when
// given, receives the forward depth of the surface met.
int castRay(int start, double x, double y, double z, double dx, double dy, double slope,
            double* depthOut = nullptr) {
    double ignored = 0;
    double& depth = depthOut ? *depthOut : ignored;
    depth = INFINITY;
    int s = start;
    double enter = 0;
    for (int steps = 0; steps < 64; steps++) {
        double exit = INFINITY;
        int exitWall = -1;
        const WallRange range = sectorWalls(s);
        for (int w = range.first; w < range.end; w++) {
            const wall& a = walls[w];
            const wall& b = walls[a.point2];
            const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
            const double den = dx * ey - dy * ex;
            if (std::fabs(den) < 1e-12) continue;
            const double ox = a.x - x, oy = a.y - y;
            const double t = (ox * ey - oy * ex) / den, u = (ox * dy - oy * dx) / den;
            if (u < 0 || u > 1 || t <= enter + 1e-9 || t >= exit) continue;
            exit = t;
            exitWall = w;
        }
        const sector& sec = sectors[s];
        const double zExit = z + slope * (exitWall >= 0 ? exit : 1e12);
        bool throughPlane = false;
        for (int cf = 0; cf < 2 && !throughPlane; cf++) {
            const int32_t planeZ = cf == 0 ? sec.ceilingz : sec.floorz;
            if (cf == 0 ? !(slope < 0 && zExit < planeZ) : !(slope > 0 && zExit > planeZ)) continue;
            const double hit = (planeZ - z) / slope;
            const uint16_t stat = cf == 0 ? sec.ceilingstat : sec.floorstat;
            const int bunch = yaxGetBunch(s, cf);
            if (bunch < 0 || (stat & 0x180)) {
                depth = hit;
                return cf == 0 ? sec.ceilingpicnum : sec.floorpicnum;
            }
            int across = -1;
            for (int o = 0; o < numsectors && across < 0; o++)
                if (yaxGetBunch(o, 1 - cf) == bunch && insideSector(o, x + dx * hit, y + dy * hit))
                    across = o;
            if (across < 0) return -1;
            s = across;
            enter = hit;
            throughPlane = true;
        }
        if (throughPlane) continue;
        if (exitWall < 0) return -1;
        const wall& wal = walls[exitWall];
        depth = exit;
        if (wal.nextsector < 0) return wal.picnum;
        const sector& next = sectors[wal.nextsector];
        if (zExit < next.ceilingz || zExit > next.floorz) return wal.picnum;
        s = wal.nextsector;
        enter = exit;
    }
    return -1;
}

// The sector holding the point between its ceiling and floor, or -1.
int sectorAt(int32_t x, int32_t y, int32_t z) {
    for (int s = 0; s < numsectors; s++)
        if (insideSector(s, x, y) && sectors[s].ceilingz <= z && z <= sectors[s].floorz) return s;
    return -1;
}

struct TowerPose {
    const char* what;
    int32_t x, y, z;
    int angle, horizon;
};

std::vector<int> drawroomsMaskPass; // yaxMaskPass at every drawrooms of the frame
void countDrawrooms() {
    drawroomsMaskPass.push_back(yaxMaskPass);
}

struct ShaftCase {
    int storeys;
    int16_t heinum;
};

TEST_F(RorPassesTest, StackedShaftsCoverTheWindowShowTheStoreyAboveAndKeepEveryTile) {
    const ShaftCase cases[] = {{2, 0}, {2, -64}, {8, 0}, {8, -64}};
    for (const ShaftCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.storeys << " storeys, heinum " << c.heinum);
        loadShaft(c.storeys, c.heinum);
        const std::vector<int16_t> before = tilesNow();
        for (int horizon : {100, 200, 299}) {
            drawFrame(0, horizon);
            EXPECT_EQ(unwritten(), 0) << "horizon " << horizon;
            EXPECT_EQ(tilesNow(), before);
            // Tilted up: rays that climb through the lowest opening show the storey above (steeper views
            // only reach farther storeys).
            if (horizon == 200) {
                EXPECT_TRUE(storeysShown().count(1)) << "the storey above is not seen";
            }
            // From the top storey looking down the shaft: the storey below.
            drawFrame(c.storeys - 1, 200 - horizon);
            EXPECT_EQ(unwritten(), 0) << "horizon " << 200 - horizon << " from the top";
            EXPECT_EQ(tilesNow(), before);
            if (horizon == 200) {
                EXPECT_TRUE(storeysShown().count(c.storeys - 2)) << "the storey below is not seen";
            }
        }
        // Between frames the pass state is back at its start values.
        EXPECT_EQ(yaxLevel, 8);
        EXPECT_EQ(yaxDirection, -1);
        EXPECT_EQ(yaxCurrentBunch, -1);
        EXPECT_EQ(yaxGatherSprites, 1);
        EXPECT_EQ(yaxMaskPass, 0);
        EXPECT_EQ(yaxCollectMode, 0);
    }
}

TEST_F(RorPassesTest, ASmallerViewWindowIsCoveredAndNothingOutsideItIsWritten) {
    loadShaft(8, -64);
    renderview_setWindow(20, 10, 299, 229);
    for (int horizon : {100, 200, 299}) {
        drawFrame(0, horizon);
        for (int y = 0; y < ROR_H; y++)
            for (int x = 0; x < ROR_W; x++) {
                const bool inside = x >= 20 && x <= 299 && y >= 10 && y <= 229;
                ASSERT_EQ(pixel(x, y) != SENTINEL, inside) << x << "," << y << " horizon " << horizon;
            }
    }
}

TEST_F(RorPassesTest, StoreysToDepthSevenAreDrawnAndNoneBeyond) {
    loadShaft(10, 0);
    prismCalls.drawrooms = countDrawrooms;
    drawroomsMaskPass.clear();
    drawFrame(0, 299, recordPass);
    prismCalls.drawrooms = nullptr;
    // The collect pass, a discovery pass for each of the seven nearer storeys (the eighth searches no
    // further), two drawings of each of the eight (the first, without masks, asks for the second through
    // the two-sided openings), the camera's pass.
    EXPECT_EQ(drawroomsMaskPass.size(), 1u + 7 + 2 * 8 + 1);
    std::set<int> levels;
    for (const PassRecord& p : passes) {
        EXPECT_EQ(p.side, 0);
        levels.insert(p.level);
    }
    EXPECT_EQ(levels, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    const std::set<int> shown = storeysShown();
    EXPECT_TRUE(shown.count(8)) << "the eighth storey above is not drawn";
    EXPECT_FALSE(shown.count(9)) << "a ninth storey above is drawn";
    EXPECT_EQ(unwritten(), 0);
}

TEST_F(RorPassesTest, NearSurfaceIsHiddenDuringTheStoreysPassesUnlessMaskedOrTranslucent) {
    loadShaft(3, 0);
    const int16_t own = sectors[1].ceilingpicnum;
    drawFrame(0, 299, recordPass);
    ASSERT_FALSE(passes.empty());
    // Hidden from the pass of the storey just above it on (farther storeys' passes come first).
    int throughBunch0 = 0;
    for (const PassRecord& p : passes)
        if (p.bunch == 0) {
            throughBunch0++;
            EXPECT_EQ(p.openingCeiling0, 13) << "level " << p.level;
        }
    EXPECT_EQ(throughBunch0, 1);
    EXPECT_EQ(sectors[1].ceilingpicnum, own);
    for (int stat : {0x80, 0x100}) {
        passes.clear();
        sectors[1].ceilingstat = uint16_t((sectors[1].ceilingstat & ~0x180) | stat);
        drawFrame(0, 299, recordPass);
        for (const PassRecord& p : passes)
            EXPECT_EQ(p.openingCeiling0, own);
        EXPECT_EQ(sectors[1].ceilingpicnum, own);
    }
}

// A pass that changes hidden surfaces (a stat that the restore's own test would pass by, a sector taken
// out of its bunch so that the bunch's restore no longer walks it) still gets every tile back.
void changeSurfacesDuringPass(int32_t, int32_t, int32_t, int, int) {
    sectors[1].ceilingstat |= 0x100;
    sectors[3].ceilingstat |= 0x80;
    if (yaxGetBunch(5, 0) >= 0) {
        yaxSetBunch(5, 0, -2);
        yaxRecompute(0);
    }
}

TEST_F(RorPassesTest, EveryTileIsRestoredEvenWhenAPassChangesTheSurface) {
    loadShaft(4, 0);
    const std::vector<int16_t> before = tilesNow();
    drawFrame(0, 299, changeSurfacesDuringPass);
    EXPECT_EQ(tilesNow(), before);
}

TEST_F(RorPassesTest, ASecondSaveBeforeTheRestoreKeepsTheOwnTile) {
    loadShaft(2, 0);
    const int16_t own = sectors[1].ceilingpicnum;
    yaxSwapBunchPicnums(0, 0, 0);
    EXPECT_EQ(sectors[1].ceilingpicnum, 13);
    yaxSwapBunchPicnums(0, 0, 0);
    yaxSwapBunchPicnums(0, 0, 1);
    EXPECT_EQ(sectors[1].ceilingpicnum, own);
    // A restore without a save changes nothing.
    sectors[1].ceilingpicnum = 77;
    yaxSwapBunchPicnums(0, 0, 1);
    EXPECT_EQ(sectors[1].ceilingpicnum, 77);
    // Out-of-range bunches and sides are ignored: no tile anywhere changes.
    const std::vector<int16_t> tiles = tilesNow();
    for (int cf : {0, 1}) {
        yaxSwapBunchPicnums(-1, cf, 0);
        yaxSwapBunchPicnums(256, cf, 0);
    }
    yaxSwapBunchPicnums(0, 2, 0);
    yaxSwapBunchPicnums(0, -1, 0);
    EXPECT_EQ(tilesNow(), tiles);
}

// Every swap and restore of a tile is a write to the sector: its change counter grows with each.
TEST_F(RorPassesTest, SwapsAndRestoresBumpTheSectorChangeCounters) {
    loadShaft(3, 0);
    ASSERT_EQ(yaxGetBunch(1, 0), 0);
    const uint32_t before = sectorChangeCount[1];
    const int16_t own = sectors[1].ceilingpicnum;
    yaxSwapBunchPicnums(0, 0, 0);
    EXPECT_EQ(sectors[1].ceilingpicnum, 13);
    EXPECT_EQ(sectorChangeCount[1], before + 1);
    yaxSwapBunchPicnums(0, 0, 1);
    EXPECT_EQ(sectors[1].ceilingpicnum, own);
    EXPECT_EQ(sectorChangeCount[1], before + 2);
    // A whole frame from the bottom storey: the storeys above are swapped and restored.
    std::vector<uint32_t> counts(sectorChangeCount, sectorChangeCount + numsectors);
    drawFrame(0, 299);
    int bumped = 0;
    for (int k = 0; k < numsectors; k++)
        bumped += sectorChangeCount[k] >= counts[size_t(k)] + 2;
    EXPECT_GT(bumped, 0);
}

TEST_F(RorPassesTest, EachBunchGetsOneDrawingOrTwoOnlyWhenTheFirstAsks) {
    prismCalls.drawrooms = countDrawrooms; // drawrooms hands every call to it, in every render mode
    loadShaft(3, 0);
    for (int setting : {0, 1}) {
        r_ror_nomaskpass = setting;
        passes.clear();
        drawroomsMaskPass.clear();
        drawFrame(0, 200, recordPass);
        const size_t n = passes.size();
        ASSERT_EQ(n, 2u);
        int first = 0;
        for (int m : drawroomsMaskPass)
            first += m;
        // The collect pass, a discovery pass per storey (none lies at depth 7), the drawings, the camera
        // pass.
        if (setting == 0) {
            EXPECT_EQ(drawroomsMaskPass.size(), 2 + 2 * n);
            EXPECT_EQ(first, 0);
        } else {
            // The shaft's openings are two-sided on both levels, so every first drawing asks for a second.
            EXPECT_EQ(first, int(n));
            EXPECT_EQ(drawroomsMaskPass.size(), 2 + 3 * n);
        }
    }
    prismCalls.drawrooms = nullptr;
}

int depthClears = 0;
std::vector<int> clearDepthAtDrawrooms;
void countDepthClear() {
    depthClears++;
}
void recordClearDepth() {
    clearDepthAtDrawrooms.push_back(prismClearDepth);
}

TEST_F(RorPassesTest, InTheFirstGlRendererThePassesShareOneDepthBuffer) {
    loadShaft(3, 0);
    prismCalls.clearDepthBuffer = countDepthClear;
    prismCalls.drawrooms = recordClearDepth;
    currentRendmode = 3;
    yaxPrepareDraw();
    drawrooms(0, 0, -1024, 0, 200 << 16, 1);
    yaxDrawRooms(nullptr, 1, 0, 0);
    currentRendmode = 0;
    EXPECT_EQ(depthClears, 1);
    ASSERT_GE(clearDepthAtDrawrooms.size(), 2u);
    EXPECT_EQ(clearDepthAtDrawrooms.front(), 1); // the collect pass clears its own
    EXPECT_EQ(clearDepthAtDrawrooms.back(), 0);  // the camera pass draws into the shared one
    EXPECT_EQ(prismClearDepth, 1);
    prismCalls.clearDepthBuffer = nullptr;
    prismCalls.drawrooms = nullptr;
}

TEST_F(RorPassesTest, NoMaskPassSettingStillDrawsEveryStorey) {
    for (int setting : {0, 1}) {
        r_ror_nomaskpass = setting;
        loadShaft(3, 0);
        passes.clear();
        drawFrame(0, 299, recordPass);
        EXPECT_EQ(passes.size(), 2u) << "setting " << setting;
        EXPECT_EQ(unwritten(), 0) << "setting " << setting;
        EXPECT_TRUE(storeysShown().count(2)) << "setting " << setting;
    }
}

// The setting changes how many drawings a storey gets, never the picture: with a translucent opening
// ceiling in the storey above (seen up from the lowest storey) or a translucent opening floor in the
// storey below (seen down from the highest), blended once over the storey beyond in either case. The
// blend table averages two colours of one ramp and keeps the darker of two ramps (which a second blend
// would not change), so the translucent surface takes a colour of the storey beyond's ramp that no
// storey uses: blended once it shows a colour of its own, blended twice another.
TEST_F(RorPassesTest, TheMaskPassSettingLeavesTranslucentStoreySurfacesAsTheyAre) {
    // Storey 2's colours (the ceiling case's far storey) are 32..37, storey 0's (the floor's) 20..25.
    const struct { int isFloor, fromStorey, horizon, tile; } cases[] = {{0, 0, 299, 58}, {1, 2, -99, 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isFloor ? "floor" : "ceiling");
        std::vector<uint8_t> frames[2];
        for (int setting : {0, 1}) {
            r_ror_nomaskpass = setting;
            loadShaft(3, 0);
            uint16_t& stat = c.isFloor ? sectors[3].floorstat : sectors[3].ceilingstat;
            stat = uint16_t(stat | 0x100);
            (c.isFloor ? sectors[3].floorpicnum : sectors[3].ceilingpicnum) = int16_t(c.tile);
            drawFrame(c.fromStorey, c.horizon);
            // The view's last column is left out: looking down, one drawing leaves storey 1's ring
            // ceiling there, seen from above, which the two drawings do not.
            for (int y = 0; y < ROR_H; y++)
                for (int x = 0; x < ROR_W - 1; x++)
                    frames[setting].push_back(pixel(x, y));
        }
        EXPECT_EQ(frames[0], frames[1]);
        // The surface shows blended: colours of its ramp that are neither its own nor a storey's.
        int blended = 0;
        for (uint8_t v : frames[0])
            blended += v / 32 == c.tile / 32 && v != c.tile && (v < 20 || v > 37);
        EXPECT_GT(blended, 1000);
    }
    // A room under a room whose walls are all one-sided: the first drawing of the room above asks for no
    // second and stands alone; the camera off the diagonal, looking up.
    std::vector<uint8_t> frames[2];
    for (int setting : {0, 1}) {
        r_ror_nomaskpass = setting;
        load(genmap_stackedRooms());
        clearFrame();
        yaxPrepareDraw();
        drawrooms(-600, 250, -8192, 300 << 16, 250 << 16, 0);
        yaxDrawRooms(nullptr, 0, 0, 0);
        frames[setting].assign(renderview_frame(), renderview_frame() + ROR_W * ROR_H);
    }
    EXPECT_EQ(frames[0], frames[1]);
    EXPECT_EQ(std::count(frames[1].begin(), frames[1].end(), uint8_t(SENTINEL)), 0);
}

TEST_F(RorPassesTest, NothingHappensWithoutBunchesOrInTheSecondGlRenderer) {
    load(genmap_boxRoom());
    yaxPrepareDraw();
    EXPECT_EQ(yaxCollectMode, 0);
    yaxDrawRooms(recordPass, 0, 0, 0);
    EXPECT_TRUE(passes.empty());
    loadShaft(2, 0);
    currentRendmode = 4;
    yaxPrepareDraw();
    EXPECT_EQ(yaxCollectMode, 0);
    yaxDrawRooms(recordPass, 1, 0, 0);
    EXPECT_TRUE(passes.empty());
    currentRendmode = 0;
}

TEST_F(RorPassesTest, CameraAboveAFlatCeilingBunchDoesNotLookUpThroughIt) {
    loadShaft(3, 0);
    // From storey 1 bunch 1 is above (seen upwards), bunch 0 below (seen downwards).
    drawFrame(1, 100, recordPass);
    for (const PassRecord& p : passes) {
        if (p.bunch == 0) {
            EXPECT_EQ(p.side, 1);
        } else if (p.bunch == 1) {
            EXPECT_EQ(p.side, 0);
        }
    }
}

// In the GL renderer no bunch needs to have been seen, so only the camera's height decides whether a flat
// bunch is looked through: a ceiling from exactly its plane and from just below it, not from just above
// it; a floor from exactly its plane and from just above it, not from just below it.
std::vector<int> glPassBunches;
int glCameraSector = 1, glDirection = 0;
void markOpeningDrawn() {
    std::memset(sectorsDrawn, 0, sizeof(sectorsDrawn));
    sectorsDrawn[glCameraSector >> 3] = uint8_t(1 << (glCameraSector & 7)); // the camera's opening
    if (yaxDirection == glDirection) glPassBunches.push_back(yaxCurrentBunch);
}

TEST_F(RorPassesTest, InTheGlRendererACameraOnAFlatBunchLooksThroughIt) {
    struct Case {
        int sector, direction;
        int32_t z;
        bool through;
    };
    // Storey 0's opening (sector 1) has its flat ceiling at z -2048, which is storey 1's opening's
    // (sector 3) flat floor; z grows downwards.
    const Case cases[] = {{1, 0, -2048, true}, {1, 0, -2047, true}, {1, 0, -2049, false},
                          {3, 1, -2048, true}, {3, 1, -2049, true}, {3, 1, -2047, false}};
    loadShaft(3, 0);
    ASSERT_GE(yaxGetBunch(1, 0), 0);
    ASSERT_EQ(yaxGetBunch(3, 1), yaxGetBunch(1, 0));
    prismCalls.drawrooms = markOpeningDrawn;
    currentRendmode = 3;
    for (const Case& c : cases) {
        glCameraSector = c.sector;
        glDirection = c.direction;
        const int bunch = yaxGetBunch(c.sector, c.direction);
        glPassBunches.clear();
        yaxPrepareDraw();
        drawrooms(0, 0, c.z, 0, 100 << 16, int16_t(c.sector + MAXSECTORS));
        yaxDrawRooms(nullptr, int16_t(c.sector), 1, 0);
        const bool through =
            std::find(glPassBunches.begin(), glPassBunches.end(), bunch) != glPassBunches.end();
        EXPECT_EQ(through, c.through) << "sector " << c.sector << " camera z " << c.z;
    }
    currentRendmode = 0;
    prismCalls.drawrooms = nullptr;
}

TEST_F(RorPassesTest, ABunchNoPassSawIsNotDrawn) {
    loadShaft(3, 0);
    // Looking steeply down from storey 0 the ceiling opening is out of view: no pass upwards.
    drawFrame(0, -99, recordPass);
    EXPECT_TRUE(passes.empty());
    EXPECT_EQ(unwritten(), 0);
    drawFrame(0, 200, recordPass);
    EXPECT_FALSE(passes.empty());
    // What an earlier frame saw does not count for the next.
    passes.clear();
    drawFrame(0, -99, recordPass);
    EXPECT_TRUE(passes.empty());
}

TEST_F(RorPassesTest, ASpriteInAStoreyAboveIsDrawnInThatStoreysPass) {
    struct Case {
        const char* what;
        int storeys, storey, horizon;
    };
    // Each storey's pass is filled from its discovery pass's list, the seventh storey's being the last
    // such pass.
    const Case cases[] = {{"first storey above", 3, 1, 200}, {"seventh storey above", 10, 7, 299}};
    for (const Case& c : cases) {
        GenMap map = genmap_stackedStoreys(c.storeys, 0);
        // In the storey's opening, in front of the camera.
        genmap_addSprite(map, 2 * c.storey + 1, 700, 0, -2048 * c.storey - 256, 200);
        load(map);
        for (int s = 0; s < numsectors; s++) {
            sectors[s].ceilingpicnum = int16_t(storeyColour(s / 2, 4));
            sectors[s].floorpicnum = int16_t(storeyColour(s / 2, 5));
        }
        drawFrame(0, c.horizon);
        int spritePixels = 0;
        for (int y = 0; y < ROR_H; y++)
            for (int x = 0; x < ROR_W; x++)
                spritePixels += pixel(x, y) == 200;
        EXPECT_GT(spritePixels, 0) << c.what;
        EXPECT_EQ(unwritten(), 0) << c.what;
        EXPECT_EQ(tspriteCount, 0) << c.what; // each pass's drawmasked used its sprites up
    }
}

TEST_F(RorPassesTest, ColumnRowsCoverFloorOnlyBunchNumbers) {
    loadShaft(3, 0);
    // Storey 1's opening ceiling leaves bunch 1: only storey 2's floor keeps that number.
    yaxSetBunch(3, 0, -2);
    yaxRecompute(0);
    ASSERT_EQ(yaxGetBunch(5, 1), 1);
    ASSERT_EQ(yaxBunchCount, 1);
    // From storey 2's opening looking down through its floor (bunch 1) into storey 1.
    drawFrame(2, 0, recordPass);
    EXPECT_GE(yaxBunchColumnCapacity, 2 * viewWidth);
    // The floor's open rows were recorded in bunch 1's row of the column arrays (its pass then finds no
    // ceiling of that bunch to draw).
    ASSERT_NE(yaxColumnTops, nullptr);
    int open = 0;
    for (int x = 0; x < viewWidth; x++)
        open += yaxColumnTops[viewWidth + x] < yaxColumnBottoms[viewWidth + x];
    EXPECT_GT(open, viewWidth / 2);
}

TEST_F(RorPassesTest, PickingABunchCeilingAtLevel8AnswersOnlyWhenItIsMaskedOrTranslucent) {
    load(genmap_stackedRooms()); // sector 0's ceiling is bunch 0, with sector 1 above it
    ASSERT_EQ(yaxGetBunch(0, 0), 0);
    ASSERT_EQ(yaxDrawLevel, 8);
    for (const uint16_t stat : {uint16_t(0), uint16_t(0x80), uint16_t(0x100)}) {
        SCOPED_TRACE(stat);
        sectors[0].ceilingstat = uint16_t((sectors[0].ceilingstat & ~0x180) | stat);
        // Looking up from the lower room: the middle of the view shows its ceiling.
        aimPointX = ROR_W / 2;
        aimPointY = ROR_H / 2;
        aimRequest = 2;
        aimKind = -1;
        clearFrame();
        renderview_draw(0, 0, -8192, 0, 299 << 16, 0);
        if (stat == 0) {
            EXPECT_NE(aimKind, 1); // a plain bunch ceiling is not picked
        } else {
            EXPECT_EQ(aimRequest, 1);
            EXPECT_EQ(aimKind, 1);
            EXPECT_EQ(aimSector, 0);
        }
    }
    aimRequest = 0;
}

TEST_F(RorPassesTest, AStoreysBunchesAreDrawnFarthestFirst) {
    // Two rooms side by side (x -2048..0 and 0..2048), each with a room of its own above it: bunch 0
    // over the left one, bunch 1 over the right one. From either room, looking up, the other room's
    // bunch is the farther one and its pass comes first.
    GenMap map;
    const int left = genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}}, 0, -16384);
    const int right = genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}}, 0, -16384);
    genmap_joinSectors(map, left, right);
    const int leftUp =
        genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}}, -16384, -32768);
    const int rightUp =
        genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}}, -16384, -32768);
    genmap_joinSectors(map, leftUp, rightUp);
    ASSERT_EQ(genmap_stackSectors(map, left, leftUp, 0), 4);
    ASSERT_EQ(genmap_stackSectors(map, right, rightUp, 1), 4);
    load(map);
    ASSERT_EQ(yaxGetBunch(left, 0), 0);
    ASSERT_EQ(yaxGetBunch(right, 0), 1);
    // The same looking down from the rooms above: the bunches' far sides are the rooms below, the left
    // one sector 0.
    const struct {
        int32_t x, z;
        int angle, horizon, side;
        int16_t sector;
        std::vector<int> order;
    } cases[] = {{-1500, -8192, 0, 200, 0, int16_t(left), {1, 0}},
                 {1500, -8192, 1024, 200, 0, int16_t(right), {0, 1}},
                 {-1500, -24576, 0, 0, 1, int16_t(leftUp), {1, 0}},
                 {1500, -24576, 1024, 0, 1, int16_t(rightUp), {0, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", side " << c.side);
        passes.clear();
        clearFrame();
        yaxPrepareDraw();
        drawrooms(c.x, 0, c.z, c.angle << 16, c.horizon << 16, c.sector);
        yaxDrawRooms(recordPass, c.sector, 0, 0);
        ASSERT_FALSE(passes.empty());
        std::vector<int> order;
        for (const PassRecord& p : passes)
            if (p.level == passes.front().level && p.side == c.side) order.push_back(p.bunch);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(unwritten(), 0);
    }

    // Two shafts side by side: the rooms above are walled off from each other, and each has one more
    // above it, also walled off (bunch 2 over the left shaft, 3 over the right). Each pass of the first
    // storey up draws its own shaft only, so the storey after it is found from both passes together, not
    // from whichever came last.
    GenMap shafts;
    int lower[2], middle[2], upper[2];
    for (int k = 0; k < 2; k++) {
        const int32_t x0 = k ? 0 : -2048, x1 = k ? 2048 : 0;
        const std::vector<GenPoint> outline = {{x0, -1024}, {x1, -1024}, {x1, 1024}, {x0, 1024}};
        lower[k] = genmap_addSector(shafts, outline, 0, -16384);
        middle[k] = genmap_addSector(shafts, outline, -16384, -32768);
        upper[k] = genmap_addSector(shafts, outline, -32768, -49152);
    }
    genmap_joinSectors(shafts, lower[0], lower[1]);
    for (int k = 0; k < 2; k++) {
        ASSERT_EQ(genmap_stackSectors(shafts, lower[k], middle[k], k), 4);
        ASSERT_EQ(genmap_stackSectors(shafts, middle[k], upper[k], 2 + k), 4);
    }
    load(shafts);
    for (const int32_t x : {-1500, 1500}) {
        SCOPED_TRACE(testing::Message() << "two shafts, from " << x);
        passes.clear();
        clearFrame();
        yaxPrepareDraw();
        const int16_t sector = int16_t(lower[x > 0]);
        drawrooms(x, 0, -8192, (x > 0 ? 1024 : 0) << 16, 200 << 16, sector);
        yaxDrawRooms(recordPass, sector, 0, 0);
        // The camera's storey is level 8, the storeys up 7, 6, ...
        std::set<int> first, next;
        for (const PassRecord& p : passes) {
            if (p.side != 0) continue;
            if (p.level == 7) first.insert(p.bunch);
            if (p.level == 6) next.insert(p.bunch);
        }
        EXPECT_EQ(first, (std::set<int>{0, 1}));
        EXPECT_EQ(next, (std::set<int>{2, 3}));
        EXPECT_EQ(unwritten(), 0);
    }
}

TEST_F(RorPassesTest, LevelSpritesGoToTheirPassWithTheSectorAcross) {
    GenMap map = genmap_stackedStoreys(3, 0);
    genmap_addSprite(map, 1, 0, 0, -1024, 40);    // storey 0's opening
    genmap_addSprite(map, 0, 1500, 0, -1024, 41); // storey 0's ring: no bunch above it
    genmap_addSprite(map, 3, 0, 0, -3072, 42);    // storey 1's opening
    load(map);
    yaxLevel = 7;
    yaxCurrentBunch = 0;
    const uint16_t entries[] = {0 | 0x4000, 1 | 0x4000, 2 | 0xC000, 0 | 0xC000, 2, 2 | 0x8000, 0 | 0x8000};
    const int16_t depths[] = {1, 1, 0, 0, 0, 1, 1};
    const uint8_t bunches[] = {0, 0, 0, 5, 0, 0, 0};
    for (int k = 0; k < 7; k++) {
        yaxLevelSprites[7][k] = entries[k];
        yaxLevelSpriteDepth[7][k] = depths[k];
        yaxLevelSpriteBunch[7][k] = bunches[k];
    }
    yaxLevelSpriteCount[7] = 7;
    tspriteCount = 0;
    yaxAddBunchSprites();
    // Sprite 0 carried up one storey into storey 1's opening; sprite 1 meets no bunch and is left out;
    // sprite 2 for its own bunch's pass (sprite 0 filed for bunch 5's is not); sprite 2 plain, and carried
    // down one storey into storey 0's opening; sprite 0 carried down from storey 0 finds no storey below.
    ASSERT_EQ(tspriteCount, 4);
    EXPECT_EQ(tsprites[0].owner, 0);
    EXPECT_EQ(tsprites[0].sectnum, 3);
    EXPECT_EQ(tsprites[1].owner, 2);
    EXPECT_EQ(tsprites[2].owner, 2);
    EXPECT_EQ(tsprites[2].sectnum, 3);
    EXPECT_EQ(tsprites[3].owner, 2);
    EXPECT_EQ(tsprites[3].sectnum, 1);
    // Sprites freed since they were filed (a used slot emptied, a slot never used) are left out.
    sprites[2].sectnum = MAXSECTORS;
    yaxLevelSprites[7][0] = 0x3FFF;
    tspriteCount = 0;
    yaxAddBunchSprites();
    EXPECT_EQ(tspriteCount, 0);
    // A full tsprite list takes nothing more.
    tspriteCount = MAXSPRITESONSCREEN;
    yaxAddBunchSprites();
    EXPECT_EQ(tspriteCount, MAXSPRITESONSCREEN);
}

// A level sprite is carried across a bunch at its own x and y: in the tower, a sprite in storey B's
// opening near a corner off the diagonal goes up into opening C1 and down into opening A.
TEST_F(RorPassesTest, ALevelSpriteCrossesTheBunchAtItsOwnPlace) {
    Tower t{};
    GenMap map = towerMap(&t, false);
    genmap_addSprite(map, t.openB, 1100, -600, -5000, 40);
    load(map);
    yaxLevel = 7;
    yaxCurrentBunch = 0;
    yaxLevelSprites[7][0] = 0 | 0x4000;
    yaxLevelSprites[7][1] = 0 | 0x8000;
    yaxLevelSpriteDepth[7][0] = yaxLevelSpriteDepth[7][1] = 1;
    yaxLevelSpriteCount[7] = 2;
    tspriteCount = 0;
    yaxAddBunchSprites();
    ASSERT_EQ(tspriteCount, 2);
    EXPECT_EQ(tsprites[0].sectnum, t.openC1);
    EXPECT_EQ(tsprites[1].sectnum, t.openA);
}

// The tower of towerMap, whole and split, with a first drawing of each storey without masks and with
// one drawing, seen from each pose that `posesFor` gives once the map is loaded: every pixel is the
// surface the ray caster finds there (or that of a neighbouring pixel, where two surfaces meet). Poses
// marked `intoAnotherStorey` must also show more than 200 pixels of storeys other than the camera's.
// Adds the number of poses that showed another storey to `posesIntoOthers`. With `subSampled`, a pixel
// may also show what a ray within two pixels of its own meets (every half pixel).
template <class Poses>
void expectTowerMatchesTheRayCaster(RorPassesTest& test, const Poses& posesFor, bool intoAnotherStorey,
                                    int* posesIntoOthers = nullptr, bool subSampled = false) {
    for (const int maskPass : {1, 0})
        for (const bool split : {false, true}) {
            SCOPED_TRACE(split ? "split openings" : "whole openings");
            SCOPED_TRACE(maskPass ? "a first drawing without masks" : "one drawing");
            r_ror_nomaskpass = maskPass;
            Tower t{};
            GenMap map = towerMap(&t, split);
            // A face sprite in every sector of every storey (colour 200 + its number, standing on the
            // sector's floor, wholly inside its sector's heights), two in the camera storey's ring, and one
            // on side C's ledge set back from its step.
            const struct {
                int sector;
                int32_t x, y;
                int xrepeat, yrepeat;
            } placed[] = {{t.ringB, 3000, -2500, 64, 40},
                          {t.ringB, -2600, 2300, 48, 56},
                          {t.openB, -100, -700, 40, 30},
                          {t.openA, 400, -300, 56, 44},
                          {t.sideA, -2500, -900, 64, 36},
                          {t.openC1, 700, -600, 44, 50},
                          {t.openC2, -400, -300, 52, 40},
                          {t.sideC, 2500, 500, 64, 40},
                          {split ? t.openB2 : t.openB, -600, 500, 36, 28},
                          {split ? t.openA2 : t.openA, -500, 200, 40, 36}};
            // The split tower is drawn without them: seen through one half's bunch, sprites of the storeys
            // above and below go behind walls of the other half where a ray meets them first.
            const int placedCount = split ? 0 : int(std::size(placed));
            for (int k = 0; k < placedCount; k++) {
                const auto& sp = placed[k];
                const int i =
                    genmap_addSprite(map, sp.sector, sp.x, sp.y, 0, int16_t(200 + map.sprites.size()));
                map.sprites[size_t(i)].z = map.sectors[size_t(sp.sector)].floorz;
                map.sprites[size_t(i)].xrepeat = uint8_t(sp.xrepeat);
                map.sprites[size_t(i)].yrepeat = uint8_t(sp.yrepeat);
            }
            test.loadMap(map);
            paintTower();
            for (int i = 0; i < placedCount; i++) {
                ASSERT_TRUE(insideSector(placed[i].sector, placed[i].x, placed[i].y)) << "sprite " << i;
                ASSERT_EQ(sprites[i].picnum, 200 + i);
            }
            ASSERT_EQ(yaxGetBunch(t.openB, 0), 0);
            ASSERT_EQ(yaxGetBunch(t.openB, 1), 1);
            // The storey (0 below, 1 the middle, 2 above) of each surface's colour.
            std::vector<int> storey(256, -1);
            for (int s = 0; s < numsectors; s++) {
                const int k = s == t.openA || s == t.openA2 || s == t.sideA   ? 0
                              : s == t.ringB || s == t.openB || s == t.openB2 ? 1
                                                                              : 2;
                storey[size_t(sectors[s].ceilingpicnum)] = storey[size_t(sectors[s].floorpicnum)] = k;
                for (int w = sectors[s].wallptr; w < sectors[s].wallptr + sectors[s].wallnum; w++)
                    storey[size_t(walls[w].picnum)] = k;
                for (int i = 0; i < placedCount; i++)
                    if (placed[i].sector == s) storey[size_t(200 + i)] = k;
            }
            // Sprite pixels the ray caster finds, of the camera's own storey and of the others.
            int spritePixels[2] = {};
            std::vector<int> cast(size_t(ROR_W) * ROR_H);
            for (const TowerPose& p : posesFor(t)) {
                SCOPED_TRACE(testing::Message() << p.what << " (" << p.x << ", " << p.y << ", " << p.z
                                                << ") angle " << p.angle << " horizon " << p.horizon);
                const int camera = sectorAt(p.x, p.y, p.z);
                ASSERT_GE(camera, 0);
                test.clearTheFrame();
                renderview_drawView(p.x, p.y, p.z, p.angle << 16, p.horizon << 16, int16_t(camera), nullptr);
                const double angle = p.angle * M_PI / 1024;
                const double fx = std::cos(angle), fy = std::sin(angle);
                const int hw = viewWidth >> 1;
                const int own = storey[size_t(sectors[camera].floorpicnum)];
                // The colour the ray through view point (column xs, row ys) meets, and its depth.
                auto castAt = [&](double xs, double ys, double* depthOut) {
                    const double k = (xs - hw) / hw;
                    const double slope = (ys + 1 - viewHorizonRow) * 8192.0 / viewXScale;
                    double depth = 0;
                    int colour = castRay(camera, p.x, p.y, p.z, fx - fy * k, fy + fx * k, slope, &depth);
                    // The nearest sprite nearer than that: a face sprite stands across the view at its
                    // depth, 16 x xrepeat / 5 map units wide and 16 x yrepeat x 4 z units high above its z.
                    for (int i = 0; i < placedCount; i++) {
                        const double sx = sprites[i].x - p.x, sy = sprites[i].y - p.y;
                        const double d = sx * fx + sy * fy;
                        if (d * 256 <= 1025 || d >= depth) continue;
                        const double across = k * d - (sy * fx - sx * fy);
                        const double z = p.z + slope * d;
                        if (std::fabs(across) >= 16.0 * sprites[i].xrepeat / 10.0 || z >= sprites[i].z ||
                            z < sprites[i].z - 64.0 * sprites[i].yrepeat)
                            continue;
                        depth = d;
                        colour = sprites[i].picnum;
                    }
                    if (depthOut) *depthOut = depth;
                    return colour;
                };
                for (int x = 0; x < ROR_W; x++)
                    for (int y = 0; y < ROR_H; y++) {
                        const int colour = castAt(x, y, nullptr);
                        cast[size_t(y) * ROR_W + x] = colour;
                        if (colour >= 200) spritePixels[storey[size_t(colour)] == own ? 0 : 1]++;
                    }
                int bad = 0;
                for (int y = 0; y < ROR_H; y++)
                    for (int x = 0; x < ROR_W; x++) {
                        const int drawn = test.pixelAt(x, y);
                        bool near = false;
                        for (int dy = -1; dy <= 1 && !near; dy++)
                            for (int dx = -1; dx <= 1 && !near; dx++) {
                                const int cx = x + dx, cy = y + dy;
                                near = cx >= 0 && cx < ROR_W && cy >= 0 && cy < ROR_H &&
                                       cast[size_t(cy) * ROR_W + cx] == drawn;
                            }
                        // Where the sampled rays miss a surface narrower than a pixel (a wall seen edge-on,
                        // a corner where storeys meet), rays between the pixels around find it.
                        for (int sub = 0; sub < 81 && !near && subSampled; sub++)
                            near = castAt(x - 2 + (sub % 9) / 2.0, y - 2 + (sub / 9) / 2.0, nullptr) == drawn;
                        if (!near && bad++ < 3)
                            ADD_FAILURE() << "pixel " << x << "," << y << " drawn " << drawn << ", cast "
                                          << cast[size_t(y) * ROR_W + x];
                    }
                EXPECT_EQ(bad, 0);
                // The pose looks into another storey: it is not a picture of the camera's own storey alone.
                int otherStorey = 0;
                for (int y = 0; y < ROR_H; y++)
                    for (int x = 0; x < ROR_W; x++)
                        otherStorey += storey[test.pixelAt(x, y)] != own;
                if (intoAnotherStorey) {
                    EXPECT_GT(otherStorey, 200);
                }
                if (posesIntoOthers) *posesIntoOthers += otherStorey > 200;
            }
            // The poses see sprites of their own storeys and of the others.
            if (placedCount > 0 && intoAnotherStorey) {
                EXPECT_GT(spritePixels[0], 3000);
                EXPECT_GT(spritePixels[1], 3000);
            }
        }
}

// Each pixel of the tower seen from every storey, up and down, is the surface a ray caster finds there
// (or that of a neighbouring pixel, where two surfaces meet): storeys above and below the camera, the
// upper and lower parts of walls in them, one-sided walls whose partner across the bunch is two-sided,
// views turned off the axes; with the first drawing of each storey without masks and with one drawing.
TEST_F(RorPassesTest, TowerMatchesARayCasterFromEveryStorey) {
    const TowerPose poses[] = {
        {"ring B, level", -3300, -2500, -5000, 230, 100},
        {"ring B, up", -3300, -2500, -5000, 230, 190},
        {"ring B, down", -3100, 2600, -9000, 1820, 10},
        {"opening B, up", 130, 70, -6000, 1400, 260},
        {"opening B, down", -150, 200, -3000, 610, -40},
        {"opening C, down", 500, -600, -17000, 700, -60},
        {"side C, down", 2900, 400, -22000, 1100, -20},
        {"opening A, up", -200, 300, 5000, 1800, 250},
        {"side A, up", -2600, -200, 6000, 90, 230},
        {"opening C2, down", -600, 400, -15000, 1500, -50},
        {"opening A2, up", -700, 500, 4000, 380, 240},
        // Up through storey B's ceiling at the step up from opening C1 to side C, and down through its
        // floor at the step up from opening A to side A.
        {"opening B, up to side C", -300, -100, -4000, 60, 250},
        {"ring B, up to side C", -3000, 300, -6000, 2030, 230},
        {"opening B, down to side A", 400, -200, -2500, 1100, -50},
        {"ring B, down to side A", 2500, 900, -9500, 1010, 0},
        // Close to the walls at the steps, looking at them level and a little down (up): their lower
        // and upper parts lie wholly outside the window through the bunch.
        {"opening B, by side A's wall", -750, 0, -3000, 1024, 100},
        {"opening B, by side A's wall, down", -750, 0, -3000, 1000, 60},

        {"opening B, by side C's wall, up", 950, 0, -9000, 30, 140},
        // Side A reaches round behind the diagonal of storey A's opening: split, that diagonal is a
        // one-sided wall below storey B's two-sided one, and above it storey B shows, not side A.
        {"opening A2, side A behind the diagonal, up", -1000, 600, 5000, 1700, 230},
        // Side C reaches round behind the diagonal of storey C's opening the same way: below that
        // one-sided wall (above storey B's two-sided one) storey B shows, not side C's floor.
        {"opening C1, side C behind the diagonal, down", 600, -500, -20000, 560, -40},
        // Side C's floor is a ledge above the eye: the sprite standing on it back from the step shows
        // only above the step's wall, its lower rows hidden behind it.
        {"opening C1, a ledge above the eye", 300, -300, -13300, 60, 130},
        {"opening C1, a ledge above the eye, level", 500, 100, -13200, 1980, 100},
    };
    expectTowerMatchesTheRayCaster(
        *this, [&](const Tower&) { return std::vector<TowerPose>(std::begin(poses), std::end(poses)); },
        true);
}

// The distance from (x, y) to the nearest wall of the map.
double distanceToTheNearestWall(double x, double y) {
    double best = INFINITY;
    for (int w = 0; w < numwalls; w++) {
        const wall& a = walls[w];
        const wall& b = walls[a.point2];
        const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
        double t = ((x - a.x) * ex + (y - a.y) * ey) / (ex * ex + ey * ey);
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(x - (a.x + t * ex), y - (a.y + t * ey)));
    }
    return best;
}

// The tower from poses a seeded random source gives, not only the chosen ones: a camera anywhere in any
// sector of any storey (at least 160 units from every wall and 600 z units from its ceiling and floor),
// turned any way (half of them toward the opening) and tilted anywhere from well down to well up, matches the
// ray caster as the chosen poses do, where a surface narrower than a pixel (a wall seen edge-on, a corner
// where three storeys' edges meet) may show in a pixel whose own ray misses it but a ray within two pixels of
// it meets it; most poses see into another storey.
TEST_F(RorPassesTest, TowerMatchesARayCasterFromSeededRandomPoses) {
    constexpr int kPoses = 14;
    std::mt19937 rng(117);
    int seen = 0, total = 0;
    expectTowerMatchesTheRayCaster(
        *this,
        [&](const Tower&) {
            std::vector<TowerPose> poses;
            while (int(poses.size()) < kPoses) {
                const int32_t x = -5000 + int32_t(rng() % 11100), y = -4700 + int32_t(rng() % 10000);
                // One of the storeys' sectors under the point, picked at random.
                std::vector<int> under;
                for (int k = 0; k < numsectors; k++)
                    if (insideSector(k, x, y)) under.push_back(k);
                if (under.empty() || distanceToTheNearestWall(x, y) < 160) continue;
                const int s = under[rng() % under.size()];
                const int32_t room = sectors[s].floorz - sectors[s].ceilingz;
                if (room < 1600) continue;
                const int32_t z = sectors[s].ceilingz + 600 + int32_t(rng() % uint32_t(room - 1200));
                if (sectorAt(x, y, z) != s) continue;
                // Half the poses turned toward the opening (within a sixth of a turn), the rest anywhere.
                const int toOpening = int(std::lround(std::atan2(-12.0 - y, 40.0 - x) * 1024 / M_PI));
                const int angle = (rng() % 2 ? toOpening + int(rng() % 683) - 341 : int(rng() % 2048)) & 2047;
                const int horizon = -60 + int(rng() % 321);
                poses.push_back({"random", x, y, z, angle, horizon});
            }
            total += kPoses;
            return poses;
        },
        false, &seen, true);
    EXPECT_GT(seen, total / 3) << "the poses seldom look into another storey";
}

} // namespace
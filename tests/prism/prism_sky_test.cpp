// Prism's parallax skies over a recording span drawer: the seam between two sky sectors, the clamp flag
// and the panel offsets, the flat sky's single polygon, the horizon band of tall skies, panels that end
// at the wall's end, and a negative base tile.

#include "engine/prism/prism_sky.h"
#include "engine/prism/prism_shader.h"

#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/art/tiles.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_scene.h"
#include "engine/prism/prism_span.h"
#include "engine/prism/prism_texcache.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_view.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/view3d/render_testutil.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

using namespace rendertest;

namespace {

struct SkyPolygon {
    int face;
    int sector;
    float left, right;
    TexPlane x, origin;
    int tile;
    int32_t clamp;
    uint8_t panelSplit;
    int32_t depthWanted;
    TexPlane y = {};
    std::vector<PrismPoint> points = {};
    int shade = 0;
    int pal = 0;
};
std::vector<SkyPolygon> skyPolygons;

void skyRecordPolygon(const PrismPoint* p, int n, int) {
    SkyPolygon s{
        drawingSkybox, prismSkyState.skySector, p[0].x,        p[0].x, texMapX, texMapOrigin, drawPicnum,
        skyClampHack,  skyPanelSplit,           skyDepthWanted};
    for (int i = 0; i < n; i++)
        s.left = std::min(s.left, p[i].x), s.right = std::max(s.right, p[i].x);
    s.y = texMapY;
    s.points.assign(p, p + n);
    s.shade = drawShade;
    s.pal = drawPal;
    skyPolygons.push_back(s);
}

// The texel column at the left edge of each textured panel drawn, left to right as recorded.
std::vector<double> panelStartColumns() {
    std::vector<double> starts;
    for (const SkyPolygon& p : skyPolygons) {
        if (p.x.u == 0) continue;
        const PrismPoint* left = &p.points[0];
        for (const PrismPoint& q : p.points)
            if (q.x < left->x) left = &q;
        starts.push_back((left->x * p.x.u + left->y * p.y.u + p.origin.u) /
                         (left->x * p.x.d + left->y * p.y.d + p.origin.d));
    }
    return starts;
}

constexpr int SKY = 30;

class PrismSkyTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fakegl::install();
        gl.viewport = [](GLint, GLint, GLsizei, GLsizei) {};
        gl.depthFunc = [](GLenum) {};
        gl.alphaFunc = [](GLenum, GLclampf) {};
        gl.polygonMode = [](GLenum, GLenum) {};
        gl.matrixMode = [](GLenum) {};
        gl.loadIdentity = [] {};
        gl.loadMatrixf = [](const GLfloat*) {};
        gl.clear = [](GLbitfield) {};
        gl.clearColor = [](GLclampf, GLclampf, GLclampf, GLclampf) {};
        gl.colorMask = [](GLboolean, GLboolean, GLboolean, GLboolean) {};
        glstate_resetCache();
        skyPolygons.clear();
        prismSpanDraw = skyRecordPolygon;
        mapCalls.yaxInMap = [] { return 1; };
        r_projectionhack = 0;
        load(genmap_twoRooms());
        openFrame(320, 240);
        currentRendmode = 3;
        sky = parallaxSkyFindOrAdd(-1);
    }
    void TearDown() override {
        currentRendmode = 0;
        RenderTest::TearDown();
    }
    // Camera, projection and an open span list, as at the start of a view.
    void pose(int32_t x, int32_t y, int32_t z, int16_t angle) {
        classicSetCamera(x, y, z, int32_t(angle) << 16, 100 << 16);
        ASSERT_TRUE(prism_computeProjection());
        float sx[8], sy[8];
        const int n = prism_viewTrapezoid(sx, sy);
        ASSERT_GE(n, 3);
        prism_initSpans(sx, sy, n);
    }
    // The floor's sky over the ten rows below the horizon, or the ceiling's over the ten above, across
    // the whole view.
    static void drawSkyBand(bool floor) {
        if (floor)
            prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
        else
            prism_drawSky(0, false, 0, 320, prismHorizY - 10, prismHorizY - 10);
    }
    void skyTile(int tile, int16_t width, int16_t height) {
        tileSize[tile] = {width, height};
        tiles_updateSizeBits(tile);
    }
    // The floor sky of sector 0 over the whole width of the view, its edge 10 rows below the horizon.
    void drawFloorSky(int tile) {
        drawPicnum = int16_t(tile);
        drawPal = 0;
        prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
    }
    static int panelCount() {
        int n = 0;
        for (const SkyPolygon& p : skyPolygons)
            n += p.x.u != 0;
        return n;
    }
    static int bandCount() {
        int n = 0;
        for (const SkyPolygon& p : skyPolygons)
            n += p.x.u == 0 && p.origin.u == 0 && !p.panelSplit;
        return n;
    }
    ParallaxSky* sky = nullptr;
};

TEST_F(PrismSkyTest, NoSkyAlongTheWallBetweenTwoSkySectors) {
    // Each sector looks into the other through the wall on x = 0, which fills the middle of the view;
    // the floors' skies and the ceilings' alike.
    r_flatsky = 0;
    skyTile(SKY, 64, 64);
    for (int s = 0; s < 2; s++)
        sectors[s].floorpicnum = sectors[s].ceilingpicnum = SKY;
    const struct {
        bool secondIsSky;
        bool firstSkyAtCentre;
    } cases[] = {{false, true}, {true, false}};
    for (const int viewer : {0, 1}) {
        for (const bool floor : {true, false}) {
            for (const auto& c : cases) {
                SCOPED_TRACE(viewer * 4 + floor * 2 + c.secondIsSky);
                skyPolygons.clear();
                for (int s = 0; s < 2; s++) {
                    const bool sky = s == viewer || c.secondIsSky;
                    sectors[s].floorstat = floor && sky ? 1 : 0;
                    sectors[s].ceilingstat = !floor && sky ? 1 : 0;
                }
                classicSetCamera(viewer ? 1024 : -1024, 0, -8192, viewer ? 1024 << 16 : 0, 100 << 16);
                viewSector = int16_t(viewer);
                prism_drawrooms();
                bool atCentre = false;
                for (const SkyPolygon& p : skyPolygons)
                    if (p.sector == viewer && p.left < 100 && p.right > 100) atCentre = true;
                EXPECT_EQ(atCentre, c.firstSkyAtCentre);
            }
        }
    }
}

// The room behind a portal between two sky floors (or ceilings) is gathered and drawn with its own sky,
// frame after frame: each Prism frame gathers from no sector seen, whatever the frame before saw.
TEST_F(PrismSkyTest, TheRoomBehindAPortalBetweenTwoSkiesIsDrawnEveryFrame) {
    r_flatsky = 0;
    skyTile(SKY, 64, 64);
    const struct {
        const char* what;
        bool floors, ceilings;
    } cases[] = {
        {"plain floors and ceilings", false, false}, {"two sky floors", true, false},
        {"two sky ceilings", false, true},           {"plain again", false, false},
        {"sky floors and ceilings", true, true},     {"sky floors and ceilings again", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int s = 0; s < 2; s++) {
            sectors[s].floorstat = c.floors ? 1 : 0;
            sectors[s].ceilingstat = c.ceilings ? 1 : 0;
            sectors[s].floorpicnum = sectors[s].ceilingpicnum = SKY;
        }
        skyPolygons.clear();
        classicSetCamera(-1024, 0, -8192, 0, 100 << 16);
        viewSector = 0;
        prism_drawrooms();
        EXPECT_TRUE(sectorSeen[0] & 2);
        for (int w = 4; w <= 6; w++)
            EXPECT_TRUE(prismWallDrawn[w >> 3] & (1 << (w & 7))) << "wall " << w;
        // The far room's sky, along its own walls.
        bool farSky = false;
        for (const SkyPolygon& p : skyPolygons)
            farSky = farSky || p.sector == 1;
        EXPECT_EQ(farSky, c.floors || c.ceilings);
    }
}

TEST_F(PrismSkyTest, ClampFlagOnlyWithDifferingPanelOffsets) {
    r_flatsky = 0;
    skyTile(SKY, 64, 512); // tall enough for the clamp to stay
    skyTile(SKY + 1, 64, 512);
    sky->lognumtiles = 2;
    sky->yoffset = 100;
    const struct {
        int8_t offsets[4];
        int32_t clamping;
        int32_t expected;
    } cases[] = {
        {{0, 0, 0, 0}, 1, 0},
        {{1, 1, 1, 1}, 1, 0},
        {{0, 1, 0, 0}, 1, 1},
        {{0, 1, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        std::copy(c.offsets, c.offsets + 4, sky->panelOffset);
        EXPECT_EQ(prism_skyPanelsDiffer(SKY), c.offsets[0] != c.offsets[1]);
        r_parallaxskyclamping = c.clamping;
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawFloorSky(SKY);
        ASSERT_GT(panelCount(), 0);
        for (const SkyPolygon& p : skyPolygons)
            EXPECT_EQ(p.clamp, c.expected);
        EXPECT_EQ(skyClampHack, 0);
        EXPECT_EQ(skyDepthWanted, 0);
    }
    // Offsets past the sky's panel count do not count.
    sky->lognumtiles = 1;
    const int8_t offsets[4] = {2, 2, 5, 7};
    std::copy(offsets, offsets + 4, sky->panelOffset);
    EXPECT_EQ(prism_skyPanelsDiffer(SKY), 0);
}

TEST_F(PrismSkyTest, FlatSkyIsOnePolygonPerWallAndSide) {
    r_flatsky = 1;
    r_yshearing = 0;
    skyTile(SKY, 64, 64);
    sky->lognumtiles = 3;
    pose(-1024, 0, -8192, 0);
    drawFloorSky(SKY);
    ASSERT_EQ(skyPolygons.size(), 1u);
    EXPECT_EQ(skyPolygons[0].panelSplit, 1);
    EXPECT_EQ(skyPolygons[0].depthWanted, 1);
    EXPECT_EQ(skyPanelSplit, 0);
    // The ceiling's sky over the same range: one more.
    prism_drawSky(0, false, 0, 320, prismHorizY - 40, prismHorizY - 40);
    EXPECT_EQ(skyPolygons.size(), 2u);
    // With y-shearing on the tilted sky draws its panels instead.
    r_yshearing = 1;
    skyPolygons.clear();
    pose(-1024, 0, -8192, 0);
    drawFloorSky(SKY);
    EXPECT_GT(skyPolygons.size(), 1u);
    for (const SkyPolygon& p : skyPolygons)
        EXPECT_EQ(p.panelSplit, 0);
}

// The flat sky darkens by the sky's visibility, scaled like the shader's by the sector's visibility
// byte: (16 + 16) / 16 doubles what is added to the plane's shade.
// A sky takes the shade and palette of its own plane: a floor sky the floor's, a ceiling sky the
// ceiling's, the other plane's set otherwise; flat and tilted alike.
TEST_F(PrismSkyTest, EachSkyTakesTheShadeAndPaletteOfItsOwnPlane) {
    r_yshearing = 0;
    skyTile(SKY, 64, 64);
    sky->lognumtiles = 2;
    parallaxVisibility = 0;
    sectors[0].floorshade = 5;
    sectors[0].ceilingshade = 11;
    sectors[0].floorpal = 0;
    sectors[0].ceilingpal = 0;
    for (const int flat : {1, 0})
        for (const bool isFloor : {true, false})
            for (const int pals : {0, 1}) {
                SCOPED_TRACE(testing::Message()
                             << (flat ? "flat " : "tilted ") << (isFloor ? "floor" : "ceiling")
                             << (pals ? ", palettes set" : ""));
                r_flatsky = flat;
                sectors[0].floorpal = uint8_t(pals ? 2 : 0);
                sectors[0].ceilingpal = uint8_t(pals ? 6 : 0);
                pose(-1024, 0, -8192, 0);
                parallaxVisibility = 0; // no shade added for distance
                skyPolygons.clear();
                drawPicnum = SKY;
                drawPal = 0;
                drawSkyBand(isFloor);
                ASSERT_FALSE(skyPolygons.empty());
                for (const SkyPolygon& p : skyPolygons) {
                    EXPECT_EQ(p.shade, isFloor ? 5 : 11);
                    EXPECT_EQ(p.pal, pals ? (isFloor ? 2 : 6) : 0);
                }
            }
    sectors[0].floorpal = sectors[0].ceilingpal = 0;
    sectors[0].floorshade = sectors[0].ceilingshade = 0;
}

TEST_F(PrismSkyTest, TheFlatSkysShadeGrowsWithTheSectorsVisibility) {
    r_flatsky = 1;
    r_yshearing = 0;
    skyTile(SKY, 64, 64);
    sectors[0].floorshade = 3;
    int added[2];
    for (int k = 0; k < 2; k++) {
        sectors[0].visibility = uint8_t(k * 16);
        skyPolygons.clear();
        pose(-1024, 0, -8192, 0);
        // Enough visibility for several shades at this view's range.
        parallaxVisibility = int32_t(std::ldexp(8.0, 40) / (double(viewXScaleInv) * viewRangeFloat));
        drawFloorSky(SKY);
        ASSERT_EQ(skyPolygons.size(), 1u);
        added[k] = skyPolygons[0].shade - 3;
    }
    sectors[0].visibility = 0;
    EXPECT_GE(added[0], 7);
    EXPECT_LE(added[0], 8);
    EXPECT_GE(added[1], 2 * added[0]);
    EXPECT_LE(added[1], 2 * added[0] + 1);
}

TEST_F(PrismSkyTest, HorizonBandOnlyAboveTwoHundredFiftySixUnits) {
    r_flatsky = 0;
    sky->yoffset = 100; // the tile's last row lies 28 rows under the horizon (half height - offset)
    const struct {
        int16_t height;
        int32_t yscale;
        bool band;
    } cases[] = {
        {256, 65536, false},
        {258, 65536, true},
        {128, 2 * 65536, false},
        {130, 2 * 65536, true},
    };
    for (const auto& c : cases) {
        skyTile(SKY, 64, c.height);
        sky->yscale = c.yscale;
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawFloorSky(SKY);
        EXPECT_EQ(bandCount() > 0, c.band) << c.height << " " << c.yscale;
        if (!c.band) {
            EXPECT_GT(panelCount(), 0);
        }
    }
}

TEST_F(PrismSkyTest, PanelsEndAtTheWallsEnd) {
    r_flatsky = 0;
    skyTile(SKY, 64, 64);
    const struct {
        int8_t bits;
        int panels;                                       // a quarter turn in view: angles -256 .. 256
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 4}}; // a panel edge at angle 0, the middle
    for (const auto& c : cases) {
        sky->lognumtiles = c.bits;
        for (int k = 0; k < 16; k++)
            sky->panelOffset[k] = int8_t(k);
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawFloorSky(SKY);
        EXPECT_EQ(panelCount(), c.panels) << int(c.bits);
        // Each panel has its own tile, left to right.
        for (size_t i = 1; i < skyPolygons.size(); i++)
            EXPECT_GE(skyPolygons[i].left, skyPolygons[i - 1].right - 0.01f);
    }
}

TEST_F(PrismSkyTest, NegativeBaseDrawsOnlyTheFirstPanel) {
    r_flatsky = 0;
    skyTile(0, 64, 64);
    sky->lognumtiles = 3;
    pose(-1024, 0, -8192, 0);
    drawFloorSky(-5);
    EXPECT_EQ(panelCount(), 1);
    EXPECT_EQ(drawPicnum, -5);
    skyPolygons.clear();
    skyTile(SKY, 64, 64);
    pose(-1024, 0, -8192, 0);
    drawFloorSky(SKY);
    EXPECT_EQ(panelCount(), 2);
    EXPECT_EQ(drawPicnum, SKY);
}

TEST_F(PrismSkyTest, SkyboxFacesOfAFloorAndACeiling) {
    static const char* const faces[6] = {"ft.png", "rt.png", "bk.png", "lf.png", "up.png", "dn.png"};
    skyTile(SKY, 64, 64);
    r_hightile = 1;
    ASSERT_EQ(hightile_setSkybox(SKY, 0, faces, 0), 0);
    for (int floor = 0; floor < 2; floor++) {
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawPicnum = SKY;
        drawPal = 0;
        drawSkyBand(floor);
        // Looking level along +x, the box's +x side face (face 2, 8192 units up and down at 512 units
        // away) fills the view: nothing else is drawn, and it is clamped.
        ASSERT_FALSE(skyPolygons.empty());
        for (const SkyPolygon& p : skyPolygons) {
            EXPECT_EQ(p.clamp, 1);
            EXPECT_EQ(p.face, 2) << floor;
        }
        EXPECT_EQ(drawingSkybox, 0);
        EXPECT_EQ(skyClampHack, 0);
    }
    // Looking level along each side of the box, that side's face fills the view (but for slivers of
    // its neighbours at the view's edges, where the box's corners lie): face 1 is the -y side,
    // then round the box, 2 the +x, 3 the +y and 4 the -x side.
    for (const auto& [angle, face] :
         {std::pair{0, 2}, std::pair{512, 3}, std::pair{1024, 4}, std::pair{1536, 1}}) {
        SCOPED_TRACE(angle);
        pose(-1024, 0, -8192, int16_t(angle));
        skyPolygons.clear();
        drawPicnum = SKY;
        prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
        float width[7] = {};
        for (const SkyPolygon& p : skyPolygons)
            width[p.face] += p.right - p.left;
        EXPECT_EQ(std::max_element(width + 1, width + 5) - width, face);
    }
    // Turned 45 degrees toward +y, the view holds the +x and the +y faces, split at the box's corner,
    // whose bottom edge there (farther away) lies above the view's bottom: the floor cap shows below it.
    pose(-1024, 0, -8192, 256);
    skyPolygons.clear();
    drawPicnum = SKY;
    prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
    bool seen[7] = {};
    for (const SkyPolygon& p : skyPolygons)
        seen[p.face] = true;
    EXPECT_TRUE(seen[2] && seen[3] && seen[6]);
    EXPECT_FALSE(seen[0] || seen[1] || seen[4] || seen[5]);
    // A palette without its own skybox takes palette 0's, unless its tint forbids it.
    hightile_setTint(3, 255, 255, 255, 0, 0, 0, 0);
    pose(-1024, 0, -8192, 0);
    skyPolygons.clear();
    drawPicnum = SKY;
    sectors[0].floorpal = 3;
    prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
    ASSERT_FALSE(skyPolygons.empty());
    EXPECT_NE(skyPolygons[0].face, 0);
    hightile_setTint(3, 255, 255, 255, 0, 0, 0, 0x100);
    pose(-1024, 0, -8192, 0);
    skyPolygons.clear();
    prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
    ASSERT_FALSE(skyPolygons.empty());
    for (const SkyPolygon& p : skyPolygons)
        EXPECT_EQ(p.face, 0);
}

TEST_F(PrismSkyTest, GlobalsAreAtRestAfterEveryKindOfSky) {
    skyTile(SKY, 64, 512);
    sky->yoffset = 100;
    for (int flat = 0; flat < 2; flat++)
        for (int shear = 0; shear < 2; shear++) {
            r_flatsky = flat;
            r_yshearing = shear;
            pose(-1024, 0, -8192, 0);
            const float horizon = prismHorizY;
            drawFloorSky(SKY);
            prism_drawSky(0, false, 0, 320, prismHorizY - 40, prismHorizY - 40);
            EXPECT_EQ(skyClampHack, 0);
            EXPECT_EQ(skyDepthWanted, 0);
            EXPECT_EQ(skyPanelSplit, 0);
            EXPECT_EQ(drawingSkybox, 0);
            EXPECT_EQ(prismDomostMethod, 0);
            EXPECT_FLOAT_EQ(prismHorizY, horizon);
            EXPECT_EQ(drawPicnum, SKY);
            EXPECT_EQ(prismSkyState.skySector, -1);
        }
}

// The horizon band of a tall sky: the floor under the tile's last texel row is covered with that row,
// the ceiling over its first row with the first; where the floor (ceiling) edge crosses the row where the
// tile ends, the band follows the lower (upper) of the two, meeting at the crossing.
TEST_F(PrismSkyTest, TheHorizonBandTakesTheEndRowsAndMeetsTheEdgeWhereItCrosses) {
    r_flatsky = 0;
    r_yshearing = 0;
    skyTile(SKY, 64, 258);
    sky->yscale = 65536;
    auto bands = [] {
        std::vector<const SkyPolygon*> found;
        for (const SkyPolygon& p : skyPolygons)
            if (p.x.u == 0 && p.origin.u == 0 && !p.panelSplit) found.push_back(&p);
        return found;
    };
    auto rowAt = [](const SkyPolygon& p, const PrismPoint& q) {
        const double d = q.x * p.x.d + q.y * p.y.d + p.origin.d;
        return (q.x * p.x.v + q.y * p.y.v + p.origin.v) / d;
    };
    for (int floor = 1; floor >= 0; floor--) {
        SCOPED_TRACE(floor ? "floor" : "ceiling");
        // The tile ends 29 texels under (over) the horizon: the row where it ends is in view.
        sky->yoffset = floor ? 100 : -100;
        pose(-1024, 0, -8192, 0);
        const float horizon = prismHorizY;
        // An edge beyond that row: the band reaches the row, and it samples the end row.
        skyPolygons.clear();
        drawPicnum = SKY;
        drawPal = 0;
        const float flat = floor ? horizon + 5 : horizon - 5;
        prism_drawSky(0, floor, 0, 320, flat, flat);
        std::vector<const SkyPolygon*> band = bands();
        ASSERT_FALSE(band.empty());
        float row = floor ? 1e9f : -1e9f;
        for (const SkyPolygon* p : band)
            for (const PrismPoint& q : p->points) {
                row = floor ? std::min(row, q.y) : std::max(row, q.y);
                EXPECT_NEAR(rowAt(*p, q), floor ? 257 : 0, 1e-3);
            }
        ASSERT_GT(std::fabs(row - flat), 15);
        // An edge crossing that row in the middle of the wall (in a view whose spans are all open again).
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        const float y0 = floor ? row - 20 : row + 20, y1 = floor ? row + 20 : row - 20;
        prism_drawSky(0, floor, 0, 320, y0, y1);
        band = bands();
        ASSERT_FALSE(band.empty());
        bool meets = false;
        for (const SkyPolygon* p : band)
            for (const PrismPoint& q : p->points) {
                const float edge = y0 + (y1 - y0) * q.x / 320;
                const float limit = floor ? std::max(edge, row) : std::min(edge, row);
                // (The span clipper moves points by hundredths of a pixel.)
                EXPECT_TRUE(floor ? q.y >= limit - 0.1f : q.y <= limit + 0.1f) << q.x << " " << q.y;
                meets |= std::fabs(q.x - 160) < 0.5f && std::fabs(q.y - row) < 0.1f;
            }
        EXPECT_TRUE(meets);
    }
    sky->yoffset = 0;
}

// Outside indexed colour drawing the sky is fogged here, by its shade and its sector's visibility; in
// indexed colour drawing the shader fogs it.
TEST_F(PrismSkyTest, FogOnlyOutsideIndexedColourDrawing) {
    r_flatsky = 0;
    r_nofog = 0;
    skyTile(SKY, 64, 64);
    fakegl::forEachIndexedFogCase([this](bool fogged) {
        pose(-1024, 0, -8192, 0);
        fakegl::clear();
        drawFloorSky(SKY);
        EXPECT_EQ(fakegl::callsStarting("fogColor").empty(), !fogged);
    });
}

// Outside indexed colour drawing a sky fogs towards the colour of its sector's fog palette, or of the
// sky's own palette (the floor's for a floor sky, the ceiling's for a ceiling sky) when the sector has
// none, as the sector's flat floors and ceilings do. Every palette's fog colour differs.
TEST_F(PrismSkyTest, TheSkysFogTakesTheSectorsFogPaletteElseItsOwn) {
    r_nofog = 0;
    r_useindexedcolortextures = 0;
    skyTile(SKY, 64, 64);
    for (int p : {3, 4, 5})
        for (int c = 0; c < 3; c++)
            paletteFogColors[p][c] = uint8_t(p * 40 + c * 10);
    prism_fillFogColorTable();
    const struct {
        bool floor;
        uint8_t fogpal;
        int want;
    } cases[] = {{true, 5, 5}, {true, 0, 3}, {false, 5, 5}, {false, 0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.floor << " " << int(c.fogpal));
        for (int flat = 0; flat < 2; flat++) {
            r_flatsky = flat;
            sectors[0].fogpal = c.fogpal;
            sectors[0].floorpal = 3;
            sectors[0].ceilingpal = 4;
            pose(-1024, 0, -8192, 0);
            std::fill(currentFogColor, currentFogColor + 4, -1.0f);
            drawPicnum = SKY;
            drawSkyBand(c.floor);
            for (int k = 0; k < 3; k++)
                EXPECT_FLOAT_EQ(currentFogColor[k], float(c.want * 40 + k * 10) / 255.0f) << flat << k;
        }
    }
}

// Each panel of a tilted sky is its base tile plus the offset of its panel number, counted round the
// turn: looking along angle 0 with 16 panels of 128 angle units, the view's quarter turn shows panels
// 14, 15, 0 and 1, left to right.
TEST_F(PrismSkyTest, EachPanelTakesTheOffsetOfItsPlaceRoundTheTurn) {
    r_flatsky = 0;
    skyTile(SKY, 64, 64);
    sky->lognumtiles = 4;
    for (int k = 0; k < 16; k++)
        sky->panelOffset[k] = int8_t(k);
    pose(-1024, 0, -8192, 0);
    skyPolygons.clear();
    drawFloorSky(SKY);
    std::vector<int> tiles;
    for (const SkyPolygon& p : skyPolygons)
        if (p.x.u != 0 && (tiles.empty() || tiles.back() != p.tile - SKY)) tiles.push_back(p.tile - SKY);
    EXPECT_EQ(tiles, (std::vector<int>{14, 15, 0, 1}));
    EXPECT_EQ(drawPicnum, SKY);
}

// With the Prism program current, the shader's fog is on again after every sky (unless fog is off).
TEST_F(PrismSkyTest, TheShadersFogIsOnAgainAfterASky) {
    prism_setupGL();
    skyTile(SKY, 64, 64);
    for (int flat = 0; flat < 2; flat++)
        for (int32_t nofog = 0; nofog < 2; nofog++) {
            r_flatsky = flat;
            r_nofog = nofog;
            pose(-1024, 0, -8192, 0);
            prism_setUniformFogEnabled(0);
            drawFloorSky(SKY);
            EXPECT_EQ(prismProgram.values[PRISM_U_FOG_ENABLED][0], nofog ? 0.0f : 1.0f) << flat << nofog;
        }
    r_nofog = 0;
}

// The ceiling's band belongs to tall skies seen without y-shearing only.
TEST_F(PrismSkyTest, ACeilingBandOnlyForTallSkiesWithoutShearing) {
    r_flatsky = 0;
    sky->yoffset = -100;
    const struct {
        int16_t height;
        int32_t shearing;
        bool band;
    } cases[] = {{258, 0, true}, {258, 1, false}, {64, 0, false}};
    for (const auto& c : cases) {
        skyTile(SKY, 64, c.height);
        r_yshearing = c.shearing;
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawPicnum = SKY;
        drawPal = 0;
        prism_drawSky(0, false, 0, 320, prismHorizY - 5, prismHorizY - 5);
        EXPECT_EQ(bandCount() > 0, c.band) << c.height << " " << c.shearing;
    }
    r_yshearing = 0;
    sky->yoffset = 0;
}

// The sky's y panning moves its rows by a fraction of the tile's height rounded up to a power of two (the
// height itself when it is one): half of 64 rows for panning 128 on a tile 64 high.
// A panning of 128 moves the sky by half of the power of two of the tile's size bits, or of twice that
// when the height is no power of two.
TEST_F(PrismSkyTest, YPanningMovesByAFractionOfThePowerOfTwoHeight) {
    r_flatsky = 0;
    r_parallaxskypanning = 1;
    skyTile(SKY, 64, 64);
    auto rowAtFirstPoint = [this](uint8_t panning) {
        sectors[0].floorypanning = panning;
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawFloorSky(SKY);
        for (const SkyPolygon& p : skyPolygons)
            if (p.x.u != 0) {
                const PrismPoint& q = p.points[0];
                return (q.x * p.x.v + q.y * p.y.v + p.origin.v) / (q.x * p.x.d + q.y * p.y.d + p.origin.d);
            }
        ADD_FAILURE() << "no panel";
        return 0.0;
    };
    const double still = rowAtFirstPoint(0), moved = rowAtFirstPoint(128);
    EXPECT_NEAR(moved - still, 32, 1e-3);
    // A tile 48 rows high (size bits 5: 32 rows) counts its panning in fractions of twice that: half of
    // 64 rows.
    skyTile(SKY, 64, 48);
    const double still48 = rowAtFirstPoint(0), moved48 = rowAtFirstPoint(128);
    EXPECT_NEAR(moved48 - still48, 32, 1e-3);
    // With the sky panning setting off the panning moves nothing.
    r_parallaxskypanning = 0;
    const double stillOff = rowAtFirstPoint(0), movedOff = rowAtFirstPoint(128);
    EXPECT_NEAR(movedOff - stillOff, 0, 1e-3);
    r_parallaxskypanning = 1;
    sectors[0].floorypanning = 0;
}

// A sky tile whose width is no power of two starts each panel afresh: at a panel's left edge the texel
// column is the panel number (within the sky's panels) times the power of two of the tile's size bits.
TEST_F(PrismSkyTest, PanelsOfATileOfOtherWidthsRestartTheirColumns) {
    r_flatsky = 0;
    skyTile(SKY, 48, 64);
    sky->lognumtiles = 4;
    const double columns = double(1 << (tileSizeBits[SKY] & 15));
    ASSERT_NE(columns, 48);
    // The x panning (not the y panning) moves every panel's first column by as many texels.
    r_parallaxskypanning = 1;
    for (const auto& panning : {std::pair<uint8_t, uint8_t>{0, 0}, std::pair<uint8_t, uint8_t>{40, 90}}) {
        SCOPED_TRACE(int(panning.first));
        sectors[0].floorxpanning = panning.first;
        sectors[0].floorypanning = panning.second;
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawFloorSky(SKY);
        // Panels 14, 15, 0 and 1 (see above), the first cut by the wall's start.
        const std::vector<double> starts = panelStartColumns();
        ASSERT_EQ(starts.size(), 4u);
        EXPECT_NEAR(starts[1], 15 * columns + panning.first, 0.05);
        EXPECT_NEAR(starts[2], panning.first, 0.05);
        EXPECT_NEAR(starts[3], columns + panning.first, 0.05);
    }
    sectors[0].floorxpanning = sectors[0].floorypanning = 0;
}

// A tile of power-of-two width runs on seamlessly from panel to panel: there too the x panning (not the
// y panning) moves every panel's first column by as many texels, on a floor sky and a ceiling sky alike,
// each by its own plane's panning (the other plane panned by an amount that differs by no multiple of
// the tile's 64 columns).
TEST_F(PrismSkyTest, XPanningMovesTheSeamlessSkysColumns) {
    r_flatsky = 0;
    r_parallaxskypanning = 1;
    skyTile(SKY, 64, 48);
    sky->lognumtiles = 4;
    for (const bool isFloor : {true, false}) {
        SCOPED_TRACE(isFloor ? "floor" : "ceiling");
        sector& sec = sectors[0];
        uint8_t& xpan = isFloor ? sec.floorxpanning : sec.ceilingxpanning;
        uint8_t& ypan = isFloor ? sec.floorypanning : sec.ceilingypanning;
        uint8_t& otherXpan = isFloor ? sec.ceilingxpanning : sec.floorxpanning;
        const auto draw = [&] {
            pose(-1024, 0, -8192, 0);
            skyPolygons.clear();
            drawPicnum = SKY;
            drawPal = 0;
            drawSkyBand(isFloor);
            return panelStartColumns();
        };
        std::vector<double> starts[2];
        for (int moved = 0; moved < 2; moved++) {
            xpan = uint8_t(moved ? 40 : 0);
            ypan = uint8_t(moved ? 90 : 0);
            otherXpan = uint8_t(moved ? 13 : 0);
            starts[moved] = draw();
        }
        ASSERT_EQ(starts[1].size(), starts[0].size());
        ASSERT_GE(starts[0].size(), 2u);
        for (size_t i = 0; i < starts[0].size(); i++)
            EXPECT_NEAR(starts[1][i] - starts[0][i], 40, 0.05) << i;
        // With the sky panning setting off the panning moves nothing.
        r_parallaxskypanning = 0;
        const std::vector<double> off = draw();
        ASSERT_EQ(off.size(), starts[0].size());
        for (size_t i = 0; i < off.size(); i++)
            EXPECT_NEAR(off[i], starts[0][i], 0.05) << i;
        r_parallaxskypanning = 1;
        sec.floorxpanning = sec.floorypanning = sec.ceilingxpanning = sec.ceilingypanning = 0;
    }
}

// Each panel's polygon is bounded by the wall's edge as it runs on screen: a sloped edge (20, y + 10) to
// (300, y + 60) passes through both ends of every panel, the first panel's start included.
TEST_F(PrismSkyTest, PanelsFollowASlopedEdgeFromItsStart) {
    r_flatsky = 0;
    skyTile(SKY, 64, 64);
    sky->lognumtiles = 4;
    pose(-1024, 0, -8192, 0);
    skyPolygons.clear();
    drawPicnum = SKY;
    drawPal = 0;
    const float x0 = 20, x1 = 300, y0 = prismHorizY + 10, y1 = prismHorizY + 60;
    prism_drawSky(0, true, x0, x1, y0, y1);
    ASSERT_GE(panelCount(), 2);
    const auto edge = [&](float x) { return y0 + (x - x0) * (y1 - y0) / (x1 - x0); };
    bool first = true;
    for (const SkyPolygon& p : skyPolygons) {
        if (p.x.u == 0) continue;
        float left = 1e9f, right = -1e9f;
        for (const PrismPoint& q : p.points)
            left = std::min(left, q.x), right = std::max(right, q.x);
        if (first) {
            EXPECT_NEAR(left, x0, 0.05);
        }
        first = false;
        for (const float x : {left, right}) {
            bool onEdge = false;
            for (const PrismPoint& q : p.points)
                onEdge = onEdge || (std::fabs(q.x - x) < 0.05f && std::fabs(q.y - edge(q.x)) < 0.05f);
            EXPECT_TRUE(onEdge) << "panel from " << left << " to " << right << ", end " << x;
        }
    }
}

// A skybox needs replacement textures on; without them the tile's own sky is drawn.
TEST_F(PrismSkyTest, NoSkyboxWithReplacementsOff) {
    static const char* const faces[6] = {"ft.png", "rt.png", "bk.png", "lf.png", "up.png", "dn.png"};
    skyTile(SKY, 64, 64);
    r_hightile = 1;
    ASSERT_EQ(hightile_setSkybox(SKY, 0, faces, 0), 0);
    for (int32_t on = 1; on >= 0; on--) {
        r_hightile = on;
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawFloorSky(SKY);
        ASSERT_FALSE(skyPolygons.empty());
        for (const SkyPolygon& p : skyPolygons)
            EXPECT_EQ(p.face != 0, on == 1) << on;
    }
    r_hightile = 1;
}

// A sector outside the map, or an empty range of columns, draws no sky.
TEST_F(PrismSkyTest, NoSkyForABadSectorOrAnEmptyRange) {
    skyTile(SKY, 64, 64);
    pose(-1024, 0, -8192, 0);
    drawPicnum = SKY;
    r_nofog = 0;
    r_useindexedcolortextures = 0; // the sky would be fogged as it is drawn
    for (int flat = 0; flat < 2; flat++) {
        r_flatsky = flat;
        skyPolygons.clear();
        fakegl::clear();
        prism_drawSky(-1, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
        prism_drawSky(numsectors, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
        prism_drawSky(0, true, 100, 100, prismHorizY + 10, prismHorizY + 10);
        prism_drawSky(0, true, 120, 100, prismHorizY + 10, prismHorizY + 10);
        EXPECT_TRUE(skyPolygons.empty()) << flat;
        // Nor does it set anything up for one.
        EXPECT_TRUE(fakegl::callsStarting("fogColor").empty()) << flat;
    }
    r_useindexedcolortextures = 1;
}

// In indexed colour drawing the shader's visibility factor is the sky's, scaled by the sector's
// visibility byte: (16 + 16) / 16 doubles it.
TEST_F(PrismSkyTest, TheShadersVisibilityIsTheSkysScaledByTheSector) {
    prism_setupGL();
    r_flatsky = 0;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    skyTile(SKY, 64, 64);
    // The view's own parallax visibility, and one so high that 32 times it passes 2^31 before the
    // division by 16.
    for (const int32_t forced : {0, 200000000}) {
        SCOPED_TRACE(forced);
        float sent[2];
        for (int k = 0; k < 2; k++) {
            sectors[0].visibility = uint8_t(k * 16);
            pose(-1024, 0, -8192, 0);
            if (forced) parallaxVisibility = forced;
            prism_setUniformVisFactor(12345);
            drawFloorSky(SKY);
            sent[k] = prismProgram.values[PRISM_U_VIS_FACTOR][0];
        }
        sectors[0].visibility = 0;
        ASSERT_NE(sent[0], 0.0f);
        EXPECT_FLOAT_EQ(sent[1], 2 * sent[0]);
    }
}

// Where the floor edge runs exactly along the row where a tall sky tile ends, the band is that one edge:
// with the tile's y offset at half its height the tile ends on the horizon row itself.
TEST_F(PrismSkyTest, AFloorEdgeOnTheRowWhereTheTileEndsDrawsTheBandAlongIt) {
    r_flatsky = 0;
    r_yshearing = 0;
    skyTile(SKY, 64, 258);
    sky->yscale = 65536;
    sky->yoffset = 129;
    pose(-1024, 0, -8192, 0);
    skyPolygons.clear();
    // An edge 10 rows over the horizon: the band reaches up to the horizon only.
    drawPicnum = SKY;
    drawPal = 0;
    prism_drawSky(0, true, 0, 320, prismHorizY - 10, prismHorizY - 10);
    ASSERT_GT(bandCount(), 0);
    float top = 1e9f;
    for (const SkyPolygon& p : skyPolygons)
        if (p.x.u == 0 && p.origin.u == 0)
            for (const PrismPoint& q : p.points)
                top = std::min(top, q.y);
    ASSERT_NEAR(top, prismHorizY, 0.1);

    pose(-1024, 0, -8192, 0);
    skyPolygons.clear();
    drawPicnum = SKY;
    prism_drawSky(0, true, 0, 320, prismHorizY, prismHorizY);
    ASSERT_GT(bandCount(), 0);
    for (const SkyPolygon& p : skyPolygons)
        for (const PrismPoint& q : p.points) {
            EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
            if (p.x.u == 0 && p.origin.u == 0) {
                EXPECT_GE(q.y, prismHorizY - 0.1f);
            }
        }
    sky->yoffset = 0;
}

// A panel whose tile (base plus its offset) is tile 0 takes tile 0's width rule; one whose tile would lie
// outside the tile table takes the base tile's.
TEST_F(PrismSkyTest, APanelTileOfZeroIsATileAndOnePastTheTableIsTheBase) {
    r_flatsky = 0;
    sky->lognumtiles = 4;
    // Panels 14, 15, 0 and 1 are in view (the first cut by the wall's start); the odd ones take the
    // tile before the base. A tile whose width is no power of two restarts its columns at the panel
    // number times 64, one whose width is a power of two starts each panel at column 0.
    const struct {
        int base;
        int16_t baseWidth, otherWidth;
        double starts[3];
    } cases[] = {
        {1, 64, 48, {15 * 64, 0, 64}}, // the odd panels are tile 0, 48 wide
        {1, 48, 64, {0, 0, 0}},        // tile 0 is 64 wide now
        {MAXTILES - 1, 64, 48, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        skyTile(c.base, c.baseWidth, 64);
        skyTile(c.base - 1, c.otherWidth, 64);
        for (int k = 0; k < 16; k++)
            sky->panelOffset[k] = int8_t(c.base == 1 ? -(k & 1) : (k & 1));
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawPicnum = int16_t(c.base);
        drawPal = 0;
        prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
        const std::vector<double> starts = panelStartColumns();
        ASSERT_EQ(starts.size(), 4u);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(starts[i + 1], c.starts[i], 0.05) << i;
        skyTile(c.base, 0, 0);
        skyTile(c.base - 1, 0, 0);
    }
}

// A base tile outside the table draws its panels with tile 0's size: the same planes as base 0.
TEST_F(PrismSkyTest, ABaseOutsideTheTableDrawsWithTileZerosSize) {
    r_flatsky = 0;
    sky->lognumtiles = 1;
    skyTile(0, 64, 128);
    auto firstPanel = [this](int base) {
        pose(-1024, 0, -8192, 0);
        skyPolygons.clear();
        drawPicnum = int16_t(base);
        drawPal = 0;
        prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
        for (const SkyPolygon& p : skyPolygons)
            if (p.x.u != 0) return p;
        ADD_FAILURE() << "no panel";
        return SkyPolygon{};
    };
    const SkyPolygon reference = firstPanel(0);
    for (const int base : {-5, -30000, MAXTILES, 32767}) {
        SCOPED_TRACE(base);
        const SkyPolygon p = firstPanel(base);
        EXPECT_EQ(p.x.u, reference.x.u);
        EXPECT_EQ(p.origin.u, reference.origin.u);
        EXPECT_EQ(p.y.v, reference.y.v);
        EXPECT_EQ(p.origin.v, reference.origin.v);
        EXPECT_EQ(drawPicnum, base);
    }
}

// A side of the skybox lying exactly at depth 1 is still drawn.
TEST_F(PrismSkyTest, ASkyboxSideAtDepthOneIsDrawn) {
    static const char* const faces[6] = {"ft.png", "rt.png", "bk.png", "lf.png", "up.png", "dn.png"};
    skyTile(SKY, 64, 64);
    r_hightile = 1;
    ASSERT_EQ(hightile_setSkybox(SKY, 0, faces, 0), 0);
    pose(-1024, 0, -8192, 0);
    // Depth is x / 512 straight ahead: the box's +x side, 512 units away, lies at depth 1.
    prismCosAngRange = 1.0f / 512;
    prismSinAngRange = 0;
    skyPolygons.clear();
    drawPicnum = SKY;
    drawPal = 0;
    prism_drawSky(0, true, 0, 320, prismHorizY + 10, prismHorizY + 10);
    bool side = false;
    for (const SkyPolygon& p : skyPolygons)
        side = side || p.face == 2;
    EXPECT_TRUE(side);
}

// The texel (in the face's 64 x 64 units) that a skybox polygon's planes give at a screen point.
std::pair<double, double> boxTexel(const SkyPolygon& p, double x, double y) {
    const double d = x * p.x.d + y * p.y.d + p.origin.d;
    return {(x * p.x.u + y * p.y.u + p.origin.u) / d, (x * p.x.v + y * p.y.v + p.origin.v) / d};
}

// Each face of a skybox is mapped onto its side of the box, a box 1024 across and 16384 high around the
// eye: a side's image runs left to right from its first corner to its second (the -y side from x -512
// to 512, then round the box), top to bottom from the box's top to its bottom; the caps lie flat, their
// images running along +x across, and down along +y on the bottom cap, along -y on the top one. The
// expected texel of every corner of every polygon drawn is found here by following the view's ray
// through that point to the box, for views turned off the box's axes, floors and ceilings.
TEST_F(PrismSkyTest, SkyboxFacesMapTheirImagesOntoTheBoxFromEveryAngle) {
    static const char* const faces[6] = {"ft.png", "rt.png", "bk.png", "lf.png", "up.png", "dn.png"};
    skyTile(SKY, 64, 64);
    r_hightile = 1;
    ASSERT_EQ(hightile_setSkybox(SKY, 0, faces, 0), 0);
    static const double corners[5][2] = {{-512, -512}, {512, -512}, {512, 512}, {-512, 512}, {-512, -512}};
    // An edge near the horizon shows the near cap below the sides; an edge far past it (a floor seen
    // looking up, a ceiling looking down) shows the far cap beyond the sides' other end too.
    int farCapViews[2] = {};
    for (const int16_t angle : {int16_t(150), int16_t(700), int16_t(1190), int16_t(1800)})
        for (const bool floor : {true, false})
            for (const bool farEdge : {false, true}) {
                SCOPED_TRACE(angle);
                SCOPED_TRACE(floor);
                SCOPED_TRACE(farEdge);
                pose(-1024, 0, -8192, angle);
                skyPolygons.clear();
                drawPicnum = SKY;
                drawPal = 0;
                if (floor)
                    prism_drawSky(0, true, 0, 320, prismHorizY + (farEdge ? -115 : 10),
                                  prismHorizY + (farEdge ? -85 : 30));
                else
                    prism_drawSky(0, false, 0, 320, prismHorizY + (farEdge ? 85 : -30),
                                  prismHorizY + (farEdge ? 115 : -10));
                // Eye coordinates of a point of the box: across the view and along it (depth).
                const double c = prismCosAng, s = prismSinAng, cr = prismCosAngRange, sr = prismSinAngRange;
                const auto across = [&](double x, double y) { return y * c - x * s; };
                const auto along = [&](double x, double y) { return x * cr + y * sr; };
                int sides = 0, caps = 0, farCaps = 0;
                for (const SkyPolygon& p : skyPolygons)
                    for (const PrismPoint& q : p.points) {
                        const double k = (q.x - prismHalfX) / prismHalfX, h = q.y - prismHorizY;
                        const auto [u, v] = boxTexel(p, q.x, q.y);
                        if (p.face >= 1 && p.face <= 4) {
                            const double* a = corners[p.face - 1];
                            const double* b = corners[p.face];
                            const double exA = across(a[0], a[1]), exB = across(b[0], b[1]);
                            const double eyA = along(a[0], a[1]), eyB = along(b[0], b[1]);
                            const double t = (k * eyA - exA) / ((exB - exA) - k * (eyB - eyA));
                            const double r = prismYxScale / (eyA + t * (eyB - eyA));
                            EXPECT_NEAR(u, 64 * t, 0.05) << p.face << " at " << q.x << ", " << q.y;
                            EXPECT_NEAR(v, 64 * (h + 8192 * r) / (16384 * r), 0.05)
                                << p.face << " at " << q.x << ", " << q.y;
                            // Every point drawn lies on the face itself, not past its ends.
                            EXPECT_TRUE(u > -0.05 && u < 64.05 && v > -0.05 && v < 64.05)
                                << p.face << " at " << q.x << ", " << q.y << ": " << u << ", " << v;
                            sides++;
                        } else {
                            ASSERT_EQ(p.face, h > 0 ? 6 : 5);
                            const double ey = 8192 * prismYxScale / std::abs(h), ex = k * ey;
                            const double det = -s * sr - c * cr;
                            const double x = (sr * ex - c * ey) / det, y = (-cr * ex - s * ey) / det;
                            EXPECT_NEAR(u, 32 + x / 16, 0.05) << p.face << " at " << q.x << ", " << q.y;
                            EXPECT_NEAR(v, 32 + (p.face == 6 ? y : -y) / 16, 0.05)
                                << p.face << " at " << q.x << ", " << q.y;
                            EXPECT_TRUE(std::abs(x) < 512.5 && std::abs(y) < 512.5)
                                << p.face << " at " << q.x << ", " << q.y << ": " << x << ", " << y;
                            caps++;
                            farCaps += p.face == (floor ? 5 : 6);
                        }
                    }
                EXPECT_GT(sides, 0);
                EXPECT_GT(caps, 0);
                // Turned toward a near corner, the sides may still reach past a far edge.
                if (!farEdge) {
                    EXPECT_EQ(farCaps, 0);
                }
                farCapViews[floor] += farCaps > 0;
            }
    EXPECT_GE(farCapViews[0], 3);
    EXPECT_GE(farCapViews[1], 3);
}

} // namespace

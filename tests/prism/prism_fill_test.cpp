// Prism's polygon fill against the recording GL driver: the convex fan, the even-odd sweep's coverage
// against a rasteriser written here, the outline clean-up and a tile without a texture.

#include "engine/prism/prism_fill.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/gl/glcvars.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_poly.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/loops.h"
#include "tests/prism/prism_2dgl.h"
#include "tests/view3d/render_testutil.h"

#include <random>
#include <vector>

using namespace rendertest;

namespace {

using Loop = std::vector<std::pair<double, double>>; // points in pixels

constexpr int GRID = 128;

class PrismFillTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fake2d::install();
        currentRendmode = 3;
        videoModeTag = VIDEO_MODE_TAG_3D;
        glProjection2dSet = 1;
        drawPicnum = 5;
        drawPal = 0;
        drawShade = 0;
        drawOrientation = 0;
    }

    // Puts the loops into the fill's point lists (x, y in 1/4096 pixel) and fills them.
    static void fill(const std::vector<Loop>& loops) {
        int n = 0;
        for (const Loop& loop : loops) {
            const int first = n;
            for (size_t k = 0; k < loop.size(); k++, n++) {
                scanViewX1[n] = int32_t(std::lround(loop[k].first * 4096));
                scanViewY1[n] = int32_t(std::lround(loop[k].second * 4096));
                scanX1[n] = k + 1 < loop.size() ? n + 1 : first;
            }
        }
        fake2d::state().primitives.clear();
        prism_fillpolygon(n);
    }

    // Even-odd coverage of pixel centres, and the pixels whose centre lies within one pixel of an edge.
    static void reference(const std::vector<Loop>& loops, std::vector<uint8_t>* inside,
                          std::vector<uint8_t>* nearEdge) {
        inside->assign(GRID * GRID, 0);
        nearEdge->assign(GRID * GRID, 0);
        for (int y = 0; y < GRID; y++)
            for (int x = 0; x < GRID; x++) {
                const double px = x + 0.5, py = y + 0.5;
                bool in = false, near = false;
                for (const Loop& loop : loops)
                    for (size_t k = 0; k < loop.size(); k++) {
                        const auto [ax, ay] = loop[k];
                        const auto [bx, by] = loop[(k + 1) % loop.size()];
                        if ((ay > py) != (by > py) && px < ax + (py - ay) * (bx - ax) / (by - ay)) in = !in;
                        const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
                        double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
                        t = std::clamp(t, 0.0, 1.0);
                        const double ex = ax + t * dx - px, ey = ay + t * dy - py;
                        if (ex * ex + ey * ey <= 1.0) near = true;
                    }
                (*inside)[size_t(y) * GRID + x] = in;
                (*nearEdge)[size_t(y) * GRID + x] = near;
            }
    }

    // The number of pixels away from every edge whose coverage differs from the even-odd rule.
    static int differences(const std::vector<Loop>& loops) {
        std::vector<uint8_t> inside, nearEdge;
        reference(loops, &inside, &nearEdge);
        const std::vector<uint8_t> drawn = fake2d::coverage(GRID, GRID);
        int wrong = 0;
        for (size_t i = 0; i < drawn.size(); i++)
            if (!nearEdge[i] && drawn[i] != inside[i]) wrong++;
        return wrong;
    }

    static size_t fans() { return fake2d::state().primitives.size(); }
};

const Loop square = {{20, 20}, {100, 20}, {100, 100}, {20, 100}};
const Loop hole = {{40, 40}, {40, 80}, {80, 80}, {80, 40}};

TEST_F(PrismFillTest, EdgeCases) {
    struct Case {
        const char* what;
        std::vector<Loop> loops;
        int fans;       // convex fans drawn
        int trapezoids; // -1: some
        int vertices;   // of the first primitive, -1: not checked
    };
    const Case cases[] = {
        {"square", {square}, 1, 0, 4},
        {"square with a collinear point", {{{20, 20}, {60, 20}, {100, 20}, {100, 100}, {20, 100}}}, 1, 0, 4},
        {"square with a repeated point", {{{20, 20}, {100, 20}, {100, 20}, {100, 100}, {20, 100}}}, 1, 0, 4},
        // Starting at a side corner: the walk from the first point turns down, up and down again.
        {"diamond from its right corner", {{{100, 60}, {60, 100}, {20, 60}, {60, 20}}}, 1, 0, 4},
        {"square with a square hole", {square, hole}, 0, -1, -1},
        // Each square's span goes on past the other's corners: one trapezoid each.
        {"two squares side by side, one lower",
         {{{10, 10}, {50, 10}, {50, 50}, {10, 50}}, {{70, 30}, {110, 30}, {110, 70}, {70, 70}}},
         0,
         2,
         -1},
        {"two separate squares",
         {{{10, 10}, {50, 10}, {50, 50}, {10, 50}}, {{70, 70}, {110, 70}, {110, 110}, {70, 110}}},
         0,
         -1,
         -1},
        {"a triangle beside a square",
         {{{10, 10}, {50, 10}, {30, 50}}, {{70, 70}, {110, 70}, {110, 110}, {70, 110}}},
         0,
         -1,
         -1},
        {"collinear points", {{{10, 10}, {50, 50}, {90, 90}, {30, 30}}}, 0, 0, -1},
        {"two points", {{{10, 10}, {50, 50}}}, 0, 0, -1},
        {"U notch",
         {{{20, 20}, {40, 20}, {40, 80}, {80, 80}, {80, 20}, {100, 20}, {100, 100}, {20, 100}}},
         0,
         -1,
         -1},
        {"five-pointed star (one loop, one turn direction, wound twice)",
         {{{64, 10}, {96, 110}, {14, 48}, {114, 48}, {32, 110}}},
         0,
         -1,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill(c.loops);
        EXPECT_EQ(prismFillState.fans, c.fans);
        if (c.trapezoids >= 0)
            EXPECT_EQ(prismFillState.trapezoids, c.trapezoids);
        else
            EXPECT_GT(prismFillState.trapezoids, 0);
        if (c.vertices >= 0) {
            ASSERT_GE(fans(), 1u);
            EXPECT_EQ(int(fake2d::state().primitives[0].vertices.size()), c.vertices);
        }
        EXPECT_EQ(differences(c.loops), 0);
    }
}

TEST_F(PrismFillTest, TheHoleAndTheNotchStayEmpty) {
    fill({square, hole});
    std::vector<uint8_t> drawn = fake2d::coverage(GRID, GRID);
    EXPECT_EQ(drawn[60 * GRID + 60], 0); // in the hole
    EXPECT_EQ(drawn[30 * GRID + 30], 1); // between the loops
    EXPECT_EQ(drawn[10 * GRID + 10], 0); // outside
    fill({{{20, 20}, {40, 20}, {40, 80}, {80, 80}, {80, 20}, {100, 20}, {100, 100}, {20, 100}}});
    drawn = fake2d::coverage(GRID, GRID);
    EXPECT_EQ(drawn[50 * GRID + 60], 0); // in the notch
    EXPECT_EQ(drawn[50 * GRID + 30], 1); // the left arm
    EXPECT_EQ(drawn[90 * GRID + 60], 1); // the base
}

TEST_F(PrismFillTest, HorizontalEdgesGiveNoTrapezoidOfTheirOwn) {
    // A staircase of horizontal and vertical edges, and the square with a hole.
    const std::vector<std::vector<Loop>> shapes = {
        {{{10, 10}, {30, 10}, {30, 30}, {50, 30}, {50, 50}, {70, 50}, {70, 70}, {10, 70}}},
        {square, hole},
    };
    for (const auto& loops : shapes) {
        fill(loops);
        for (const fake2d::Primitive& p : fake2d::state().primitives) {
            float top = 1e9f, bottom = -1e9f;
            for (const fake2d::Vertex& v : p.vertices)
                top = std::min(top, v.y), bottom = std::max(bottom, v.y);
            EXPECT_GT(bottom, top);
            EXPECT_GE(p.vertices.size(), 3u);
        }
        EXPECT_EQ(differences(loops), 0);
    }
}

TEST_F(PrismFillTest, RandomPolygonsMatchTheEvenOddRule) {
    std::mt19937 random(52);
    std::uniform_real_distribution<double> coordinate(2, GRID - 2);
    std::uniform_int_distribution<int> loopCount(1, 4);
    for (int trial = 0; trial < 80; trial++) {
        std::vector<Loop> loops(size_t(loopCount(random)));
        const int budget = 64 / int(loops.size());
        std::uniform_int_distribution<int> pointCount(3, budget);
        for (Loop& loop : loops) {
            loop.resize(size_t(pointCount(random)));
            for (auto& p : loop) {
                // On the 1/4096 grid the fill reads.
                p.first = std::lround(coordinate(random) * 4096) / 4096.0;
                p.second = std::lround(coordinate(random) * 4096) / 4096.0;
            }
        }
        fill(loops);
        ASSERT_EQ(differences(loops), 0) << "trial " << trial;
    }
}

TEST_F(PrismFillTest, TextureCoordinatesFollowTheFillPlanes) {
    // One tile per 64 pixels across, one per 32 down, origin a quarter tile in.
    loopArgA = int64_t(1) << 26; // 2^32 / 64
    loopArgB = 0;
    planeStepU = 0;
    planeStepV = int32_t(int64_t(1) << 27); // 2^32 / 32 before the aspect
    viewAspectRecip = 65536;
    viewPosXF = float(int64_t(1) << 30);
    viewPosYF = 0;
    fill({square});
    ASSERT_EQ(fans(), 1u);
    const fake2d::Vertex& v = fake2d::state().primitives[0].vertices[0];
    const double w = xdimFloat, h = ydimFloat;
    EXPECT_NEAR(v.u, (20 - w / 2) / 64 + 0.25, 1e-5);
    EXPECT_NEAR(v.v, -(20 - h / 2) / 32, 1e-5);
    // The per-row steps went back aspect-corrected.
    EXPECT_EQ(planeStepV, int32_t(int64_t(1) << 27));
}

// The fill planes with every gradient set, a fill origin off 0 in both directions and the screen's aspect:
// along a row u and v change by the per-column steps (2^32 = one tile) for every pixel; down a column by
// the per-row steps after the aspect (viewAspectRecip / 65536); the screen's centre samples the origin
// (u = ox, v = -oy, in tiles). The per-row steps are left aspect-corrected in the globals.
TEST_F(PrismFillTest, FillPlanesWithEveryGradientTheOriginOffZeroAndAnAspect) {
    const struct {
        int64_t cu, cv;
        int32_t su, sv, aspect;
        float ox, oy;
        double duRow, dvRow; // per pixel down a column, in tiles, worked out by hand
    } cases[] = {
        // 2^26 = 1/64 tile; 2^27 = 1/32; at aspect 3/4 (49152) a row step of 2^27 is 3/128 tile.
        {int64_t(1) << 26, -(int64_t(1) << 25), int32_t(1) << 27, int32_t(1) << 26, 65536, 3 * 268435456.0f,
         -268435456.0f, 1.0 / 32, -1.0 / 64},
        {-(int64_t(1) << 27), int64_t(1) << 26, -(int32_t(1) << 27), int32_t(1) << 27, 49152, -536870912.0f,
         805306368.0f, -3.0 / 128, -3.0 / 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.aspect);
        loopArgA = c.cu;
        loopArgB = c.cv;
        planeStepU = c.su;
        planeStepV = c.sv;
        viewAspectRecip = c.aspect;
        viewPosXF = c.ox;
        viewPosYF = c.oy;
        fill({square});
        ASSERT_EQ(fans(), 1u);
        EXPECT_EQ(planeStepU, int32_t(int64_t(c.su) * c.aspect / 65536));
        EXPECT_EQ(planeStepV, int32_t(int64_t(c.sv) * c.aspect / 65536));
        const std::vector<fake2d::Vertex>& v = fake2d::state().primitives[0].vertices;
        ASSERT_EQ(v.size(), 4u);
        // The square's corners (20,20) (100,20) (100,100) (20,100), in loop order.
        const double cu = double(c.cu) / 4294967296.0, cv = double(c.cv) / 4294967296.0;
        EXPECT_NEAR(v[1].u - v[0].u, 80 * cu, 1e-4);
        EXPECT_NEAR(v[1].v - v[0].v, 80 * cv, 1e-4);
        EXPECT_NEAR(v[3].u - v[0].u, 80 * c.duRow, 1e-4);
        EXPECT_NEAR(v[3].v - v[0].v, 80 * c.dvRow, 1e-4);
        // Extended to the screen's centre, the planes give the origin.
        const double cx = xdimFloat / 2 - 20, cy = ydimFloat / 2 - 20;
        EXPECT_NEAR(v[0].u + cx * cu + cy * c.duRow, c.ox / 4294967296.0, 1e-4);
        EXPECT_NEAR(v[0].v + cx * cv + cy * c.dvRow, -c.oy / 4294967296.0, 1e-4);
    }
}

// Outside the shader's own shading the fill's colour is the shade's brightness: shade 8 of 32 is 3/4,
// shade 31 (the last row) 1/32 and shade 40 (past the table) black; a negative shade is full brightness.
TEST_F(PrismFillTest, TheColourIsTheShadesBrightness) {
    ASSERT_EQ(shadeCount, 32);
    r_useindexedcolortextures = 0;
    r_usetileshades = 0;
    r_shadescale = 1;
    const int32_t savedShading = r_usenewshading;
    r_usenewshading = 3;
    const struct {
        int8_t shade;
        float f;
    } cases[] = {{0, 1}, {8, 0.75f}, {31, 1.0f / 32}, {40, 0}, {-5, 1}};
    for (const auto& c : cases) {
        drawShade = c.shade;
        fill({square});
        ASSERT_EQ(fans(), 1u);
        const fake2d::Vertex& v = fake2d::state().primitives[0].vertices[0];
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(v.colour[k], c.f) << int(c.shade);
    }
    drawShade = 0;
    r_usenewshading = savedShading;
}

TEST_F(PrismFillTest, NoTextureDrawsNothing) {
    uint8_t* saved = palookup[253];
    palookup[253] = palookup[0];
    drawPal = 253;
    fill({square});
    palookup[253] = saved;
    EXPECT_TRUE(fake2d::state().primitives.empty());
    EXPECT_TRUE(fakegl::callsStarting("bindTexture").empty());
}

TEST_F(PrismFillTest, TilesOutsideTheTableDrawNothing) {
    for (int tile : {-1, -32768, 30720}) {
        drawPicnum = int16_t(tile);
        fill({square});
        EXPECT_TRUE(fake2d::state().primitives.empty()) << tile;
    }
    // The table's first and last tiles are drawn like any other.
    std::vector<uint8_t> pixels(64, 7);
    for (int tile : {0, int(PRISM_MAX_TILE)}) {
        tiles_setSize(tile, 8, 8);
        tilePixels[tile] = pixels.data();
        drawPicnum = int16_t(tile);
        fill({square});
        tilePixels[tile] = nullptr;
        EXPECT_EQ(fans(), 1u) << tile;
    }
}

TEST_F(PrismFillTest, NextEntriesThatDoNotCloseDrawNothing) {
    for (int k = 0; k < 4; k++) {
        scanViewX1[k] = int32_t(square[size_t(k)].first * 4096);
        scanViewY1[k] = int32_t(square[size_t(k)].second * 4096);
    }
    // Points 0 and 3 both lead to 1; nothing leads to 0.
    scanX1[0] = 1, scanX1[1] = 2, scanX1[2] = 3, scanX1[3] = 1;
    prism_fillpolygon(4);
    EXPECT_TRUE(fake2d::state().primitives.empty());
}

// A point whose next entry is the point count itself (one past the last point) leaves the outline open,
// also when a larger polygon before it left links and points behind that would close it: an octagon,
// then an outline refused at its first entry, then the octagon's first three points, the last of them
// leading to "point 3".
TEST_F(PrismFillTest, ANextEntryOnePastThePointsDrawsNothing) {
    const Loop octagon = {{60, 10}, {95, 25}, {110, 60}, {95, 95}, {60, 110}, {25, 95}, {10, 60}, {25, 25}};
    fill({octagon});
    ASSERT_EQ(prismFillState.fans, 1);
    scanX1[0] = -1;
    fake2d::state().primitives.clear();
    prism_fillpolygon(8);
    EXPECT_TRUE(fake2d::state().primitives.empty());
    for (int k = 0; k < 3; k++)
        scanX1[k] = k + 1;
    prism_fillpolygon(3);
    EXPECT_TRUE(fake2d::state().primitives.empty());
    EXPECT_EQ(prismFillState.fans + prismFillState.trapezoids, 0);
    // Closed, the three points are one fan.
    scanX1[2] = 0;
    prism_fillpolygon(3);
    EXPECT_EQ(prismFillState.fans, 1);
}

TEST_F(PrismFillTest, TranslucencyLevelsBlend) {
    glBlendModes[0][0] = {0.66f, GLBLEND_SRC_ALPHA, GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
    glBlendModes[0][1] = {0.33f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    const struct {
        uint32_t orientation;
        float alpha;
        const char* blend;
    } cases[] = {
        {0, 1, "blendFunc 0x302 0x303"},
        {0x80, 1, "blendFunc 0x302 0x303"},
        {0x100, 0.66f, "blendFunc 0x302 0x303"},
        {0x180, 0.33f, "blendFunc 0x1 0x1"},
    };
    for (const auto& c : cases) {
        fake2d::install();
        glProjection2dSet = 1;
        drawOrientation = c.orientation;
        fill({square});
        ASSERT_EQ(fans(), 1u);
        EXPECT_FLOAT_EQ(fake2d::state().primitives[0].vertices[0].colour[3], c.alpha) << c.orientation;
        const std::vector<std::string> blends = fakegl::callsStarting("blendFunc");
        ASSERT_EQ(blends.size(), 1u);
        EXPECT_EQ(blends[0], c.blend);
    }
    // A factor number past the ten the table names blends with GL_ONE.
    glBlendModes[0][1] = {0.33f, uint8_t(GLBLEND_FACTOR_COUNT), GLBLEND_ONE_MINUS_SRC_ALPHA, 0, 0};
    fake2d::install();
    glProjection2dSet = 1;
    drawOrientation = 0x180;
    fill({square});
    const std::vector<std::string> blends = fakegl::callsStarting("blendFunc");
    ASSERT_EQ(blends.size(), 1u);
    EXPECT_EQ(blends[0], "blendFunc 0x1 0x303");
}

// In indexed colour drawing the fill samples the tile's indexed texture; otherwise its RGBA one.
TEST_F(PrismFillTest, IndexedTextureOnlyInIndexedColourDrawing) {
    const struct {
        int32_t indexed, filter;
        bool indexedTexture;
    } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
    for (const auto& c : cases) {
        prism_resetTextures();
        r_useindexedcolortextures = c.indexed;
        r_texfilter = c.filter;
        fill({square});
        ASSERT_EQ(fans(), 1u);
        int indexed = 0, other = 0;
        for (CachedTexture* b : texBuckets)
            for (CachedTexture* t = b; t; t = t->next)
                if (t->tile == drawPicnum) ((t->flags & TEXFLAG_INDEXED) ? indexed : other)++;
        EXPECT_EQ(indexed, c.indexedTexture ? 1 : 0) << c.indexed << c.filter;
        EXPECT_EQ(other, c.indexedTexture ? 0 : 1) << c.indexed << c.filter;
    }
    r_texfilter = 0;
    r_useindexedcolortextures = 1;
}

} // namespace

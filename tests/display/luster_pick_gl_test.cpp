// The 3D pick of all three renderers on the demo map under Mesa: at every 10th pixel of the demo's
// level views, drawn with the editor's aspect (range 1.0, y/x 1.25) so that the renderers frame the
// same view, Prism (render mode 3) and the lit renderer (render mode 4, with material buckets off and
// on) answer what the software renderer answers. Boundaries between surfaces may split a pixel or two
// differently between the renderers, so a point whose software answer differs from the software answer at any
// corner of the 5 x 5 square around it (within 2 pixels of where surfaces meet: a straight boundary that
// crosses the square leaves a corner on its other side) is left out; every other point must agree, the wall a
// ceiling or floor names included, and the doorway's grate (a masked wall) too. One exception, below:
// Prism's sky over a run of parallaxed ceilings.
//
// Each point is answered as the editor asks: the software renderer and Prism answer while they draw,
// so they draw one frame per point; the lit renderer draws one frame of pick colours per view, and
// decoding a point of it (luster_pickObject) is the whole of its pick, so every point of the view is
// decoded from that one frame.
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_sprites.h"
#include "engine/map/mapdata.h"
#include "engine/map/sectorsearch.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/display_testutil.h"
#include "tests/display/gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tests/support/testtools.h"
#include "tools/gen/gen_map.h"
#include "tools/render/render_view.h"

#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string kDemo = std::string(OSTRAVEL_BINARY_DIR) + "/demo";
constexpr int kStep = 10, kNear = 2;

GlWindow& pickGlWindow() {
    static GlWindow instance("luster pick test");
    return instance;
}

using Pick = std::tuple<int, int, int>; // aimKind, aimSector, aimIndex

std::string text(const Pick& p) {
    return std::to_string(std::get<0>(p)) + " " + std::to_string(std::get<1>(p)) + " " +
           std::to_string(std::get<2>(p));
}

struct View {
    std::string name;
    int32_t x, y, z, angle, horizon;
    int16_t sector;
};

// The editor's request for the object under frame pixel (x, y), with the answer unset.
void ask(int x, int y) {
    aimPointX = x;
    aimPointY = y;
    aimRequest = 2;
    aimKind = aimSector = aimIndex = -1;
}
Pick answer() {
    return {aimKind, aimSector, aimIndex};
}

// A ceiling (kind 1) or floor (kind 2) answer whose plane is a parallaxed sky.
bool sky(const Pick& p) {
    const int kind = std::get<0>(p), s = std::get<1>(p);
    if ((kind != 1 && kind != 2) || s < 0 || s >= numsectors) return false;
    return ((kind == 1 ? sectors[s].ceilingstat : sectors[s].floorstat) & 1) != 0;
}

class LusterPickGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
        ASSERT_TRUE(pickGlWindow().makeCurrent());
        glstate_resetCache();
        baselayer_detectGlInfo();
        r_texcache = 0; // no cache files beside the tests
        renderview_initEngine();
        ASSERT_EQ(renderview_loadArt(kDemo), 0);
        palette_setCurrent(0, 0, 0);
        int32_t sx, sy, sz;
        int16_t sa;
        ASSERT_GE(renderview_loadMap(kDemo + "/demo.map", &sx, &sy, &sz, &sa, &startSector), 0);
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        // Prism answers picks for the editor only.
        mapCalls.yaxInMap = [] { return 1; };
    }
    void TearDown() override {
        softwareMode();
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    // The demo's level views (horizon 100): a raised or lowered view is turned by the GL renderers
    // where the software renderer shifts its rows, so their pixels do not correspond.
    std::vector<View> levelViews() {
        std::vector<View> views;
        std::FILE* file = std::fopen(OSTRAVEL_SOURCE_DIR "/tools/demo/views.txt", "r");
        EXPECT_NE(file, nullptr);
        if (!file) return views;
        char line[256];
        while (std::fgets(line, sizeof line, file)) {
            char name[64];
            View v;
            if (line[0] == '#' ||
                std::sscanf(line, "%63s %d %d %d %d %d", name, &v.x, &v.y, &v.z, &v.angle, &v.horizon) != 6)
                continue;
            if (v.horizon != 100) continue;
            v.name = name;
            v.sector = startSector;
            updatesector(v.x, v.y, &v.sector);
            EXPECT_GE(v.sector, 0) << name;
            views.push_back(v);
        }
        std::fclose(file);
        return views;
    }
    View startView() { return {"start", 1024, 2048, -14848, 0, 100, startSector}; }
    Pick software(const View& v, int x, int y) {
        ask(x, y);
        renderview_drawView(v.x, v.y, v.z, v.angle << 16, v.horizon << 16, v.sector);
        return answer();
    }
    // Prism's frame as the render tool draws it.
    Pick prism(const View& v, int x, int y) {
        ask(x, y);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        yaxPrepareDraw();
        drawrooms(v.x, v.y, v.z, v.angle << 16, v.horizon << 16, v.sector);
        yaxDrawRooms(nullptr, v.sector, 0, 0);
        drawmasked();
        return answer();
    }
    // The lit renderer's pick frame of the view, then each point decoded from it.
    std::vector<Pick> luster(const View& v, const std::vector<std::pair<int, int>>& points) {
        ask(0, 0);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawrooms(v.x, v.y, v.z, v.angle << 16, v.horizon << 16, v.sector);
        drawmasked();
        std::vector<Pick> picks;
        for (const auto& [x, y] : points) {
            ask(x, y);
            luster_pickObject();
            EXPECT_EQ(aimRequest, 0);
            picks.push_back(answer());
        }
        return picks;
    }
    void glMode(int mode) {
        softwareMode();
        currentRendmode = mode;
        bpp = 32;
        prism_setupGL();
        if (mode == 4) {
            ASSERT_EQ(luster_startup(), 1);
        }
    }
    void softwareMode() {
        if (currentRendmode == 4) luster_shutdown();
        bpp = 8;
        currentRendmode = 0;
    }
    int16_t startSector = 0;
};

TEST_F(LusterPickGlTest, PickSweepOfTheDemoViews) {
    const std::vector<View> views = levelViews();
    EXPECT_EQ(views.size(), 5u);
    std::vector<std::pair<int, int>> at;
    for (int y = 0; y < H; y += kStep)
        for (int x = 0; x < W; x += kStep)
            at.push_back({x, y});
    // Each renderer once over all views: the GL renderers start once, the lit renderer once with
    // material buckets off and once with them on.
    std::vector<std::vector<Pick>> reference(views.size()), prismPicks(views.size()), lusterPicks,
        bucketPicks;
    std::vector<std::vector<bool>> nearEdge(views.size());
    softwareMode();
    for (size_t k = 0; k < views.size(); k++)
        for (const auto& [x, y] : at) {
            const Pick p = software(views[k], x, y);
            reference[k].push_back(p);
            bool edge = false;
            for (int dy : {-kNear, kNear})
                for (int dx : {-kNear, kNear})
                    edge |=
                        software(views[k], std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1)) != p;
            nearEdge[k].push_back(edge);
        }
    glMode(3);
    for (size_t k = 0; k < views.size(); k++)
        for (const auto& [x, y] : at)
            prismPicks[k].push_back(prism(views[k], x, y));
    glMode(4);
    for (const View& v : views)
        lusterPicks.push_back(luster(v, at));
    r_pr_buckets = 1;
    glMode(4);
    ASSERT_NE(lusterState.mapIndexMapping, nullptr) << "batching needs buffer storage";
    for (const View& v : views)
        bucketPicks.push_back(luster(v, at));
    softwareMode();

    int points = 0, compared = 0;
    std::string prismDiffers, lusterDiffers, bucketsDiffer;
    for (size_t k = 0; k < views.size(); k++)
        for (size_t i = 0; i < at.size(); i++) {
            points++;
            if (nearEdge[k][i]) continue;
            compared++;
            const Pick& p = reference[k][i];
            const Pick& prism = prismPicks[k][i];
            const std::string where = " " + views[k].name + " (" + std::to_string(at[i].first) + "," +
                                      std::to_string(at[i].second) + ") " + text(p) + " vs ";
            // Prism draws a sky only where a run of parallaxed planes ends (on a wall whose neighbour's
            // plane is not parallaxed too), so over such a run it names the run's last sector and wall
            // where the software renderer names the first: the same kind of sky is all that is asked.
            const bool prismAgrees =
                prism == p || (sky(p) && sky(prism) && std::get<0>(prism) == std::get<0>(p));
            if (!prismAgrees) prismDiffers += where + text(prism) + ";";
            if (lusterPicks[k][i] != p) lusterDiffers += where + text(lusterPicks[k][i]) + ";";
            if (bucketPicks[k][i] != p) bucketsDiffer += where + text(bucketPicks[k][i]) + ";";
        }
    EXPECT_EQ(points, 5 * (W / kStep) * (H / kStep));
    // The boundaries take about one point in ten.
    EXPECT_GE(compared * 100, points * 85) << compared << " of " << points;
    EXPECT_EQ(prismDiffers, "") << "Prism differs at";
    EXPECT_EQ(lusterDiffers, "") << "the lit renderer differs at";
    EXPECT_EQ(bucketsDiffer, "") << "the lit renderer with buckets differs at";
}

// Prism's pick over raised and lowered views of the demo, off the axes, with r_yshearing off (the view is
// turned) and on (its rows are shifted, as the software renderer shifts them). At every 16th pixel:
// - where Prism's frame is drawn all around the point (the background is cleared to a colour no surface
//   of the demo draws), Prism's pick names a surface;
// - where the software renderer draws the same surface all around the point Prism's pixel shows, the two
//   picks agree (the sky over a run of parallaxed ceilings as in the level sweep). With y-shearing that
//   point is the same pixel. A turned view sees along the ray through its pixel what a level view whose
//   horizon row is that of the raised or lowered view sees at the pixel where the ray meets its screen:
//   the view is turned about its column axis by the angle whose tangent is the horizon's offset from the
//   middle row over the focal length, and the ray is carried back by that angle.
TEST_F(LusterPickGlTest, PrismPickSweepOfRaisedAndLoweredViews) {
    constexpr int kTiltStep = 12, kTiltNear = 3;
    std::vector<View> views = {
        {"looking-down", 1800, 1500, -8192, 256, 60, startSector},
        {"south-room", 2600, 6800, -7168, 1400, 95, startSector},
        {"hall-corner up", 3800, 500, -8192, 720, 150, startSector},
        {"east-room down", 5100, 3600, -8192, 1792, 40, startSector},
        {"platform up", 7400, 1200, -12288, 1100, 170, startSector},
    };
    for (View& v : views) {
        updatesector(v.x, v.y, &v.sector);
        ASSERT_GE(v.sector, 0) << v.name;
    }
    std::vector<std::pair<int, int>> at;
    for (int y = 0; y < H; y += kTiltStep)
        for (int x = 0; x < W; x += kTiltStep)
            at.push_back({x, y});
    // The software renderer's answer where it draws the same surface all around the point that Prism's
    // pixel shows, and that point; kind -2 where there is none to compare with.
    struct Reference {
        Pick pick{-2, -1, -1};
        int x = 0, y = 0;
    };
    std::vector<std::vector<Reference>> references[2];
    softwareMode();
    for (const View& v : views) {
        std::map<std::pair<int, int>, Pick> softwareAt; // each pixel drawn once
        auto softwarePick = [&](int x, int y) {
            const auto key = std::make_pair(std::clamp(x, 0, W - 1), std::clamp(y, 0, H - 1));
            const auto found = softwareAt.find(key);
            return found != softwareAt.end() ? found->second
                                             : softwareAt[key] = software(v, key.first, key.second);
        };
        // The view's horizon row and focal length, as the software renderer draws it.
        software(v, 0, 0);
        const double horizonRow = double(viewHorizonQ16) / 65536, halfX = W / 2, halfY = H / 2;
        const double focal = halfX * 65536 / double(viewRange);
        const double pitch = std::atan2(halfY - horizonRow, focal);
        for (const int shear : {0, 1}) {
            std::vector<Reference> refs;
            for (const auto& [x, y] : at) {
                Reference r;
                double sx = x, sy = y;
                if (!shear) {
                    // The pixel's ray, turned back to the level view's axes, meets its screen there.
                    const double ox = x - halfX, oy = y - halfY;
                    const double up = oy * std::cos(pitch) + focal * std::sin(pitch);
                    const double ahead = focal * std::cos(pitch) - oy * std::sin(pitch);
                    sx = ahead > 0 ? halfX + ox * focal / ahead : -1;
                    sy = ahead > 0 ? horizonRow + up * focal / ahead : -1;
                }
                if (sx >= kTiltNear && sx <= W - 1 - kTiltNear && sy >= kTiltNear &&
                    sy <= H - 1 - kTiltNear) {
                    r.x = int(std::lround(sx)), r.y = int(std::lround(sy));
                    const Pick p = softwarePick(r.x, r.y);
                    bool edge = std::get<0>(p) < 0;
                    for (int dy : {-kTiltNear, kTiltNear})
                        for (int dx : {-kTiltNear, kTiltNear})
                            edge |= softwarePick(r.x + dx, r.y + dy) != p;
                    if (!edge) r.pick = p;
                }
                refs.push_back(r);
            }
            references[shear].push_back(refs);
        }
    }

    struct Frame {
        std::vector<Pick> picks;
        std::vector<bool> drawn; // every pixel of the frame
    };
    // How Prism draws the views: y-shearing, the projection hack, and whether the turned view is the
    // software renderer's view turned by the angle of its horizon row (the narrowing and widening hacks
    // turn it by less and widen it, so that only the first check applies to them).
    struct Setting {
        const char* name;
        int shear, hack;
        bool compare;
    };
    const Setting settings[] = {
        {"sheared", 1, 2, true},
        {"turned", 0, 0, true},
        {"turned and narrowed", 0, 2, false},
        {"turned and widened", 0, 1, false},
    };
    std::vector<std::vector<Frame>> frames;
    glMode(3);
    for (const Setting& setting : settings) {
        r_yshearing = setting.shear;
        r_projectionhack = setting.hack;
        frames.emplace_back();
        for (const View& v : views) {
            Frame f;
            for (const auto& [x, y] : at) {
                ask(x, y);
                glClearColor(1, 0, 1, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                yaxPrepareDraw();
                drawrooms(v.x, v.y, v.z, v.angle << 16, v.horizon << 16, v.sector);
                yaxDrawRooms(nullptr, v.sector, 0, 0);
                drawmasked();
                f.picks.push_back(answer());
                if (f.drawn.empty()) {
                    std::vector<uint8_t> rgba(size_t(W) * H * 4);
                    glPixelStorei(GL_PACK_ALIGNMENT, 1);
                    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                    f.drawn.resize(size_t(W) * H);
                    for (int row = 0; row < H; row++)
                        for (int col = 0; col < W; col++) {
                            const uint8_t* p = &rgba[(size_t(H - 1 - row) * W + col) * 4];
                            f.drawn[size_t(row) * W + col] = !(p[0] == 255 && p[1] == 0 && p[2] == 255);
                        }
                }
            }
            frames.back().push_back(f);
        }
    }
    r_yshearing = 0;
    r_projectionhack = 2;
    softwareMode();

    int drawnPoints = 0, compared[2] = {0, 0};
    std::string nothing, differs;
    for (size_t n = 0; n < std::size(settings); n++)
        for (size_t k = 0; k < views.size(); k++) {
            const Frame& f = frames[n][k];
            const int shear = settings[n].shear;
            for (size_t i = 0; i < at.size(); i++) {
                const auto [x, y] = at[i];
                const std::string where = " " + views[k].name + " " + settings[n].name + " (" +
                                          std::to_string(x) + "," + std::to_string(y) + ")";
                const Pick& prism = f.picks[i];
                bool drawn = true;
                for (int dy : {-kNear, 0, kNear})
                    for (int dx : {-kNear, 0, kNear})
                        drawn = drawn && f.drawn[size_t(std::clamp(y + dy, 0, H - 1)) * W +
                                                 size_t(std::clamp(x + dx, 0, W - 1))];
                if (drawn) {
                    drawnPoints++;
                    if (std::get<0>(prism) < 0) nothing += where + ";";
                }
                const Reference& r = references[shear][k][i];
                if (!settings[n].compare || std::get<0>(r.pick) == -2) continue;
                compared[shear]++;
                const Pick& p = r.pick;
                const bool agrees =
                    prism == p || (sky(p) && sky(prism) && std::get<0>(prism) == std::get<0>(p));
                if (!agrees)
                    differs += where + " software (" + std::to_string(r.x) + "," + std::to_string(r.y) +
                               ") " + text(p) + " vs " + text(prism) + ";";
            }
        }
    const int points = int(views.size() * at.size());
    // The demo's views are drawn all over, but for the rows past what a steep view can show.
    EXPECT_GE(drawnPoints * 100, int(std::size(settings)) * points * 90) << drawnPoints << " of " << points;
    EXPECT_GE(compared[1] * 100, points * 75) << compared[1] << " of " << points;
    EXPECT_GE(compared[0] * 100, points * 60) << compared[0] << " of " << points;
    EXPECT_EQ(nothing, "") << "Prism answers nothing where it has drawn, at";
    EXPECT_EQ(differs, "") << "Prism differs from the software renderer at";
}

// The rows of the pick's own faults on a real driver, in the start view: the top row is inside the
// frame; a background pixel answers nothing (the answer before stays); at vid_gamma 1.2 the codes land
// unchanged; an additive sprite's code does not add to what lies behind it.
TEST_F(LusterPickGlTest, PickFramesOnMesa) {
    const View start = startView();
    softwareMode();
    const Pick top = software(start, 160, 0), lantern = software(start, 40, 200);
    ASSERT_EQ(std::get<0>(top), 1);     // the hall's ceiling
    ASSERT_EQ(std::get<0>(lantern), 3); // a lantern before the floor
    const std::vector<std::pair<int, int>> points = {{160, 0}, {40, 200}, {100, 120}, {300, 230}};
    std::vector<Pick> expected;
    for (const auto& [x, y] : points)
        expected.push_back(software(start, x, y));

    glMode(4);
    EXPECT_EQ(luster(start, points), expected);

    colorCorrection[0] = 1.2f; // vid_gamma 1.2
    EXPECT_EQ(luster(start, points), expected) << "vid_gamma 1.2";
    colorCorrection[0] = 1.0f;

    const int owner = std::get<2>(lantern);
    glBlendModes[1][0] = {1.0f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
    sprites[owner].cstat |= 0x2;
    sprites[owner].blend = 1;
    EXPECT_EQ(luster(start, {points[1]}), std::vector<Pick>{lantern}) << "an additive sprite";

    // High above the hall (the external view, every sector and wall drawn), looking level over them:
    // nothing is drawn at the centre, so nothing is picked.
    const View outside = {"outside", 1024, 2048, -60000, 0, 100, startSector};
    aimKind = 77, aimSector = 7, aimIndex = 8;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    aimRequest = 2;
    drawrooms(outside.x, outside.y, outside.z, outside.angle << 16, 100 << 16, outside.sector);
    drawmasked();
    aimPointX = 160, aimPointY = 120;
    luster_pickObject();
    EXPECT_EQ(answer(), Pick(255, 7, 8)) << "the background";
}

// Object numbers past one byte: a grid of 80 rooms of 2048 in rows of 9 (320 walls) and 302 sprites,
// the first 300 invisible in the first room, the last two (300 and 301, unequal repeats) standing in
// the last row of rooms, whose walls are numbered 288 and above. From a room of the row before, looking
// off the axes into the last row, the lit renderer's pick frame answers what the software renderer
// answers at every 10th pixel away from boundaries, and those answers name walls and both sprites past
// 255 (whose low bytes alone would name walls and sprites of the first rooms).
TEST_F(LusterPickGlTest, PicksPastTheFirst256WallsAndSprites) {
    GenMap map = genmap_grid(80, 2048, 9);
    for (int i = 0; i < 300; i++)
        map.sprites[size_t(genmap_addSprite(map, 0, 300 + 4 * i, 700, 0, 8))].cstat = 0x8000;
    for (const auto& [sector, x, y] : {std::tuple{75, 7000, 17600}, std::tuple{74, 6000, 17300}}) {
        GenSprite& lantern = map.sprites[size_t(genmap_addSprite(map, sector, x, y, 0, 8))];
        lantern.xrepeat = 150;
        lantern.yrepeat = 110;
    }
    ASSERT_GE(testmap_load(map, tempDir()), 0);
    ASSERT_EQ(numwalls, 320);
    View v = {"last rows", 6600, 14800, -8192, 430, 100, 0};
    updatesector(v.x, v.y, &v.sector);
    ASSERT_EQ(v.sector, 66);
    std::vector<std::pair<int, int>> at;
    for (int y = 0; y < H; y += kStep)
        for (int x = 0; x < W; x += kStep)
            at.push_back({x, y});
    softwareMode();
    std::vector<Pick> reference;
    std::vector<bool> nearEdge;
    for (const auto& [x, y] : at) {
        const Pick p = software(v, x, y);
        reference.push_back(p);
        bool edge = false;
        for (int dy : {-kNear, kNear})
            for (int dx : {-kNear, kNear})
                edge |= software(v, std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1)) != p;
        nearEdge.push_back(edge);
    }
    glMode(4);
    const std::vector<Pick> picks = luster(v, at);
    softwareMode();
    std::string differs;
    int farWalls = 0, sprite300 = 0, sprite301 = 0;
    for (size_t i = 0; i < at.size(); i++) {
        if (nearEdge[i]) continue;
        const Pick& p = reference[i];
        if (picks[i] != p)
            differs += " (" + std::to_string(at[i].first) + "," + std::to_string(at[i].second) + ") " +
                       text(p) + " vs " + text(picks[i]) + ";";
        farWalls += std::get<0>(p) == 0 && std::get<2>(p) >= 256;
        sprite300 += std::get<0>(p) == 3 && std::get<2>(p) == 300;
        sprite301 += std::get<0>(p) == 3 && std::get<2>(p) == 301;
    }
    EXPECT_EQ(differs, "") << "the lit renderer differs at";
    EXPECT_GE(farWalls, 10);
    EXPECT_GE(sprite300, 2);
    EXPECT_GE(sprite301, 2);
}

// With batching on, the pick frame's planes keep their pick colours: the ceiling, a wall, a sprite and
// the floor of the start view answer as in the software renderer.
TEST_F(LusterPickGlTest, PickFramesWithBatchingOn) {
    const View start = startView();
    softwareMode();
    const std::vector<std::pair<int, int>> points = {{160, 20}, {100, 120}, {40, 200}, {300, 230}};
    std::vector<Pick> expected;
    for (const auto& [x, y] : points)
        expected.push_back(software(start, x, y));
    r_pr_buckets = 1;
    glMode(4);
    ASSERT_NE(lusterState.mapIndexMapping, nullptr) << "batching needs buffer storage";
    EXPECT_EQ(luster(start, points), expected);
}

// The render tool answers a pick in every render mode, Prism's included: the ceiling, a wall, a
// sprite and the floor of the start view, each as the software renderer answers it.
TEST_F(LusterPickGlTest, TheRenderToolAnswersInEveryMode) {
    const std::string tool = shellQuote(std::string(OSTRAVEL_BINARY_DIR) + "/app/ostravel-render") + " " +
                             shellQuote(kDemo + "/demo.map") + " " + shellQuote(kDemo) +
                             " 1024 2048 -14848 0 100 320 240 " + shellQuote(tempDir() + "/out.png") +
                             " --aspect=65536,81920 2>/dev/null";
    std::string commands;
    const char* points[] = {"160,20", "100,120", "40,200", "300,230"};
    for (const int mode : {0, 3, 4})
        for (const char* p : points)
            commands += tool + " --rendermode=" + std::to_string(mode) + " --pick=" + p + "; ";
    const ToolResult r = runTool(commands);
    ASSERT_EQ(r.status, 0);
    std::istringstream in(r.output);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 12u) << r.output;
    const char* kinds[] = {"aimKind 1 ", "aimKind 0 ", "aimKind 3 ", "aimKind 2 "};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(lines[size_t(i)].rfind(kinds[i], 0), 0u) << lines[size_t(i)];
        EXPECT_EQ(lines[size_t(4 + i)], lines[size_t(i)]) << "render mode 3 at " << points[i];
        EXPECT_EQ(lines[size_t(8 + i)], lines[size_t(i)]) << "render mode 4 at " << points[i];
    }
}

} // namespace

// Every GL pass of Prism and the lit renderer leaves the GL state as it found it, read back from GL
// (Xvfb, Mesa's software driver): each kind of draw is one row of a table, run inside the masked pass of
// a real frame, with the whole list of gl_state_snapshot.h compared before and after, and the state
// cache's idea of the state compared with GL's. The frame set-ups put the whole list to the frame's
// state whatever the frame before left.

#include "engine/art/palette.h"
#include "engine/art/voxel.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_shadows.h"
#include "engine/luster/luster_sprites.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_view.h"
#include "engine/map/mapdata.h"
#include "engine/map/spriteext.h"
#include "engine/models/voxmodel.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_masked.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_sprite.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "tests/display/gl_fixture.h"
#include "tests/display/gl_state_snapshot.h"
#include "tests/display/prism_gl_fixture.h"
#include "tests/support/fixture.h"
#include "tests/support/testmap.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_voxels.h"
#include "tools/render/render_view.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

GlWindow& stateWindow() {
    setenv("TALMOR_NO_MESA_THREADED_OPTIMIZATIONS", "1", 1);
    static GlWindow instance("gl state test", true);
    return instance;
}

// The camera: in the box room's west half, at its half height, looking east (+x) a little north.
constexpr int32_t CAM_X = -700, CAM_Y = -60, CAM_Z = -8192;
constexpr int16_t CAM_ANGLE = 40;
// Tile 20, 17 x 33 with a transparent border, for every sprite; tile 21 for the masked wall.
constexpr int16_t SPRITE_TILE = 20, MASK_TILE = 21, VOXEL_TILE = 22;
constexpr int VOXEL_SLOT = 7;

// One kind of draw: the sprite (or none) it draws and what the row sets up before it.
struct DrawRow {
    const char* name;
    uint16_t cstat;
    int16_t picnum;
    uint8_t blend;
    bool light;      // a point light beside the sprite (lit renderer: one lighting pass more)
    bool maskedWall; // draws the masked wall instead of a sprite
};

// The sprite kinds: faces, walls and floors, one- and two-sided, flipped, translucent (with the
// additive blend definition 3), and the voxel's tile.
constexpr DrawRow kSpriteRows[] = {
    {"face sprite", 0x0000, SPRITE_TILE, 0, false, false},
    {"translucent face sprite, additive blend", 0x0002, SPRITE_TILE, 3, false, false},
    {"second-level translucent face sprite", 0x0202, SPRITE_TILE, 3, false, false},
    {"two-sided wall sprite", 0x0010, SPRITE_TILE, 0, false, false},
    {"one-sided wall sprite", 0x0050, SPRITE_TILE, 0, false, false},
    {"x-flipped real-centred wall sprite", 0x0094, SPRITE_TILE, 0, false, false},
    {"floor sprite", 0x0020, SPRITE_TILE, 0, false, false},
    {"one-sided y-flipped floor sprite", 0x0068, SPRITE_TILE, 0, false, false},
    {"translucent one-sided wall sprite", 0x0052, SPRITE_TILE, 3, false, false},
    {"lit face sprite", 0x0000, SPRITE_TILE, 0, true, false},
    {"lit floor sprite", 0x0020, SPRITE_TILE, 0, true, false},
    {"masked wall", 0, 0, 0, false, true},
    {"translucent masked wall", 0x0080, 0, 3, false, true},
};
// Prism draws voxels (mode 3): opaque, translucent, and with the slot's opaque flag.
constexpr DrawRow kVoxelRows[] = {
    {"voxel", 0x0000, VOXEL_TILE, 0, false, false},
    {"translucent voxel", 0x0002, VOXEL_TILE, 3, false, false},
    {"x- and y-flipped voxel", 0x000c, VOXEL_TILE, 0, false, false},
};

class GlStateGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_TRUE(stateWindow().makeCurrent());
        // The window is shared by the tests: each starts from GL's own defaults of the list.
        glDisable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(GL_CCW);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(0, 0);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDisable(GL_ALPHA_TEST);
        glAlphaFunc(GL_ALWAYS, 0);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glUseProgram(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (const GLenum matrix : {GL_PROJECTION, GL_MODELVIEW}) {
            glMatrixMode(matrix);
            glLoadIdentity();
        }
        glstate_resetCache();
        baselayer_detectGlInfo();
        renderview_initEngine();
        GenArt art;
        for (int k = 0; k < 20; k++)
            art.tiles.push_back(texturedTile(k));
        art.tiles.push_back(texturedTile(SPRITE_TILE, 17, 33));
        for (int x = 0; x < 17; x++)
            for (int y = 0; y < 33; y++)
                if (x == 0 || x == 16 || y == 0 || y == 32)
                    art.tiles[SPRITE_TILE].pixels[size_t(x) * 33 + y] = 255;
        art.tiles.push_back(texturedTile(MASK_TILE, 24, 16));
        for (int x = 0; x < 24; x++)
            art.tiles[MASK_TILE].pixels[size_t(x) * 16 + 5] = 255;
        art.tiles.push_back(texturedTile(VOXEL_TILE, 12, 20));
        ASSERT_EQ(genart_writeFile(tempDir() + "/tiles000.art", art), 0);
        writePalette(tempDir());
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        palette_setCurrent(0, 0, 0);
        // Blend definition 3: additive at full alpha, and a quarter alpha over what lies behind.
        glBlendModes[3][0] = {1.0f, GLBLEND_ONE, GLBLEND_ONE, 0, 0};
        glBlendModes[3][1] = {0.25f, GLBLEND_DST_COLOR, GLBLEND_ZERO, 0, 0};
        r_texfilter = 0;
        r_nofog = 1;
        r_pr_artmapping = 1;
    }
    void TearDown() override {
        luster_shutdown();
        voxelModels[VOXEL_SLOT] = nullptr;
        tileToVoxel[VOXEL_TILE] = -1;
        if (voxel) voxel_freeModel(voxel);
        renderview_closeFrame();
        bpp = 8;
        currentRendmode = 0;
        OstravelTest::TearDown();
    }

    // Two rooms joined by a doorway, the camera in the west one; the row's sprite 900 units ahead, a
    // little off the camera's line; the doorway's wall masked (both sides) for the masked-wall rows.
    void loadRow(const DrawRow& row) {
        GenMap map;
        genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}});
        genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}});
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
        if (!row.maskedWall) {
            GenSprite s;
            s.x = -700 + 900;
            s.y = -60 + 150;
            s.z = row.cstat & 0x20 ? -3000 : -6000;
            s.picnum = row.picnum;
            s.cstat = row.cstat;
            s.blend = row.blend;
            s.xrepeat = 40;
            s.yrepeat = 56;
            s.xoffset = 3;
            s.yoffset = -2;
            s.ang = 1024 + 100; // facing the camera, off the axes
            s.sectnum = 0;
            map.sprites.push_back(s);
        }
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        assignTestPictures();
        if (row.maskedWall)
            for (int w = 0; w < numwalls; w++)
                if (walls[w].nextwall >= 0) {
                    walls[w].cstat = uint16_t(walls[w].cstat | 0x10 | row.cstat);
                    walls[w].overpicnum = MASK_TILE;
                    wallBlend[w] = row.blend;
                }
    }

    // The voxel of 3 x 5 x 7 cells of distinct colours as the voxel tile's model.
    void loadVoxel() {
        GenVox vox = genvox_empty(3, 5, 7);
        for (int x = 0; x < 3; x++)
            for (int y = 0; y < 5; y++)
                for (int z = 0; z < 7; z++)
                    genvox_cell(vox, x, y, z) = uint8_t(10 + x * 35 + y * 7 + z);
        const std::vector<uint8_t> bytes = genvox_write(vox);
        voxel = voxel_meshMemory("box.vox", bytes.data(), int64_t(bytes.size()));
        ASSERT_NE(voxel, nullptr);
        voxelModels[VOXEL_SLOT] = voxel;
        tileToVoxel[VOXEL_TILE] = VOXEL_SLOT;
        r_voxels = 1;
    }

    // Starts the renderer of the mode on a fresh frame.
    void startRenderer(int mode) {
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        setaspect(65536, 81920);
        currentRendmode = mode;
        bpp = 32;
        prism_setupGL();
        if (mode == 4) {
            ASSERT_EQ(luster_startup(), 1);
        }
    }
    // A point light of the lit renderer beside the row's sprite, reaching it.
    static void addLight() {
        light l = {};
        l.x = 100, l.y = -200, l.z = -7000;
        l.horiz = 100;
        l.range = 3000;
        l.sector = 0;
        l.r = 250, l.g = 140, l.b = 60;
        l.priority = 1;
        l.reserved = -1;
        ASSERT_GE(luster_insertLight(l), 0);
    }

    // The opaque world of the frame, then the masked pass up to the row's draw, which runs between two
    // snapshots of the whole list. Fails with the fields the draw changed, and with every value the
    // state cache holds that GL does not.
    void checkRow(const DrawRow& row, int mode) {
        SCOPED_TRACE(row.name);
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(loadRow(row));
        ASSERT_NO_FATAL_FAILURE(startRenderer(mode));
        if (row.light) {
            ASSERT_NO_FATAL_FAILURE(addLight());
        }
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        drawrooms(CAM_X, CAM_Y, CAM_Z, int32_t(CAM_ANGLE) << 16, 100 << 16, 0);
        // What the masked pass sets before each entry it draws: in Prism, sprites clamped to their
        // tiles, masked walls not.
        glstate_enable(GL_ALPHA_TEST);
        glstate_enable(GL_BLEND);
        if (mode == 3) prism_setUniformClamp(row.maskedWall ? 0 : 3);
        int index = -1;
        if (row.maskedWall) {
            ASSERT_GT(maskedWallCount, 0);
            index = maskedWallCount - 1;
        } else {
            for (int i = 0; i < tspriteCount; i++)
                if (tsprites[i].owner == 0) index = i;
            ASSERT_GE(index, 0) << "the sprite is gathered";
            tspriteDrawOrder[index] = &tsprites[index];
        }
        EXPECT_EQ(glCacheDisagreements(glSnapshot()), "") << "before the draw";
        const GlStateSnapshot before = glSnapshot();
        const std::string uniformsBefore = mode == 3 ? prismUniforms() : "";
        if (row.maskedWall)
            drawmaskwall(int16_t(index));
        else if (mode == 3)
            prism_drawsprite(index);
        else
            luster_renderSprite(index);
        const GlStateSnapshot after = glSnapshot();
        const unsigned skip = GL_SKIP_BINDINGS | (mode == 3 ? GL_SKIP_ALPHA_FUNCTION : GL_SKIP_OFFSET_VALUES);
        EXPECT_EQ(glSnapshotChanges(before, after, skip), "");
        if (mode == 3) {
            EXPECT_EQ(prismUniforms(), uniformsBefore);
        }
        EXPECT_EQ(glCacheDisagreements(after), "");
        tspriteCount = 0;
        maskedWallCount = 0;
        if (mode == 4) luster_shutdown();
    }

    // The uniforms of Prism's program that its polygons rely on without setting them each time, as
    // the current program holds them.
    static std::string prismUniforms() {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        std::string out;
        for (const char* name : {"u_fogEnabled", "u_usePalette", "u_clamp"}) {
            const GLint at = glGetUniformLocation(GLuint(program), name);
            GLfloat value[2] = {};
            if (at >= 0) glGetUniformfv(GLuint(program), at, value);
            out += std::string(name) + " " + std::to_string(value[0]) + " " + std::to_string(value[1]) + "\n";
        }
        return out;
    }

    VoxelModel* voxel = nullptr;
};

TEST_F(GlStateGlTest, EveryPrismDrawLeavesTheStateItFound) {
    prismIndexedSettings();
    ASSERT_NO_FATAL_FAILURE(loadVoxel());
    for (const DrawRow& row : kSpriteRows)
        if (!row.light) checkRow(row, 3);
    // The voxels with fog on, which they switch off while they draw, both ways: palette indices and
    // true colour.
    r_nofog = 0;
    for (const int indexed : {1, 0}) {
        SCOPED_TRACE(indexed);
        r_useindexedcolortextures = indexed;
        for (const DrawRow& row : kVoxelRows)
            checkRow(row, 3);
    }
}

TEST_F(GlStateGlTest, EveryLusterDrawLeavesTheStateItFound) {
    for (const DrawRow& row : kSpriteRows)
        checkRow(row, 4);
}

// The shadow pass draws the rooms into a spot light's shadow map between the frame's set-up and its
// rooms: it leaves the list as it found it (the polygon offset of its depth bias included: the face
// sprites of the main view keep the offset last set), and the cache agrees with GL.
TEST_F(GlStateGlTest, TheShadowPassLeavesTheStateItFound) {
    const DrawRow row = {"one-sided wall sprite", 0x0050, SPRITE_TILE, 0, false, false};
    ASSERT_NO_FATAL_FAILURE(loadRow(row));
    ASSERT_NO_FATAL_FAILURE(startRenderer(4));
    r_pr_shadows = 1;
    light spot = {};
    spot.x = -1500, spot.y = 300, spot.z = -9000;
    spot.horiz = 120;
    spot.range = 6000;
    spot.angle = 1950;
    spot.radius = 300;
    spot.faderadius = 200;
    spot.sector = 0;
    spot.r = 200, spot.g = 180, spot.b = 90;
    spot.reserved = -1;
    spot.publicFlags = LIGHT_PUBLIC_SHADOW;
    const int slot = luster_insertLight(spot);
    ASSERT_GE(slot, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawrooms(CAM_X, CAM_Y, CAM_Z, int32_t(CAM_ANGLE) << 16, 100 << 16, 0);
    drawmasked();
    // The pass runs right after the frame's set-up, with a wall sprite's depth bias left by the frame
    // before.
    luster_beginFrame();
    glPolygonOffset(-0.25f, -64.0f);
    lusterLights[slot].flags |= LIGHT_IN_VIEW;
    EXPECT_EQ(glCacheDisagreements(glSnapshot()), "") << "before the pass";
    const GlStateSnapshot before = glSnapshot();
    EXPECT_EQ(luster_drawShadowMaps(luster_traverseRooms), 1);
    const GlStateSnapshot after = glSnapshot();
    EXPECT_EQ(glSnapshotChanges(before, after, GL_SKIP_BINDINGS), "");
    EXPECT_EQ(glCacheDisagreements(after), "");
}

// The state each renderer's frame set-up leaves, field by field where the set-up sets it, and the rest
// of the list as GL's defaults a fresh context has: the whole frame drawn before it (every sprite kind,
// a lit one, masked walls, a voxel in mode 3, a spot light's shadow map in mode 4) changes none of it.
// Mode 3's set-up runs inside drawrooms, whose opaque world draws the same textures each frame; mode
// 4's is luster_beginFrame.
TEST_F(GlStateGlTest, TheFrameSetUpPutsTheWholeListWhateverTheFrameBeforeLeft) {
    for (const int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        if (mode == 3) prismIndexedSettings();
        ASSERT_NO_FATAL_FAILURE(loadVoxel());
        GenMap map;
        genmap_addSector(map, {{-2048, -1024}, {0, -1024}, {0, 1024}, {-2048, 1024}});
        genmap_addSector(map, {{0, -1024}, {2048, -1024}, {2048, 1024}, {0, 1024}});
        ASSERT_EQ(genmap_joinSectors(map, 0, 1), 1);
        int k = 0;
        for (const DrawRow& row : kSpriteRows) {
            if (row.maskedWall) continue;
            GenSprite s;
            s.x = -300 + (k % 4) * 150;
            s.y = -500 + k * 90;
            s.z = -2000 - (k % 3) * 2500;
            s.picnum = row.picnum;
            s.cstat = row.cstat;
            s.blend = row.blend;
            s.xrepeat = uint8_t(30 + k * 3);
            s.yrepeat = uint8_t(50 - k * 2);
            s.ang = int16_t(1024 + 150 * k);
            s.sectnum = 0;
            map.sprites.push_back(s);
            k++;
        }
        for (const DrawRow& row : kVoxelRows) {
            GenSprite s;
            s.x = 400;
            s.y = -300 + k * 60;
            s.z = -1000;
            s.picnum = row.picnum;
            s.cstat = row.cstat;
            s.blend = row.blend;
            s.xrepeat = s.yrepeat = 48;
            s.sectnum = 0;
            map.sprites.push_back(s);
            k++;
        }
        ASSERT_GE(testmap_load(map, tempDir()), 0);
        assignTestPictures();
        for (int w = 0; w < numwalls; w++)
            if (walls[w].nextwall >= 0) {
                walls[w].cstat = uint16_t(walls[w].cstat | 0x90);
                walls[w].overpicnum = MASK_TILE;
                wallBlend[w] = 3;
            }
        ASSERT_NO_FATAL_FAILURE(startRenderer(mode));
        if (mode == 4) {
            ASSERT_NO_FATAL_FAILURE(addLight());
            light spot = {};
            spot.x = -1500, spot.y = 300, spot.z = -9000;
            spot.horiz = 120;
            spot.range = 6000;
            spot.angle = 1950;
            spot.radius = 300;
            spot.faderadius = 200;
            spot.sector = 0;
            spot.r = spot.g = spot.b = 200;
            spot.reserved = -1;
            spot.publicFlags = LIGHT_PUBLIC_SHADOW;
            ASSERT_GE(luster_insertLight(spot), 0);
        }
        // The state right after the set-up, in the first frame and in the two after it.
        GlStateSnapshot setUp[3];
        for (GlStateSnapshot& snapshot : setUp) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            if (mode == 3) {
                drawrooms(CAM_X, CAM_Y, CAM_Z, int32_t(CAM_ANGLE) << 16, 100 << 16, 0);
                snapshot = glSnapshot();
            } else {
                luster_beginFrame();
                snapshot = glSnapshot();
                drawrooms(CAM_X, CAM_Y, CAM_Z, int32_t(CAM_ANGLE) << 16, 100 << 16, 0);
            }
            EXPECT_EQ(glCacheDisagreements(glSnapshot()), "");
            drawmasked();
            EXPECT_EQ(glCacheDisagreements(glSnapshot()), "") << "after the masked pass";
        }
        const GlStateSnapshot& s = setUp[0];
        EXPECT_TRUE(s.depthTest);
        EXPECT_EQ(s.depthFunc, GL_LEQUAL);
        EXPECT_TRUE(s.depthMask);
        EXPECT_FALSE(s.blend);
        EXPECT_FALSE(s.alphaTest);
        EXPECT_FALSE(s.polygonOffsetFill);
        EXPECT_FALSE(s.stencilTest);
        EXPECT_FALSE(s.scissorTest);
        EXPECT_FALSE(s.clipPlane0);
        for (const GLboolean on : s.colourMask)
            EXPECT_TRUE(on);
        EXPECT_EQ(s.polygonMode[0], GL_FILL);
        EXPECT_EQ(s.polygonMode[1], GL_FILL);
        EXPECT_EQ(s.blendEquation, GL_FUNC_ADD);
        EXPECT_EQ(s.cullFace, GL_BACK);
        EXPECT_EQ(s.frontFace, GL_CCW);
        EXPECT_EQ(s.cull, mode == 4) << "the lit renderer culls back faces; Prism culls nothing";
        if (mode == 4) {
            EXPECT_EQ(s.viewport[0], 0);
            EXPECT_EQ(s.viewport[1], 0);
            EXPECT_EQ(s.viewport[2], W);
            EXPECT_EQ(s.viewport[3], H);
            EXPECT_EQ(s.program, 0);
        }
        // Prism's set-up snapshot follows its opaque world, which binds the same textures every frame
        // (and draws with the alpha test off, which every draw of its masked pass sets up for itself);
        // the lit renderer's precedes it, and its face sprites keep the last wall or floor sprite's bias
        // from one frame to the next.
        const unsigned skip =
            mode == 3 ? unsigned(GL_SKIP_ALPHA_FUNCTION) : GL_SKIP_BINDINGS | GL_SKIP_OFFSET_VALUES;
        for (int frame = 1; frame < 3; frame++)
            EXPECT_EQ(glSnapshotChanges(setUp[0], setUp[frame], skip), "") << "frame " << frame;
        if (mode == 4) luster_shutdown();
        bpp = 8;
        currentRendmode = 0;
    }
}

} // namespace

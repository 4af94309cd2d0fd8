// The lit renderer's start-up, shut-down, map preparation and high palookups, on a stand-in driver.
#include "engine/luster/lights.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_geometry.h"
#include "engine/core/memory.h"
#include "engine/models/md3file.h"
#include "engine/models/model.h"
#include "tools/gen/gen_md3.h"
#include "engine/video/videomode.h"
#include "tests/luster/luster_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cstring>
#include <vector>

namespace {

class LusterLifecycleTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        lustergl::install();
        xdim = 640;
        ydim = 480;
    }
    LogCapture log;
};

TEST_F(LusterLifecycleTest, MissingFeatureRefusesStartWithBothMessagesAndMakesNothing) {
    const uint32_t features[] = {GLFEATURE_DEPTH_TEXTURES,
                                 GLFEATURE_FBO,
                                 GLFEATURE_GLSL,
                                 GLFEATURE_MULTITEXTURE,
                                 GLFEATURE_OCCLUSION_QUERIES,
                                 GLFEATURE_RECT_TEXTURES,
                                 GLFEATURE_SHADOW_TEXTURES,
                                 GLFEATURE_NPOT};
    for (uint32_t missing : features) {
        SCOPED_TRACE(missing);
        lustergl::install();
        glInfo.features = 0x93f0 & ~missing;
        log.clear();
        EXPECT_EQ(luster_startup(), 0);
        EXPECT_TRUE(log.has(LOG_PR, "Your video card driver/combo doesn't support the necessary features!"));
        EXPECT_TRUE(log.has(LOG_PR, "Disabling Luster..."));
        EXPECT_EQ(lustergl::state().calls, 0);
        EXPECT_EQ(lusterState.fbos, nullptr);
        EXPECT_EQ(lusterState.tessellator, nullptr);
    }
    // Buffer storage, sampler objects and the rest are not needed.
    lustergl::install();
    glInfo.features = 0x93f0;
    EXPECT_EQ(luster_startup(), 1);
}

TEST_F(LusterLifecycleTest, FrameBufferRecordsFollowShadowCountAndDetail) {
    struct Case {
        int count, detail, ati;
        int shadowSize;
        int filtering; // r_pr_shadowfiltering
    };
    const Case cases[] = {{0, 0, 0, 128, 1}, {3, 5, 0, 4096, 0}, {2, 2, 1, 512, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        lustergl::install();
        r_pr_shadowcount = c.count;
        r_pr_shadowdetail = c.detail;
        r_pr_ati_fboworkaround = c.ati;
        r_pr_shadowfiltering = c.filtering;
        ASSERT_EQ(luster_startup(), 1);
        ASSERT_EQ(lusterState.fboCount, c.count + 1);
        const LusterFbo& screen = lusterState.fbos[0];
        EXPECT_EQ(screen.target, uint32_t(GL_TEXTURE_RECTANGLE));
        EXPECT_EQ(screen.width, 640);
        EXPECT_EQ(screen.height, 480);
        EXPECT_NE(screen.colour, 0u);
        // The screen copy is read texel for texel.
        std::map<GLenum, GLint>& screenParams = lustergl::state().texParams[screen.colour];
        EXPECT_EQ(screenParams[GL_TEXTURE_MIN_FILTER], GL_NEAREST);
        EXPECT_EQ(screenParams[GL_TEXTURE_MAG_FILTER], GL_NEAREST);
        for (int i = 1; i <= c.count; i++) {
            const LusterFbo& fbo = lusterState.fbos[i];
            EXPECT_EQ(fbo.target, uint32_t(GL_TEXTURE_2D));
            EXPECT_EQ(fbo.width, c.shadowSize);
            EXPECT_EQ(fbo.height, c.shadowSize);
            EXPECT_EQ(fbo.colour != 0, c.ati != 0);
            const lustergl::TextureImage& depth = lustergl::state().images[fbo.depth];
            EXPECT_EQ(depth.width, c.shadowSize);
            EXPECT_EQ(depth.internalFormat, GL_DEPTH_COMPONENT);
            std::map<GLenum, GLint>& params = lustergl::state().texParams[fbo.depth];
            EXPECT_EQ(params[GL_TEXTURE_MIN_FILTER], c.filtering ? GL_LINEAR : GL_NEAREST);
            EXPECT_EQ(params[GL_TEXTURE_MAG_FILTER], c.filtering ? GL_LINEAR : GL_NEAREST);
            EXPECT_EQ(params[GL_TEXTURE_COMPARE_FUNC], GL_LEQUAL);
        }
        for (int i = 0; i <= c.count; i++) {
            const LusterFbo& fbo = lusterState.fbos[i];
            const auto attached = lustergl::state().attachments[fbo.framebuffer];
            EXPECT_EQ(attached.first, fbo.colour);
            EXPECT_EQ(attached.second, fbo.depth);
        }
        luster_shutdown();
    }
}

TEST_F(LusterLifecycleTest, IncompleteFrameBufferIsLoggedByNumberAndKept) {
    r_pr_shadowcount = 2;
    // The third frame buffer made is record 2.
    lustergl::state().incompleteFramebuffers = {0};
    gl.genFramebuffers = [](GLsizei n, GLuint* names) {
        static int made = 0;
        for (int i = 0; i < n; i++) {
            names[i] = lustergl::newName(lustergl::state().framebuffers);
            if (++made == 3) lustergl::state().incompleteFramebuffers = {names[i]};
        }
    };
    ASSERT_EQ(luster_startup(), 1);
    EXPECT_TRUE(log.has(LOG_PR, "FBO #2 initialization failed."));
    EXPECT_FALSE(log.contains("FBO #0"));
    EXPECT_FALSE(log.contains("FBO #1"));
    EXPECT_EQ(lusterState.fboCount, 3);
}

TEST_F(LusterLifecycleTest, EmptyMapMakesBuffersOfSizeZeroAndNoBoardLine) {
    lustergl::loadMap(GenMap{});
    ASSERT_EQ(luster_startup(), 1);
    EXPECT_TRUE(lustergl::bytes(lusterState.mapVertexBuffer).empty());
    EXPECT_FALSE(log.logged("Board loaded."));
    EXPECT_TRUE(log.logged("Initialization complete in 0 ms.") ||
                log.hasPrefix(LOG_PR, "Initialization complete"));

    lustergl::loadMap(genmap_twoRooms());
    luster_prepareMap();
    EXPECT_TRUE(log.has(LOG_PR, "Board loaded."));
    EXPECT_EQ(lustergl::bytes(lusterState.mapVertexBuffer).size(), size_t(8 * (288 + 48)));
    EXPECT_EQ(lusterState.wallPartStart, 8 * 48);
}

// A sector's ceiling and floor are drawn from their places in the map's vertex buffer, each with an
// element buffer of its own for its triangles: no vertex buffer of their own is made (one would hold
// nothing the drawing reads).
TEST_F(LusterLifecycleTest, ASectorsPlanesHoldOnlyTheirElementBuffers) {
    lustergl::loadMap(genmap_twoRooms());
    ASSERT_EQ(luster_startup(), 1);
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s);
        ASSERT_NE(lusterSectors[s], nullptr);
        for (const LusterPlane* plane : {&lusterSectors[s]->floor, &lusterSectors[s]->ceil}) {
            EXPECT_EQ(plane->vbo, 0u);
            EXPECT_GE(plane->mapOffset, 0);
            EXPECT_EQ(lustergl::state().buffers.count(plane->ivbo), 1u);
            EXPECT_FALSE(lustergl::bytes(plane->ivbo).empty());
        }
    }
    luster_shutdown();
}

TEST_F(LusterLifecycleTest, SecondPreparationLeavesNoObjectOfTheFirst) {
    lustergl::loadMap(genmap_sectorWithHole());
    ASSERT_EQ(luster_startup(), 1);
    const std::set<GLuint> before = lustergl::state().buffers;
    const std::set<GLuint> texturesBefore = lustergl::state().textures;
    lusterState.artMapTextures[7] = *texturesBefore.begin(); // as the materials would make one
    lustergl::state().textures.insert(999999);
    lusterState.basePaletteTextures[3] = 999999;

    lustergl::loadMap(genmap_twoRooms());
    luster_prepareMap();
    // Only the stream buffer and the frame buffers' textures survive from start-up.
    int survivors = 0;
    for (GLuint name : before)
        survivors += lustergl::state().buffers.count(name) ? 1 : 0;
    EXPECT_EQ(survivors, 1);
    EXPECT_EQ(lustergl::state().textures.count(999999), 0u);
    EXPECT_EQ(lusterState.artMapTextures[7], 0u);
    for (int s = 0; s < 2; s++)
        ASSERT_NE(lusterSectors[s], nullptr);
    EXPECT_EQ(lusterSectors[2], nullptr);
    for (int w = 0; w < 8; w++)
        EXPECT_NE(lusterWalls[w], nullptr);
    EXPECT_EQ(lusterWalls[8], nullptr);

    // Shut-down deletes everything but the stream buffer, which belongs to the stream module.
    luster_shutdown();
    EXPECT_EQ(lustergl::state().buffers.size(), 1u);
    EXPECT_TRUE(lustergl::state().textures.empty());
    EXPECT_TRUE(lustergl::state().framebuffers.empty());
    luster_shutdown(); // again: nothing left to release
}

TEST_F(LusterLifecycleTest, BucketsMapTheIndexBufferOnlyWithBufferStorage) {
    lustergl::loadMap(genmap_boxRoom());
    r_pr_buckets = 1;
    ASSERT_EQ(luster_startup(), 1);
    ASSERT_NE(lusterState.mapIndexMapping, nullptr);
    EXPECT_EQ(lustergl::bytes(lusterState.mapIndexBuffer).size(), size_t(262140));
    EXPECT_EQ(
        lustergl::state().storageFlags[lusterState.mapIndexBuffer],
        GLbitfield(GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT));

    // A driver without buffer storage: no mapping (nothing to copy through), one line for the run.
    glInfo.features &= ~GLFEATURE_BUFFER_STORAGE;
    log.clear();
    luster_prepareMap();
    EXPECT_EQ(lusterState.mapIndexMapping, nullptr);
    // Said at the first refusal, not only at a later one.
    EXPECT_TRUE(log.logged("Luster: the driver has no buffer storage; material buckets are off."));
    luster_prepareMap();
    EXPECT_EQ(lusterState.mapIndexMapping, nullptr);
    int lines = 0;
    for (const std::string& line : log.lines())
        lines += line.find("buckets are off") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);

    // Buckets off in the settings: no storage at all.
    glInfo.features |= GLFEATURE_BUFFER_STORAGE;
    r_pr_buckets = 0;
    luster_prepareMap();
    EXPECT_EQ(lusterState.mapIndexMapping, nullptr);
    EXPECT_TRUE(lustergl::bytes(lusterState.mapIndexBuffer).empty());
}

TEST_F(LusterLifecycleTest, FailedMappingTurnsBucketsOff) {
    lustergl::loadMap(genmap_boxRoom());
    r_pr_buckets = 1;
    lustergl::state().mapFails = true;
    ASSERT_EQ(luster_startup(), 1);
    EXPECT_EQ(lusterState.mapIndexMapping, nullptr);
    EXPECT_TRUE(log.contains("buckets are off"));
}

// The models' buffers of this renderer belong to its context: shut-down deletes them while it is
// current, and a start-up (which shuts down first) leaves none of an earlier context behind.
TEST_F(LusterLifecycleTest, ShutdownDeletesTheModelsBuffersWhileTheContextIsCurrent) {
    model_setupStore();
    const std::vector<uint8_t> file = genmd3_write(genmd3_cube({"idle"}));
    md3model* model = model_readMemory("cube.md3", file.data(), int64_t(file.size()));
    ASSERT_NE(model, nullptr);
    const int surfaces = model->header.surfaceCount;
    ASSERT_GT(surfaces, 0);
    modelStoreState.capacity = 2;
    modelList = static_cast<Model**>(memory_calloc(2, sizeof(Model*)));
    modelList[0] = &model->head;
    modelCount = 2; // entry 1 is a removed model
    auto give = [&] {
        for (uint32_t** list :
             {&model->lusterIndexBuffers, &model->lusterTexCoordBuffers, &model->lusterFrameBuffers}) {
            *list = static_cast<uint32_t*>(memory_calloc(size_t(surfaces), sizeof(uint32_t)));
            gl.genBuffers(surfaces, *list);
        }
    };
    give();
    const size_t live = lustergl::state().buffers.size();
    ASSERT_EQ(luster_startup(), 1); // shuts down first
    EXPECT_EQ(model->lusterIndexBuffers, nullptr);
    EXPECT_EQ(model->lusterTexCoordBuffers, nullptr);
    EXPECT_EQ(model->lusterFrameBuffers, nullptr);
    give();
    const std::set<GLuint> before = lustergl::state().buffers;
    luster_shutdown();
    EXPECT_EQ(model->lusterIndexBuffers, nullptr);
    EXPECT_EQ(model->lusterFrameBuffers, nullptr);
    // Only the stream buffer is left.
    EXPECT_EQ(lustergl::state().buffers.size(), 1u);
    EXPECT_LT(lustergl::state().buffers.size(), before.size());
    EXPECT_GE(live, size_t(3 * surfaces));
}

TEST_F(LusterLifecycleTest, StartupPrepareMapAndSkyDirections) {
    lustergl::loadMap(genmap_twoRooms());
    ASSERT_EQ(luster_startup(), 1);
    for (int s = 0; s < 2; s++)
        ASSERT_NE(lusterSectors[s], nullptr);
    EXPECT_FLOAT_EQ(lusterState.skyDirections[0][0], -1.0f);
    EXPECT_FLOAT_EQ(lusterState.skyDirections[4][1], 1.0f);
    EXPECT_NEAR(lusterState.skyDirections[8][0], 1.0f, 1e-6);
    EXPECT_EQ(lusterState.overrideBits, ~0u);
    EXPECT_EQ(lusterState.skyVertexBuffer, 0u); // made by the sky drawing, not here
    EXPECT_TRUE(log.has(LOG_PR, "Initializing Luster subsystem..."));
    EXPECT_TRUE(log.has(LOG_PR, "Board loaded."));
}

// Each frame the renderer checks that its records still fit the map: same wall count, a record for each
// sector with that sector's wall count and none past the last. Only a misfit prepares the map again.
TEST_F(LusterLifecycleTest, TheMapIsPreparedAgainOnlyWhenItsLayoutNoLongerFits) {
    lustergl::loadMap(genmap_twoRooms());
    r_pr_verbosity = 1;
    // Before start-up there are no records to fit.
    luster_followMapLayout();
    EXPECT_EQ(lusterState.mapVertexBuffer, 0u);
    EXPECT_EQ(lusterSectors[0], nullptr);
    ASSERT_EQ(luster_startup(), 1);
    const auto preparedAgain = [&] {
        log.clear();
        luster_followMapLayout();
        return log.has(LOG_PR, "Board loaded.");
    };
    EXPECT_FALSE(preparedAgain());
    // A sector's record made for another number of walls.
    lusterSectors[1]->floor.vertcount = 3;
    EXPECT_TRUE(preparedAgain());
    EXPECT_EQ(lusterSectors[1]->floor.vertcount, 4);
    EXPECT_FALSE(preparedAgain());
    // The last sector gone, every wall kept: its record is left over.
    numsectors = 1;
    EXPECT_TRUE(preparedAgain());
    EXPECT_EQ(lusterSectors[1], nullptr);
    EXPECT_FALSE(preparedAgain());
    // More walls than the records were made for, the sectors' own counts unchanged.
    numwalls = 9;
    EXPECT_TRUE(preparedAgain());
    EXPECT_EQ(lusterState.wallPartStart, 9 * 48);
    EXPECT_FALSE(preparedAgain());
    // Back to both sectors.
    numsectors = 2;
    EXPECT_TRUE(preparedAgain());
    EXPECT_NE(lusterSectors[1], nullptr);
    EXPECT_FALSE(preparedAgain());
}

TEST_F(LusterLifecycleTest, PreparationEmptiesLightListsAndTheLightTable) {
    lustergl::loadMap(genmap_boxRoom());
    r_pr_lighting = 1;
    light record = {};
    record.sector = 0;
    record.range = 100;
    ASSERT_GE(luster_insertLight(record), 0);
    ASSERT_EQ(luster_startup(), 1);
    EXPECT_EQ(lusterLightCount, 0);
    EXPECT_FALSE(lusterLights[0].flags & LIGHT_ACTIVE);
    for (int i = 0; i < LUSTER_PLANE_LIGHTS; i++) {
        EXPECT_EQ(lusterSectors[0]->floor.lights[i], -1);
        EXPECT_EQ(lusterWalls[0]->mask.lights[i], -1);
    }
}

TEST_F(LusterLifecycleTest, StaleTexturesAndRecullLights) {
    lustergl::loadMap(genmap_twoRooms());
    ASSERT_EQ(luster_startup(), 1);
    lusterSprites[5] = static_cast<LusterSprite*>(calloc(1, sizeof(LusterSprite)));
    luster_staleAllTextures();
    EXPECT_EQ(lusterSprites[5]->hash, 0xdeadbeefu);
    EXPECT_TRUE(lusterSectors[1]->flags & LUSTER_TEXTURES_STALE);
    EXPECT_TRUE(lusterWalls[7]->flags & LUSTER_TEXTURES_STALE);
    free(lusterSprites[5]);
    lusterSprites[5] = nullptr;

    lusterLights[3].flags = LIGHT_ACTIVE;
    lusterLights[4].flags = 0;
    luster_recullActiveLights();
    EXPECT_EQ(lusterLights[3].flags, LIGHT_ACTIVE | LIGHT_INVALIDATE);
    EXPECT_EQ(lusterLights[4].flags, 0);
}

std::vector<uint8_t> lookupTable(uint8_t seed) {
    std::vector<uint8_t> table(HIGHPALOOKUP_BYTES_PER_TABLE);
    for (size_t i = 0; i < table.size(); i++)
        table[i] = uint8_t(i * 7 + seed);
    return table;
}

TEST_F(LusterLifecycleTest, HighPalookupsKeepTheLastTableAndBecomeTexturesAtStartup) {
    const std::vector<uint8_t> first = lookupTable(1), second = lookupTable(2);
    luster_storeHighPalookup(3, 14, first.data());
    luster_storeHighPalookup(3, 14, second.data());
    luster_storeHighPalookup(0, 200, first.data());
    luster_storeHighPalookup(256, 0, first.data()); // no such base palette: nothing stored
    luster_storeHighPalookup(-1, 0, first.data());
    luster_storeHighPalookup(4, 256, first.data()); // no such palette
    luster_storeHighPalookup(4, -1, first.data());
    // The first and last palettes are palettes like any other.
    luster_storeHighPalookup(5, 0, first.data());
    luster_storeHighPalookup(255, 255, second.data());
    EXPECT_EQ(highPalookups[4], nullptr);
    ASSERT_NE(highPalookups[5], nullptr);
    ASSERT_NE(highPalookups[5][0].data, nullptr);
    EXPECT_EQ(memcmp(highPalookups[5][0].data, first.data(), first.size()), 0);
    ASSERT_NE(highPalookups[255], nullptr);
    ASSERT_NE(highPalookups[255][255].data, nullptr);
    EXPECT_EQ(memcmp(highPalookups[255][255].data, second.data(), second.size()), 0);
    ASSERT_NE(highPalookups[3], nullptr);
    EXPECT_EQ(memcmp(highPalookups[3][14].data, second.data(), second.size()), 0);
    EXPECT_EQ(highPalookups[3][13].data, nullptr);
    EXPECT_EQ(highPalookups[1], nullptr);
    EXPECT_EQ(highPalookups[3][14].texture, 0u); // no texture before start-up

    ASSERT_EQ(luster_startup(), 1);
    for (auto [base, palette] : {std::pair{3, 14}, std::pair{0, 200}}) {
        const GLuint texture = highPalookups[base][palette].texture;
        ASSERT_NE(texture, 0u);
        const lustergl::TextureImage& image = lustergl::state().images[texture];
        EXPECT_EQ(image.target, GLenum(GL_TEXTURE_3D));
        EXPECT_EQ(image.width * image.height * image.depth, 64 * 64 * 64);
        EXPECT_EQ(image.internalFormat, GL_RGBA);
        EXPECT_EQ(image.pixelFormat, GLenum(GL_BGRA)); // the tables are stored blue first
        // Filtered between the cube's entries, and clamped at its faces.
        std::map<GLenum, GLint>& params = lustergl::state().texParams[texture];
        EXPECT_EQ(params[GL_TEXTURE_MIN_FILTER], GL_LINEAR);
        EXPECT_EQ(params[GL_TEXTURE_MAG_FILTER], GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            EXPECT_EQ(params[wrap], GL_CLAMP_TO_EDGE) << wrap;
    }
    luster_shutdown();
    EXPECT_EQ(highPalookups[3][14].texture, 0u);
    EXPECT_TRUE(lustergl::state().textures.empty());
    ASSERT_NE(highPalookups[3][14].data, nullptr); // the table stays
}

// The map vertex buffer holds each sector's floor at 2 x wallptr and ceiling right after, and each
// wall's three quads at numwalls x 48 + 288 w.
TEST_F(LusterLifecycleTest, MapVertexBufferReadBackEqualsTheRecords) {
    GenMap map = genmap_roomsWithWindows(3, 2);
    lustergl::loadMap(map);
    ASSERT_EQ(luster_startup(), 1);
    const std::vector<uint8_t>& bytes = lustergl::bytes(lusterState.mapVertexBuffer);
    ASSERT_EQ(bytes.size(), size_t(numwalls) * 336);
    const auto* vertices = reinterpret_cast<const LusterVertex*>(bytes.data());
    auto samePosition = [](const LusterVertex& a, const LusterVertex& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v;
    };
    for (int s = 0; s < numsectors; s++) {
        const LusterSector* record = lusterSectors[s];
        const int n = sectors[s].wallnum;
        for (int i = 0; i < n; i++) {
            EXPECT_TRUE(samePosition(vertices[2 * sectors[s].wallptr + i], record->floor.buffer[i])) << s;
            EXPECT_TRUE(samePosition(vertices[2 * sectors[s].wallptr + n + i], record->ceil.buffer[i])) << s;
        }
    }
    for (int w = 0; w < numwalls; w++) {
        const LusterWall* record = lusterWalls[w];
        const LusterVertex* quads =
            reinterpret_cast<const LusterVertex*>(bytes.data() + numwalls * 48 + 288 * w);
        for (int i = 0; i < 4; i++) {
            if (record->wall.buffer) {
                EXPECT_TRUE(samePosition(quads[i], record->wall.buffer[i])) << w;
            }
            if (record->over.buffer) {
                EXPECT_TRUE(samePosition(quads[4 + i], record->over.buffer[i])) << w;
            }
            EXPECT_TRUE(samePosition(quads[8 + i], record->mask.buffer[i])) << w;
        }
        EXPECT_EQ(record->wall.mapOffset, (numwalls * 48 + 288 * w) / 24);
        EXPECT_EQ(record->mask.mapOffset, (numwalls * 48 + 288 * w) / 24 + 8);
    }
    EXPECT_EQ(lustergl::state().outOfRangeWrites, 0);
}

} // namespace

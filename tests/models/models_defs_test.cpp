// DEF scripts loading generated MD3 and MD2 files into the real model store, without a display.
#include "engine/art/defs.h"
#include "engine/art/defs_models.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/video/videomode.h"
#include "tests/models/models_testutil.h"

namespace {

using modeltest::ModelTest;
using modeltest::namedCube;

class ModelDefsTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ASSERT_EQ(gen_writeFile(dir + "/cube.md3", genmd3_write(namedCube())), 0);
        ASSERT_EQ(gen_writeFile(dir + "/cube.png", {0}), 0);
        ASSERT_EQ(gen_writeFile(dir + "/pyramid.md2", genmd2_write(genmd2_pyramid({"stand", "crouch"}))), 0);
    }
    int loadDef(const std::string& text) {
        EXPECT_EQ(writeFile(dir + "/main.def", text), 0);
        return defs_loadFile("main.def");
    }
};

TEST_F(ModelDefsTest, GeneratedFilesLoadAndTheirDefinitionsLand) {
    ASSERT_EQ(loadDef("model \"cube.md3\" {\n"
                      "  scale 2.5 shade 3 zadd 1.5 flags 1\n"
                      "  skin { pal 0 file \"cube.png\" }\n"
                      "  frame { name \"idle\" tile 100 }\n"
                      "  frame { name \"walk2\" tile 100 pal 4 smoothduration 0.25 }\n"
                      "  anim { frame0 \"walk1\" frame1 \"walk3\" fps 10 flags 1 }\n"
                      "  hud { tile 100 xadd 1 flipped }\n"
                      "}\n"
                      "model \"pyramid.md2\" { frame { name \"crouch\" tile 200 } }\n"),
              0);
    EXPECT_EQ(log.count(LOG_ERROR), 0);
    ASSERT_EQ(modelCount, 2);
    const md3model* cube = model_findMd3(0);
    ASSERT_NE(cube, nullptr);
    EXPECT_FLOAT_EQ(cube->head.scale, 2.5f);
    EXPECT_EQ(cube->head.shadeOffset, 3);
    EXPECT_FLOAT_EQ(cube->head.zadd, 1.5f);
    EXPECT_EQ(cube->head.flags, 1);
    ASSERT_NE(cube->skins, nullptr);
    EXPECT_STREQ(cube->skins->file, "cube.png");
    ASSERT_NE(cube->animations, nullptr);
    EXPECT_EQ(cube->animations->startFrame, 1);
    EXPECT_EQ(cube->animations->endFrame, 3);
    EXPECT_EQ(cube->animations->fps, 655);
    EXPECT_EQ(cube->animations->flags, 1);
    EXPECT_EQ(tileModels[100].modelId, 0);
    EXPECT_EQ(tileModels[100].frame, 0);
    const int32_t variant = model_lookupForTile(100, 4);
    EXPECT_EQ(variant, MAXTILES);
    EXPECT_EQ(tileModels[variant].frame, 2);
    EXPECT_EQ(tileModels[variant].smoothDuration, 16384);
    ASSERT_NE(tileModels[100].flippedHud, nullptr);
    EXPECT_FLOAT_EQ(tileModels[100].flippedHud->xadd, 1.0f);
    EXPECT_EQ(tileModels[200].modelId, 1);
    EXPECT_EQ(tileModels[200].frame, 1);
    EXPECT_EQ(model_findMd3(1)->surfaces[0].header.vertexCount, 18);
}

TEST_F(ModelDefsTest, AFaultyBlockRemovesItsModel) {
    ASSERT_EQ(loadDef("model \"cube.md3\" { frame { name \"idle\" tile 10 } }\n"
                      "model \"cube.md3\" {\n"
                      "  frame { name \"idle\" tile 11 }\n"
                      "  frame { name \"nosuch\" tile 12 }\n"
                      "}\n"
                      "model \"pyramid.md2\" { frame { name \"stand\" tile 13 } }\n"),
              0);
    EXPECT_TRUE(log.has(LOG_ERROR, "Model cube.md3 (1) removed due to errors in definition."));
    // The faulty model went whole; the next one took its id.
    ASSERT_EQ(modelCount, 2);
    EXPECT_EQ(tileModels[10].modelId, 0);
    EXPECT_EQ(tileModels[11].modelId, -1);
    EXPECT_EQ(tileModels[13].modelId, 1);
    EXPECT_EQ(model_findMd3(1)->surfaces[0].header.vertexCount, 18);
}

TEST_F(ModelDefsTest, AnUnreadableFileIsReportedAsBefore) {
    std::vector<uint8_t> bytes = genmd3_write(namedCube());
    bytes.resize(200);
    ASSERT_EQ(gen_writeFile(dir + "/cut.md3", bytes), 0);
    ASSERT_EQ(loadDef("model \"cut.md3\" { frame { name \"idle\" tile 10 } }\n"), 0);
    EXPECT_TRUE(log.has(LOG_ERROR, "Failed loading MD2/MD3 model cut.md3"));
    EXPECT_EQ(modelCount, 0);
}

TEST_F(ModelDefsTest, RenderModeFourPreparesTheModelsOnceWithOneMessage) {
    ASSERT_EQ(loadDef("model \"cube.md3\" { frame { name \"idle\" tile 10 } }\n"
                      "model \"pyramid.md2\" { frame { name \"stand\" tile 13 } }\n"),
              0);
    EXPECT_EQ(model_lightingPending(), 2);
    bpp = 32;
    EXPECT_EQ(videoApplyRenderMode(4), 0);
    EXPECT_EQ(model_lightingPending(), 0);
    EXPECT_NE(model_findMd3(1)->surfaces[0].lighting, nullptr);
    // A model loaded while the lit renderer is in use is prepared by the DEF parser at once.
    rendmode = currentRendmode = 4;
    ASSERT_EQ(loadDef("model \"cube.md3\" { frame { name \"walk1\" tile 14 } }\n"), 0);
    EXPECT_NE(model_findMd3(2)->surfaces[0].lighting, nullptr);
    EXPECT_EQ(videoApplyRenderMode(4), 0);
    EXPECT_EQ(log.count("Processing model data. This may take a while..."), 1);
}

} // namespace

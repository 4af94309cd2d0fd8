/*
 * Mostly runs command lines through osd_dispatch and checks the engine variables, log text and
 * hook calls that result; the GL string test calls its setup function directly. SetUp replaces the
 * mode, depth and palette hooks with lambdas that record into file-level variables, and clears
 * these because they outlive a single test. The mode and depth fakes also write state back, so a
 * later command sees what an earlier one changed.
 */
#include "engine/console/baselayer_cvars.h"

#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "tests/support/osd_testutil.h"

#include <cstring>

namespace {

// The current mode as the hooks report it: renderMode reads it and applyRenderMode stores it, so
// consecutive setrendermode commands build on each other.
int mode;
std::vector<int> applied;
std::vector<std::string> depthSwitches;
std::vector<int> brightness;

class BaselayerCvarTest : public OsdTest {
protected:
    void SetUp() override {
        OsdTest::SetUp();
        mode = 3;
        bpp = 32; // the window's depth: setrendermode reads it
        applied.clear();
        depthSwitches.clear();
        brightness.clear();
        videoCalls.renderMode = [] { return mode; };
        videoCalls.applyRenderMode = [](int m) {
            applied.push_back(m);
            mode = m;
        };
        // bpp has to change here as well. If it stayed at 32 after the drop to 8, the later change
        // from mode 0 to mode 4 would find no depth to cross and record no "32".
        editorVidmodeCalls.vidmodeCommand = [](const OsdCommandArgs* args) {
            depthSwitches.push_back(args->argv[0]);
            bpp = atoi(args->argv[0]);
            return 0;
        };
        paletteCalls.setCurrent = [](int b, int base, int flags) {
            EXPECT_EQ(base, 0);
            EXPECT_EQ(flags, 0);
            brightness.push_back(b);
        };
        ASSERT_EQ(baselayer_registerCvars(), 0);
    }
};

TEST_F(BaselayerCvarTest, RegistersTheEngineRows) {
    for (const char* name : {"lz4compressionlevel", "r_borderless", "r_maxfps", "vid_gamma", "screenshot_dir",
                             "r_displayindex", "setrendermode", "glinfo"})
        EXPECT_NE(osd_findSymbol(name), nullptr) << name;
    osd_dispatch("screenshot_dir", 0);
    EXPECT_TRUE(log.contains("'screenshot_dir' is 'screenshots'"));
}

TEST_F(BaselayerCvarTest, SetrendermodeSwitchesAndCrossesDepth) {
    // Mode 3 is already current from SetUp, so nothing is applied. Mode 0 then needs 8 bits and
    // mode 4 needs 32, one depth switch each, while going from 4 to 3 stays at 32.
    osd_dispatch("setrendermode 3", 0);
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(log.contains("Rendering method changed"));
    osd_dispatch("setrendermode 0", 0);
    EXPECT_EQ(depthSwitches, (std::vector<std::string>{"8"}));
    EXPECT_EQ(applied, (std::vector<int>{0}));
    EXPECT_TRUE(log.contains("Rendering method changed to software (C)."));
    osd_dispatch("setrendermode 4", 0);
    EXPECT_EQ(depthSwitches, (std::vector<std::string>{"8", "32"}));
    EXPECT_TRUE(log.contains("Rendering method changed to Luster (for great justice)."));
    osd_dispatch("setrendermode 3", 0);
    EXPECT_EQ(depthSwitches.size(), 2u);
    EXPECT_TRUE(log.contains("Rendering method changed to Prism."));
    for (const char* bad : {"setrendermode", "setrendermode 2", "setrendermode 3 4", "setrendermode x"}) {
        log.clear();
        osd_dispatch(bad, 0);
        EXPECT_TRUE(log.contains("setrendermode <number>: sets the engine's rendering mode.")) << bad;
    }
    EXPECT_EQ(applied.size(), 3u);
}

TEST_F(BaselayerCvarTest, MaxFpsKeepsPositiveValuesWithin30To1000) {
    struct Case {
        const char* line;
        int expected;
    };
    // 10 is raised to 30 and 5000 lowered to 1000. Zero and -1 pass unchanged, but -9 becomes -2,
    // the lowest value kept.
    for (const Case& c : {Case{"r_maxfps 10", 30}, Case{"r_maxfps 5000", 1000}, Case{"r_maxfps -1", -1},
                          Case{"r_maxfps 0", 0}, Case{"r_maxfps -9", -2}, Case{"r_maxfps 144", 144}}) {
        osd_dispatch(c.line, 0);
        EXPECT_EQ(r_maxfps, c.expected) << c.line;
    }
}

TEST_F(BaselayerCvarTest, GammaSetsBrightness) {
    // The results fit (gamma - 1) * 10 held within 0 to 10: 1.5 gives 5, 0.5 would give -5 and
    // becomes 0, 2 gives 10, and 9 gives no more than that.
    osd_dispatch("vid_gamma 1.5; vid_gamma 0.5; vid_gamma 2; vid_gamma 9", 0);
    EXPECT_EQ(brightness, (std::vector<int>{5, 0, 10, 10}));
    osd_dispatch("vid_contrast 1.2", 0);
    EXPECT_EQ(brightness.back(), 10);
    EXPECT_FLOAT_EQ(vid_contrast, 1.2f);
}

TEST_F(BaselayerCvarTest, DisplayIndexOutsideTheDisplaysListsThem) {
    osd_dispatch("r_displayindex 5", 0);
    EXPECT_EQ(r_displayindex, 0);
    EXPECT_TRUE(log.contains("r_displayindex: change video display."));
    log.clear();
    osd_dispatch("r_displayindex -1", 0);
    EXPECT_EQ(r_displayindex, 0);
    EXPECT_TRUE(log.contains("Detected displays:"));
}

TEST_F(BaselayerCvarTest, GlStringsSetFeatures) {
    // Static, so that the lambda below can read it without a capture.
    static const char* resolvable[] = {"glCompressedTexImage2D", "glGetCompressedTexImage"};
    baselayer_setGlStrings(
        "ATI Technologies Inc.", "Radeon X1900", "2.1",
        "GL_ARB_texture_compression GL_EXT_bgra GL_OES_framebuffer_object GL_KHR_robustness",
        [](const char* name) -> void* {
            for (const char* r : resolvable)
                if (!strcmp(r, name)) return reinterpret_cast<void*>(1);
            return nullptr;
        });
    EXPECT_EQ(glAtiFboWorkaround, 1);
    EXPECT_EQ(glAtiR520Workaround, 1);
    EXPECT_EQ(glInfo.features,
              GLFEATURE_TEXTURE_COMPRESSION | GLFEATURE_BGRA | GLFEATURE_FBO | GLFEATURE_RESET_NOTIFICATION);
    // With no resolver the compression bit is withheld although the extension is listed. The bits
    // from the previous call vanish too: features are rebuilt on each call, not added to.
    baselayer_setGlStrings("ATI Technologies Inc", "x", "2.1", "GL_ARB_texture_compression", nullptr);
    EXPECT_EQ(glInfo.features, 0u);
    baselayer_setGlStrings("Mesa", "x", "2.1", "GL_ARB_texture_compression", nullptr);
    EXPECT_EQ(glInfo.features, 0u);
    EXPECT_TRUE(log.contains("OpenGL driver lacks the necessary functions to use caching."));
}

TEST_F(BaselayerCvarTest, GlinfoListsFeaturesOnlyOnceFilled) {
    osd_dispatch("glinfo", 0);
    EXPECT_TRUE(log.contains("OpenGL driver: Unknown 0.0.0"));
    EXPECT_FALSE(log.contains("BGRA textures"));
    glInfo.filled = 1;
    glInfo.maxAnisotropy = 1.0f;
    osd_dispatch("glinfo", 0);
    EXPECT_TRUE(log.contains(" BGRA textures:           not supported"));
    EXPECT_TRUE(log.contains(" Maximum anisotropy:      1.0 (no anisotropic filtering)"));
}

} // namespace

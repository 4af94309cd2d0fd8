// The GL settings table and its change handler.

#include "engine/gl/glcvars.h"

#include "engine/core/log.h"
#include "engine/console/osd.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glstate.h"
#include "engine/platform/displaybackend.h"
#include "engine/platform/sdlayer_window.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Every GL setting the console must offer, as the program registers it: name, type, flags, minimum,
// maximum, default, help text.
struct ExpectedRow {
    const char* name;
    // Selects both the expected type bit and the C type through which the row's untyped value
    // pointer is read.
    const char* type;
    uint32_t flags;
    // Whole numbers also for the float and double rows, whose limits are all integral.
    int32_t min, max;
    // Kept as text and converted per type: atoi for int and bool, strtof for float, strtod for
    // double.
    const char* defaultValue;
    const char* help; // null: r_vsync's four-line text, checked on its own
};

// The order matters: row i is compared with glCvarTable[i], and the test also relies on r_vsync
// being row 31 and on the r_pr_ rows starting at 39. A new setting has to go to the same position
// in both tables.
const ExpectedRow expectedRows[] = {
    {"r_texfilter", "int", 0x1602, 0, 5, "0",
     "changes the texture filtering settings (overrides r_useindexedcolortextures)"},
    {"r_prismDebug", "int", 0x2, 0, 3, "0", "Set the verbosity of Prism GL debug messages"},
    {"r_detailmapping", "bool", 0x8, 0, 1, "1", "enable/disable detail mapping"},
    {"r_glowmapping", "bool", 0x8, 0, 1, "1", "enable/disable glow mapping"},
    {"r_memcache", "bool", 0x8, 0, 1, "1", "enable/disable texture cache memory cache"},
    {"r_polygonmode", "int", 0x102, 0, 3, "0", "debugging feature"},
    {"r_texcache", "int", 0x2, 0, 2, "2", "enable/disable OpenGL compressed texture cache"},
    {"r_animsmoothing", "bool", 0x8, 0, 1, "1", "enable/disable model animation smoothing"},
    {"r_anisotropy", "int", 0x602, 1, 16, "16",
     "changes the OpenGL texture anisotropy setting (requires r_useindexedcolortextures to be off)"},
    {"r_downsize", "int", 0x202, 0, 5, "0", "controls downsizing factor (quality) for hires textures"},
    {"r_finishbeforeswap", "bool", 0x8, 0, 1, "0",
     "run glFinish() before swapping when 'r_glfinish' is 1 and when not using KMT vsync"},
    {"r_fullbrights", "bool", 0x8, 0, 1, "1", "enable/disable fullbright textures"},
    {"r_glfinish", "bool", 0x8, 0, 1, "0", "run glFinish() after swapping buffers when not using KMT vsync"},
    {"r_models", "bool", 0x8, 0, 1, "1", "enable/disable model rendering"},
    {"r_nofog", "bool", 0x8, 0, 1, "0", "enable/disable GL fog"},
    {"r_npotwallmode", "int", 0x102, 0, 2, "2",
     "enable/disable emulation of walls with non-power-of-two height textures (Prism, r_hightile 0)"},
    {"r_parallaxskyclamping", "bool", 0x8, 0, 1, "1",
     "enable/disable parallaxed floor/ceiling sky texture clamping"},
    {"r_parallaxskypanning", "bool", 0x8, 0, 1, "1",
     "enable/disable parallaxed floor/ceiling panning when drawing a parallaxing sky"},
    {"r_projectionhack", "int", 0x2, 0, 2, "2", "enable/disable projection hack"},
    {"r_shadeinterpolate", "bool", 0x8, 0, 1, "1", "enable/disable shade interpolation"},
    {"r_shadescale", "float", 0x1, 0, 10, "1", "multiplier for shading"},
    {"r_shadescale_unbounded", "bool", 0x8, 0, 1, "0", "enable/disable allowance of complete blackness"},
    {"r_spritedepth", "float", 0x101, 1, 10, "1.0001", "depth offset for sprites"},
    {"r_spritedepthmul", "float", 0x101, 0, 1, "0.125", "depth offset multiplier for sprites"},
    {"r_texcompr", "int", 0x2, 0, 2, "1",
     "enable/disable OpenGL texture compression: 0: off  1: hightile only  2: ART and hightile"},
    {"r_texturemaxsize", "int", 0x102, 0, 4096, "0", "changes the maximum OpenGL texture size limit"},
    {"r_texturemiplevel", "int", 0x2, 0, 6, "0", "changes the highest OpenGL mipmap level used"},
    {"r_useindexedcolortextures", "bool", 0x1408, 0, 1, "1",
     "enable/disable indexed color texture rendering (disabled by r_texfilter, disables r_anisotropy)"},
    {"r_usenewshading", "int", 0x202, 0, 4, "4",
     "visibility/fog code: 0: orig. Prism   1: 07/2011   2: linear 12/2012   3: no neg. start 03/2014   4: "
     "base constant on shade table 11/2017"},
    {"r_usesamplerobjects", "bool", 0x1608, 0, 1, "1", "enable/disable OpenGL sampler objects"},
    {"r_usetileshades", "bool", 0x8, 0, 1, "1", "enable/disable apply shade tables to art tiles"},
    {"r_vsync", "int", 0x202, -1, 2, "0", nullptr},
    {"r_vertexarrays", "bool", 0x8, 0, 1, "1", "enable/disable using vertex arrays when drawing models"},
    {"r_yshearing", "bool", 0x8, 0, 1, "0", "enable/disable y-shearing"},
    {"r_flatsky", "bool", 0x8, 0, 1, "1", "enable/disable flat skies"},
    {"r_skyzbufferhack", "bool", 0x8, 0, 1, "0", "enable/disable prism sky z-buffer hack"},
    {"r_vbocount", "int", 0x2, 1, 256, "64",
     "sets the number of Vertex Buffer Objects to use when drawing models"},
    {"r_persistentStreamBuffer", "bool", 0x408, 0, 1, "1",
     "enable/disable persistent stream buffering (requires renderer restart)"},
    {"r_drawpolyVertsBufferLength", "int", 0x2, 8, 1000000, "30000",
     "sets the size of the vertex buffer for prism's streaming VBO rendering (requires renderer restart)"},
    {"r_pr_artmapping", "bool", 0x1008, 0, 1, "1", "enable/disable art mapping"},
    {"r_pr_ati_fboworkaround", "bool", 0x108, 0, 1, "0",
     "enable this to workaround an ATI driver bug that causes sprite shadows to be square - you need to "
     "restart the renderer for it to take effect"},
    {"r_pr_ati_nodepthoffset", "bool", 0x108, 0, 1, "0",
     "enable this to workaround an ATI driver bug that causes sprite drawing to freeze the game on Radeon "
     "X1x00 hardware - you need to restart the renderer for it to take effect"},
    {"r_pr_billboardingmode", "bool", 0x8, 0, 1, "1",
     "face sprite display method. 0: classic mode; 1: prism mode"},
    {"r_pr_buckets", "bool", 0x508, 0, 1, "0",
     "controls batching of primitives. 0: no batching. 1: buckets of materials."},
    {"r_pr_constrained", "bool", 0x408, 0, 1, "1",
     "tessellation mode. 0: normal. 1: constrained Delaunay triangulation."},
    {"r_pr_customaspect", "double", 0x20, 0, 3, "0.0", "if non-zero, forces the 3D view aspect ratio"},
    {"r_pr_gpusmoothing", "bool", 0x8, 0, 1, "1", "toggles model animation interpolation"},
    {"r_pr_highpalookups", "bool", 0x8, 0, 1, "1", "enable/disable highpalookups"},
    {"r_pr_hudangadd", "int", 0x102, -1024, 1024, "0", "overriden HUD angadd; see r_pr_overridehud"},
    {"r_pr_hudfov", "int", 0x102, 0, 1023, "512", "overriden HUD fov; see r_pr_overridehud"},
    {"r_pr_hudxadd", "float", 0x101, -100, 100, "0", "overriden HUD xadd; see r_pr_overridehud"},
    {"r_pr_hudyadd", "float", 0x101, -100, 100, "0", "overriden HUD yadd; see r_pr_overridehud"},
    {"r_pr_hudzadd", "float", 0x101, -100, 100, "0", "overriden HUD zadd; see r_pr_overridehud"},
    {"r_pr_lighting", "int", 0x402, 0, 2, "1", "enable/disable dynamic lights - restarts renderer"},
    {"r_pr_maxlightpasses", "int", 0x202, 0, 32, "5",
     "the maximal amount of lights a single object can by affected by"},
    {"r_pr_maxlightpriority", "int", 0x2, 0, 6, "6",
     "lowering that value removes less meaningful lights from the scene"},
    {"r_pr_normalmapping", "bool", 0x8, 0, 1, "1", "enable/disable virtual displacement mapping"},
    {"r_pr_nullrender", "int", 0x102, 0, 3, "0", "disable all draws when enabled, 2: disables updates too"},
    {"r_pr_overridehud", "bool", 0x108, 0, 1, "0",
     "overrides hud model parameters with values from the pr_hud* cvars; use it to fine-tune DEF tokens"},
    {"r_pr_overridemodelscale", "float", 0x101, 0, 500, "0",
     "overrides model scale if non-zero; use it to fine-tune DEF tokens"},
    {"r_pr_overrideparallax", "bool", 0x108, 0, 1, "0",
     "overrides parallax mapping scale and bias values with values from the pr_parallaxscale and "
     "pr_parallaxbias cvars; use it to fine-tune DEF tokens"},
    {"r_pr_overridespecular", "bool", 0x108, 0, 1, "0",
     "overrides specular material power and factor values with values from the pr_specularpower and "
     "pr_specularfactor cvars; use it to fine-tune DEF tokens"},
    {"r_pr_parallaxbias", "float", 0x101, -10, 10, "0", "overriden parallax mapping offset bias"},
    {"r_pr_parallaxscale", "float", 0x101, -10, 10, "0.1", "overriden parallax mapping offset scale"},
    {"r_pr_shadowcount", "int", 0x402, 0, 64, "5",
     "maximal amount of shadow emitting lights on screen - you need to restart the renderer for it to take "
     "effect"},
    {"r_pr_shadowdetail", "int", 0x402, 0, 5, "4",
     "sets the shadow map resolution - you need to restart the renderer for it to take effect"},
    {"r_pr_shadowfiltering", "bool", 0x408, 0, 1, "1",
     "enable/disable shadow edges filtering - you need to restart the renderer for it to take effect"},
    {"r_pr_shadows", "bool", 0x8, 0, 1, "1", "enable/disable dynamic shadows"},
    {"r_pr_specularfactor", "float", 0x101, -10, 1000, "1", "overriden specular material factor"},
    {"r_pr_specularmapping", "bool", 0x8, 0, 1, "1", "enable/disable specular mapping"},
    {"r_pr_specularpower", "float", 0x101, -10, 1000, "15", "overriden specular material power"},
    {"r_pr_verbosity", "int", 0x2, 0, 3, "1", "verbosity level of the luster renderer"},
    {"r_pr_wireframe", "bool", 0x108, 0, 1, "0", "toggles wireframe mode"},
};

// The tests replace entries in shared call tables and do not put them back themselves, so each
// relies on the fixture for a fresh start. Leaving videoCalls.modeTag alone is how a test runs
// without a video mode.
class GlCvarsTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        // The tests stand in for the 3D mode's tag: a setting that restarts the video mode must not set a
        // real one here.
        videoCalls.restart3dMode = [](int) { return 0; };
    }
    void TearDown() override {
        // Ends the registrations made by registerRows; one test calls TearDown and SetUp itself
        // and then registers the same rows again.
        osd_shutdown();
        OstravelTest::TearDown();
    }
    // Registers the rows as the base layer does.
    static void registerRows() {
        // The loop variable has to be a reference, because the address handed over must point into
        // glCvarTable and not at a copy that is gone after the step. The row's own flag decides
        // whether a change goes through prism_cvarSetter, with its follow-up work, or through the
        // console's default handler.
        for (OsdCvar& row : glCvarTable)
            osd_registerCvar(&row,
                             (row.flags & CVAR_OWN_HANDLER) ? prism_cvarSetter : osd_defaultCvarHandler);
    }
    LogCapture log{LOG_INFO};
};

TEST_F(GlCvarsTest, TableMatchesTheDocumentedSettings) {
    // Fails the build when the two tables differ in length, which also keeps the shared index
    // valid for both.
    static_assert(sizeof expectedRows / sizeof expectedRows[0] == GL_CVAR_COUNT);
    for (int i = 0; i < GL_CVAR_COUNT; i++) {
        const OsdCvar& row = glCvarTable[i];
        const ExpectedRow& want = expectedRows[i];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(row.name, want.name);
        EXPECT_EQ(row.flags, want.flags);
        EXPECT_EQ(row.min, want.min);
        EXPECT_EQ(row.max, want.max);
        if (want.help) {
            EXPECT_STREQ(row.desc, want.help);
        }
        const std::string type = want.type;
        // A value ANDed with its own negation keeps only its lowest set bit, as 12 & -12 gives 4.
        // A row with a single type bit yields that bit, and a row with none yields 0.
        const uint32_t typeBit = row.flags & CVAR_TYPE_MASK & -(row.flags & CVAR_TYPE_MASK);
        if (type == "int") {
            EXPECT_EQ(typeBit, CVAR_TYPE_INT);
            EXPECT_EQ(*static_cast<int32_t*>(row.value), atoi(want.defaultValue));
        } else if (type == "bool") {
            EXPECT_EQ(typeBit, CVAR_TYPE_BOOL);
            // A bool setting also lives in a 32-bit integer, so it is read like an int and only
            // its type bit differs.
            EXPECT_EQ(*static_cast<int32_t*>(row.value), atoi(want.defaultValue));
        } else if (type == "float") {
            EXPECT_EQ(typeBit, CVAR_TYPE_FLOAT);
            // The default is parsed straight to float because the comparison is exact: 1.0001 as a
            // double is not equal to 1.0001 rounded to a float.
            EXPECT_EQ(*static_cast<float*>(row.value), strtof(want.defaultValue, nullptr));
        } else {
            EXPECT_EQ(type, "double");
            EXPECT_EQ(typeBit, CVAR_TYPE_DOUBLE);
            EXPECT_EQ(*static_cast<double*>(row.value), strtod(want.defaultValue, nullptr));
        }
        // Each row is checked against all rows before it, which covers every pair once. Two
        // settings on one variable would silently overwrite each other.
        for (int j = 0; j < i; j++)
            EXPECT_NE(glCvarTable[j].value, row.value) << "shares a variable with " << glCvarTable[j].name;
    }
    // Row 31 is r_vsync, whose null help text made the loop skip its description.
    EXPECT_STREQ(
        glCvarTable[31].desc,
        "VSync mode:\n  -1: adaptive (video driver)\n   0: disabled\n   1: enabled (video driver)\n");
    // Rows 0 to 38 are the general settings; the remaining 34 of the 73 all carry the r_pr_
    // prefix.
    for (int i = 39; i < GL_CVAR_COUNT; i++)
        EXPECT_EQ(strncmp(glCvarTable[i].name, "r_pr_", 5), 0) << glCvarTable[i].name;
}

TEST_F(GlCvarsTest, InstallHandsTheTableToTheBaseLayer) {
    EXPECT_EQ(glCalls.cvarTable, glCvarTable);
    // Written as a number and not as GL_CVAR_COUNT, so a change in the table's size has to be
    // confirmed here too.
    EXPECT_EQ(glCalls.cvarCount, 73);
    EXPECT_EQ(glCalls.cvarSetter, prism_cvarSetter);
}

// Installed as videoCalls.modeTag, this makes the settings code act as it does with a 3D mode set.
// Without it a change is stored but its follow-up work, such as culling the lights again, is left
// out.
int modeTag200() {
    return 200;
}
// Counts calls of the fake refreshTextureFilters. It sits at namespace scope because the hooks are
// lambdas without captures, and it keeps its value between tests, so a test that checks it sets it
// to 0 first.
int refreshes;

TEST_F(GlCvarsTest, TexFilterTakesModeNames) {
    registerRows();
    videoCalls.modeTag = modeTag200;
    refreshes = 0;
    prismCalls.refreshTextureFilters = [] { refreshes++; };
    // Starts from a mode other than the one asked for, so that the 1 below can only come from
    // resolving the name.
    r_texfilter = 3;
    osd_dispatch("r_texfilter GL_LINEAR", 0);
    EXPECT_EQ(r_texfilter, 1);
    EXPECT_TRUE(log.logged("Texture filtering mode changed to GL_LINEAR"));
    EXPECT_EQ(refreshes, 1);

    // A name in another case matches no mode: the mode in effect stays.
    osd_dispatch("r_texfilter gl_nearest", 0);
    EXPECT_EQ(r_texfilter, 1);
    // 9 lies past the row's maximum and is clamped to 5, and the message then names mode 5.
    osd_dispatch("r_texfilter 9", 0);
    EXPECT_EQ(r_texfilter, 5);
    EXPECT_TRUE(log.logged("Texture filtering mode changed to GL_LINEAR_MIPMAP_LINEAR"));
}

// The value of r_texfilter at the moment the restart hook runs. Reading the setting after
// osd_dispatch returns would show only the final value and miss an interim one.
int32_t texFilterAtRestart;
int restartCount;

TEST_F(GlCvarsTest, TexFilterNameIsResolvedBeforeTheModeRestarts) {
    registerRows();
    videoCalls.modeTag = modeTag200;
    // -1 lies outside the valid range of 0 to 5, so it cannot be mistaken for a mode seen during a
    // restart.
    texFilterAtRestart = -1;
    restartCount = 0;
    // Replaces the do-nothing hook from SetUp and, like it, returns 0.
    videoCalls.restart3dMode = [](int) {
        texFilterAtRestart = r_texfilter;
        restartCount++;
        return 0;
    };
    r_texfilter = 3;
    osd_dispatch("r_texfilter GL_LINEAR", 0);
    EXPECT_EQ(restartCount, 1);
    EXPECT_EQ(texFilterAtRestart, 1) << "the restart sees GL_LINEAR's number, not an interim 0";
    EXPECT_EQ(r_texfilter, 1);
    // An unknown name keeps the mode in effect, also during the restart.
    osd_dispatch("r_texfilter GL_NONE", 0);
    EXPECT_EQ(texFilterAtRestart, 1);
    EXPECT_EQ(r_texfilter, 1);
}

TEST_F(GlCvarsTest, TexFilterNameWithoutVideoModeIsKept) {
    registerRows();
    // Resolving a name needs no video mode: GL_LINEAR_MIPMAP_NEAREST is number 3 in the mode list,
    // and that number is stored although modeTag was not replaced.
    osd_dispatch("r_texfilter GL_LINEAR_MIPMAP_NEAREST", 0);
    EXPECT_EQ(r_texfilter, 3);
}

TEST_F(GlCvarsTest, TexFilterCommandListsModes) {
    r_texfilter = 2;
    // Everything but the name is zero, so the command gets no parameters. It is called directly,
    // which is why no rows are registered here.
    OsdCommandArgs args{};
    args.name = "r_texfilter";
    prism_texFilterCommand(&args);
    EXPECT_TRUE(log.logged("Current texturing mode is GL_NEAREST_MIPMAP_NEAREST"));
    EXPECT_TRUE(log.logged("     5 - GL_LINEAR_MIPMAP_LINEAR"));
}

// The fog modes sent to GL, in order. The fake drops all other fog parameters, so the test depends
// only on the choice of mode.
std::vector<GLint> fogModes;
void fakeFogi(GLenum name, GLint value) {
    if (name == GL_FOG_MODE) fogModes.push_back(value);
}

TEST_F(GlCvarsTest, NewShadingPicksTheFogMode) {
    registerRows();
    videoCalls.modeTag = modeTag200;
    fogModes.clear();
    gl.fogi = fakeFogi;
    // The setting starts at 4, so each of these commands changes it. Comparing the whole list also
    // proves that each command sends the fog mode exactly once: 0 and 1 choose GL_EXP2, 2 and 4
    // choose GL_LINEAR.
    for (const char* line :
         {"r_usenewshading 0", "r_usenewshading 1", "r_usenewshading 2", "r_usenewshading 4"})
        osd_dispatch(line, 0);
    EXPECT_EQ(fogModes, (std::vector<GLint>{GL_EXP2, GL_EXP2, GL_LINEAR, GL_LINEAR}));
}

// The swap interval of the pretend driver, written by one fake and read back by the other.
int runningInterval;

// A driver without adaptive VSync: the window's fallback to plain VSync is what r_vsync keeps.
TEST_F(GlCvarsTest, VsyncStoresTheModeActuallySet) {
    registerRows();
    videoCalls.modeTag = modeTag200;
    sdlayer_glContext = reinterpret_cast<SDL_GLContext>(uintptr_t(0x1)); // a stand-in: no window
    runningInterval = 0;
    // Refuses adaptive mode with -1; any other interval is stored and the comma expression returns
    // 0. So the request for -1 fails, the fallback to 1 is recorded, and r_vsync ends at 1 and not
    // at the value typed.
    displayBackend.setSwapInterval = [](int interval) {
        return interval == -1 ? -1 : (runningInterval = interval, 0);
    };
    displayBackend.getSwapInterval = [] { return runningInterval; };
    osd_dispatch("r_vsync -1", 0);
    EXPECT_EQ(r_vsync, 1);
    EXPECT_EQ(runningInterval, 1);
    EXPECT_TRUE(log.logged("Video driver rejected SwapInterval -1, unable to configure adaptive VSync!"));
}

// How often the lights were culled again; each test that uses it sets it to 0 and installs the
// hook that counts.
int recullCount;

TEST_F(GlCvarsTest, MaxLightPassesReculsLightsOnlyOnChange) {
    registerRows();
    recullCount = 0;
    lusterCalls.recullActiveLights = [] { recullCount++; };
    osd_dispatch("r_pr_maxlightpasses 7", 0); // no video mode: only remembered
    EXPECT_EQ(recullCount, 0);
    EXPECT_EQ(lusterMaxLightPasses, 7);
    videoCalls.modeTag = modeTag200;
    // A video mode is set now, but 7 was already stored by the command above, so this is no change
    // and the lights stay as they are.
    osd_dispatch("r_pr_maxlightpasses 7", 0);
    EXPECT_EQ(recullCount, 0);
    osd_dispatch("r_pr_maxlightpasses 8", 0);
    EXPECT_EQ(recullCount, 1);
    EXPECT_EQ(lusterMaxLightPasses, 8);
    // The clamp comes before the comparison with the value in effect: 40 becomes 32, which differs
    // from 8 and so culls once more.
    osd_dispatch("r_pr_maxlightpasses 40", 0); // clamped to 32
    EXPECT_EQ(recullCount, 2);
    EXPECT_EQ(lusterMaxLightPasses, 32);
}

// Before anything sets it, the passes the lit renderer draws are the ones the console shows: in 3D mode,
// setting the shown value again is no change (the lights are not culled again), and only another value
// changes what is drawn. Rows: whether a video mode is set when the console is asked.
TEST_F(GlCvarsTest, TheConsoleShowsThePassesInEffectFromTheStart) {
    for (const bool inMode : {false, true}) {
        SCOPED_TRACE(inMode ? "3D mode" : "no video mode");
        registerRows();
        recullCount = 0;
        lusterCalls.recullActiveLights = [] { recullCount++; };
        // The null entry stands for having no video mode, and the first row depends on it.
        videoCalls.modeTag = inMode ? modeTag200 : nullptr;
        log.clear();
        osd_dispatch("r_pr_maxlightpasses", 0);
        int shown = -1;
        // The console reports the value only as a log message, so the loop tries the setting's
        // whole range, 0 to 32, and keeps the number whose message was logged. The quotes around
        // the number keep 3 from matching 32. If nothing matches, shown stays -1 and the assertion
        // below stops the test.
        for (int value = 0; value <= 32; value++)
            if (log.logged("'r_pr_maxlightpasses' is '" + std::to_string(value) + "'")) shown = value;
        ASSERT_EQ(shown, 5) << "the light-pass limit starts at 5";
        EXPECT_EQ(lusterMaxLightPasses, shown);
        osd_dispatch(("r_pr_maxlightpasses " + std::to_string(shown)).c_str(), 0);
        EXPECT_EQ(recullCount, 0);
        EXPECT_EQ(lusterMaxLightPasses, shown);
        osd_dispatch("r_pr_maxlightpasses 10", 0);
        // 10 differs from the 5 in effect, so the value is stored in both rows, but the lights are
        // culled again only when a mode is set.
        EXPECT_EQ(recullCount, inMode ? 1 : 0);
        EXPECT_EQ(lusterMaxLightPasses, 10);
        // The next row starts afresh, as a test does.
        TearDown();
        // This also runs after the last row, so the test framework's own TearDown finds a fixture
        // that is set up.
        SetUp();
    }
}

// The names of the hooks in the order they were called, so that one comparison checks both which
// steps ran and their sequence.
std::vector<std::string> downsizeSteps;

TEST_F(GlCvarsTest, DownsizeRemakesTheTextureCacheAfterTheFirstChange) {
    registerRows();
    videoCalls.modeTag = modeTag200;
    downsizeSteps.clear();
    prismCalls.resetTextures = [] { downsizeSteps.push_back("reset"); };
    texcacheCalls.closeAll = [] { downsizeSteps.push_back("close"); };
    texcacheCalls.openDataAndIndex = [] { downsizeSteps.push_back("open"); };
    // Returning -1 lets the same run check the message for a mode that could not be set; a later
    // hook returns 0 for the opposite case.
    videoCalls.switchTo3dAgain = [] {
        downsizeSteps.push_back("mode");
        return -1;
    };
    // The cache files are removed by names relative to the current directory, so the test moves to
    // a directory of its own. The working directory belongs to the whole process, which is why the
    // previous one is saved here and restored at the end.
    const std::string dir = tempDir();
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // Empty files are enough, because only their presence is checked. The fake open step creates
    // none, so after a remake their absence shows that they were deleted.
    for (const char* name : {"texturecache", "texturecache.index"})
        fclose(fopen(name, "w"));

    osd_dispatch("r_downsize 1", 0); // the first change is only recorded
    // Although 1 differs from the starting value of 0, no step runs: the handler has no earlier
    // value to compare with yet.
    EXPECT_TRUE(downsizeSteps.empty());
    osd_dispatch("r_downsize 2", 0);
    // The textures are dropped before the cache is closed, and the mode is set again only after
    // the cache has been reopened.
    EXPECT_EQ(downsizeSteps, (std::vector<std::string>{"reset", "close", "open", "mode"}));
    EXPECT_NE(access("texturecache", F_OK), 0);
    EXPECT_NE(access("texturecache.index", F_OK), 0);
    EXPECT_TRUE(log.logged("Unable to set video mode!"));
    // The same value again remakes nothing, and files made since stay.
    downsizeSteps.clear();
    // The files are made again because the change above removed them; if they survive the repeated
    // command, nothing was deleted.
    for (const char* name : {"texturecache", "texturecache.index"})
        fclose(fopen(name, "w"));
    osd_dispatch("r_downsize 2", 0);
    EXPECT_TRUE(downsizeSteps.empty());
    EXPECT_EQ(access("texturecache", F_OK), 0);
    // Back to the first value is a change like any other.
    osd_dispatch("r_downsize 1", 0);
    EXPECT_EQ(downsizeSteps, (std::vector<std::string>{"reset", "close", "open", "mode"}));
    EXPECT_NE(access("texturecache", F_OK), 0);
    // A mode set that succeeds reports no error.
    videoCalls.switchTo3dAgain = [] { return 0; };
    // The failed mode sets above logged the same message, so the check below would find an old one
    // without this.
    log.clear();
    // 0 differs from the recorded 1, so this is a real change that reaches the new hook.
    osd_dispatch("r_downsize 0", 0);
    EXPECT_FALSE(log.logged("Unable to set video mode!"));
    ASSERT_EQ(chdir(previous), 0);
}

} // namespace

// Values past a row's limits are clamped to them; the sampler settings (anisotropy and the use of sampler
// objects) refresh the texture filters in 3D mode whatever value they get, other rows refresh nothing.
TEST_F(GlCvarsTest, OutOfRangeValuesAreClampedAndSamplerSettingsRefreshTheFilters) {
    registerRows();
    videoCalls.modeTag = modeTag200;
    prismCalls.refreshTextureFilters = [] { refreshes++; };
    // The cases run in order on the same variables, so a later row starts from what an earlier one
    // left: r_usesamplerobjects is 0 when the 7 arrives and is clamped to 1.
    const struct {
        const char* command;
        // Untyped because the table mixes int32_t and float variables; the loop picks the type to
        // read by comparing addresses.
        const void* variable;
        // A double holds the int and the float results alike, and all of the expected values are
        // whole numbers.
        double expected;
        // The number of refreshes this one command must cause, as opposed to the global of the
        // same name, which holds the number counted.
        int refreshes;
    } cases[] = {
        {"r_anisotropy 40", &r_anisotropy, 16, 1},
        {"r_anisotropy 0", &r_anisotropy, 1, 1},
        {"r_usesamplerobjects 0", &r_usesamplerobjects, 0, 1},
        {"r_usesamplerobjects 7", &r_usesamplerobjects, 1, 1},
        {"r_texfilter 4", &r_texfilter, 4, 1},
        {"r_texfilter -3", &r_texfilter, 0, 1},
        {"r_usenewshading 9", &r_usenewshading, 4, 0},
        {"r_usenewshading -2", &r_usenewshading, 0, 0},
        {"r_vbocount 0", &r_vbocount, 1, 0},
        {"r_texturemiplevel 99", &r_texturemiplevel, 6, 0},
        {"r_shadescale 20", &r_shadescale, 10, 0},
        {"r_shadescale -1", &r_shadescale, 0, 0},
        {"r_spritedepth 0.5", &r_spritedepth, 1, 0},
        {"r_pr_maxlightpasses 33", &r_pr_maxlightpasses, 32, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Reset for each command so that refreshes from earlier rows do not add up.
        refreshes = 0;
        osd_dispatch(c.command, 0);
        // These two are the only float variables in the cases. A case for another float setting
        // has to be added to this test, or its bits would be read as an integer.
        const bool isFloat = c.variable == &r_shadescale || c.variable == &r_spritedepth;
        const double value = isFloat ? double(*static_cast<const float*>(c.variable))
                                     : double(*static_cast<const int32_t*>(c.variable));
        EXPECT_DOUBLE_EQ(value, c.expected);
        EXPECT_EQ(refreshes, c.refreshes);
    }
}

// Prism's programs, uniform setters and palette textures over a recording stand-in for the GL driver.

#include "engine/prism/prism_shader.h"

#include "engine/art/palette_display.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_texcache.h"
#include "engine/prism/prism_tilesheet.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "tests/prism/prism_fakegl.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class PrismShaderTest : public OstravelTest {
protected:
    LogCapture log{LOG_MAX};

    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        fakegl::install();
        glInfo.features = 0;
        glInfo.maxTextureSize = 16384;
        currentRendmode = 3;
    }

    // Shade tables for palettes 0..count-1: shade k of index i is (i + k) & 255.
    static void makeShadeTables(int shades, int count) {
        shadeCount = int16_t(shades);
        for (int j = 0; j < count; j++) {
            maybe_alloc_palookup(j);
            for (int k = 0; k < shades; k++)
                for (int i = 0; i < 256; i++)
                    palookup[j][k * 256 + i] = uint8_t(i + k);
        }
    }

    // The set-up, with the calls it made forgotten.
    void setUpPrism(int shades = 32, int palettes = 1) {
        makeShadeTables(shades, palettes);
        prism_setupGL();
        fakegl::clear();
    }

    // The last value sent for a uniform, as recorded ("uniform <name> <values>"), or "".
    static std::string lastSent(const char* name) {
        std::string found;
        for (const std::string& c : fakegl::state().calls)
            if (c.rfind(std::string("uniform ") + name + " ", 0) == 0) found = c;
        return found;
    }

    static std::vector<std::string> uniformCalls() { return fakegl::callsStarting("uniform"); }
};

TEST_F(PrismShaderTest, SetUpMakesBothProgramsAndLeavesTheBasicOneCurrent) {
    setUpPrism();
    EXPECT_TRUE(fakegl::state().programs.count(prismProgram.extendedProgram));
    EXPECT_TRUE(fakegl::state().programs.count(prismProgram.basicProgram));
    EXPECT_NE(prismProgram.extendedProgram, prismProgram.basicProgram);
    EXPECT_EQ(prismProgram.currentProgram, prismProgram.basicProgram);
    // The state reset at the end uses it again in render mode 3.
    EXPECT_EQ(glState.currentProgram, prismProgram.basicProgram);
}

TEST_F(PrismShaderTest, BasicFragmentTextCommentsTheDefineOut) {
    char* basic = prism_makeBasicFragmentText();
    const std::string text(basic);
    memory_free(basic);
    EXPECT_NE(std::string(prismFragmentText).find("\n #define PRISM1_EXTENDED\n"), std::string::npos);
    EXPECT_NE(text.find("\n//define PRISM1_EXTENDED\n"), std::string::npos);
    EXPECT_EQ(text.find("#define PRISM1_EXTENDED"), std::string::npos);
    EXPECT_EQ(text.size(), strlen(prismFragmentText));
}

// Each setter, called while a model program (or none) is current, sends nothing and keeps its value.
TEST_F(PrismShaderTest, SettersUnderAnotherProgramSendNothing) {
    setUpPrism();
    const float pos[4] = {0.25f, 0.5f, 0.125f, 0.0625f};
    const float half[2] = {0.001f, 0.002f};
    const float rot[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    const float correction[4] = {1.2f, 0.8f, 0.5f, 0};
    auto callAll = [&] {
        prism_setUniformTexturePosSize(pos);
        prism_setUniformHalfTexelSize(half);
        prism_setUniformClamp(3);
        prism_setUniformVisFactor(5.0f);
        prism_setUniformFogEnabled(0);
        prism_setUniformColorOnly(1);
        prism_setUniformUsePalette(0);
        prism_setUniformDetailMapping(1);
        prism_setUniformGlowMapping(1);
        prism_setUniformNpotEmulation(1, 2.0f, 3.0f);
        prism_setUniformColorCorrection(correction);
        prism_setUniformRotMatrix(rot);
        prism_setUniformShadeInterpolate(0.0f);
    };
    for (uint32_t other : {0u, 99u}) {
        glstate_useProgram(other);
        fakegl::clear();
        callAll();
        EXPECT_EQ(uniformCalls(), std::vector<std::string>{}) << "program " << other;
        EXPECT_EQ(prism_getClampMode(), 0);
        EXPECT_EQ(prismProgram.values[PRISM_U_USE_COLOR_ONLY][0], 0.0f);
        EXPECT_EQ(prismProgram.currentProgram, prismProgram.basicProgram);
    }
    // Under the Prism program the same calls reach GL.
    glstate_useProgram(prismProgram.basicProgram);
    fakegl::clear();
    callAll();
    EXPECT_EQ(lastSent("u_clamp"), "uniform u_clamp 1 1");
    EXPECT_EQ(lastSent("u_useColorOnly"), "uniform u_useColorOnly 1");
    EXPECT_EQ(prism_getClampMode(), 3);
}

// Turning detail mapping on from the basic program: the extended program is made current, all 17
// cached uniforms are sent to it in order, and only then the new switch.
TEST_F(PrismShaderTest, DetailMappingSwitchesToTheExtendedProgramAndResendsEverythingFirst) {
    setUpPrism();
    prism_setUniformClamp(2);
    fakegl::clear();
    prism_setUniformDetailMapping(1);
    const auto& calls = fakegl::state().calls;
    ASSERT_EQ(calls.size(), size_t(1 + PRISM_UNIFORM_COUNT + 1));
    EXPECT_EQ(calls[0], "useProgram " + std::to_string(prismProgram.extendedProgram));
    for (int i = 0; i < PRISM_UNIFORM_COUNT; i++)
        EXPECT_EQ(calls[1 + i].rfind(std::string("uniform ") + prismUniforms[i].name + " ", 0), 0u)
            << i << ": " << calls[1 + i];
    EXPECT_EQ(calls[1 + PRISM_U_CLAMP], "uniform u_clamp 0 1");
    EXPECT_EQ(calls[1 + PRISM_U_USE_DETAIL], "uniform u_useDetailMapping 0");
    EXPECT_EQ(calls.back(), "uniform u_useDetailMapping 1");
    EXPECT_EQ(prismProgram.currentProgram, prismProgram.extendedProgram);
    // Off again stays in the extended program.
    fakegl::clear();
    prism_setUniformDetailMapping(0);
    EXPECT_EQ(fakegl::state().calls, std::vector<std::string>{"uniform u_useDetailMapping 0"});
}

TEST_F(PrismShaderTest, CachedSettersSendOnlyChanges) {
    setUpPrism();
    prism_setUniformFogEnabled(1); // the initial value
    prism_setUniformClamp(0);
    const float pos[4] = {0, 0, 1, 1};
    prism_setUniformTexturePosSize(pos); // sent every time, also unchanged
    prism_setUniformTexturePosSize(pos);
    EXPECT_EQ(uniformCalls(), (std::vector<std::string>{"uniform u_texturePosSize 0 0 1 1",
                                                        "uniform u_texturePosSize 0 0 1 1"}));
}

TEST_F(PrismShaderTest, NpotEmulationIsComparedOnItsOnFlagAlone) {
    setUpPrism();
    prism_setUniformNpotEmulation(0, 2.0f, 3.0f); // off as cached: nothing
    prism_setUniformNpotEmulation(1, 4.0f, 5.0f);
    prism_setUniformNpotEmulation(1, 8.0f, 9.0f); // flag unchanged: nothing, though the factor differs
    prism_setUniformNpotEmulation(0, 8.0f, 9.0f);
    EXPECT_EQ(uniformCalls(), (std::vector<std::string>{"uniform u_npotEmulation 5 4 1 0.25",
                                                        "uniform u_npotEmulation 9 8 0 0.125"}));
}

TEST_F(PrismShaderTest, VisFactorUsesTheArgumentOnlyInIndexedColourDrawing) {
    setUpPrism();
    viewRangeFloat = 65536.0f;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    prism_setUniformVisFactor(128.0f); // 128 * 65536 / 2^22 = 2
    EXPECT_EQ(lastSent("u_visFactor"), "uniform u_visFactor 2");
    r_texfilter = 1;
    prism_setUniformVisFactor(128.0f); // -16 * 65536 / 2^22 = -0.25
    EXPECT_EQ(lastSent("u_visFactor"), "uniform u_visFactor -0.25");
}

// u_palswapPos addresses the centre of texel (block column, block row) of the palette's block: the
// expected values are the texel centres (x + 0.5) / width and (y + 0.5) / height, with the height the
// smallest power of two (at least 2048) holding 32 blocks of shadeCount + 1 rows.
TEST_F(PrismShaderTest, PalswapPositionOfPalettes) {
    struct Case {
        int shades;
        int height;
    };
    for (const Case c : {Case{32, 2048}, Case{64, 4096}, Case{16, 2048}}) {
        SCOPED_TRACE(c.shades);
        testreset_all();
        log.attach();
        fakegl::install();
        glInfo.maxTextureSize = 16384;
        currentRendmode = 3;
        setUpPrism(c.shades);
        EXPECT_EQ(prismProgram.palswapHeight, c.height);
        for (int p : {0, 7, 8, 255}) {
            drawPal = p;
            prism_applyPaletteUniforms();
            const float* pos = prismProgram.values[PRISM_U_PALSWAP_POS];
            const double x = ((p % 8) * 256 + 0.5) / 2048.0;
            const double y = ((p / 8) * (c.shades + 1) + 0.5) / c.height;
            EXPECT_NEAR(pos[0], x, 1e-7) << p;
            EXPECT_NEAR(pos[1], y, 1e-7) << p;
            // Row k of the block: the fragment stage's y for shade k lands on texel row block + k.
            const float* size = prismProgram.values[PRISM_U_PALSWAP_SIZE];
            for (int k : {0, c.shades - 1}) {
                const double texelY = (pos[1] + size[1] * (double(k) / c.shades)) * c.height;
                EXPECT_EQ(int(std::floor(texelY)), (p / 8) * (c.shades + 1) + k) << p << " shade " << k;
            }
        }
    }
}

// At 64 shades the 32 blocks need 2080 rows: the texture is 4096 rows high and every palette fits, the
// last one's block starting at row 31 * 65.
TEST_F(PrismShaderTest, PalswapHoldsEveryPaletteAtSixtyFourShades) {
    setUpPrism(64, 0);
    makeShadeTables(64, 256);
    fakegl::clear();
    prism_setupGL();
    EXPECT_EQ(fakegl::callsStarting("texImage2D 0x1903"),
              std::vector<std::string>{"texImage2D 0x1903 2048x4096"});
    // The palswap rows (the tile sheets' transparent 2 x 2 block is written too).
    auto uploads = fakegl::callsStarting("texSubImage2D");
    uploads.erase(
        std::remove_if(uploads.begin(), uploads.end(),
                       [](const std::string& call) { return call.find(" 2x2") != std::string::npos; }),
        uploads.end());
    EXPECT_EQ(uploads.size(), size_t(2 * 256));
    EXPECT_EQ(uploads[2 * 255], "texSubImage2D 1792 2079 256x1");
    EXPECT_EQ(uploads[2 * 255 + 1], "texSubImage2D 1792 2015 256x64");
    EXPECT_FALSE(log.contains("palswap data too large"));
    EXPECT_EQ(lastSent("u_palswapSize"), "uniform u_palswapSize 0.124512 0.015625");
}

// A driver whose largest texture is 2048 rows cannot hold palettes 248..255 at 64 shades: each is
// skipped with the error.
TEST_F(PrismShaderTest, PalswapSkipsPalettesPastTheDriversLargestTexture) {
    glInfo.maxTextureSize = 2048;
    setUpPrism(64, 256);
    EXPECT_EQ(prismProgram.palswapHeight, 2048);
    EXPECT_EQ(log.count("palswap data too large for tilesheet!"), 8);
}

TEST_F(PrismShaderTest, PaletteUniformsAreSentWhenTheyChange) {
    setUpPrism();
    drawPal = 3;
    drawShade = 5;
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    prism_applyPaletteUniforms();
    EXPECT_EQ(lastSent("u_shade"), "uniform u_shade 5");
    EXPECT_EQ(lastSent("u_numShades"), "uniform u_numShades 32 0.03125");
    fakegl::clear();
    prism_applyPaletteUniforms();
    EXPECT_EQ(uniformCalls(), std::vector<std::string>{});
    r_texfilter = 1; // not indexed: shade 0
    prism_applyPaletteUniforms();
    EXPECT_EQ(uniformCalls(), std::vector<std::string>{"uniform u_shade 0"});
}

TEST_F(PrismShaderTest, BasePaletteTextureCarriesFullbrightAlpha) {
    setUpPrism();
    std::vector<uint8_t> uploaded;
    static std::vector<uint8_t>* sink;
    sink = &uploaded;
    gl.texImage2D = [](GLenum, GLint, GLint, GLsizei w, GLsizei, GLint, GLenum, GLenum, const void* pixels) {
        sink->assign(static_cast<const uint8_t*>(pixels), static_cast<const uint8_t*>(pixels) + w * 4);
    };
    for (int i = 0; i < 768; i++)
        defaultPalette[i] = uint8_t(i * 7);
    fullbrightBits[240 >> 3] |= 1 << (240 & 7);
    prism_makeBasePaletteTexture(0);
    ASSERT_EQ(uploaded.size(), 1024u);
    EXPECT_EQ(uploaded[240 * 4 + 0], uint8_t(240 * 3 * 7));
    EXPECT_EQ(uploaded[240 * 4 + 2], uint8_t((240 * 3 + 2) * 7));
    EXPECT_EQ(uploaded[240 * 4 + 3], 255);
    EXPECT_EQ(uploaded[239 * 4 + 3], 0);
    // An undefined base palette makes nothing.
    uploaded.clear();
    prism_makeBasePaletteTexture(9);
    EXPECT_TRUE(uploaded.empty());
}

// Only the basic program missing: it still gets a vertex shader of its own.
TEST_F(PrismShaderTest, BasicProgramAloneGetsAVertexShader) {
    setUpPrism();
    fakegl::state().programs.erase(prismProgram.basicProgram);
    fakegl::clear();
    prism_setupGL();
    const auto shaders = fakegl::callsStarting("createShader");
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaders[0].rfind("createShader 0x8b31 ", 0), 0u); // GL_VERTEX_SHADER
    EXPECT_EQ(shaders[1].rfind("createShader 0x8b30 ", 0), 0u); // GL_FRAGMENT_SHADER
    const std::string vertex = shaders[0].substr(strlen("createShader 0x8b31 "));
    const auto attached = fakegl::callsStarting("attachShader");
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_EQ(attached[0], "attachShader " + std::to_string(prismProgram.basicProgram) + " " + vertex);
    EXPECT_EQ(fakegl::callsStarting("deleteShader " + vertex).size(), 1u);
}

TEST_F(PrismShaderTest, FailedLinkIsLoggedWithItsLog) {
    fakegl::state().linkStatus = GL_FALSE;
    fakegl::state().infoLog = "error: s_palswap undeclared";
    setUpPrism();
    int errors = 0;
    for (const auto& [level, text] : log.entries())
        if (level == LOG_ERROR && text.find("failed to link") != std::string::npos &&
            text.find("error: s_palswap undeclared") != std::string::npos)
            errors++;
    EXPECT_EQ(errors, 2);
}

TEST_F(PrismShaderTest, CompileFailureAndCreateFailureAreLogged) {
    fakegl::state().compileStatus = GL_FALSE;
    fakegl::state().infoLog = "0:3: bad token";
    EXPECT_NE(prism_compileShader(GL_FRAGMENT_SHADER, "x"), 0u);
    EXPECT_TRUE(log.has(LOG_GL, "Compile Status: 0"));
    EXPECT_TRUE(log.has(LOG_GL, "Log:\n0:3: bad token"));
    fakegl::state().createShaderFails = true;
    EXPECT_EQ(prism_compileShader(GL_FRAGMENT_SHADER, "x"), 0u);
    EXPECT_TRUE(log.has(LOG_GL, "glCreateShader failed!"));
}

TEST_F(PrismShaderTest, ResetProgramBindsThePalettesOnUnitsOneAndTwo) {
    setUpPrism();
    prism_resetState();
    const auto& calls = fakegl::state().calls;
    const std::vector<std::string> expected = {
        "useProgram " + std::to_string(prismProgram.basicProgram),
        "activeTexture 1",
        "bindTexture " + std::to_string(prismProgram.palswapTexture),
        "activeTexture 2",
        "bindTexture " + std::to_string(prismProgram.basePaletteTextures[0]),
        "activeTexture 0",
    };
    EXPECT_EQ(calls, expected);
    // In another render mode nothing is bound.
    currentRendmode = 4;
    fakegl::clear();
    prism_resetProgram();
    EXPECT_TRUE(fakegl::state().calls.empty());
}

TEST_F(PrismShaderTest, InvalidatedPaletteTextureIsBoundAgainAtTheNextDraw) {
    setUpPrism();
    prism_applyPaletteUniforms();
    fakegl::clear();
    prism_applyPaletteUniforms();
    EXPECT_TRUE(fakegl::callsStarting("bindTexture").empty());
    prism_invalidatePaletteTexture();
    glstate_resetCache(); // the cache forgets the binding too, as the render-mode switch does
    prism_applyPaletteUniforms();
    EXPECT_EQ(fakegl::callsStarting("bindTexture"),
              std::vector<std::string>{"bindTexture " + std::to_string(prismProgram.basePaletteTextures[0])});
}

// The console's background: fog off and plain colour on around a translucent rectangle over the top
// rows and an opaque 4-pixel edge; blending is switched on and stays on.
TEST_F(PrismShaderTest, ConsoleBackground) {
    setUpPrism();
    xdim = 800;
    ydim = 600;
    prism_drawConsoleBackground(88);
    std::vector<std::string> drawn;
    for (const std::string& c : fakegl::state().calls)
        if (c.rfind("uniform", 0) == 0 || c.rfind("color4f", 0) == 0 || c.rfind("recti", 0) == 0 ||
            c == "enable 0xbe2")
            drawn.push_back(c);
    EXPECT_EQ(drawn, (std::vector<std::string>{"uniform u_fogEnabled 0", "uniform u_useColorOnly 1",
                                               "color4f 0 0 0 0.67", "enable 0xbe2", "recti 0 0 800 88",
                                               "color4f 0 0 0 1", "recti 0 84 800 88",
                                               "uniform u_useColorOnly 0", "uniform u_fogEnabled 1"}));
}

// The palette fade over a GL frame: fog off, the fade colour with its intensity as alpha over one
// triangle that covers the view in identity matrices, plain colour on only around it, blending on with
// source alpha, depth and alpha tests off; both matrices are popped again.
TEST_F(PrismShaderTest, FadeOverAGlFrame) {
    setUpPrism();
    palette_fadeToColor(255, 64, 7, 96);
    fakegl::state().calls.clear();
    gl.matrixMode = [](GLenum m) { fakegl::record("matrixMode %#x", m); };
    gl.pushMatrix = [] { fakegl::record("pushMatrix"); };
    gl.popMatrix = [] { fakegl::record("popMatrix"); };
    gl.loadIdentity = [] { fakegl::record("loadIdentity"); };
    gl.blendFunc = [](GLenum s, GLenum d) { fakegl::record("blendFunc %#x %#x", s, d); };
    gl.color4ub = [](GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
        fakegl::record("color4ub %d %d %d %d", r, g, b, a);
    };
    gl.begin = [](GLenum m) { fakegl::record("begin %u", m); };
    gl.vertex2f = [](GLfloat x, GLfloat y) { fakegl::record("vertex2f %g %g", double(x), double(y)); };
    gl.end = [] { fakegl::record("end"); };
    gl.disable = [](GLenum c) { fakegl::record("disable %#x", c); };
    glstate_enable(GL_DEPTH_TEST);
    glstate_enable(GL_ALPHA_TEST);
    fakegl::state().calls.clear();
    prism_drawGlFade();
    std::vector<std::string> drawn;
    for (const std::string& c : fakegl::state().calls)
        if (c.rfind("uniform", 0) == 0 || c.rfind("color4ub", 0) == 0 || c.rfind("vertex2f", 0) == 0 ||
            c.rfind("begin", 0) == 0 || c == "end" || c.rfind("blendFunc", 0) == 0 || c == "enable 0xbe2" ||
            c.rfind("disable", 0) == 0)
            drawn.push_back(c);
    EXPECT_EQ(drawn, (std::vector<std::string>{"disable 0xb71", "disable 0xbc0", "uniform u_fogEnabled 0",
                                               "blendFunc 0x302 0x303", "enable 0xbe2",
                                               "color4ub 255 64 7 96", "uniform u_useColorOnly 1", "begin 4",
                                               "vertex2f -2.5 1", "vertex2f 2.5 1", "vertex2f 0 -2.5", "end",
                                               "uniform u_useColorOnly 0"}));
    int pushes = 0, pops = 0, identities = 0;
    for (const std::string& c : fakegl::state().calls) {
        pushes += c == "pushMatrix";
        pops += c == "popMatrix";
        identities += c == "loadIdentity";
    }
    EXPECT_EQ(pushes, 2);
    EXPECT_EQ(pops, 2);
    EXPECT_EQ(identities, 2);
}

// The colour correction is kept whatever program is current, and sent only to Prism's current program
// in render mode 3.
TEST_F(PrismShaderTest, ColourCorrectionIsSentOnlyInPrismMode) {
    setUpPrism();
    const float correction[4] = {1.5f, 1.0f, 0.5f, 0.0f};
    currentRendmode = 4;
    prism_setUniformColorCorrection(correction);
    EXPECT_TRUE(uniformCalls().empty());
    currentRendmode = 3;
    prism_setUniformColorCorrection(correction);
    EXPECT_EQ(uniformCalls(), std::vector<std::string>{"uniform u_colorCorrection 1.5 1 0.5 0"});
    // The kept value goes to the other program when it is made current.
    fakegl::clear();
    prism_setCurrentShaderProgram(prismProgram.extendedProgram);
    EXPECT_EQ(lastSent("u_colorCorrection"), "uniform u_colorCorrection 1.5 1 0.5 0");
}

// The set-up picks GL's fog mode from the shading mode: exponential squared for 0 and 1.
TEST_F(PrismShaderTest, SetUpFogMode) {
    for (int mode = 0; mode <= 4; mode++) {
        r_usenewshading = mode;
        fakegl::clear();
        prism_setupGL();
        const std::string expected = mode < 2 ? "fogi 0xb65 0x801" : "fogi 0xb65 0x2601";
        EXPECT_EQ(fakegl::callsStarting("fogi"), std::vector<std::string>{expected}) << mode;
    }
}

} // namespace

// An indexed ART texture is read from its tile-sheet rectangle only when the rectangle holds the whole
// (transposed) tile; otherwise, and for every other kind of texture, the texture is taken whole.
TEST_F(PrismShaderTest, TilesheetRectangleOnlyWhenItHoldsTheTile) {
    setUpPrism();
    constexpr int tile = 7;
    static uint8_t pixels[10 * 20];
    const TileSize savedSize = tileSize[tile];
    uint8_t* const savedPixels = tilePixels[tile];
    const TilesheetPlacement savedPlacements[2] = {tilesheetPlacement[0], tilesheetPlacement[tile + 1]};
    const int32_t savedSheetSize = tilesheetSize;
    const float savedHalf = tilesheetHalfTexel;
    tileSize[tile] = {10, 20}; // 10 wide, 20 high: 20 x 10 in the sheet
    tilesheetSize = 1024;
    tilesheetHalfTexel = 0.5f / 1024;
    tilesheetPlacement[0] = {0, 4, 8, 2, 2};
    const struct {
        const char* what;
        TilesheetPlacement placement;
        uint16_t flags;
        bool pixels;
        float posSize[4];
        bool halfTexel;
    } cases[] = {
        {"fits exactly", {0, 64, 128, 20, 10}, TEXFLAG_INDEXED, true, {64, 128, 20, 10}, true},
        {"larger rectangle", {0, 64, 128, 32, 16}, TEXFLAG_INDEXED, true, {64, 128, 20, 10}, true},
        {"one column short", {0, 64, 128, 19, 10}, TEXFLAG_INDEXED, true, {0, 0, 1024, 1024}, false},
        {"one row short", {0, 64, 128, 20, 9}, TEXFLAG_INDEXED, true, {0, 0, 1024, 1024}, false},
        {"no rectangle", {0, 0, 0, 0, 0}, TEXFLAG_INDEXED, true, {0, 0, 1024, 1024}, false},
        {"not indexed", {0, 64, 128, 20, 10}, 0, true, {0, 0, 1024, 1024}, false},
        {"replacement",
         {0, 64, 128, 20, 10},
         TEXFLAG_INDEXED | TEXFLAG_HIGHTILE,
         true,
         {0, 0, 1024, 1024},
         false},
        {"no pixels: the transparent block",
         {0, 64, 128, 20, 10},
         TEXFLAG_INDEXED,
         false,
         {4, 8, 2, 2},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tilesheetPlacement[tile + 1] = c.placement;
        tilePixels[tile] = c.pixels ? pixels : nullptr;
        CachedTexture texture{};
        texture.tile = tile;
        texture.flags = c.flags;
        texture.texture = 77;
        glstate_bindTexture(GL_TEXTURE_2D, 0);
        fakegl::clear();
        prism_setTilesheetUniforms(&texture);
        float pos[4] = {-1, -1, -1, -1};
        ASSERT_EQ(sscanf(lastSent("u_texturePosSize").c_str(), "uniform u_texturePosSize %f %f %f %f",
                         &pos[0], &pos[1], &pos[2], &pos[3]),
                  4);
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(pos[k] * 1024, c.posSize[k], 1e-3) << k; // printed with 6 digits
        const float* half = prismProgram.values[PRISM_U_HALF_TEXEL_SIZE];
        EXPECT_FLOAT_EQ(half[0], c.halfTexel ? 0.5f / 1024 : 0);
        EXPECT_FLOAT_EQ(half[1], c.halfTexel ? 0.5f / 1024 : 0);
        EXPECT_EQ(fakegl::callsStarting("bindTexture"), std::vector<std::string>{"bindTexture 77"});
    }
    tileSize[tile] = savedSize;
    tilePixels[tile] = savedPixels;
    tilesheetPlacement[0] = savedPlacements[0];
    tilesheetPlacement[tile + 1] = savedPlacements[1];
    tilesheetSize = savedSheetSize;
    tilesheetHalfTexel = savedHalf;
}

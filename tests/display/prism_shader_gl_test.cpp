// Prism's programs in a real GL context (Xvfb, Mesa's software driver): quads drawn through the stream
// buffer with hand-made shade tables and palettes, read back and compared with the colours worked out
// here. Two suites run only under MESA_EXTENSION_OVERRIDE (their own ctest entries), where the driver
// lacks buffer storage or explicit-gradient sampling.

#include "engine/art/palette.h"
#include "engine/core/log.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int windowSize = 64;

struct ShaderGlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ShaderGlWindow() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("prism test", 0, 0, windowSize, windowSize,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
};

ShaderGlWindow& shaderGlWindow() {
    static ShaderGlWindow instance;
    return instance;
}

// Base palette 0: colour c is (c, 255 - c, 7c mod 256).
uint8_t paletteComponent(int c, int k) {
    return k == 0 ? uint8_t(c) : k == 1 ? uint8_t(255 - c) : uint8_t((c * 7) & 255);
}

// Shade k of index i in palette j: (i + k + j) mod 255, so shades and palettes never reach index 255.
int shadeTable(int j, int k, int i) {
    return (i + k + j) % 255;
}

bool extensionPresent(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!all) return false;
    const size_t n = strlen(name);
    for (const char* p = strstr(all, name); p; p = strstr(p + 1, name))
        if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

const char* overrideSetting() {
    const char* v = getenv("MESA_EXTENSION_OVERRIDE");
    return v ? v : "";
}

class PrismGlTest : public OstravelTest {
protected:
    LogCapture log{LOG_MAX};
    GLuint tile = 0;

    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        ShaderGlWindow& w = shaderGlWindow();
        ASSERT_NE(w.context, nullptr) << SDL_GetError();
        SDL_GL_MakeCurrent(w.window, w.context);
        glapi_resolve(nullptr);
        baselayer_detectGlInfo();
        currentRendmode = 3;
        viewRangeFloat = 0.0f; // no shade from distance: the shade is u_shade alone
        r_useindexedcolortextures = 1;
        r_texfilter = 0;
        r_usenewshading = 4;
        r_texcache = 0; // the set-up would open the texture cache files in the working directory
    }

    void TearDown() override {
        if (tile) glDeleteTextures(1, &tile);
        OstravelTest::TearDown();
    }

    // Palette 0, shade tables of `shades` for palettes 0..count-1, fullbright index 200 (every shade
    // leaves it), then Prism's set-up.
    void setUpPrism(int shades = 32, int palettes = 1) {
        for (int c = 0; c < 256; c++)
            for (int k = 0; k < 3; k++)
                defaultPalette[c * 3 + k] = paletteComponent(c, k);
        shadeCount = int16_t(shades);
        for (int j = 0; j < palettes; j++) {
            maybe_alloc_palookup(j);
            for (int k = 0; k < shades; k++)
                for (int i = 0; i < 256; i++)
                    palookup[j][k * 256 + i] = uint8_t(i == 200 ? 200 : shadeTable(j, k, i));
        }
        fullbrightBits[200 >> 3] |= 1 << (200 & 7);
        prism_setupGL();
        glViewport(0, 0, windowSize, windowSize);
        gl.matrixMode(GL_PROJECTION);
        gl.loadIdentity();
        glOrtho(0, windowSize, 0, windowSize, -1000, 1000);
        gl.matrixMode(GL_MODELVIEW);
        gl.loadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        prism_resetState();
        // Nearest, unfiltered tiles: colours come out exact.
        glstate_setActiveTexture(GL_TEXTURE0);
        glGenTextures(1, &tile);
        glstate_bindTexture(GL_TEXTURE_2D, tile);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glstate_bindSampler(0, 0);
    }

    // An 8 x 8 tile of palette indices.
    void uploadTile(const uint8_t* indices) {
        glstate_setActiveTexture(GL_TEXTURE0);
        glstate_bindTexture(GL_TEXTURE_2D, tile);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, 8, 8, 0, GL_RED, GL_UNSIGNED_BYTE, indices);
        const float half[2] = {0.5f / 8, 0.5f / 8};
        prism_setUniformHalfTexelSize(half);
    }
    void uploadSolidTile(int index) {
        uint8_t indices[64];
        memset(indices, index, sizeof indices);
        uploadTile(indices);
    }

    // A quad over the whole window at depth -z (fog coordinate z), texture coordinates 0..repeats.
    void drawQuad(float z = 0.0f, float repeats = 1.0f) {
        prism_applyPaletteUniforms();
        prism_streamReserve(4);
        prism_streamVertex(0, 0, -z, 0, 0);
        prism_streamVertex(windowSize, 0, -z, repeats, 0);
        prism_streamVertex(windowSize, windowSize, -z, repeats, repeats);
        prism_streamVertex(0, windowSize, -z, 0, repeats);
        prism_streamDraw(GL_TRIANGLE_FAN);
        glFinish();
    }

    static std::vector<uint8_t> readAll() {
        std::vector<uint8_t> pixels(windowSize * windowSize * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, windowSize, windowSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static std::vector<int> centre() {
        uint8_t p[4];
        glReadPixels(windowSize / 2, windowSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    static std::vector<int> paletteColour(int c) {
        return {paletteComponent(c, 0), paletteComponent(c, 1), paletteComponent(c, 2)};
    }
    void noFog() { prism_setUniformFogEnabled(0); }
    void shade(int s, int palette = 0) {
        drawShade = s;
        drawPal = palette;
    }
};

TEST_F(PrismGlTest, BothProgramsLink) {
    setUpPrism();
    for (GLuint program : {prismProgram.extendedProgram, prismProgram.basicProgram}) {
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << program;
    }
    EXPECT_FALSE(log.contains("failed to link"));
    EXPECT_FALSE(log.contains("Compile Status"));
    EXPECT_GE(glGetUniformLocation(prismProgram.extendedProgram, "s_glow"), 0);
    EXPECT_EQ(glGetUniformLocation(prismProgram.basicProgram, "s_glow"), -1);
}

TEST_F(PrismGlTest, ShadeKTakesRowK) {
    setUpPrism();
    noFog();
    glColor4f(1, 1, 1, 1);
    for (int k : {0, 1, 5, 31}) {
        shade(k);
        uploadSolidTile(10);
        drawQuad();
        EXPECT_EQ(centre(), paletteColour(shadeTable(0, k, 10))) << "shade " << k;
    }
    // Shades past the last take the last row.
    shade(40);
    drawQuad();
    EXPECT_EQ(centre(), paletteColour(shadeTable(0, 31, 10)));
}

TEST_F(PrismGlTest, IndexTwoHundredFiftyFiveIsTransparent) {
    setUpPrism();
    noFog();
    glColor4f(1, 1, 1, 1);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glstate_enable(GL_BLEND);
    shade(0);
    uploadSolidTile(255);
    drawQuad();
    EXPECT_EQ(centre(), (std::vector<int>{0, 0, 255}));
    uploadSolidTile(254);
    drawQuad();
    EXPECT_EQ(centre(), paletteColour(shadeTable(0, 0, 254)));
    glstate_disable(GL_BLEND);
}

// Full fog (start -1, end 0 at depth 5) in red and a half-grey vertex colour: an ordinary index takes
// the fog colour, the fullbright one keeps its palette colour.
TEST_F(PrismGlTest, FullbrightIgnoresVertexColourAndFog) {
    setUpPrism();
    prism_setUniformFogEnabled(1);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_DENSITY, 0);
    glFogf(GL_FOG_START, -1);
    glFogf(GL_FOG_END, 0);
    const float red[4] = {1, 0, 0, 0};
    glFogfv(GL_FOG_COLOR, red);
    glColor4f(0.5f, 0.5f, 0.5f, 1);
    shade(3);
    uploadSolidTile(200);
    drawQuad(5.0f);
    EXPECT_EQ(centre(), paletteColour(200));
    uploadSolidTile(10);
    drawQuad(5.0f);
    EXPECT_EQ(centre(), (std::vector<int>{255, 0, 0}));
    // Without fog the vertex colour halves an ordinary colour.
    noFog();
    drawQuad(5.0f);
    const std::vector<int> full = paletteColour(shadeTable(0, 3, 10));
    const std::vector<int> got = centre();
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], full[k] * 0.5, 1.0) << k;
}

// Gamma 1.2, contrast 0.8, saturation 0.5 against the correction worked out here for each colour.
TEST_F(PrismGlTest, ColourCorrectionMatchesTheCpu) {
    setUpPrism();
    noFog();
    glColor4f(1, 1, 1, 1);
    const float correction[4] = {1.2f, 0.8f, 0.5f, 0.0f};
    prism_setUniformColorCorrection(correction);
    shade(0);
    for (int index : {10, 60, 128, 250}) {
        uploadSolidTile(index);
        drawQuad();
        const int c = shadeTable(0, 0, index);
        double rgb[3];
        for (int k = 0; k < 3; k++)
            rgb[k] = paletteComponent(c, k) / 255.0;
        const double luma = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        const std::vector<int> got = centre();
        for (int k = 0; k < 3; k++) {
            double v = 0.5 * rgb[k] + 0.5 * luma;
            v = 0.8 * v + 0.2 / 2;
            v = v + 0.2;
            v = std::min(1.0, std::max(0.0, v));
            EXPECT_LE(std::fabs(got[k] - v * 255.0), 1.0) << index << " component " << k;
        }
    }
}

// With 64 shades the last palette's block lies past row 2048: it must still be there and right.
TEST_F(PrismGlTest, LastPaletteOfSixtyFourShades) {
    setUpPrism(64, 256);
    EXPECT_FALSE(log.contains("palswap data too large"));
    noFog();
    glColor4f(1, 1, 1, 1);
    for (int k : {0, 40, 63}) {
        shade(k, 255);
        uploadSolidTile(20);
        drawQuad();
        EXPECT_EQ(centre(), paletteColour(shadeTable(255, k, 20))) << "shade " << k;
    }
}

// Shading mode 1: the fragment stage fogs by exp2(-density^2 depth^2 log2(e)) at every depth.
TEST_F(PrismGlTest, ModeOneFogIsExponentialSquared) {
    r_usenewshading = 1;
    setUpPrism();
    prism_setUniformFogEnabled(1);
    glColor4f(1, 1, 1, 1);
    paletteFogColors[0][0] = 0;
    paletteFogColors[0][1] = 0;
    paletteFogColors[0][2] = 255;
    prism_fillFogColorTable();
    prismVisibility = 0.0005f; // density 0.0005 x 16 = 0.008
    viewVisibilityFactor = 512;
    shade(0);
    uploadSolidTile(100);
    const std::vector<int> colour = paletteColour(shadeTable(0, 0, 100));
    for (float depth : {20.0f, 100.0f, 250.0f}) {
        prism_applyFog(0, 0, 0);
        drawQuad(depth);
        const double density = 0.0005 * 16;
        const double f = std::exp2(-density * density * depth * depth * 1.442695);
        const std::vector<int> got = centre();
        const double fog[3] = {0, 0, 255};
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got[k], fog[k] + (colour[k] - fog[k]) * f, 2.0)
                << "depth " << depth << " component " << k;
    }
}

// The image of a tile repeated 2 x 2 times over the window, texel by texel. The tile's first and last
// rows and columns share their indices, so the wrap seams look the same whichever way the shader wraps.
std::vector<uint8_t> repeatingTileIndices() {
    std::vector<uint8_t> t(64);
    for (int r = 0; r < 8; r++)
        for (int c = 0; c < 8; c++) {
            const int rr = r == 7 ? 0 : r, cc = c == 7 ? 0 : c;
            t[r * 8 + c] = uint8_t(1 + rr * 8 + cc * 3);
        }
    return t;
}

// Pixel (x, y) samples texture coordinates s = t = (p + 0.5) / 32 (two repeats over 64 pixels); the
// palette-index tiles are stored with s and t swapped.
void expectRepeatingTile(const std::vector<uint8_t>& pixels) {
    const std::vector<uint8_t> tileIndices = repeatingTileIndices();
    int wrong = 0;
    for (int y = 0; y < windowSize; y++)
        for (int x = 0; x < windowSize; x++) {
            const double s = (x + 0.5) / 32.0, t = (y + 0.5) / 32.0;
            const int column = int((t - std::floor(t)) * 8), row = int((s - std::floor(s)) * 8);
            const int c = shadeTable(0, 0, tileIndices[row * 8 + column]);
            const uint8_t* p = &pixels[(y * windowSize + x) * 4];
            if (p[0] != paletteComponent(c, 0) || p[1] != paletteComponent(c, 1) ||
                p[2] != paletteComponent(c, 2))
                wrong++;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PrismGlTest, RepeatingTile) {
    setUpPrism();
    noFog();
    glColor4f(1, 1, 1, 1);
    shade(0);
    uploadTile(repeatingTileIndices().data());
    drawQuad(0.0f, 2.0f);
    expectRepeatingTile(readAll());
}

// Without sync objects (a driver bit cleared here) the orphaning mode draws the same pixels.
TEST_F(PrismGlTest, OrphaningModeDrawsTheSame) {
    glInfo.features &= ~uint32_t(GLFEATURE_SYNC);
    setUpPrism();
    EXPECT_FALSE(streamBuffer.persistent);
    noFog();
    glColor4f(1, 1, 1, 1);
    shade(0);
    uploadTile(repeatingTileIndices().data());
    for (int i = 0; i < 3; i++)
        drawQuad(0.0f, 2.0f);
    expectRepeatingTile(readAll());
}

// Without debug output or sampler objects (bits cleared here) the set-up and drawing still work.
TEST_F(PrismGlTest, WithoutDebugOutputOrSamplerObjects) {
    glInfo.features &= ~uint32_t(GLFEATURE_DEBUG_OUTPUT | GLFEATURE_SAMPLER_OBJECTS | GLFEATURE_DEPTH_CLAMP);
    r_prismDebug = 3;
    setUpPrism();
    noFog();
    glColor4f(1, 1, 1, 1);
    shade(2);
    uploadSolidTile(30);
    drawQuad();
    EXPECT_EQ(centre(), paletteColour(shadeTable(0, 2, 30)));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Runs only with MESA_EXTENSION_OVERRIDE="-GL_ARB_buffer_storage".
class PrismNoBufferStorageTest : public PrismGlTest {};

TEST_F(PrismNoBufferStorageTest, OrphaningModeAndTheSettingKept) {
    if (!strstr(overrideSetting(), "-GL_ARB_buffer_storage")) GTEST_SKIP() << "needs the override";
    ASSERT_FALSE(extensionPresent("GL_ARB_buffer_storage"));
    r_persistentStreamBuffer = 1;
    setUpPrism();
    EXPECT_FALSE(streamBuffer.persistent);
    EXPECT_TRUE(log.has(LOG_GL, "Unable to use persistent stream buffers: required extensions missing."));
    EXPECT_EQ(r_persistentStreamBuffer, 1);
    noFog();
    glColor4f(1, 1, 1, 1);
    shade(0);
    uploadTile(repeatingTileIndices().data());
    drawQuad(0.0f, 2.0f);
    expectRepeatingTile(readAll());
}

// Runs only with MESA_EXTENSION_OVERRIDE="-GL_ARB_shader_texture_lod": the fragment stage's fwidth
// path gives the same pixels on a repeating tile.
class PrismNoTextureLodTest : public PrismGlTest {};

TEST_F(PrismNoTextureLodTest, FwidthPathDrawsTheSamePixels) {
    if (!strstr(overrideSetting(), "-GL_ARB_shader_texture_lod")) GTEST_SKIP() << "needs the override";
    ASSERT_FALSE(extensionPresent("GL_ARB_shader_texture_lod"));
    setUpPrism();
    noFog();
    glColor4f(1, 1, 1, 1);
    shade(0);
    uploadTile(repeatingTileIndices().data());
    drawQuad(0.0f, 2.0f);
    expectRepeatingTile(readAll());
}

} // namespace

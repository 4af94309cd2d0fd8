// The 8-bit GL surface and the sampler objects in a real GL context (Xvfb, Mesa's software driver).

#include "engine/console/baselayer_cvars.h"
#include "engine/core/upcalls.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glframe.h"
#include "engine/gl/glstate.h"
#include "tests/support/fixture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// The system's D-Bus library, which SDL's X11 video starts, keeps one block past SDL_Quit; the engine's
// leak-checker suppressions (gtkloader.cpp) cover it.

namespace {

// A hidden window with a GL 2.x-compatible context, made once for the whole program: SDL video is
// started and stopped only once.
struct FrameGlWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    FrameGlWindow() {
        setenv("TALMOR_NO_MESA_THREADED_OPTIMIZATIONS", "1", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window = SDL_CreateWindow("glframe test", 0, 0, 256, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
};

FrameGlWindow& glWindow() {
    static FrameGlWindow instance;
    return instance;
}

class GlFrameTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        FrameGlWindow& w = glWindow();
        ASSERT_NE(w.context, nullptr) << SDL_GetError();
        SDL_GL_MakeCurrent(w.window, w.context);
        glapi_resolve(nullptr);
        glViewport(0, 0, 256, 64);
    }
    void TearDown() override {
        glframe_destroy();
        OstravelTest::TearDown();
    }
};

// Column x of the frame holds index x; palette entry i has colours no two entries share.
TEST_F(GlFrameTest, EveryIndexShowsItsOwnPaletteColour) {
    ASSERT_TRUE(glframe_create(256, 64));
    uint8_t* buffer = glframe_getBuffer();
    ASSERT_NE(buffer, nullptr);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++)
            buffer[y * 256 + x] = uint8_t(x);
    uint8_t palette[256 * 4];
    for (int i = 0; i < 256; i++) {
        palette[i * 4 + 0] = uint8_t(i);
        palette[i * 4 + 1] = uint8_t(255 - i);
        palette[i * 4 + 2] = uint8_t((i * 7) & 0xFF);
        palette[i * 4 + 3] = 255;
    }
    glframe_setPalette(palette);
    glframe_rebindTexture();
    glframe_blit();
    glFinish();

    std::vector<uint8_t> pixels(256 * 64 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 256, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int wrong = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++) {
            const uint8_t* p = &pixels[(y * 256 + x) * 4];
            if (p[0] != palette[x * 4] || p[1] != palette[x * 4 + 1] || p[2] != palette[x * 4 + 2]) wrong++;
        }
    EXPECT_EQ(wrong, 0);
}

// The top row of the buffer is the top of the window: glReadPixels row 0 is the bottom.
TEST_F(GlFrameTest, BufferRowZeroIsTheTopOfTheWindow) {
    ASSERT_TRUE(glframe_create(256, 64));
    uint8_t* buffer = glframe_getBuffer();
    memset(buffer, 0, 256 * 64);
    memset(buffer, 1, 256); // the first row
    uint8_t palette[256 * 4] = {};
    palette[1 * 4 + 0] = 255;
    glframe_setPalette(palette);
    glframe_rebindTexture();
    glframe_blit();
    uint8_t top[4], bottom[4];
    glReadPixels(10, 63, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
    glReadPixels(10, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(bottom[0], 0);
}

// Creating again at another size replaces the buffer and every GL object.
TEST_F(GlFrameTest, CreatingAgainRemakesTheSurface) {
    ASSERT_TRUE(glframe_create(256, 64));
    ASSERT_TRUE(glframe_create(128, 32));
    EXPECT_EQ(glFrame.width, 128);
    EXPECT_EQ(glFrame.height, 32);
    EXPECT_TRUE(glIsProgram(glFrame.program));
    EXPECT_TRUE(glIsTexture(glFrame.indexTexture));
    GLint width = 0;
    glActiveTexture(GL_TEXTURE0);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 128);
    glframe_destroy();
    EXPECT_EQ(glframe_getBuffer(), nullptr);
}

// The eleven sampler objects as the driver reports them, with r_texfilter 3 and r_anisotropy 4.
TEST_F(GlFrameTest, SamplersReadBackAsSetUp) {
    glInfo.features = GLFEATURE_SAMPLER_OBJECTS;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &glInfo.maxAnisotropy);
    ASSERT_GE(glInfo.maxAnisotropy, 4.0f);
    r_texfilter = 3;
    r_anisotropy = 4;
    glstate_setupSamplers();

    constexpr GLint N = GL_NEAREST, L = GL_LINEAR, C = GL_CLAMP_TO_EDGE, R = GL_REPEAT;
    struct SamplerRow {
        GLint mag, min, wrapS, wrapT;
        float anisotropy;
        GLint compareMode;
    };
    static constexpr SamplerRow rows[12] = {
        {},
        {N, N, C, C, 1.0f, GL_NONE},
        {N, N, R, R, 1.0f, GL_NONE},
        {L, GL_LINEAR_MIPMAP_LINEAR, C, C, 4.0f, GL_NONE},
        {L, GL_LINEAR_MIPMAP_LINEAR, R, R, 4.0f, GL_NONE},
        {N, GL_NEAREST_MIPMAP_NEAREST, C, C, 1.0f, GL_NONE},
        {N, GL_NEAREST_MIPMAP_NEAREST, R, R, 1.0f, GL_NONE},
        {L, GL_LINEAR_MIPMAP_NEAREST, C, C, 4.0f, GL_NONE},
        {L, GL_LINEAR_MIPMAP_NEAREST, C, R, 4.0f, GL_NONE},
        {L, GL_LINEAR_MIPMAP_NEAREST, R, C, 4.0f, GL_NONE},
        {L, GL_LINEAR_MIPMAP_NEAREST, R, R, 4.0f, GL_NONE},
        {L, GL_LINEAR_MIPMAP_NEAREST, R, R, 4.0f, GL_COMPARE_REF_TO_TEXTURE},
    };
    EXPECT_EQ(glSamplers[0], 0u);
    for (int i = 1; i < 12; i++) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(glIsSampler(glSamplers[i]));
        GLint value = 0;
        glGetSamplerParameteriv(glSamplers[i], GL_TEXTURE_MAG_FILTER, &value);
        EXPECT_EQ(value, rows[i].mag);
        glGetSamplerParameteriv(glSamplers[i], GL_TEXTURE_MIN_FILTER, &value);
        EXPECT_EQ(value, rows[i].min);
        glGetSamplerParameteriv(glSamplers[i], GL_TEXTURE_WRAP_S, &value);
        EXPECT_EQ(value, rows[i].wrapS);
        glGetSamplerParameteriv(glSamplers[i], GL_TEXTURE_WRAP_T, &value);
        EXPECT_EQ(value, rows[i].wrapT);
        glGetSamplerParameteriv(glSamplers[i], GL_TEXTURE_COMPARE_MODE, &value);
        EXPECT_EQ(value, rows[i].compareMode);
        if (rows[i].compareMode != GL_NONE) {
            glGetSamplerParameteriv(glSamplers[i], GL_TEXTURE_COMPARE_FUNC, &value);
            EXPECT_EQ(value, GL_LEQUAL);
        }
        float anisotropy = 0.0f;
        glGetSamplerParameterfv(glSamplers[i], GL_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
        EXPECT_EQ(anisotropy, rows[i].anisotropy);
    }
    glDeleteSamplers(11, &glSamplers[1]);
}

} // namespace

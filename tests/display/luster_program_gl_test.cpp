// The lit renderer's programs on a real driver (Xvfb, Mesa's software driver): every bit set the
// materials can produce links, and the shader arithmetic matches the same formulas computed here, one
// read-back pixel per case.

#include "engine/gl/glapi.h"
#include "engine/gl/glstate.h"
#include "engine/core/memory.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_programs.h"
#include "engine/gl/glcvars.h"
#include "engine/platform/baselayer_glinfo.h"
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

struct ProgramWindow {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    ProgramWindow() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        window = SDL_CreateWindow("luster programs", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window) context = SDL_GL_CreateContext(window);
    }
};
ProgramWindow& programWindow() {
    static ProgramWindow instance;
    return instance;
}

constexpr uint32_t FRAME = PR_BIT_HEADER | PR_BIT_FOOTER;

// A tangent frame off every axis (orthonormal, right-handed): T, B and N.
const float tiltedFrame[3][3] = {{0.8f, 0.6f, 0}, {-0.48f, 0.64f, 0.6f}, {0.36f, -0.48f, 0.8f}};

float dot3(const float a[3], const float b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
void normalise(float v[3]) {
    const float length = std::sqrt(dot3(v, v));
    for (int c = 0; c < 3; c++)
        v[c] /= length;
}
// A vector's components along the tilted frame's T, B and N, normalised.
void inFrame(const float v[3], float out[3]) {
    for (int c = 0; c < 3; c++)
        out[c] = dot3(v, tiltedFrame[c]);
    normalise(out);
}
// What a white point light adds to a white surface: attenuation 1 - reach |l|^2 from the light vector
// l, times the diffuse N.L and the specular (R.E)^15, for unit vectors N, L and E.
float pointLightValue(const float l[3], float reach, const float N[3], const float L[3], const float E[3]) {
    const float attenuation = std::max(0.0f, 1 - reach * dot3(l, l));
    const float NdotL = dot3(N, L);
    float R[3];
    for (int c = 0; c < 3; c++)
        R[c] = 2 * NdotL * N[c] - L[c];
    return attenuation * (std::max(0.0f, NdotL) + std::pow(std::max(0.0f, dot3(R, E)), 15.0f));
}

class LusterProgramGlTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
        ASSERT_NE(programWindow().context, nullptr) << SDL_GetError();
        SDL_GL_MakeCurrent(programWindow().window, programWindow().context);
        glapi_resolve(nullptr);
        glstate_resetCache();
        baselayer_detectGlInfo();
        // A 2 x 1 RGBA8 target.
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl.genFramebuffers(1, &framebuffer);
        gl.bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glViewport(0, 0, 2, 1);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
    }
    void TearDown() override {
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.deleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &colour);
        for (GLuint t : textures)
            glDeleteTextures(1, &t);
        gl.useProgram(0);
        luster_freePrograms();
        OstravelTest::TearDown();
    }

    // The program of the bits, current, with the correction set.
    const LusterProgram* use(uint32_t bits, float gamma = 1, float contrast = 1, float saturation = 1) {
        const LusterProgram* program = luster_getProgram(bits | FRAME);
        EXPECT_FALSE(program->failed) << std::oct << bits;
        gl.useProgram(program->handle);
        gl.uniform4f(program->uniform_colorCorrection, gamma, contrast, saturation, 0);
        return program;
    }
    // A quad over the target at view depth z, normal +z, texture s 0..1.
    void drawQuad(float z = -1) {
        glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        glNormal3f(0, 0, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(-1, -1, z);
        glTexCoord2f(1, 0);
        glVertex3f(1, -1, z);
        glTexCoord2f(1, 1);
        glVertex3f(1, 1, z);
        glTexCoord2f(0, 1);
        glVertex3f(-1, 1, z);
        glEnd();
    }
    // Pixel x of the target, 0..255 per channel.
    std::vector<int> pixel(int x) {
        uint8_t bytes[8] = {};
        glReadPixels(0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
        return {bytes[4 * x], bytes[4 * x + 1], bytes[4 * x + 2], bytes[4 * x + 3]};
    }
    void expectColour(int x, const float expected[3], double tolerance = 1.5) {
        const std::vector<int> got = pixel(x);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(got[c], std::min(1.0f, std::max(0.0f, expected[c])) * 255.0, tolerance)
                << "channel " << c;
    }
    GLuint texture(GLenum target) {
        GLuint t = 0;
        glGenTextures(1, &t);
        textures.push_back(t);
        glBindTexture(target, t);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        return t;
    }

    GLuint colour = 0, framebuffer = 0;
    std::vector<GLuint> textures;
    LogCapture log;
};

// Every bit set luster_applyMaterial can produce: art map or replacement with each optional map and
// highpalookup; no light, point, spot, spot with shadow, spot with light map, both; pass 0 and later;
// animated or not; override masks all, 0x180, 0x122 and 0.
TEST_F(LusterProgramGlTest, EveryMaterialBitSetLinks) {
    const uint32_t surfaces[] = {PR_BIT_ART_MAP, PR_BIT_DIFFUSE_MAP | PR_BIT_DIFFUSE_MAP2, 0};
    const uint32_t optional[] = {0,
                                 PR_BIT_NORMAL_MAP,
                                 PR_BIT_DIFFUSE_DETAIL_MAP,
                                 PR_BIT_HIGHPALOOKUP_MAP,
                                 PR_BIT_SPECULAR_MAP,
                                 PR_BIT_SPECULAR_MATERIAL,
                                 PR_BIT_MIRROR_MAP,
                                 PR_BIT_GLOW_MAP,
                                 PR_BIT_NORMAL_MAP | PR_BIT_DIFFUSE_DETAIL_MAP | PR_BIT_HIGHPALOOKUP_MAP |
                                     PR_BIT_SPECULAR_MAP | PR_BIT_SPECULAR_MATERIAL | PR_BIT_GLOW_MAP |
                                     PR_BIT_MIRROR_MAP};
    const uint32_t lights[] = {
        0,
        PR_BIT_POINT_LIGHT,
        PR_BIT_SPOT_LIGHT | PR_BIT_POINT_LIGHT,
        PR_BIT_SPOT_LIGHT | PR_BIT_POINT_LIGHT | PR_BIT_SHADOW_MAP | PR_BIT_PROJECTION_MAP,
        PR_BIT_SPOT_LIGHT | PR_BIT_POINT_LIGHT | PR_BIT_LIGHT_MAP | PR_BIT_PROJECTION_MAP,
        PR_BIT_SPOT_LIGHT | PR_BIT_POINT_LIGHT | PR_BIT_SHADOW_MAP | PR_BIT_LIGHT_MAP |
            PR_BIT_PROJECTION_MAP};
    const uint32_t masks[] = {~0u, 0x180, 0x122, 0};
    std::set<uint32_t> sets;
    for (uint32_t surface : surfaces)
        for (uint32_t extra : optional)
            for (uint32_t light : lights)
                for (int pass = 0; pass < 2; pass++)
                    for (uint32_t anim : {0u, uint32_t(PR_BIT_ANIM_INTERPOLATION)})
                        for (uint32_t mask : masks) {
                            if (pass && !light) continue;
                            uint32_t bits = surface | extra | light | anim | PR_BIT_DIFFUSE_MODULATION;
                            if (pass) {
                                bits |= PR_BIT_LIGHTING_PASS;
                                bits &= ~uint32_t(PR_BIT_MIRROR_MAP | PR_BIT_GLOW_MAP);
                            } else if (!(bits & PR_BIT_MIRROR_MAP) && !(surface & PR_BIT_ART_MAP)) {
                                bits |= PR_BIT_FOG;
                            }
                            sets.insert(bits & mask);
                        }
    for (uint32_t bits : sets) {
        const LusterProgram* program = luster_getProgram(bits | FRAME);
        ASSERT_FALSE(program->failed) << "bits " << std::oct << bits;
        EXPECT_NE(program->uniform_colorCorrection, -1) << std::oct << bits;
    }
    EXPECT_FALSE(log.contains("Failed to compile program"));
    EXPECT_EQ(lusterPrograms.count, int(sets.size()));
}

TEST_F(LusterProgramGlTest, HeaderAndFooterDrawWhiteThroughTheCorrection) {
    use(0);
    drawQuad();
    const float white[3] = {1, 1, 1};
    expectColour(0, white);
    EXPECT_EQ(pixel(0)[3], 255);

    // Vertex colour (0.4, 0.6, 0.2) with gamma 1.2, contrast 0.8, saturation 0.5: saturation towards the
    // luma, then contrast about half the alpha, then gamma added, step by step.
    use(PR_BIT_DIFFUSE_MODULATION, 1.2f, 0.8f, 0.5f);
    glColor4f(0.4f, 0.6f, 0.2f, 1.0f);
    drawQuad();
    const float rgb[3] = {0.4f, 0.6f, 0.2f};
    const float luma = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
    float expected[3];
    for (int c = 0; c < 3; c++) {
        float v = 0.5f * rgb[c] + 0.5f * luma;
        v = 0.8f * v + (1 - 0.8f) / 2;
        expected[c] = v + (1.2f - 1);
    }
    expectColour(0, expected);
}

TEST_F(LusterProgramGlTest, LightingPassStartsBlackAndLeavesContrastOut) {
    // Contrast 0.5 lifts black by a quarter outside a lighting pass and not in one.
    use(PR_BIT_DIFFUSE_MODULATION, 1, 0.5f, 1);
    glColor4f(0, 0, 0, 1);
    drawQuad();
    const float lifted[3] = {0.25f, 0.25f, 0.25f};
    expectColour(0, lifted);
    use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_LIGHTING_PASS, 1, 0.5f, 1);
    glColor4f(1, 1, 1, 1);
    drawQuad();
    const float black[3] = {0, 0, 0};
    expectColour(0, black);
}

TEST_F(LusterProgramGlTest, ArtMapMixesTwoShadeRowsIndex255IsTransparentLightsUseFullbright) {
    // Tile of two texels: index 5 and index 255. Shade row s maps index i to (i + 10 s) mod 256; the
    // base palette gives index i the colour (i, 255 - i, i / 2).
    const uint8_t tile[2] = {5, 255};
    glActiveTexture(GL_TEXTURE0);
    texture(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, 2, 1, 0, GL_RED, GL_UNSIGNED_BYTE, tile);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; i++) {
        palette[size_t(3 * i)] = uint8_t(i);
        palette[size_t(3 * i + 1)] = uint8_t(255 - i);
        palette[size_t(3 * i + 2)] = uint8_t(i / 2);
    }
    glActiveTexture(GL_TEXTURE1);
    texture(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 256, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, palette.data());
    std::vector<uint8_t> shades(256 * 8);
    for (int s = 0; s < 8; s++)
        for (int i = 0; i < 256; i++)
            shades[size_t(s * 256 + i)] = uint8_t((i + 10 * s) & 255);
    glActiveTexture(GL_TEXTURE2);
    texture(GL_TEXTURE_RECTANGLE);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_R8, 256, 8, 0, GL_RED, GL_UNSIGNED_BYTE, shades.data());
    glActiveTexture(GL_TEXTURE0);

    for (float shade : {1.0f, 3.0f, 2.5f, 4.25f}) {
        SCOPED_TRACE(shade);
        const LusterProgram* program = use(PR_BIT_ART_MAP | PR_BIT_DIFFUSE_MODULATION);
        gl.uniform1i(program->uniform_artMap, 0);
        gl.uniform1i(program->uniform_basePalMap, 1);
        gl.uniform1i(program->uniform_lookupMap, 2);
        gl.uniform1f(program->uniform_shadeOffset, shade);
        gl.uniform1f(program->uniform_visibility, 0);
        glColor4f(1, 1, 1, 1);
        drawQuad();
        const int k = int(std::floor(shade));
        const float t = shade - float(k);
        const int near = 5 + 10 * k, far = 5 + 10 * (k + 1);
        const float expected[3] = {((1 - t) * near + t * far) / 255.0f,
                                   ((1 - t) * (255 - near) + t * (255 - far)) / 255.0f,
                                   ((1 - t) * (near / 2) + t * (far / 2)) / 255.0f};
        expectColour(0, expected);
        EXPECT_EQ(pixel(0)[3], 255);
        EXPECT_EQ(pixel(1)[3], 0); // the transparent index
    }

    // In a lighting pass the diffuse colour is the fullbright one, shade row 0: index 5 itself. A light
    // right above pixel 0 (l = (0, 0, 1), attenuation 0.5, R.E = 1 / sqrt(1.25)) gives
    // 0.5 x (1 + (R.E)^15) x that colour.
    const float position[4] = {-0.5f, 0, 0, 1};
    const float white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
    const LusterProgram* lit =
        use(PR_BIT_ART_MAP | PR_BIT_DIFFUSE_MODULATION | PR_BIT_LIGHTING_PASS | PR_BIT_POINT_LIGHT);
    gl.uniform1i(lit->uniform_artMap, 0);
    gl.uniform1i(lit->uniform_basePalMap, 1);
    gl.uniform1i(lit->uniform_lookupMap, 2);
    gl.uniform1f(lit->uniform_shadeOffset, 3.0f);
    gl.uniform1f(lit->uniform_visibility, 0);
    glColor4f(1, 1, 1, 1);
    drawQuad();
    const float factor = 0.5f * (1 + std::pow(1 / std::sqrt(1.25f), 15.0f));
    const float fullbright[3] = {factor * 5 / 255.0f, factor * 250 / 255.0f, factor * 2 / 255.0f};
    expectColour(0, fullbright, 2.0);
}

TEST_F(LusterProgramGlTest, HighPalookupLooksTheColourUp) {
    // A 64^3 table whose texel (i, j, k) holds (4j, 252 - 4k, 4i): each channel a linear function of
    // one other coordinate, so linear filtering keeps it exact, and a colour passed through unlooked-up
    // or looked up along the wrong axes comes out far from the expected one. A lookup at coordinate c
    // reads t(c) = 64 c - 0.5 texels along its axis.
    std::vector<uint8_t> table(size_t(64) * 64 * 64 * 4);
    for (int k = 0; k < 64; k++)
        for (int j = 0; j < 64; j++)
            for (int i = 0; i < 64; i++) {
                uint8_t* texel = &table[size_t(((k * 64 + j) * 64 + i) * 4)];
                texel[0] = uint8_t(4 * j);
                texel[1] = uint8_t(252 - 4 * k);
                texel[2] = uint8_t(4 * i);
                texel[3] = 255;
            }
    glActiveTexture(GL_TEXTURE0);
    texture(GL_TEXTURE_3D);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, 64, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, table.data());
    const LusterProgram* program = use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_HIGHPALOOKUP_MAP);
    gl.uniform1i(program->uniform_highPalookupMap, 0);
    const float rgb[3] = {0.25f, 0.5f, 0.75f};
    glColor4f(rgb[0], rgb[1], rgb[2], 1);
    drawQuad();
    float t[3];
    for (int c = 0; c < 3; c++)
        t[c] = 64.0f * (rgb[c] * 0.9921875f + 0.00390625f) - 0.5f;
    const float expected[3] = {4.0f * t[1] / 255.0f, (252.0f - 4.0f * t[2]) / 255.0f, 4.0f * t[0] / 255.0f};
    expectColour(0, expected, 2.0);
}

TEST_F(LusterProgramGlTest, ExponentialAndLinearFogFromTheFixedFunctionState) {
    // The quad at view depth 0 of an ortho range of -10..10 lies at window depth 0.5 with w 1.
    const float fogColour[4] = {0, 0, 0, 1};
    glFogfv(GL_FOG_COLOR, fogColour);
    for (bool linear : {false, true}) {
        SCOPED_TRACE(linear);
        glFogf(GL_FOG_DENSITY, 1.2f);
        glFogf(GL_FOG_START, 0.1f);
        glFogf(GL_FOG_END, 0.9f);
        const LusterProgram* program = use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_FOG);
        gl.uniform1i(program->uniform_linearFog, linear);
        glColor4f(1, 1, 1, 1);
        drawQuad(0);
        const float depth = 0.5f;
        const float factor = linear ? std::min(1.0f, std::max(0.0f, (0.9f - depth) / (0.9f - 0.1f)))
                                    : float(std::exp(-1.2 * 1.2 * depth * depth));
        const float expected[3] = {factor, factor, factor};
        expectColour(0, expected);
    }
}

TEST_F(LusterProgramGlTest, PointAndSpotLightAgainstTheirFormulas) {
    // Quad at view z -1, normal +z; light 0 at (x, 0, -1 + d) with linear attenuation 0.5, white. In a
    // lighting pass without textures: att = 1 - 0.5 |l|^2, L = l / |l|, result = att (N.L + (R.E)^15),
    // R.E = L.z for the eye straight in front; a spot aimed down -z with radius (0.5, 2) multiplies by
    // clamp((L.z - 0.5) 2).
    struct Case {
        float x, d;
        bool spot;
    } cases[] = {
        {0, 1.2f, false}, {0.6f, 0.8f, false}, {0.9f, 0.9f, false}, {0.6f, 0.8f, true}, {0.3f, 1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SCOPED_TRACE(c.d);
        SCOPED_TRACE(c.spot);
        const float position[4] = {c.x, 0, -1 + c.d, 1};
        const float white[4] = {1, 1, 1, 1};
        // The fragment at the centre of pixel 0 lies at x -0.5.
        const float lx = c.x + 0.5f, lz = c.d;
        glLightfv(GL_LIGHT0, GL_AMBIENT, position);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
        uint32_t bits = PR_BIT_DIFFUSE_MODULATION | PR_BIT_LIGHTING_PASS | PR_BIT_POINT_LIGHT;
        if (c.spot) bits |= PR_BIT_SPOT_LIGHT;
        const LusterProgram* program = use(bits);
        if (c.spot) {
            gl.uniform3f(program->uniform_spotDir, 0, 0, -1);
            gl.uniform2f(program->uniform_spotRadius, 0.5f, 2.0f);
        }
        glColor4f(1, 1, 1, 1);
        drawQuad(-1);
        const float length2 = lx * lx + lz * lz;
        const float att = std::max(0.0f, 1 - 0.5f * length2);
        const float Lz = lz / std::sqrt(length2);
        // E from the fragment at (-0.5, 0, -1) to the eye at 0: (0.5, 0, 1) normalised.
        const float ex = 0.5f / std::sqrt(1.25f), ez = 1.0f / std::sqrt(1.25f);
        const float Rx = -lx / std::sqrt(length2), Rz = Lz;
        const float RE = std::max(0.0f, Rx * ex + Rz * ez);
        const float spot = c.spot ? std::min(1.0f, std::max(0.0f, (Lz - 0.5f) * 2)) : 1.0f;
        const float value = att * spot * (Lz + std::pow(RE, 15.0f));
        const float expected[3] = {value, value, value};
        expectColour(0, expected, 2.0);
    }
}

// A hand-made depth texture of two texels, 0.3 and 0.7, compared with depth 0.5 from the shadow
// projection: the left pixel is in shadow (black), the right one lit as a plain point light.
TEST_F(LusterProgramGlTest, ShadowLookupAgainstAHandMadeDepthTexture) {
    const float depths[2] = {0.3f, 0.7f};
    glActiveTexture(GL_TEXTURE0);
    texture(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 2, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_ALPHA);
    const float position[4] = {0, 0, 0, 1}; // 1 above the quad at z -1
    const float white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, position);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
    const LusterProgram* program = use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_LIGHTING_PASS | PR_BIT_POINT_LIGHT |
                                       PR_BIT_PROJECTION_MAP | PR_BIT_SHADOW_MAP);
    // (x, y, z) -> ((x + 1) / 2, (y + 1) / 2, 0.5, 1), column-major.
    const float projection[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1};
    gl.uniformMatrix4fv(program->uniform_shadowProjMatrix, 1, GL_FALSE, projection);
    gl.uniform1i(program->uniform_shadowMap, 0);
    glColor4f(1, 1, 1, 1);
    drawQuad(-1);
    const float black[3] = {0, 0, 0};
    expectColour(0, black);
    // The right pixel's fragment at (0.5, 0, -1): l = (-0.5, 0, 1), E = (-0.5, 0, 1) / |.|,
    // R = (0.5, 0, 1) / |.|.
    const float length2 = 1.25f, att = 1 - 0.5f * length2, Lz = 1 / std::sqrt(length2);
    const float RE = (-0.25f + 1) / length2;
    const float value = att * (Lz + std::pow(RE, 15.0f));
    const float expected[3] = {value, value, value};
    expectColour(1, expected, 2.0);
}

// The texture snippets probed where a wrong formula reads another texel: 8 x 8 textures whose texels
// differ along s and along t, a quad mapped off the texel edges (s 0.05..0.95 across, t 0.1..0.8 up), and
// each expected colour worked out here from the snippet's formula with the texel it must read. Pixel 0
// lies at s 0.275, pixel 1 at s 0.725, both at t 0.45; fragments at x -0.5 and 0.5, view z -1.
TEST_F(LusterProgramGlTest, TextureSnippetsReadTheTexelsTheirFormulasName) {
    const auto pattern = [](int i, int j, int alphaBase) {
        return std::vector<int>{20 + 25 * i + 3 * j, 30 + 28 * j + 2 * i, 220 - 12 * i - 11 * j,
                                alphaBase < 0 ? 255 : alphaBase + 20 * i + 5 * j};
    };
    // An 8 x 8 repeating texture on `unit` of pattern texels, each channel scaled by `scale`.
    const auto patternTexture = [&](GLenum unit, int alphaBase, float scale) {
        glActiveTexture(unit);
        texture(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        std::vector<uint8_t> texels;
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 8; i++)
                for (int c = 0; c < 4; c++)
                    texels.push_back(uint8_t(pattern(i, j, alphaBase)[size_t(c)] * (c < 3 ? scale : 1.0f)));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glActiveTexture(GL_TEXTURE0);
    };
    // The texel a repeating 8 x 8 texture gives at (s, t), as 0..1 values; the coordinate must not lie
    // near a texel edge, where a rounding would decide.
    const auto texelAt = [&](float s, float t, int alphaBase, float scale) {
        const float u = (s - std::floor(s)) * 8, v = (t - std::floor(t)) * 8;
        EXPECT_GT(std::min(u - std::floor(u), std::ceil(u) - u), 0.05f) << s;
        EXPECT_GT(std::min(v - std::floor(v), std::ceil(v) - v), 0.05f) << t;
        const std::vector<int> texel = pattern(int(u), int(v), alphaBase);
        return std::vector<float>{float(int(texel[0] * scale)) / 255, float(int(texel[1] * scale)) / 255,
                                  float(int(texel[2] * scale)) / 255, float(texel[3]) / 255};
    };
    const auto draw = [](float z) {
        glClearColor(0.1f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glNormal3f(0, 0, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0.05f, 0.1f);
        glVertex3f(-1, -1, z);
        glTexCoord2f(0.95f, 0.1f);
        glVertex3f(1, -1, z);
        glTexCoord2f(0.95f, 0.8f);
        glVertex3f(1, 1, z);
        glTexCoord2f(0.05f, 0.8f);
        glVertex3f(-1, 1, z);
        glEnd();
    };
    const float pixelS[2] = {0.275f, 0.725f}, pixelT = 0.45f, fragmentX[2] = {-0.5f, 0.5f};

    {
        SCOPED_TRACE("diffuse map with a scale of (0.5, 1.5)");
        patternTexture(GL_TEXTURE0, -1, 1);
        const LusterProgram* program = use(PR_BIT_DIFFUSE_MAP | PR_BIT_DIFFUSE_MAP2);
        gl.uniform1i(program->uniform_diffuseMap, 0);
        gl.uniform2f(program->uniform_diffuseScale, 0.5f, 1.5f);
        draw(-1);
        for (int x = 0; x < 2; x++)
            expectColour(x, texelAt(pixelS[x] * 0.5f, pixelT * 1.5f, -1, 1).data());
    }
    {
        SCOPED_TRACE("detail map with a scale of (2, 0.5), doubled");
        patternTexture(GL_TEXTURE0, -1, 1);
        patternTexture(GL_TEXTURE1, -1, 0.5f);
        const LusterProgram* program =
            use(PR_BIT_DIFFUSE_MAP | PR_BIT_DIFFUSE_DETAIL_MAP | PR_BIT_DIFFUSE_MAP2);
        gl.uniform1i(program->uniform_diffuseMap, 0);
        gl.uniform2f(program->uniform_diffuseScale, 1, 1);
        gl.uniform1i(program->uniform_detailMap, 1);
        gl.uniform2f(program->uniform_detailScale, 2, 0.5f);
        draw(-1);
        for (int x = 0; x < 2; x++) {
            const std::vector<float> diffuse = texelAt(pixelS[x], pixelT, -1, 1);
            const std::vector<float> detail = texelAt(pixelS[x] * 2, pixelT * 0.5f, -1, 0.5f);
            const float expected[3] = {2 * diffuse[0] * detail[0], 2 * diffuse[1] * detail[1],
                                       2 * diffuse[2] * detail[2]};
            expectColour(x, expected, 2.0);
        }
    }
    const float vertexColour[3] = {0.2f, 0.7f, 0.4f};
    {
        SCOPED_TRACE("glow map over the vertex colour by its alpha");
        patternTexture(GL_TEXTURE0, 40, 1);
        const LusterProgram* program = use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_GLOW_MAP);
        gl.uniform1i(program->uniform_glowMap, 0);
        glColor4f(vertexColour[0], vertexColour[1], vertexColour[2], 1);
        draw(-1);
        for (int x = 0; x < 2; x++) {
            const std::vector<float> glow = texelAt(pixelS[x], pixelT, 40, 1);
            float expected[3];
            for (int c = 0; c < 3; c++)
                expected[c] = vertexColour[c] * (1 - glow[3]) + glow[size_t(c)] * glow[3];
            expectColour(x, expected, 2.0);
        }
    }
    {
        SCOPED_TRACE("mirror through the specular map's colour and alpha");
        patternTexture(GL_TEXTURE0, 60, 1);
        glActiveTexture(GL_TEXTURE1);
        texture(GL_TEXTURE_RECTANGLE);
        const uint8_t mirror[8] = {250, 40, 90, 255, 30, 200, 160, 255};
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, mirror);
        glActiveTexture(GL_TEXTURE0);
        const LusterProgram* program =
            use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_SPECULAR_MAP | PR_BIT_MIRROR_MAP);
        gl.uniform1i(program->uniform_specMap, 0);
        gl.uniform1i(program->uniform_mirrorMap, 1);
        glColor4f(vertexColour[0], vertexColour[1], vertexColour[2], 1);
        draw(-1);
        for (int x = 0; x < 2; x++) {
            const std::vector<float> spec = texelAt(pixelS[x], pixelT, 60, 1);
            float expected[3];
            for (int c = 0; c < 3; c++)
                expected[c] =
                    vertexColour[c] * (1 - spec[3]) + mirror[4 * x + c] / 255.0f * spec[size_t(c)] * spec[3];
            expectColour(x, expected, 2.0);
        }
    }

    // Lighting passes: light 0 at the eye, 1 in front of the quad at view z -1, reach 0.5, white. For
    // the fragment at (fx, 0, -1): l = (-fx, 0, 1) = the eye vector, att = 1 - 0.5 |l|^2, N.L = 1 / |l|,
    // R.E = (1 - fx^2) / |l|^2; the specular term is (R.E)^(power x spec alpha) x factor x spec colour.
    const float origin[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, origin);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.5f);
    const auto lit = [](float fx, float specColour, float exponent, float factor) {
        const float length2 = fx * fx + 1;
        const float re = (1 - fx * fx) / length2;
        return (1 - 0.5f * length2) * (1 / std::sqrt(length2) + specColour * std::pow(re, exponent) * factor);
    };
    {
        SCOPED_TRACE("light map at (s, -t) / q of the projection");
        patternTexture(GL_TEXTURE0, -1, 1);
        const LusterProgram* program = use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_LIGHTING_PASS |
                                           PR_BIT_POINT_LIGHT | PR_BIT_PROJECTION_MAP | PR_BIT_LIGHT_MAP);
        // (x, y, z) -> (x + 1.3, 0.6, 0, 2), column-major: the light map is read at ((x + 1.3) / 2, -0.3).
        const float projection[16] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.3f, 0.6f, 0, 2};
        gl.uniformMatrix4fv(program->uniform_shadowProjMatrix, 1, GL_FALSE, projection);
        gl.uniform1i(program->uniform_lightMap, 0);
        glColor4f(1, 1, 1, 1);
        draw(-1);
        for (int x = 0; x < 2; x++) {
            const std::vector<float> light = texelAt((fragmentX[x] + 1.3f) / 2, -0.3f, -1, 1);
            const float value = lit(fragmentX[x], 1, 15, 1);
            const float expected[3] = {value * light[0], value * light[1], value * light[2]};
            expectColour(x, expected, 2.0);
        }
    }
    {
        SCOPED_TRACE("specular map and material (3, 0.7)");
        patternTexture(GL_TEXTURE0, 60, 1);
        const LusterProgram* program =
            use(PR_BIT_DIFFUSE_MODULATION | PR_BIT_LIGHTING_PASS | PR_BIT_POINT_LIGHT | PR_BIT_SPECULAR_MAP |
                PR_BIT_SPECULAR_MATERIAL);
        gl.uniform1i(program->uniform_specMap, 0);
        gl.uniform2f(program->uniform_specMaterial, 3, 0.7f);
        glColor4f(1, 1, 1, 1);
        draw(-1);
        for (int x = 0; x < 2; x++) {
            const std::vector<float> spec = texelAt(pixelS[x], pixelT, 60, 1);
            float expected[3];
            for (int c = 0; c < 3; c++)
                expected[c] = lit(fragmentX[x], spec[size_t(c)], 3 * spec[3], 0.7f);
            expectColour(x, expected, 2.0);
        }
    }
    {
        SCOPED_TRACE("parallax: four steps along the eye vector in a tilted tangent frame");
        patternTexture(GL_TEXTURE0, -1, 1);
        glActiveTexture(GL_TEXTURE1);
        texture(GL_TEXTURE_2D);
        // A flat normal whose z (the step's scale) and alpha (the height) differ.
        const uint8_t flat[4] = {128, 128, 235, 160};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, flat);
        glActiveTexture(GL_TEXTURE0);
        const LusterProgram* program = use(PR_BIT_NORMAL_MAP | PR_BIT_DIFFUSE_MAP | PR_BIT_DIFFUSE_MAP2);
        gl.uniform1i(program->uniform_diffuseMap, 0);
        gl.uniform2f(program->uniform_diffuseScale, 1, 1);
        gl.uniform1i(program->uniform_normalMap, 1);
        gl.uniform2f(program->uniform_normalBias, 0.9f, 0.1f);
        const float eye[3] = {0.3f, 0.6f, 1.0f};
        gl.uniform3f(program->uniform_eyePosition, eye[0], eye[1], eye[2]);
        gl.vertexAttrib3fv(GLuint(program->attrib_T), tiltedFrame[0]);
        gl.vertexAttrib3fv(GLuint(program->attrib_B), tiltedFrame[1]);
        gl.vertexAttrib3fv(GLuint(program->attrib_N), tiltedFrame[2]);
        draw(-1);
        const float height = 160 / 255.0f, scale = 235 / 255.0f;
        for (int x = 0; x < 2; x++) {
            const float v[3] = {eye[0] - fragmentX[x], eye[1], eye[2] + 1};
            float e[3];
            inFrame(v, e);
            float coord[3] = {pixelS[x], pixelT, 0};
            for (int step = 0; step < 4; step++) {
                const float move = (height * 0.9f - 0.1f - coord[2]) * scale;
                for (int c = 0; c < 3; c++)
                    coord[c] += move * e[c];
            }
            expectColour(x, texelAt(coord[0], coord[1], -1, 1).data(), 2.0);
        }
    }
    {
        SCOPED_TRACE("model animation: a quarter of the way to the next frame");
        const LusterProgram* program = use(PR_BIT_ANIM_INTERPOLATION | PR_BIT_DIFFUSE_MODULATION);
        gl.uniform1f(program->uniform_frameProgress, 0.25f);
        // Every next-frame point at x -2: the quad spans x -1.25..0.25, over pixel 0 only.
        const float next[3] = {-2, 0, -1};
        gl.vertexAttrib3fv(GLuint(program->attrib_nextFrameData), next);
        glColor4f(vertexColour[0], vertexColour[1], vertexColour[2], 1);
        draw(-1);
        expectColour(0, vertexColour);
        const float clear[3] = {0.1f, 0.2f, 0.3f};
        expectColour(1, clear);
    }
}

// A normal-mapped surface is lit in its tangent frame: the light's direction from its object-space
// position (the light's specular slot), the eye's from the eye position, both taken into a frame off the
// axes, against a normal texel tilted off z; the attenuation still from the eye-space position (the
// ambient slot), set apart from the other. An animated model is lit with its normal blended a quarter of
// the way to the next frame's.
TEST_F(LusterProgramGlTest, NormalMappedAndAnimatedNormalsAreLitAlongTheirOwnNormals) {
    const float white[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 0.3f);
    const float fragmentX[2] = {-0.5f, 0.5f};
    {
        SCOPED_TRACE("normal map");
        glActiveTexture(GL_TEXTURE1);
        texture(GL_TEXTURE_2D);
        const uint8_t tilted[4] = {150, 100, 220, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, tilted);
        glActiveTexture(GL_TEXTURE0);
        const float eyeSpace[4] = {-0.6f, 0.3f, -0.3f, 1}, objectSpace[4] = {0.1f, -0.6f, -0.5f, 1};
        glLightfv(GL_LIGHT0, GL_AMBIENT, eyeSpace);
        glLightfv(GL_LIGHT0, GL_SPECULAR, objectSpace);
        const LusterProgram* program =
            use(PR_BIT_NORMAL_MAP | PR_BIT_DIFFUSE_MODULATION | PR_BIT_LIGHTING_PASS | PR_BIT_POINT_LIGHT);
        gl.uniform1i(program->uniform_normalMap, 1);
        const float eye[3] = {-0.6f, -0.1f, 1.4f};
        gl.uniform3f(program->uniform_eyePosition, eye[0], eye[1], eye[2]);
        gl.vertexAttrib3fv(GLuint(program->attrib_T), tiltedFrame[0]);
        gl.vertexAttrib3fv(GLuint(program->attrib_B), tiltedFrame[1]);
        gl.vertexAttrib3fv(GLuint(program->attrib_N), tiltedFrame[2]);
        glColor4f(1, 1, 1, 1);
        drawQuad(-1);
        float N[3];
        for (int c = 0; c < 3; c++)
            N[c] = 2 * (tilted[c] / 255.0f - 0.5f);
        normalise(N);
        for (int x = 0; x < 2; x++) {
            const float fragment[3] = {fragmentX[x], 0, -1};
            float l[3], toLight[3], toEye[3], L[3], E[3];
            for (int c = 0; c < 3; c++) {
                l[c] = eyeSpace[c] - fragment[c];
                toLight[c] = objectSpace[c] - fragment[c];
                toEye[c] = eye[c] - fragment[c];
            }
            inFrame(toLight, L);
            inFrame(toEye, E);
            const float value = pointLightValue(l, 0.3f, N, L, E);
            const float expected[3] = {value, value, value};
            expectColour(x, expected, 2.0);
        }
    }
    {
        SCOPED_TRACE("animated normal");
        const float position[4] = {-0.4f, 0.3f, -0.5f, 1};
        glLightfv(GL_LIGHT0, GL_AMBIENT, position);
        const LusterProgram* program = use(PR_BIT_ANIM_INTERPOLATION | PR_BIT_DIFFUSE_MODULATION |
                                           PR_BIT_LIGHTING_PASS | PR_BIT_POINT_LIGHT);
        gl.uniform1f(program->uniform_frameProgress, 0.25f);
        // The next frame's points all at (0, 0, -1): the quad keeps view depth -1, spanning x and y
        // -0.75..0.75, over both pixels' centres.
        const float nextPoint[3] = {0, 0, -1}, nextNormal[3] = {0.48f, -0.6f, 0.64f};
        gl.vertexAttrib3fv(GLuint(program->attrib_nextFrameData), nextPoint);
        gl.vertexAttrib3fv(GLuint(program->attrib_nextFrameNormal), nextNormal);
        glColor4f(1, 1, 1, 1);
        drawQuad(-1);
        float N[3];
        for (int c = 0; c < 3; c++)
            N[c] = 0.75f * (c == 2 ? 1.0f : 0.0f) + 0.25f * nextNormal[c];
        normalise(N);
        for (int x = 0; x < 2; x++) {
            const float fragment[3] = {fragmentX[x], 0, -1};
            float l[3], L[3], E[3];
            for (int c = 0; c < 3; c++) {
                l[c] = L[c] = position[c] - fragment[c];
                E[c] = -fragment[c];
            }
            normalise(L);
            normalise(E);
            const float value = pointLightValue(l, 0.3f, N, L, E);
            const float expected[3] = {value, value, value};
            expectColour(x, expected, 2.0);
        }
    }
    const float defaultSpecular[4] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_SPECULAR, defaultSpecular);
}

TEST_F(LusterProgramGlTest, BrokenSnippetFailsOnceAndIsMarked) {
    lusterSnippets[14].fragmentBody = "this is not GLSL;\n";
    const uint32_t bits = FRAME | PR_BIT_DIFFUSE_MODULATION | PR_BIT_GLOW_MAP;
    EXPECT_TRUE(luster_getProgram(bits)->failed);
    EXPECT_TRUE(luster_getProgram(bits)->failed); // asked again: the failed program, not compiled again
    int failures = 0;
    for (const auto& entry : log.entries())
        failures += entry.second.rfind("Failed to compile program with bits (octal) ", 0) == 0;
    EXPECT_EQ(failures, 1);
    // At the starting verbosity the failure shows each stage's source: its snippets end to end.
    EXPECT_EQ(r_pr_verbosity, 1);
    const auto trimmed = [](std::string text) {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    };
    for (const bool fragment : {false, true}) {
        const char* texts[2 * PR_BIT_COUNT];
        const int count = luster_programTexts(bits, fragment, texts);
        std::string source = fragment ? "Fragment source dump:\n" : "Vertex source dump:\n";
        for (int i = 0; i < count; i++)
            source += texts[i];
        int dumps = 0;
        for (const auto& entry : log.entries())
            dumps += trimmed(entry.second) == trimmed(source);
        EXPECT_EQ(dumps, 1) << fragment;
    }
    EXPECT_FALSE(luster_getProgram(FRAME | PR_BIT_DIFFUSE_MODULATION)->failed);
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Planes of one unlit material drawn one by one and through their bucket give the same pixels.
TEST_F(LusterProgramGlTest, BucketedFrameEqualsTheDirectOne) {
    if (!(glInfo.features & GLFEATURE_BUFFER_STORAGE)) GTEST_SKIP() << "no buffer storage";
    // A 16 x 16 target; 6 quads and a tessellated floor (a fan of 5 points) in the map vertex buffer.
    GLuint target = texture(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, 16, 16);
    std::vector<LusterVertex> vertices;
    for (int i = 0; i < 6; i++) {
        const float x = -1 + 0.3f * float(i), y = -0.9f + 0.25f * float(i % 3);
        const float corners[4][2] = {{0, 0}, {0.25f, 0}, {0.25f, 0.5f}, {0, 0.5f}};
        for (const auto& c : corners)
            vertices.push_back({x + c[0], y + c[1], 0, c[0] * 4, c[1] * 2, 0});
    }
    const float fan[5][2] = {{0.2f, 0.3f}, {0.9f, 0.3f}, {0.95f, 0.8f}, {0.5f, 0.95f}, {0.1f, 0.7f}};
    for (const auto& p : fan)
        vertices.push_back({p[0], p[1], 0, p[0], p[1], 0});
    gl.genBuffers(1, &lusterState.mapVertexBuffer);
    glstate_bindBuffer(GL_ARRAY_BUFFER, lusterState.mapVertexBuffer);
    gl.bufferData(GL_ARRAY_BUFFER, long(vertices.size() * sizeof(LusterVertex)), vertices.data(),
                  GL_STATIC_DRAW);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    gl.genBuffers(1, &lusterState.mapIndexBuffer);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, lusterState.mapIndexBuffer);
    gl.bufferStorage(GL_ELEMENT_ARRAY_BUFFER, LUSTER_MAP_INDEX_BYTES, nullptr,
                     GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT);
    lusterState.mapIndexMapping =
        gl.mapBufferRange(GL_ELEMENT_ARRAY_BUFFER, 0, LUSTER_MAP_INDEX_BYTES,
                          GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    ASSERT_NE(lusterState.mapIndexMapping, nullptr);

    // A 2 x 2 checker texture.
    const uint8_t checker[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255};
    glActiveTexture(GL_TEXTURE0);
    GLuint diffuse = texture(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, checker);
    glBindTexture(GL_TEXTURE_2D, 0);
    glstate_resetCache();

    auto* bucket = static_cast<LusterBucket*>(memory_calloc(1, sizeof(LusterBucket)));
    bucket->capacity = 4;
    bucket->indices = static_cast<uint32_t*>(memory_calloc(4, sizeof(uint32_t)));
    lusterBuckets = bucket;
    LusterMaterial material = {};
    material.nextFrameData = LUSTER_NO_FRAME;
    material.diffuseMap = diffuse;
    material.diffuseScale[0] = material.diffuseScale[1] = material.detailScale[0] = material.detailScale[1] =
        1;
    material.specMaterial[0] = 15;
    material.specMaterial[1] = 1;
    const uint8_t modulation[4] = {200, 180, 255, 255};
    memcpy(material.diffuseModulation, modulation, 4);
    bucket->material = material;

    std::vector<LusterPlane> planes(7);
    uint16_t fanIndices[9] = {0, 1, 2, 0, 2, 3, 0, 3, 4};
    GLuint fanBuffer = 0;
    gl.genBuffers(1, &fanBuffer);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, fanBuffer);
    gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof fanIndices, fanIndices, GL_STATIC_DRAW);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (int i = 0; i < 7; i++) {
        LusterPlane& plane = planes[size_t(i)];
        plane = {};
        plane.material = material;
        plane.bucket = bucket;
        plane.plane[2] = 1;
        plane.mapOffset = 4 * i;
        for (int16_t& entry : plane.lights)
            entry = -1;
    }
    planes[6].indices = fanIndices;
    planes[6].indicescount = 9;
    planes[6].ivbo = fanBuffer;

    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    r_pr_buckets = 1;
    auto frame = [&](bool bucketed) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        lusterCanBucket = bucketed ? 1 : 0;
        for (LusterPlane& plane : planes)
            luster_renderPlane(&plane);
        if (bucketed) {
            EXPECT_EQ(bucket->count, 6 * 6 + 9);
            luster_flushBuckets();
        }
        std::vector<uint8_t> pixels(16 * 16 * 4);
        glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    const std::vector<uint8_t> direct = frame(false);
    const std::vector<uint8_t> bucketed = frame(true);
    int lit = 0;
    for (size_t i = 0; i < direct.size(); i += 4)
        lit += direct[i + 3] != 0;
    EXPECT_GT(lit, 40);
    EXPECT_EQ(direct, bucketed);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl.deleteBuffers(1, &fanBuffer);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, lusterState.mapIndexBuffer);
    gl.unmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    lusterState.mapIndexMapping = nullptr;
    gl.deleteBuffers(1, &lusterState.mapIndexBuffer);
    gl.deleteBuffers(1, &lusterState.mapVertexBuffer);
    lusterState.mapIndexBuffer = lusterState.mapVertexBuffer = 0;
}

} // namespace

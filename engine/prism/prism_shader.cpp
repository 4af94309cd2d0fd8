/*
 * Builds the two GLSL programs that Prism draws with, feeds their uniforms and keeps the palette
 * textures they look colours up in. prism_setupGL compiles the extended program and a basic
 * variant of the same text, then uploads the base palettes and the shade tables. Both programs
 * share one CPU copy of the uniform values: setters write it and send a value while the current
 * program is bound, and a change of program sends the whole copy again. Before paletted drawing,
 * prism_applyPaletteUniforms brings the palette, shade and base palette in line with the draw
 * globals. Texture units 1 and 2 are kept for the shade tables and the base palette, so code that
 * binds there goes back to unit 0 afterwards.
 */
#include "engine/prism/prism_shader.h"

#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/draw2d.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_stream.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

PrismProgramState prismProgram;
PrismSetupHooks prismSetupHooks;

// Indexed by the PRISM_U_ constants, as are the cached values and the locations, so the order here
// must match them. The number is the count of floats: it picks the GL call in sendUniform and the
// bytes that setUniform compares.
const PrismUniformInfo prismUniforms[PRISM_UNIFORM_COUNT] = {
    {"u_texturePosSize", 4},  {"u_halfTexelSize", 2}, {"u_palswapPos", 2}, {"u_palswapSize", 2},
    {"u_clamp", 2},           {"u_shade", 1},         {"u_numShades", 2},  {"u_visFactor", 1},
    {"u_fogEnabled", 1},      {"u_useColorOnly", 1},  {"u_usePalette", 1}, {"u_useDetailMapping", 1},
    {"u_useGlowMapping", 1},  {"u_npotEmulation", 4}, {"u_rotMatrix", 16}, {"u_shadeInterpolate", 1},
    {"u_colorCorrection", 4},
};
// The position of a name is its texture unit, because setSamplers gives sampler i the unit i.
// s_palswap must therefore stay at 1 and s_palette at 2, where the palette code binds their
// textures; the basic program takes only the first PRISM_BASIC_SAMPLER_COUNT names.
const char* const prismSamplerNames[PRISM_SAMPLER_COUNT] = {"s_texture", "s_palswap", "s_palette", "s_detail",
                                                            "s_glow"};

// v_distance is the depth before u_rotMatrix is applied, while the fog coordinate is the eye depth
// after it, so shading does not follow the rotation but fog does. For paletted tiles the first
// texture coordinate pair is swapped here, and the fragment text allows for that swap.
const char* const prismVertexText = R"(#version 120
uniform mat4 u_rotMatrix;
uniform float u_usePalette;
varying vec4 v_color;
varying float v_distance;
void main()
{
    vec4 vertex = u_rotMatrix*gl_Vertex;
    vec4 eyeCoordPosition = gl_ModelViewMatrix*vertex;
    gl_Position = gl_ModelViewProjectionMatrix*vertex;
    eyeCoordPosition.xyz /= eyeCoordPosition.w;
    gl_TexCoord[0] = gl_TextureMatrix[0]*gl_MultiTexCoord0;
    gl_TexCoord[0] = mix(gl_TexCoord[0].xyzw, gl_TexCoord[0].yxzw, u_usePalette);
    gl_TexCoord[3] = gl_TextureMatrix[3]*gl_MultiTexCoord3;
    gl_TexCoord[4] = gl_TextureMatrix[4]*gl_MultiTexCoord4;
    gl_FogFragCoord = abs(eyeCoordPosition.z);
    v_color = gl_Color;
    v_distance = gl_Vertex.z;
}
)";

// Palette-indexed tiles: the index (red, 0..1) and the shade row address the palswap texture, whose texel
// is the shaded index; scaling by 255/256 and adding half a texel puts that index on the centre of its
// base-palette texel. Index 255 is transparent. Fog: the linear factor from GL's fog end and scale times
// the exponential-squared factor from its density; the fog code keeps the one not in use neutral
// (density 0, or an end far beyond any depth), so one text serves every shading mode.
const char* const prismFragmentText = R"(#version 120
#extension GL_ARB_shader_texture_lod : enable
 #define PRISM1_EXTENDED
uniform sampler2D s_texture;
uniform sampler2D s_palswap;
uniform sampler2D s_palette;
#ifdef PRISM1_EXTENDED
uniform sampler2D s_detail;
uniform sampler2D s_glow;
uniform float u_useDetailMapping;
uniform float u_useGlowMapping;
#endif
uniform vec4 u_texturePosSize;
uniform vec2 u_halfTexelSize;
uniform vec2 u_palswapPos;
uniform vec2 u_palswapSize;
uniform vec2 u_clamp;
uniform float u_shade;
uniform vec2 u_numShades;
uniform float u_visFactor;
uniform float u_fogEnabled;
uniform float u_useColorOnly;
uniform float u_usePalette;
uniform vec4 u_npotEmulation;
uniform float u_shadeInterpolate;
uniform vec4 u_colorCorrection;
varying vec4 v_color;
varying float v_distance;
const float c_basepalScale = 255.0/256.0;
const float c_basepalOffset = 0.5/256.0;
const float c_log2e = 1.442695;
const vec3 c_luma709 = vec3(0.2126, 0.7152, 0.0722);
void main()
{
    vec2 coord = mix(gl_TexCoord[0].xy, gl_TexCoord[0].yx, u_usePalette);
    float modCoordY = mod(coord.y, u_npotEmulation.y);
    coord = vec2(floor(modCoordY)*u_npotEmulation.x + coord.x, floor(coord.y*u_npotEmulation.w) + modCoordY);
    vec2 newCoord = mix(gl_TexCoord[0].xy, mix(coord, coord.yx, u_usePalette), u_npotEmulation.z);
#ifdef GL_ARB_shader_texture_lod
    vec2 texCoord = mix(fract(newCoord), clamp(newCoord, 0.0, 1.0), u_clamp);
    texCoord = clamp(u_texturePosSize.zw*texCoord, u_halfTexelSize, u_texturePosSize.zw - u_halfTexelSize);
    vec4 color = texture2DGradARB(s_texture, u_texturePosSize.xy + texCoord, dFdx(gl_TexCoord[0].xy),
                                  dFdy(gl_TexCoord[0].xy));
#else
    vec2 transitionBlend = fwidth(floor(newCoord));
    transitionBlend = fwidth(transitionBlend) + transitionBlend;
    vec2 texCoord = mix(mix(fract(newCoord), abs(1.0 - mod(newCoord + 1.0, 2.0)), transitionBlend),
                        clamp(newCoord, 0.0, 1.0), u_clamp);
    texCoord = clamp(u_texturePosSize.zw*texCoord, u_halfTexelSize, u_texturePosSize.zw - u_halfTexelSize);
    vec4 color = texture2D(s_texture, u_texturePosSize.xy + texCoord);
#endif
    float shade = clamp(u_shade + clamp(u_visFactor*v_distance - 0.5*u_shadeInterpolate, 0.0, u_numShades.x),
                        0.0, u_numShades.x - 1.0);
    float shadeFrac = mod(shade, 1.0);
    float colorIndex = texture2D(s_palswap, u_palswapPos + u_palswapSize*vec2(color.r, floor(shade)*u_numShades.y)).r;
    colorIndex = c_basepalOffset + c_basepalScale*colorIndex;
    float colorIndexNext = texture2D(s_palswap, u_palswapPos +
                                     u_palswapSize*vec2(color.r, (floor(shade) + 1.0)*u_numShades.y)).r;
    colorIndexNext = c_basepalOffset + c_basepalScale*colorIndexNext;
    vec4 palettedColor = texture2D(s_palette, vec2(colorIndex, 0.0));
    vec4 palettedColorNext = texture2D(s_palette, vec2(colorIndexNext, 0.0));
    palettedColor.rgb = mix(palettedColor.rgb, palettedColorNext.rgb, shadeFrac*u_shadeInterpolate);
    float fullbright = mix(u_usePalette*palettedColor.a, 0.0, u_useColorOnly);
    palettedColor.a = 1.0 - floor(color.r);
    color = mix(color, palettedColor, u_usePalette);
#ifdef PRISM1_EXTENDED
    vec4 detailColor = texture2D(s_detail, gl_TexCoord[3].xy);
    detailColor = mix(vec4(1.0), 2.0*detailColor, u_useDetailMapping*detailColor.a);
    color.rgb *= detailColor.rgb;
#endif
    color = mix(color, vec4(1.0), u_useColorOnly);
    color.rgb = mix(v_color.rgb*color.rgb, color.rgb, fullbright);
    float fogBase = clamp(1.0 - u_fogEnabled, fullbright, 1.0);
    float fogLinear = clamp((gl_Fog.end - gl_FogFragCoord)*gl_Fog.scale, 0.0, 1.0);
    float fogExp2 = exp2(-gl_Fog.density*gl_Fog.density*gl_FogFragCoord*gl_FogFragCoord*c_log2e);
    float fogFactor = clamp(fogLinear*fogExp2, fogBase, 1.0);
    color.rgb = mix(gl_Fog.color.rgb, color.rgb, fogFactor);
#ifdef PRISM1_EXTENDED
    vec4 glowColor = texture2D(s_glow, gl_TexCoord[4].xy);
    color.rgb = mix(color.rgb, glowColor.rgb, u_useGlowMapping*glowColor.a*(1.0 - u_useColorOnly));
#endif
    color.a *= v_color.a;
    float gamma = u_colorCorrection.x;
    float contrast = u_colorCorrection.y;
    float saturation = u_colorCorrection.z;
    color.rgb = saturation*color.rgb + (1.0 - saturation)*dot(c_luma709, color.rgb);
    color.rgb = contrast*color.rgb + (1.0 - contrast)*0.5*color.a;
    color.rgb = color.rgb + (gamma - 1.0)*color.a;
    gl_FragColor = color;
}
)";

namespace {

// Must match the line in prismFragmentText character for character. The leading space is needed:
// prism_makeBasicFragmentText overwrites it and the # with two slashes, which turns the line into
// a comment without changing the text's length.
constexpr const char* extendedDefine = " #define PRISM1_EXTENDED";

// GL uniform calls act on the bound program, so a value may be sent only while the program bound
// according to the state cache is the one whose locations are stored here.
bool prismCurrent() {
    return prismProgram.currentProgram != 0 && glState.currentProgram == prismProgram.currentProgram;
}

// When this is false, prism_applyPaletteUniforms sends shade 0 and prism_setUniformVisFactor sends
// a factor that adds no shade with distance.
bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures == 1 && r_texfilter == 0;
}

// Sends the cached value to the program that is bound now. GL ignores location -1, so a uniform
// that the basic program lacks, such as the detail switch, needs no special case.
void sendUniform(int uniform) {
    const int32_t location = prismProgram.uniformLocations[uniform];
    const float* v = prismProgram.values[uniform];
    switch (prismUniforms[uniform].components) {
    case 1:
        gl.uniform1f(location, v[0]);
        break;
    case 2:
        gl.uniform2f(location, v[0], v[1]);
        break;
    case 4:
        gl.uniform4f(location, v[0], v[1], v[2], v[3]);
        break;
    // The 16-float matrix goes out untransposed, so its values must be in column-major order.
    default:
        gl.uniformMatrix4fv(location, 1, GL_FALSE, v);
        break;
    }
}

// Stores and sends a value while the Prism program is current; `always` sends an unchanged value too.
void setUniform(int uniform, const float* values, bool always) {
    // With another program bound the value is neither stored nor sent, so a caller must set it
    // again once the Prism program is back.
    if (!prismCurrent()) return;
    float* cached = prismProgram.values[uniform];
    const size_t bytes = sizeof(float) * size_t(prismUniforms[uniform].components);
    // An unchanged value costs no GL call. The comparison is by bytes, so 0 and -0 count as
    // different, which only causes one extra send.
    if (!always && memcmp(cached, values, bytes) == 0) return;
    memcpy(cached, values, bytes);
    sendUniform(uniform);
}

void setUniform1(int uniform, float value) {
    setUniform(uniform, &value, false);
}

// Gives the fraction of the palswap texture that one palette's block takes: 256 texels across and
// one row more than the shade count down. It divides by palswapHeight, so prism_setupGL sets that
// first.
void setPalswapGeometry() {
    const float height = float(prismProgram.palswapHeight);
    prismProgram.palswapCell[0] = 256.0f / float(PRISM_PALSWAP_WIDTH);
    prismProgram.palswapCell[1] = float(shadeCount + 1) / height;
}

// Works on the bound program, so it must follow prism_setCurrentShaderProgram, which also fetches
// the locations used here. A program keeps its sampler units, so later switches between the two
// programs need not repeat this.
void setSamplers(int count) {
    for (int unit = 0; unit < count; unit++)
        gl.uniform1i(prismProgram.samplerLocations[unit], unit);
}

// A shader's or program's info log of `length` bytes (as the driver counts it, with the terminator) as a
// NUL-terminated heap text (memory_free).
char* readInfoLog(uint32_t object, GLint length, void (*read)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    // A negative length counts as 0, in which case the driver is not asked and the result is an
    // empty text.
    const GLsizei size = length > 0 ? length : 0;
    char* log = static_cast<char*>(memory_alloc(size_t(size) + 1));
    GLsizei written = 0;
    if (size > 0) read(object, size, &written, log);
    // The count written leaves out the terminator. A count outside 1 to size ends the text at its
    // first byte, and the extra byte allocated above leaves room even when the count equals size.
    log[written > 0 && written <= size ? written : 0] = '\0';
    return log;
}

// Only reports the failure: the program's name stays in use and the caller carries on.
void logLinkFailure(uint32_t program) {
    GLint status = GL_FALSE;
    gl.getProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE) return;
    GLint length = 0;
    gl.getProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    char* log = readInfoLog(program, length, gl.getProgramInfoLog);
    LOG_F(LOG_ERROR, "Prism program %u failed to link. Log:\n%s", program, log);
    memory_free(log);
}

// Makes each of the two programs that does not exist yet (a reset of the renderer keeps the ones that
// do); the vertex shader they share is compiled once, for whichever needs it, and deleted after linking.
void buildPrograms() {
    // 0 means not compiled yet, which is how the second block knows whether it can reuse the first
    // block's vertex shader.
    uint32_t vertexShader = 0;
    // isProgram is false both for 0 and for a name the present GL context does not know, so either
    // leads to a new program.
    if (!gl.isProgram(prismProgram.extendedProgram)) {
        prismProgram.extendedProgram = gl.createProgram();
        vertexShader = prism_compileShader(GL_VERTEX_SHADER, prismVertexText);
        const uint32_t fragmentShader = prism_compileShader(GL_FRAGMENT_SHADER, prismFragmentText);
        gl.attachShader(prismProgram.extendedProgram, vertexShader);
        gl.attachShader(prismProgram.extendedProgram, fragmentShader);
        gl.linkProgram(prismProgram.extendedProgram);
        logLinkFailure(prismProgram.extendedProgram);
        // Detaching comes before deleting because GL keeps a deleted shader alive while it is
        // attached. The linked program no longer needs its shaders.
        gl.detachShader(prismProgram.extendedProgram, vertexShader);
        gl.detachShader(prismProgram.extendedProgram, fragmentShader);
        gl.deleteShader(fragmentShader);
    }
    if (!gl.isProgram(prismProgram.basicProgram)) {
        if (!vertexShader) vertexShader = prism_compileShader(GL_VERTEX_SHADER, prismVertexText);
        char* basicText = prism_makeBasicFragmentText();
        prismProgram.basicProgram = gl.createProgram();
        const uint32_t fragmentShader = prism_compileShader(GL_FRAGMENT_SHADER, basicText);
        gl.attachShader(prismProgram.basicProgram, vertexShader);
        gl.attachShader(prismProgram.basicProgram, fragmentShader);
        gl.linkProgram(prismProgram.basicProgram);
        logLinkFailure(prismProgram.basicProgram);
        gl.detachShader(prismProgram.basicProgram, vertexShader);
        gl.detachShader(prismProgram.basicProgram, fragmentShader);
        gl.deleteShader(fragmentShader);
        // The text can go at this point because glShaderSource made its own copy.
        memory_free(basicText);
    }
    if (vertexShader) gl.deleteShader(vertexShader);
}

// Applies to the texture bound on the active unit. Filtering must be nearest, since a blend of two
// neighbouring palette indices is an unrelated colour, and a maximum level of 0 makes the texture
// complete without mipmaps.
void setClampEdgeNearest() {
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
}

// Uploads every palette's shade table into its block of the palswap texture, so the fragment shader can
// look up any palette and shade in one texture.
void uploadPalswap() {
    if (!gl.isProgram(prismProgram.basicProgram)) return;
    const int32_t shades = shadeCount;
    const int32_t height = prismProgram.palswapHeight;
    static const uint8_t zeroRow[256] = {};
    bool made = false;
    for (int j = 0; j < 256; j++) {
        // Palettes without a shade table are skipped. The texture and its storage are made at the
        // first one that has a table, so with none at all nothing is created.
        if (!palookup[j]) continue;
        glstate_setActiveTexture(GL_TEXTURE1);
        if (!made) {
            if (!gl.isTexture(prismProgram.palswapTexture)) gl.genTextures(1, &prismProgram.palswapTexture);
            glstate_bindTexture(GL_TEXTURE_2D, prismProgram.palswapTexture);
            setClampEdgeNearest();
            // Storage again at every set-up: the shade count, and with it the height, may have changed.
            gl.texImage2D(GL_TEXTURE_2D, 0, GL_RED, PRISM_PALSWAP_WIDTH, height, 0, GL_RED, GL_UNSIGNED_BYTE,
                          nullptr);
            made = true;
        }
        // Eight blocks lie side by side, each with its shades and one spare row. With 64 shades,
        // palette 10 starts at x = 2 * 256 = 512 and y = 1 * 65 = 65. prism_applyPaletteUniforms
        // computes the same position, so the two must change together.
        const int32_t x = (j % 8) * 256;
        const int32_t y = (j / 8) * (shades + 1);
        // Reached when the texture size limit cut the height. With 64 shades and a height of 2048,
        // block row 30 ends at 31 * 65 = 2015 and fits, but row 31 would end at 2080, so palettes
        // 248 to 255 are left out.
        if (y + shades + 1 > height) {
            LOG_F(LOG_ERROR, "palswap data too large for tilesheet!");
            continue;
        }
        // The fragment text also reads the row after the current shade to blend towards it. At the
        // darkest shade that is this spare row, which keeps the read from landing in the block of
        // another palette.
        gl.texSubImage2D(GL_TEXTURE_2D, 0, x, y + shades, 256, 1, GL_RED, GL_UNSIGNED_BYTE, zeroRow);
        // Row s of the table is shade s and the column is the colour index, which is how the
        // fragment text addresses it.
        gl.texSubImage2D(GL_TEXTURE_2D, 0, x, y, 256, shades, GL_RED, GL_UNSIGNED_BYTE, palookup[j]);
    }
    glstate_setActiveTexture(GL_TEXTURE0);
}

// The uniform cache is filled after the program state is cleared, because clearing wipes the
// cached values too.
void prism_shaderReset() {
    prismProgram = {};
    prismSetupHooks = {};
    prism_resetUniformCache();
}
const TestResetHook resetHook(prism_shaderReset);
// The program starts with the same uniform values a reset gives (colour correction 1, 1, 1, the identity
// rotation, ...), not with zeros: a frame drawn before anything sets them is then not black.
const bool uniformCacheStarted = (prism_resetUniformCache(), true);

} // namespace

// The 256 palettes stand 8 to a row, which makes 32 block rows of shades + 1 texel rows: 64 shades
// need 32 * 65 = 2080. The height doubles from the minimum until it holds them. A negative shade
// count is taken as 0, and the 64-bit arithmetic keeps a large one from overflowing.
int32_t prism_palswapHeightFor(int32_t shades, int32_t maxTextureSize) {
    const int64_t rows = 32 * (int64_t(shades > 0 ? shades : 0) + 1);
    int64_t height = PRISM_PALSWAP_MIN_HEIGHT;
    while (height < rows)
        height *= 2;
    // A limit of 0 or less means no limit. When the cut leaves too few rows, uploadPalswap drops
    // the palettes that do not fit.
    if (maxTextureSize > 0 && height > maxTextureSize) height = maxTextureSize;
    return int32_t(height);
}

// Returns a heap copy that the caller releases with memory_free. With the define commented out,
// the detail and glow parts are not compiled; if the define were not found, the copy would equal
// the extended text.
char* prism_makeBasicFragmentText() {
    char* text = memory_strdup(prismFragmentText);
    if (char* define = strstr(text, extendedDefine)) define[0] = define[1] = '/';
    return text;
}

// Changes only the CPU copy. The values reach GL when prism_setCurrentShaderProgram next sends the
// whole cache.
void prism_resetUniformCache() {
    // -1 marks that nothing is owed, since 0 is a real value for both switches.
    prismProgram.owedFogEnabled = prismProgram.owedUsePalette = -1;
    for (auto& v : prismProgram.values)
        memset(v, 0, sizeof v);
    // Writes the listed components from the first one on. Uniforms not listed below stay at the
    // zeros set above.
    auto set = [](int uniform, std::initializer_list<float> values) {
        int i = 0;
        for (float f : values)
            prismProgram.values[uniform][i++] = f;
    };
    set(PRISM_U_TEXTURE_POS_SIZE, {0, 0, 1, 1});
    set(PRISM_U_PALSWAP_SIZE,
        {255.0f / float(PRISM_PALSWAP_WIDTH), float(shadeCount) / float(prismProgram.palswapHeight)});
    set(PRISM_U_NUM_SHADES, {64, 1.0f / 64});
    set(PRISM_U_VIS_FACTOR, {128});
    set(PRISM_U_FOG_ENABLED, {1});
    set(PRISM_U_USE_PALETTE, {1});
    set(PRISM_U_NPOT_EMULATION, {0, 1, 0, 1});
    set(PRISM_U_ROT_MATRIX, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    set(PRISM_U_SHADE_INTERPOLATE, {1});
    set(PRISM_U_COLOR_CORRECTION, {1, 1, 1, 0});
}

// Returns 0 only when GL gives no shader name. A shader that fails to compile is logged and still
// returned, and the link that follows then fails and is logged by logLinkFailure. A negative
// length means that the text ends at its NUL.
uint32_t prism_compileShader(uint32_t type, const char* text, int32_t length) {
    const GLuint shader = gl.createShader(type);
    if (!shader) {
        LOG_F(LOG_GL, "glCreateShader failed!");
        return 0;
    }
    const GLint lengths[1] = {length};
    gl.shaderSource(shader, 1, &text, length >= 0 ? lengths : nullptr);
    gl.compileShader(shader);
    GLint status = GL_FALSE;
    gl.getShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE) return shader;
    LOG_F(LOG_GL, "Compile Status: %u", unsigned(status));
    GLint logLength = 0;
    gl.getShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    // A length of 1 is the terminator alone, so there is nothing to print.
    if (logLength > 1) {
        char* log = readInfoLog(shader, logLength, gl.getShaderInfoLog);
        LOG_F(LOG_GL, "Log:\n%s", log);
        memory_free(log);
    }
    return shader;
}

// Makes a program current and brings it up to date. Locations differ between programs, so they are
// all fetched again.
void prism_setCurrentShaderProgram(uint32_t program) {
    glstate_debugMessage(3, "prism_setCurrentShaderProgram(programID:%u)", program);
    prismProgram.currentProgram = program;
    glstate_useProgram(program);
    for (int i = 0; i < PRISM_SAMPLER_COUNT; i++)
        prismProgram.samplerLocations[i] = gl.getUniformLocation(program, prismSamplerNames[i]);
    for (int i = 0; i < PRISM_UNIFORM_COUNT; i++)
        prismProgram.uniformLocations[i] = gl.getUniformLocation(program, prismUniforms[i].name);
    // GL stores uniform values per program while the cache is shared, so the new program may hold
    // old values until all of them are sent. The program must already be bound, as it is above.
    for (int i = 0; i < PRISM_UNIFORM_COUNT; i++)
        sendUniform(i);
}

// Binds the current program again, with the shade tables on unit 1 and the base palette on unit 2.
// It sends no uniforms, because the program object has kept them.
void prism_resetProgram() {
    if (currentRendmode != 3) return;
    glstate_debugMessage(3, "prism_resetProgram()");
    glstate_useProgram(prismProgram.currentProgram);
    glstate_setActiveTexture(GL_TEXTURE1);
    glstate_bindTexture(GL_TEXTURE_2D, prismProgram.palswapTexture);
    glstate_setActiveTexture(GL_TEXTURE2);
    const int basePalette = palette_currentBasePalette();
    glstate_bindTexture(GL_TEXTURE_2D, prismProgram.basePaletteTextures[basePalette & 255]);
    // Recorded so that prism_applyPaletteUniforms does not bind the same palette again.
    prismProgram.boundBasePalette = basePalette & 255;
    glstate_setActiveTexture(GL_TEXTURE0);
}

// The state cache is reset first, and the vertex layout, program and palette textures are then
// bound on top of it. A new binding step belongs after the reset.
void prism_resetState() {
    glstate_debugMessage(3, "prism_resetState()");
    glstate_resetCache();
    prism_bindStreamVertexLayout();
    prism_resetProgram();
}

void prism_makeBasePaletteTexture(int32_t basePalette) {
    // prism_setupGL tries all 256 numbers, so a palette that does not exist is an ordinary case
    // and is passed over.
    if (basePalette < 0 || basePalette > 255 || !basePalettes[basePalette]) return;
    if (!gl.isProgram(prismProgram.basicProgram)) return;
    const uint8_t* rgb = basePalettes[basePalette];
    uint8_t texels[256 * 4];
    for (int i = 0; i < 256; i++) {
        texels[i * 4 + 0] = rgb[i * 3 + 0];
        texels[i * 4 + 1] = rgb[i * 3 + 1];
        texels[i * 4 + 2] = rgb[i * 3 + 2];
        // Alpha marks fullbright colours, which the fragment text leaves unshaded and unfogged;
        // transparency comes from the index instead. There is one bit per colour: colour 10 is bit
        // 2 of byte 1.
        texels[i * 4 + 3] = (fullbrightBits[i >> 3] & (1 << (i & 7))) ? 255 : 0;
    }
    uint32_t& name = prismProgram.basePaletteTextures[basePalette];
    glstate_setActiveTexture(GL_TEXTURE2);
    if (!gl.isTexture(name)) gl.genTextures(1, &name);
    glstate_bindTexture(GL_TEXTURE_2D, name);
    setClampEdgeNearest();
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Unit 2 now holds this palette, whether or not it is the one in use, so the record must say
    // so for prism_applyPaletteUniforms to notice a mismatch.
    prismProgram.boundBasePalette = basePalette;
    glstate_setActiveTexture(GL_TEXTURE0);
}

// -1 equals no palette number, so the next prism_applyPaletteUniforms binds the texture again.
void prism_invalidatePaletteTexture() {
    prismProgram.boundBasePalette = -1;
}

// Compares the draw globals with what was last sent and sends only the differences. The last
// values are updated only while the Prism program is bound, so a change made under another program
// is still seen as a change later.
void prism_applyPaletteUniforms() {
    if (currentRendmode != 3) return;
    if (prismCurrent()) {
        const int32_t p = drawPal & 255;
        if (p != prismProgram.lastPalette) {
            prismProgram.lastPalette = p;
            // Palette 10 is column 2 of block row 1, so its x is 2 * 0.125 = 0.25 of the width and
            // its y is one cell height. The added half texel puts lookups on texel centres. The
            // 0.125 stands for eight blocks across and must agree with uploadPalswap.
            const float row = float(p / 8);
            const float pos[2] = {float(p % 8) * 0.125f + 0.5f / float(PRISM_PALSWAP_WIDTH),
                                  row * prismProgram.palswapCell[1] +
                                      0.5f / float(prismProgram.palswapHeight)};
            setUniform(PRISM_U_PALSWAP_POS, pos, true);
        }
        const int32_t shade = indexedColorDrawing() ? drawShade : 0;
        if (shade != prismProgram.lastShade) {
            prismProgram.lastShade = shade;
            const float value = float(shade);
            setUniform(PRISM_U_SHADE, &value, true);
        }
        // The shade count is checked for 0 because its reciprocal is sent as well.
        if (shadeCount != prismProgram.lastShadeCount && shadeCount > 0) {
            prismProgram.lastShadeCount = shadeCount;
            const float shades[2] = {float(shadeCount), 1.0f / float(shadeCount)};
            setUniform(PRISM_U_NUM_SHADES, shades, true);
        }
    }
    // Done whatever program is bound, since a texture binding belongs to the unit and not to the
    // program.
    const int basePalette = palette_currentBasePalette() & 255;
    if (basePalette != prismProgram.boundBasePalette) {
        glstate_setActiveTexture(GL_TEXTURE2);
        glstate_bindTexture(GL_TEXTURE_2D, prismProgram.basePaletteTextures[basePalette]);
        prismProgram.boundBasePalette = basePalette;
        glstate_setActiveTexture(GL_TEXTURE0);
    }
}

void prism_setUniformTexturePosSize(const float values[4]) {
    // Sent every time, except while a batch is pending: no GL call has been made since the batch's last
    // polygon sent it, so the cached value is the program's.
    setUniform(PRISM_U_TEXTURE_POS_SIZE, values, !prism_streamBatchPending());
}

void prism_setUniformHalfTexelSize(const float values[2]) {
    setUniform(PRISM_U_HALF_TEXEL_SIZE, values, false);
}

// Bit 0 clamps the first texture coordinate and bit 1 the second; an unclamped one repeats. Flags
// must lie in 0 to 3: 2 gives {0, 1}, which prism_getClampMode turns back into 1 * 2 + 0 = 2.
void prism_setUniformClamp(int32_t flags) {
    const float clamp[2] = {float(flags & 1), float(flags >> 1)};
    setUniform(PRISM_U_CLAMP, clamp, false);
}

// Reads the cached value, so it reports the last clamp that was accepted while the program was
// bound.
int32_t prism_getClampMode() {
    const float* clamp = prismProgram.values[PRISM_U_CLAMP];
    return int32_t(clamp[1] * 2 + clamp[0]);
}

void prism_setUniformVisFactor(float visibility) {
    const float v = indexedColorDrawing() ? visibility : -16.0f;
    setUniform1(PRISM_U_VIS_FACTOR, v * viewRangeFloat * (1.0f / 4194304.0f));
}

// Drops any owed value first, or prism_settleOwedUniforms would later overwrite this newer one.
void prism_setUniformFogEnabled(uint8_t on) {
    prismProgram.owedFogEnabled = -1;
    setUniform1(PRISM_U_FOG_ENABLED, float(on));
}

// Only notes the value; nothing is sent until prism_settleOwedUniforms runs. A later call replaces
// the note, so just the last of several changes reaches GL.
void prism_oweUniformFogEnabled(uint8_t on) {
    prismProgram.owedFogEnabled = float(on);
}

void prism_oweUniformUsePalette(uint8_t on) {
    prismProgram.owedUsePalette = float(on);
}

// Sends what is owed and clears the notes. prism_drawrooms calls it after its last bunch and
// before it ends the batch. A value equal to the cached one still makes no GL call.
void prism_settleOwedUniforms() {
    const float fog = prismProgram.owedFogEnabled, usePalette = prismProgram.owedUsePalette;
    prismProgram.owedFogEnabled = prismProgram.owedUsePalette = -1;
    if (fog >= 0) setUniform1(PRISM_U_FOG_ENABLED, fog);
    if (usePalette >= 0) setUniform1(PRISM_U_USE_PALETTE, usePalette);
}

// While on, the texel is replaced by white, so the vertex colour alone decides the result. The
// fade and the console background rely on this.
void prism_setUniformColorOnly(uint8_t on) {
    setUniform1(PRISM_U_USE_COLOR_ONLY, float(on));
}

void prism_setUniformUsePalette(uint8_t on) {
    prismProgram.owedUsePalette = -1;
    setUniform1(PRISM_U_USE_PALETTE, float(on));
}

namespace {
// Detail and glow maps exist only in the extended program: turning one on switches to it first.
void setExtendedSwitch(int uniform, uint8_t on) {
    // Leaving early when the switch already has this value avoids a needless change of program.
    if (!prismCurrent() || prismProgram.values[uniform][0] == float(on)) return;
    // The change sends the whole cache, still with the old value of this switch, and the new value
    // follows below. Turning a map off does not go back to the basic program.
    if (on && prismProgram.currentProgram != prismProgram.extendedProgram)
        prism_setCurrentShaderProgram(prismProgram.extendedProgram);
    setUniform1(uniform, float(on));
}
} // namespace

void prism_setUniformDetailMapping(uint8_t on) {
    setExtendedSwitch(PRISM_U_USE_DETAIL, on);
}

void prism_setUniformGlowMapping(uint8_t on) {
    setExtendedSwitch(PRISM_U_USE_GLOW, on);
}

void prism_setUniformNpotEmulation(uint8_t on, float factor, float offset) {
    if (!prismCurrent() || prismProgram.values[PRISM_U_NPOT_EMULATION][2] == float(on)) return;
    // The fragment text uses the factor as a modulus and its reciprocal in place of a division, so
    // the factor must not be 0. A factor of 2 sends 2 and 0.5.
    const float values[4] = {offset, factor, float(on), 1.0f / factor};
    setUniform(PRISM_U_NPOT_EMULATION, values, true);
}

void prism_setUniformColorCorrection(const float values[4]) {
    // Unlike the other setters, this one stores the value even when the program is not bound, so a
    // correction chosen early is sent by the next prism_setCurrentShaderProgram.
    memcpy(prismProgram.values[PRISM_U_COLOR_CORRECTION], values, 4 * sizeof(float));
    if (currentRendmode == 3 && prismCurrent()) sendUniform(PRISM_U_COLOR_CORRECTION);
}

// prism_drawrooms sends the view's rotation through here and the identity when it has finished, so
// what is drawn afterwards is not rotated.
void prism_setUniformRotMatrix(const float values[16]) {
    setUniform(PRISM_U_ROT_MATRIX, values, false);
}

void prism_setUniformShadeInterpolate(float value) {
    setUniform1(PRISM_U_SHADE_INTERPOLATE, value);
}

// The order matters: the programs must exist before the palette textures and shade tables, whose
// uploads return early without the basic program, and the palswap height must be known before
// anything that divides by it.
void prism_setupGL() {
    glstate_resetCache();
    gl.hint(GL_FOG_HINT, GL_NICEST);
    gl.fogi(GL_FOG_MODE, r_usenewshading < 2 ? GL_EXP2 : GL_LINEAR);
    gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With an alignment of 1, rows of pixels are packed without padding, so widths that are not a
    // multiple of 4 transfer correctly.
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (glInfo.features & GLFEATURE_DEPTH_CLAMP) glstate_enable(GL_DEPTH_CLAMP);

    prism_initStreamBuffer();
    glstate_setupSamplers();
    if (prismSetupHooks.setupTileSheets) prismSetupHooks.setupTileSheets();

    buildPrograms();

    prismProgram.palswapHeight = prism_palswapHeightFor(shadeCount, glInfo.maxTextureSize);
    setPalswapGeometry();
    // The extended program is made current first so that its sampler units can be set; the basic
    // one follows and stays current.
    prism_setCurrentShaderProgram(prismProgram.extendedProgram);
    setSamplers(PRISM_SAMPLER_COUNT);
    // The width uses 255, not 256, because a red value of 1 stands for index 255. Index i then
    // lands on i texels, and the half texel in the palette position moves it to that texel's
    // centre.
    const float palswapSize[2] = {255.0f / float(PRISM_PALSWAP_WIDTH),
                                  float(shadeCount) / float(prismProgram.palswapHeight)};
    setUniform(PRISM_U_PALSWAP_SIZE, palswapSize, true);
    // The palette position depends on the palswap height: send it again at the next draw.
    prismProgram.lastPalette = prismProgram.lastShade = prismProgram.lastShadeCount = -1;

    prism_setCurrentShaderProgram(prismProgram.basicProgram);
    setSamplers(PRISM_BASIC_SAMPLER_COUNT);
    // Only the GL binding is dropped. currentProgram still names the basic program, which
    // prism_resetState binds again below.
    glstate_useProgram(0);
    prismProgram.boundBasePalette = -1;

    // Each upload takes over unit 2, so the palette in use is not bound there until
    // prism_resetState has run.
    for (int p = 0; p < 256; p++)
        prism_makeBasePaletteTexture(p);
    uploadPalswap();

    gl.enableClientState(GL_VERTEX_ARRAY);
    gl.enableClientState(GL_TEXTURE_COORD_ARRAY);
    prism_resetState();

    if (prismSetupHooks.openTextureCache) prismSetupHooks.openTextureCache();
    if (prismSetupHooks.clearWallSpriteCache) prismSetupHooks.clearWallSpriteCache();
}

// Lays the fade colour over the finished picture, with the intensity as its alpha. Both matrices
// are saved and set to the identity, so the vertices are given directly in clip space. Fog, depth
// test and alpha test are left off and blending on.
void prism_drawGlFade() {
    uint8_t colour[3];
    palette_fadeColour(colour);
    const int intensity = palette_fadeIntensity();
    gl.matrixMode(GL_PROJECTION);
    gl.pushMatrix();
    gl.loadIdentity();
    gl.matrixMode(GL_MODELVIEW);
    gl.pushMatrix();
    gl.loadIdentity();
    glstate_disable(GL_DEPTH_TEST);
    glstate_disable(GL_ALPHA_TEST);
    prism_setUniformFogEnabled(0);
    gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glstate_enable(GL_BLEND);
    gl.color4ub(colour[0], colour[1], colour[2], GLubyte(intensity));
    prism_setUniformColorOnly(1);
    // One triangle whose corners lie well outside the view covers all of it.
    gl.begin(GL_TRIANGLES);
    // The sides slope inward, so the bottom edge is the tight spot: at y = -1 the triangle reaches
    // 2.5 * 1.5 / 3.5 = 1.07 to each side, just past the view's 1.
    gl.vertex2f(-2.5f, 1.0f);
    gl.vertex2f(2.5f, 1.0f);
    gl.vertex2f(0.0f, -2.5f);
    gl.end();
    prism_setUniformColorOnly(0);
    // Each matrix mode has its own stack, so the mode must be chosen before each pop. The function
    // ends in model-view mode.
    gl.matrixMode(GL_MODELVIEW);
    gl.popMatrix();
    gl.matrixMode(GL_PROJECTION);
    gl.popMatrix();
    gl.matrixMode(GL_MODELVIEW);
}

// Darkens the top of the screen down to the given height. Fog goes off so that it cannot tint the
// black, and is switched on again at the end; blending stays on.
void prism_drawConsoleBackground(int height) {
    prism_setUniformFogEnabled(0);
    prism_setUniformColorOnly(1);
    // Sets the 2D view before the rectangles, whose coordinates are in screen pixels.
    draw2d_setGlView();
    gl.color4f(0.0f, 0.0f, 0.0f, 0.67f);
    glstate_enable(GL_BLEND);
    gl.recti(0, 0, xdim, height);
    gl.color4f(0.0f, 0.0f, 0.0f, 1.0f);
    // An opaque edge four pixels high closes the panel: for a height of 200 it covers rows 196 to
    // 199.
    gl.recti(0, height - 4, xdim, height);
    prism_setUniformColorOnly(0);
    prism_setUniformFogEnabled(1);
}

#pragma once
// Prism's shader programs, their uniforms and palette textures, and Prism's GL set-up.
//
// Prism draws with one GLSL 1.20 program in two variants built from the same texts: the extended
// program (detail and glow maps) and the basic program (the same fragment text with the define that
// turns those parts on commented out). The fragment stage gives tiles stored as palette indices their
// 8-bit look: the index is looked up through the palette's shade table (the palswap texture) and the
// base palette (a 256 x 1 texture per base palette), with shade from distance, interpolation between
// shades, fullbright colours, fog and a final gamma, contrast and saturation correction.
//
// Invariants:
// - Every uniform setter acts only while the GL state cache's current program is the current Prism
//   program; otherwise it sends nothing and keeps its cached value. A cached setter also sends nothing
//   when the value equals the cached one.
// - Making a program current (prism_setCurrentShaderProgram) looks every location up again and sends
//   every cached uniform again, in PrismUniform order, so a program switch never loses a value.
// - The palswap texture holds 32 blocks of shadeCount + 1 rows; its height is the smallest power of two
//   that holds them (at least 2048, at most the driver's maximum texture size). u_palswapSize, the
//   palswap cell and the half-texel offset of u_palswapPos follow that height.
// Main thread only, GL context current; every GL call goes through `gl` (glapi.h).

#include <cstdint>

enum PrismUniform : int {
    PRISM_U_TEXTURE_POS_SIZE,  // vec4
    PRISM_U_HALF_TEXEL_SIZE,   // vec2
    PRISM_U_PALSWAP_POS,       // vec2
    PRISM_U_PALSWAP_SIZE,      // vec2
    PRISM_U_CLAMP,             // vec2
    PRISM_U_SHADE,             // float
    PRISM_U_NUM_SHADES,        // vec2
    PRISM_U_VIS_FACTOR,        // float
    PRISM_U_FOG_ENABLED,       // float
    PRISM_U_USE_COLOR_ONLY,    // float
    PRISM_U_USE_PALETTE,       // float
    PRISM_U_USE_DETAIL,        // float (extended program)
    PRISM_U_USE_GLOW,          // float (extended program)
    PRISM_U_NPOT_EMULATION,    // vec4
    PRISM_U_ROT_MATRIX,        // mat4
    PRISM_U_SHADE_INTERPOLATE, // float
    PRISM_U_COLOR_CORRECTION,  // vec4
    PRISM_UNIFORM_COUNT,
};

enum : int {
    PRISM_SAMPLER_COUNT = 5,       // s_texture, s_palswap, s_palette, s_detail, s_glow on units 0..4
    PRISM_BASIC_SAMPLER_COUNT = 3, // the basic program has the first three
    PRISM_PALSWAP_WIDTH = 2048,    // 8 palette blocks of 256 columns
    PRISM_PALSWAP_MIN_HEIGHT = 2048,
};

// A uniform's name and its number of floats (1, 2, 4 or 16).
struct PrismUniformInfo {
    const char* name;
    int components;
};
extern const PrismUniformInfo prismUniforms[PRISM_UNIFORM_COUNT];
extern const char* const prismSamplerNames[PRISM_SAMPLER_COUNT];

struct PrismProgramState {
    uint32_t extendedProgram = 0;
    uint32_t basicProgram = 0;
    uint32_t currentProgram = 0; // the one last made current by prism_setCurrentShaderProgram
    int32_t uniformLocations[PRISM_UNIFORM_COUNT] = {};
    int32_t samplerLocations[PRISM_SAMPLER_COUNT] = {};
    float values[PRISM_UNIFORM_COUNT][16] =
        {}; // last value sent of each uniform (see prism_resetUniformCache)
    uint32_t palswapTexture = 0;
    int32_t palswapHeight = PRISM_PALSWAP_MIN_HEIGHT; // texel rows of the palswap texture
    uint32_t basePaletteTextures[256] = {};
    int32_t boundBasePalette = -1; // base palette whose texture is bound on unit 2; -1 none
    float palswapCell[2] = {256.0f / 2048.0f, 65.0f / 2048.0f};
    // What prism_applyPaletteUniforms sent last; -1 = nothing yet.
    int32_t lastPalette = -1;
    int32_t lastShade = -1;
    int32_t lastShadeCount = -1;
    // What a polygon set for its own draw and has not put back yet (-1: nothing owed). While the stream
    // holds a batch the put-back waits, so that a next polygon wanting the same value joins the batch;
    // prism_settleOwedUniforms sends what is owed.
    float owedFogEnabled = -1;
    float owedUsePalette = -1;
};
extern PrismProgramState prismProgram;

// The GL set-up steps that belong to stages built apart (tile sheets, texture cache files, the
// wall-sprite cache). Null entries are skipped.
struct PrismSetupHooks {
    void (*setupTileSheets)();      // tile-sheet size from the driver, packing and sheet textures
    void (*openTextureCache)();     // close, open, load the index, map the data, report garbage
    void (*clearWallSpriteCache)(); // the per-sprite wall cache of wall sprites
};
extern PrismSetupHooks prismSetupHooks;

// The vertex and fragment texts; the fragment text holds the line " #define PRISM1_EXTENDED".
extern const char* const prismVertexText;
extern const char* const prismFragmentText;
// A heap copy (memory_free) of the fragment text with the define commented out ("//" over its first
// two characters): the basic program's text.
char* prism_makeBasicFragmentText();

// Puts every cached uniform back to its initial value (u_palswapSize from the current shadeCount).
void prism_resetUniformCache();
// The palswap texture's height for a shade count and the driver's maximum texture size (0: unknown).
int32_t prism_palswapHeightFor(int32_t shades, int32_t maxTextureSize);

// GL set-up after each video-mode change into a GL mode.
void prism_setupGL();
// Creates, sources and compiles a shader (length -1: NUL-terminated). A failed compile is logged
// ("Compile Status: %u", then "Log:\n%s" when the driver gave one) and the shader is returned anyway;
// 0 after "glCreateShader failed!".
uint32_t prism_compileShader(uint32_t type, const char* text, int32_t length = -1);
// Makes `program` current, looks every location up and sends every cached uniform again.
void prism_setCurrentShaderProgram(uint32_t program);
// State cache reset, stream layout bound again and prism_resetProgram.
void prism_resetState();
// In render mode 3: the current Prism program used again, the palswap texture bound on unit 1 and the
// current base palette's texture on unit 2; unit 0 left active.
void prism_resetProgram();
// (Re)uploads a base palette's 256 x 1 texture; nothing while the basic program does not exist or the
// base palette is not defined.
void prism_makeBasePaletteTexture(int32_t basePalette);
// Forgets which base palette's texture is bound, so the next draw binds it again.
void prism_invalidatePaletteTexture();
// Per draw in render mode 3: u_palswapPos, u_shade and u_numShades from drawPal, drawShade and
// shadeCount when they changed; the current base palette's texture on unit 2 when it changed.
void prism_applyPaletteUniforms();

// The uniform setters.
void prism_setUniformTexturePosSize(const float values[4]); // sent every time
void prism_setUniformHalfTexelSize(const float values[2]);
void prism_setUniformClamp(int32_t flags); // bit 0 clamps s, bit 1 clamps t
int32_t prism_getClampMode();
void prism_setUniformVisFactor(float visibility);
// Setting a uniform ends what was owed on it.
void prism_setUniformFogEnabled(uint8_t on);
void prism_setUniformColorOnly(uint8_t on);
void prism_setUniformUsePalette(uint8_t on);
// Records the value u_fogEnabled (u_usePalette) is to go back to, sent by prism_settleOwedUniforms or
// dropped by the next setting of the uniform.
void prism_oweUniformFogEnabled(uint8_t on);
void prism_oweUniformUsePalette(uint8_t on);
// Sends the owed values (each only when it differs from the cached one) and clears them.
void prism_settleOwedUniforms();
void prism_setUniformDetailMapping(uint8_t on); // non-zero switches to the extended program first
void prism_setUniformGlowMapping(uint8_t on);   // likewise
// Sent only when `on` differs from the cached on flag.
void prism_setUniformNpotEmulation(uint8_t on, float factor, float offset);
// Kept always; sent in render mode 3 while the current Prism program is current.
void prism_setUniformColorCorrection(const float values[4]);
// For the scene driver: u_rotMatrix (16 floats, column-major) and u_shadeInterpolate, both cached.
void prism_setUniformRotMatrix(const float values[16]);
void prism_setUniformShadeInterpolate(float value);

// The palette fade over an OpenGL frame: a triangle covering the view in the fade colour, with the fade's
// intensity as alpha, blended over the frame with identity matrices (pushed and popped). Depth and alpha
// tests stay off and blending on afterwards.
void prism_drawGlFade();

// The console's background over the GL 3D view: a translucent black rectangle over the top `height`
// pixels with an opaque 4-pixel bottom edge, drawn in plain colour without fog. Blending stays on.
void prism_drawConsoleBackground(int height);

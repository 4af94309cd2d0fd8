/*
 * Draws a line of text as one textured quad per glyph, from a font texture built by the first call
 * that gets past the mode checks. When there is a background, nextGlyph scans the string twice,
 * once to count glyphs for the width and once to draw them, so both passes agree on what is a
 * colour code. Depth writes and palette lookup are switched off for the text and on again at the
 * end, and fog too unless r_nofog is set. Between calls the font texture's name is kept in
 * prismTextState.
 */
#include "engine/prism/prism_text.h"

#include "engine/art/palette_display.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/text.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/prism/prism_shader.h"
#include "engine/video/videomode.h"

#include <cstring>

PrismTextState prismTextState;

namespace {

// Forgets the texture name without deleting the GL texture, so the next draw builds a new one.
void textReset() {
    prismTextState = {};
}
const TestResetHook resetHook(textReset);

// 32 cells of 8 texels across, and 16 rows of 8 down: 8 rows for each font's 256 glyphs.
constexpr int FONT_WIDTH = 256, FONT_HEIGHT = 128;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One step through the text: a colour code (consumed, `colour` updated) or a glyph (returned, >= 0).
// Returns -1 for a colour code. `i` moves past what was read.
int nextGlyph(const char* text, size_t& i, int32_t& colour) {
    // Unsigned, so bytes above 127 become glyphs 128..255 and can't be mistaken for the -1 of a
    // colour code.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The byte after a final caret is the terminator, which is no digit, so that caret is returned
    // as a glyph.
    if (c == '^' && isDigit(text[i + 1])) {
        i++;
        int32_t n = 0;
        // Stops after three digits: "^1234" sets colour 123 and leaves "4" as the next glyph.
        for (int d = 0; d < 3 && isDigit(text[i]); d++, i++)
            n = n * 10 + (text[i] - '0');
        // Once the colour is 0 it stays 0: a code cannot bring back colour to text drawn in colour 0.
        if (colour != 0) colour = n < 256 ? n : 0;
        return -1;
    }
    i++;
    return c;
}

void setColour(int32_t index) {
    // Red is in the low byte: 0xFF8000 gives red 0, green 128, blue 255.
    const uint32_t rgb = palette_getColor(index);
    gl.color4f(float(rgb & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float((rgb >> 16) & 255) / 255.0f,
               1.0f);
}

bool makeFontTexture() {
    GLuint name = 0;
    gl.genTextures(1, &name);
    // Nothing is stored on failure, so the next call tries again.
    if (name == 0) return false;
    auto* texels = static_cast<uint8_t*>(memory_alloc(size_t(FONT_WIDTH) * FONT_HEIGHT * 4));
    prism_buildFontTexels(texels);
    glstate_bindTexture(GL_TEXTURE_2D, name);
    gl.texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, FONT_WIDTH, FONT_HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    // Level 0 is the one level uploaded; GL's default minifying filter expects mipmaps and would
    // leave the texture incomplete.
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    memory_free(texels);
    prismTextState.fontTexture = name;
    return true;
}

} // namespace

void prism_buildFontTexels(uint8_t* texels) {
    memset(texels, 0, size_t(FONT_WIDTH) * FONT_HEIGHT * 4);
    for (int c = 0; c < 256; c++) {
        // For 'A' (65), the cell starts at x = 1 * 8 = 8 and y = 2 * 8 = 16.
        const int cellX = (c & 31) * 8, cellY = (c >> 5) * 8;
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 8; k++) {
                const bool big = textFont8x8[c][r] & (0x80 >> k);
                // The small font: glyph bytes 1..6 as rows 0..5, bits 5..2 as columns 0..3.
                const bool small = r < 6 && k < 4 && (textFontSmall[c][r + 1] & (0x20 >> k));
                if (big) memset(texels + (size_t(cellY + r) * FONT_WIDTH + cellX + k) * 4, 255, 4);
                if (small) memset(texels + (size_t(64 + cellY + r) * FONT_WIDTH + cellX + k) * 4, 255, 4);
            }
    }
}

int32_t prism_printtext256(int32_t xpos, int32_t ypos, int16_t col, int16_t backcol, const char* text,
                           uint8_t fontsize) {
    glstate_debugMessage(3,
                         "prism_printtext256(xpos:%d, ypos:%d, col:%hd, backcol:%hd, name:%p, fontsize:%hhu)",
                         xpos, ypos, col, backcol, static_cast<const void*>(text), fontsize);
    int32_t colour = col > 0 ? col : 0;
    const int32_t background = uint16_t(backcol) < 256 ? backcol : 0;
    // Tested before any GL state changes, so a declined call leaves the state as it was.
    if (currentRendmode < 3 || videoModeTag != VIDEO_MODE_TAG_3D) return -1;
    if (!prismTextState.fontTexture && !makeFontTexture()) return -1;
    if (!text) text = "";

    glstate_bindTexture(GL_TEXTURE_2D, prismTextState.fontTexture);
    const float posSize[4] = {0, 0, 1, 1};
    prism_setUniformTexturePosSize(posSize);
    // The last texture's half texel and height emulation would bend the font's cells.
    const float halfTexel[2] = {0.5f / FONT_WIDTH, 0.5f / FONT_HEIGHT};
    prism_setUniformHalfTexelSize(halfTexel);
    prism_setUniformNpotEmulation(0, 1.0f, 0);
    // The font's texels are RGBA colours, not palette indices.
    prism_setUniformUsePalette(0);
    draw2d_setGlView();
    glstate_resetSampler(0);
    gl.depthMask(GL_FALSE);
    prism_setUniformFogEnabled(0);
    gl.polygonMode(GL_FRONT_AND_BACK, GL_FILL);

    const bool small = fontsize != 0;
    const int32_t advance = small ? 4 : 8, height = small ? 6 : 8;
    // One glyph's share of the texture: 8/256 by 8/128, or 4/256 by 6/128 for the small font.
    const float du = small ? 1.0f / 64 : 1.0f / 32, dv = small ? 3.0f / 64 : 1.0f / 16;

    if (backcol >= 0) {
        // The background ends after the last glyph: colour codes take no room.
        int64_t glyphs = 0;
        // Counting works on a copy, so codes in the text don't alter the colour the first glyph is
        // drawn in.
        int32_t probe = colour;
        for (size_t i = 0; text[i];)
            if (nextGlyph(text, i, probe) >= 0) glyphs++;
        // Plain colour: the font texture has no texel that is opaque everywhere.
        prism_setUniformColorOnly(1);
        setColour(background);
        // Summed in 64 bits and capped, so a long text can't overflow the right edge.
        const int64_t x1 = int64_t(xpos) + glyphs * advance;
        const int32_t right = int32_t(x1 > INT32_MAX ? INT32_MAX : x1);
        gl.begin(GL_QUADS);
        gl.vertex2i(xpos, ypos);
        gl.vertex2i(xpos, ypos + height);
        gl.vertex2i(right, ypos + height);
        gl.vertex2i(right, ypos);
        gl.end();
        prism_setUniformColorOnly(0);
    }

    glstate_enable(GL_ALPHA_TEST);
    glstate_enable(GL_BLEND);
    // The glyph cells' empty texels must leave the screen as it is, whatever the last drawing blended with.
    gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Must follow the background, which left its own colour current.
    setColour(colour);
    gl.begin(GL_QUADS);
    float x = float(xpos);
    const float y0 = float(ypos), y1 = float(ypos) + float(height);
    for (size_t i = 0; text[i];) {
        const int32_t before = colour;
        const int c = nextGlyph(text, i, colour);
        if (c < 0) {
            if (colour != before) setColour(colour);
            continue;
        }
        // The small font starts 8 cell rows down: its 'A' has u0 = 1/32 and v0 = (2 + 8)/16 =
        // 0.625.
        const float u0 = float(c & 31) / 32.0f, v0 = float((c >> 5) + 8 * (small ? 1 : 0)) / 16.0f;
        gl.texCoord2f(u0, v0);
        gl.vertex2f(x, y0);
        gl.texCoord2f(u0 + du, v0);
        gl.vertex2f(x + float(advance), y0);
        gl.texCoord2f(u0 + du, v0 + dv);
        gl.vertex2f(x + float(advance), y1);
        gl.texCoord2f(u0, v0 + dv);
        gl.vertex2f(x, y1);
        x += float(advance);
    }
    gl.end();

    gl.depthMask(GL_TRUE);
    if (!r_nofog) prism_setUniformFogEnabled(1);
    prism_setUniformUsePalette(1);
    return 0;
}

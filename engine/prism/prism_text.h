#pragma once
// Text over the GL screen: prism_printtext256 draws a line of text with the engine's two bitmap fonts
// (the 8x8 font and the small font of engine/draw2d/text.h) as textured quads, in the GL 3D modes. The
// engine's printext256 offers every line to it first and draws in software when it declines.
//
// The font texture (made on first use, kept until its name is cleared): 256 x 128 RGBA texels, nearest
// filtering. The upper 64 rows hold the 8x8 font, the lower 64 the small font; glyph c fills the 8x8
// cell at column (c & 31) * 8 and row (c >> 5) * 8 of its half, a set font bit giving an opaque white
// texel and everything else 0. The small font's six rows are its glyph bytes 1..6 and its four columns
// bits 5..2, so its glyphs start at the pen and on the pen's row.
//
// Where this text differs from the 8-bit printext256: a colour code of 256 and above gives colour 0
// (after which codes change nothing), and the small font's first row is drawn at ypos (the 8-bit text
// draws it one row lower). Main thread only, with the GL context current.

#include <cstdint>

struct PrismTextState {
    uint32_t fontTexture = 0; // 0 until made
};
extern PrismTextState prismTextState;

// The font texture's texels (256 x 128 x 4 bytes, rows from the top), as first use uploads them.
void prism_buildFontTexels(uint8_t* texels);

// Draws `text` with its top-left at (xpos, ypos) in colour col (palette index; 0 when not positive) over
// a background backcol when backcol >= 0 (a value of 256 or more as an unsigned 16-bit number gives
// colour 0). "^" and 1..3 digits set the colour to that number while it is non-zero (256 and above: 0);
// any other byte is a glyph, a lone caret too. fontsize 0: the 8x8 font, else the small one (4 x 6).
// The background covers the glyphs drawn. Returns 0 when drawn, -1 when not: render mode below 3, the 3D
// video mode not set, or no texture name. Leaves the alpha test and blending on.
int32_t prism_printtext256(int32_t xpos, int32_t ypos, int16_t col, int16_t backcol, const char* text,
                           uint8_t fontsize);

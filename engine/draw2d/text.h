#pragma once
// Text in the 8-bit frame with the two built-in fonts: printext16 for the editor's 2D screen (colour
// codes picking the editor's 2D colours, a drop shadow, opaque or translucent backgrounds) and
// printext256 for text over the 3D view and the console (colour codes giving palette indices).
//
// Fonts: 256 glyphs of 8 rows, one byte per row from the top, bit 7 the leftmost pixel. The 8x8 font
// uses all eight bits; the small font's glyphs are 3 pixels wide in bits 5..3 of rows 1..6, in cells 4
// pixels wide whose first column (bit 6, always clear) lies one pixel left of the pen.
// Each call locks the frame itself; every pixel is clipped to the screen on all four sides.
// Without an 8-bit frame nothing is drawn. Main thread only.

#include <cstdint>

extern const uint8_t textFont8x8[256][8];
extern const uint8_t textFontSmall[256][8];

enum : int32_t {
    PRINTEXT16_SMALL = 1,      // the small font
    PRINTEXT16_SHADOW = 2,     // a shadow in colour 0 one pixel right of and below every glyph
    PRINTEXT16_NO_COLOURS = 4, // colour codes are skipped without acting
};

// Prints `name` with its pen starting at (xpos, ypos). col is a palette index (its low byte); backcol -1
// draws no background, 0..255 an opaque one, -2 or less a translucent one of colour -backcol (bounded to
// 255) through blendtable[0]. Codes: "^n" (n 0..255) foreground editorColorIndex[n], "^n,m" also the
// background editorColorIndex[m] (numbers above 255 change nothing), "^O" both back to the values passed,
// "^c" prints c. A newline returns the pen to xpos eight rows lower. Returns the pen x after the last
// character handled (printing stops once the pen reaches xdim), or 0 when the text, or a newline in it,
// reaches below the screen's last row.
int32_t printext16(int32_t xpos, int32_t ypos, int32_t col, int16_t backcol, const char* name, int32_t flags);

// Prints `name` in the 8x8 font (fontsize 0) or the small one (else) with col (its low byte) and a
// background backcol when backcol >= 0. "^n" (1 to 3 digits) sets the foreground to n's low byte unless
// the foreground is 0; any other caret, and newlines, print as glyphs. Stops at the first glyph that
// would end beyond the right edge. The GL renderer's text (prismCalls.printtext256) gets the line first
// and draws it instead when it answers 0.
void printext256(int32_t xpos, int32_t ypos, int16_t col, int16_t backcol, const char* name,
                 uint8_t fontsize);

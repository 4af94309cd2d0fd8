// The text printers against their glyphs, widths, colour codes and edges. Pixels are compared with glyph
// masks read straight from the font tables, whose byte r of a glyph is its row r with column k in bit
// 7 - k.

#include "engine/draw2d/text.h"

#include "engine/art/palette.h"
#include "engine/video/videomode.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"
#include "tools/render/render_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t BG = 0xEE;

class TextTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_EQ(renderview_openFrame(64, 48), 0);
        ydim2d = 22;
        clear();
        // Distinct editor colours so a code's effect is visible: colour n is palette index 100 + n.
        for (int n = 0; n < 256; n++)
            editorColorIndex[n] = uint8_t(100 + n);
    }
    void TearDown() override {
        renderview_closeFrame();
        OstravelTest::TearDown();
    }
    void clear() { std::memset(renderview_frame(), BG, 64 * 48); }
    uint8_t at(int x, int y) { return renderview_frame()[y * 64 + x]; }
    // Checks an 8x8-font glyph of `ch` at pen (x, y): set bits `fg`, clear bits `bgv`.
    void expectGlyph(unsigned char ch, int x, int y, int fg, int bgv, int rows = 8) {
        for (int r = 0; r < rows; r++)
            for (int k = 0; k < 8; k++) {
                const bool set = textFont8x8[ch][r] & (0x80 >> k);
                EXPECT_EQ(at(x + k, y + r), set ? fg : bgv) << ch << " at " << x + k << "," << y + r;
            }
    }
};

TEST_F(TextTest, TheDocumentedGlyphs) {
    const uint8_t big[8] = {0x1C, 0x36, 0x66, 0x66, 0x7E, 0x66, 0x66, 0x00};
    const uint8_t small[8] = {0x00, 0x10, 0x28, 0x38, 0x28, 0x28, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(textFont8x8['A'], big, 8));
    EXPECT_EQ(0, std::memcmp(textFontSmall['A'], small, 8));
    // Every small glyph keeps to bits 5..3 of rows 1..6; every printable character has a glyph.
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(textFontSmall[c][0] | textFontSmall[c][7], 0) << c;
        for (int r = 0; r < 8; r++)
            EXPECT_EQ(textFontSmall[c][r] & ~0x38, 0) << c;
    }
    for (int c = 33; c < 127; c++) {
        int big8 = 0, small8 = 0;
        for (int r = 0; r < 8; r++)
            big8 |= textFont8x8[c][r], small8 |= textFontSmall[c][r];
        EXPECT_NE(big8, 0) << c;
        EXPECT_NE(small8, 0) << c;
    }
}

TEST_F(TextTest, Printext16WidthsAndPlacement) {
    const struct {
        int flags, result;
    } cases[] = {{0, 16}, {PRINTEXT16_SMALL, 8}, {PRINTEXT16_NO_COLOURS, 16}, {PRINTEXT16_SMALL | 4, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(printext16(0, 0, 7, -1, "AB", c.flags), c.result) << c.flags;

    clear();
    EXPECT_EQ(printext16(4, 2, 7, 3, "A", 0), 12);
    expectGlyph('A', 4, 2, 7, 3);
    // The small font draws one column left of the pen: the "A"'s middle column (bit 4) is pen x + 1.
    clear();
    printext16(10, 20, 9, -1, "A", PRINTEXT16_SMALL);
    EXPECT_EQ(at(11, 21), 9);
    EXPECT_EQ(at(10, 22), 9);
    EXPECT_EQ(at(12, 22), 9);
    EXPECT_EQ(at(11, 22), BG);
}

TEST_F(TextTest, Printext16ColourCodes) {
    struct Case {
        const char* text;
        int flags;
        int colours[3]; // foreground of glyphs 0, 1, 2 (8x8 font, pens 0, 8, 16)
    } cases[] = {
        {"^15Hi^O!", 0, {115, 115, 5}}, {"^15Hi^O!", PRINTEXT16_NO_COLOURS, {5, 5, 5}},
        {"^300Hi!", 0, {5, 5, 5}},    // a number beyond the colour table changes nothing
        {"^256Hi!", 0, {5, 5, 5}},    // the first one beyond it
        {"^255Hi!", 0, {99, 99, 99}}, // the last entry: 100 + 255 as a byte
        {"a^^b", 0, {5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clear();
        printext16(0, 0, 5, -1, c.text, c.flags);
        const std::string shown = std::string(c.text) == "a^^b" ? "a^b" : "Hi!";
        for (int g = 0; g < 3; g++)
            expectGlyph(shown[g], g * 8, 0, c.colours[g], BG);
    }
    // "^7,0" sets both colours; a comma without a digit is printed.
    clear();
    printext16(0, 0, 5, -1, "^7,0t", 0);
    expectGlyph('t', 0, 0, 107, 100);
    // "^O" gives back both colours passed, the background as well as the foreground.
    clear();
    printext16(0, 0, 5, 9, "^7,0t^Ou", 0);
    expectGlyph('t', 0, 0, 107, 100);
    expectGlyph('u', 8, 0, 5, 9);
    clear();
    EXPECT_EQ(printext16(0, 0, 5, -1, "^7,x", 0), 16);
    expectGlyph(',', 0, 0, 107, BG);
    // A caret at the very end ends the text.
    EXPECT_EQ(printext16(0, 0, 5, -1, "ab^", 0), 16);
    // The background code reaches the table's last entry, and no further; with flags 4 it changes nothing.
    const struct {
        const char* text;
        int flags, fg, bg;
    } backgrounds[] = {{"^7,255t", 0, 107, 99},
                       {"^7,256t", 0, 107, BG},
                       {"^7,0t", PRINTEXT16_NO_COLOURS, 5, BG},
                       {"^7,300t", PRINTEXT16_NO_COLOURS, 5, BG}};
    for (const auto& c : backgrounds) {
        SCOPED_TRACE(c.text);
        clear();
        printext16(0, 0, 5, -1, c.text, c.flags);
        expectGlyph('t', 0, 0, c.fg, c.bg);
    }
}

TEST_F(TextTest, Printext16ShadowTranslucencyAndEdges) {
    // The shadow is colour 0 whatever colour the text's codes give the glyphs.
    for (const auto& [text, fg] : {std::pair{"A", 5}, std::pair{"^15A", 115}}) {
        clear();
        printext16(0, 0, 5, -1, text, PRINTEXT16_SHADOW);
        for (int r = 0; r < 7; r++)
            for (int k = 0; k < 7; k++) {
                const bool set = textFont8x8['A'][r] & (0x80 >> k);
                const bool shadow = r > 0 && k > 0 && (textFont8x8['A'][r - 1] & (0x80 >> (k - 1)));
                EXPECT_EQ(at(k, r), set ? fg : shadow ? 0 : BG) << text << " " << k << "," << r;
            }
    }

    std::vector<uint8_t> table(65536);
    for (int i = 0; i < 65536; i++)
        table[i] = uint8_t(i * 13 + 1);
    palette_setBlendTable(0, table.data());
    // A translucent background mixes with the background colour in force, which a code may change (editor
    // colour 3 is palette index 103).
    const struct {
        int16_t backcol;
        int c;
        const char* text = " ";
    } translucent[] = {{-2, 2}, {-40, 40}, {-255, 255}, {-1000, 255}, {-32768, 255}, {-40, 103, "^7,3 "}};
    for (const auto& t : translucent) {
        clear();
        printext16(0, 0, 5, t.backcol, t.text, 0);
        EXPECT_EQ(at(3, 3), table[BG * 256 + t.c]) << t.backcol << " " << t.text;
    }

    // Bottom edge: three rows at ydim - 3, nothing and 0 at ydim; a newline below the screen returns 0.
    clear();
    EXPECT_EQ(printext16(0, 45, 5, 1, "A", 0), 8);
    expectGlyph('A', 0, 45, 5, 1, 3);
    clear();
    EXPECT_EQ(printext16(0, 48, 5, 1, "A", 0), 0);
    EXPECT_EQ(printext16(0, 41, 5, 1, "A\nB", 0), 0);
    // A pen row so far down that the cell's last row is past the largest coordinate is still below
    // the screen, for both sizes.
    EXPECT_EQ(printext16(0, INT32_MAX - 3, 5, 1, "A", 0), 0);
    EXPECT_EQ(printext16(9, INT32_MAX - 3, 5, 1, "A", PRINTEXT16_SMALL), 0);
    // Above the top: a negative ypos draws the rows that fall inside the frame.
    clear();
    EXPECT_EQ(printext16(3, -3, 5, 1, "A", 0), 11);
    for (int r = 3; r < 8; r++)
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(at(3 + k, r - 3), textFont8x8['A'][r] & (0x80 >> k) ? 5 : 1) << k << "," << r;
    // A newline returns to xpos eight rows lower.
    clear();
    EXPECT_EQ(printext16(8, 0, 5, -1, "AB\nA", 0), 16);
    expectGlyph('A', 8, 8, 5, BG);
    // Right edge: the pen stops at xdim; left edge: glyphs left of the screen are skipped.
    clear();
    EXPECT_EQ(printext16(40, 0, 5, -1, "ABCDEFG", 0), 64);
    EXPECT_EQ(printext16(-8, 10, 5, 2, "AB", 0), 8);
    expectGlyph('B', 0, 10, 5, 2);
    // The small font at pen 0 leaves the column left of the screen (the previous row) alone.
    clear();
    printext16(0, 9, 5, 2, "A", PRINTEXT16_SMALL);
    EXPECT_EQ(at(63, 8), BG);
}

TEST_F(TextTest, Printext256CodesAndClipping) {
    printext256(0, 0, 0, -1, "^3x", 0);
    expectGlyph('x', 0, 0, 0, BG);
    // Colour 0 is a background like any other, for both printers.
    clear();
    printext256(0, 0, 5, 0, "x", 0);
    expectGlyph('x', 0, 0, 5, 0);
    clear();
    printext16(0, 0, 5, 0, "x", 0);
    expectGlyph('x', 0, 0, 5, 0);
    clear();
    printext256(0, 0, 5, -1, "^3x", 0);
    expectGlyph('x', 0, 0, 3, BG);
    clear();
    printext256(0, 0, 5, 1, "a^^b", 0);
    expectGlyph('a', 0, 0, 5, 1);
    expectGlyph('^', 8, 0, 5, 1);
    expectGlyph('^', 16, 0, 5, 1);
    expectGlyph('b', 24, 0, 5, 1);
    // "^O" means nothing to this printer: both letters are printed, and the colour stays.
    clear();
    printext256(0, 0, 5, 1, "^3a^Ob", 0);
    expectGlyph('a', 0, 0, 3, 1);
    expectGlyph('^', 8, 0, 3, 1);
    expectGlyph('O', 16, 0, 3, 1);
    expectGlyph('b', 24, 0, 3, 1);

    // Clipped on every side: a background-filled glyph at each edge writes only inside the screen and
    // never into a neighbouring row.
    const struct {
        int x, y, inside;
    } edges[] = {{-3, 10, 5 * 8}, {60, 10, 0}, {56, 10, 64}, {10, -5, 3 * 8}, {10, 45, 3 * 8}, {-4, -4, 16}};
    for (const auto& e : edges) {
        clear();
        printext256(e.x, e.y, 5, 1, "\x7f", 0); // an all-background cell where the font has no glyph
        int written = 0;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++)
                if (at(x, y) != BG) {
                    written++;
                    EXPECT_TRUE(x >= e.x && x < e.x + 8 && y >= e.y && y < e.y + 8) << x << "," << y;
                }
        EXPECT_EQ(written, e.inside) << e.x << "," << e.y;
    }
}

// printext256's codes give palette indices: 0..255 set the foreground unless it is 0 already; a number
// beyond the palette changes nothing, so it cannot turn the foreground to 0 and lock out later codes.
TEST_F(TextTest, Printext256ColourCodeTable) {
    const struct {
        const char* text;
        int col;
        int colours[2]; // foreground of the two glyphs at pens 0 and 8
    } cases[] = {
        {"^3x^7y", 5, {3, 7}},   {"^255x^7y", 5, {255, 7}}, {"^256x^7y", 5, {5, 7}}, {"^300x^7y", 5, {5, 7}},
        {"^999x^7y", 5, {5, 7}}, {"^0x^7y", 5, {0, 0}},     {"^7x^0y", 5, {7, 0}},   {"x^256y", 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        clear();
        printext256(0, 0, int16_t(c.col), -1, c.text, 0);
        expectGlyph('x', 0, 0, c.colours[0], BG);
        expectGlyph('y', 8, 0, c.colours[1], BG);
    }
}

struct TextCall {
    int calls = 0;
    int32_t x = 0, y = 0;
    int16_t col = 0, backcol = 0;
    std::string text;
    uint8_t fontsize = 0;
    int result = 0;
};
TextCall prismText, lusterText;

int recordText(TextCall& call, int32_t x, int32_t y, int16_t col, int16_t backcol, const char* text,
               uint8_t fontsize) {
    call.calls++;
    call.x = x, call.y = y, call.col = col, call.backcol = backcol, call.text = text,
    call.fontsize = fontsize;
    return call.result;
}
int prismStub(int32_t x, int32_t y, int16_t col, int16_t backcol, const char* text, uint8_t size) {
    return recordText(prismText, x, y, col, backcol, text, size);
}
int lusterStub(int32_t x, int32_t y, int16_t col, int16_t backcol, const char* text, uint8_t size) {
    return recordText(lusterText, x, y, col, backcol, text, size);
}

// printext256 hands the text to the GL renderer of the render mode in effect (Luster under mode 4, else
// Prism) with its arguments unchanged, and draws into the 8-bit frame only when that renderer declines
// (a non-zero result) or is absent. The small font draws one column left of the pen, as printext16's.
TEST_F(TextTest, Printext256GoesToTheRenderersTextFirst) {
    struct Case {
        const char* name;
        int rendmode;
        bool prism, luster;
        int prismResult, lusterResult;
        bool drawn;
        TextCall* called;
    };
    const Case cases[] = {
        {"Prism draws", 3, true, true, 0, 0, false, &prismText},
        {"Prism declines", 3, true, true, 1, 0, true, &prismText},
        {"Luster draws", 4, true, true, 0, 0, false, &lusterText},
        {"Luster declines", 4, true, true, 0, -1, true, &lusterText},
        {"Luster absent", 4, true, false, 0, 0, true, nullptr},
        {"Prism absent", 3, false, true, 0, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prismText = {};
        lusterText = {};
        prismText.result = c.prismResult;
        lusterText.result = c.lusterResult;
        prismCalls.printtext256 = c.prism ? prismStub : nullptr;
        lusterCalls.printText = c.luster ? lusterStub : nullptr;
        currentRendmode = c.rendmode;
        clear();
        printext256(12, 20, 9, 3, "Hi", 1);
        EXPECT_EQ(prismText.calls, c.called == &prismText ? 1 : 0);
        EXPECT_EQ(lusterText.calls, c.called == &lusterText ? 1 : 0);
        if (c.called) {
            EXPECT_EQ(c.called->x, 12);
            EXPECT_EQ(c.called->y, 20);
            EXPECT_EQ(c.called->col, 9);
            EXPECT_EQ(c.called->backcol, 3);
            EXPECT_EQ(c.called->text, "Hi");
            EXPECT_EQ(c.called->fontsize, 1);
        }
        // Cell column k of the glyph at pen x shows bit 6 - k at x - 1 + k.
        int written = 0;
        for (int g = 0; g < 2; g++)
            for (int r = 0; r < 8; r++)
                for (int k = 0; k < 4; k++) {
                    const bool set = textFontSmall[uint8_t("Hi"[g])][r] & (0x40 >> k);
                    const int x = 12 + 4 * g - 1 + k, y = 20 + r;
                    written += at(x, y) != BG;
                    if (c.drawn) {
                        EXPECT_EQ(at(x, y), set ? 9 : 3) << x << "," << y;
                    }
                }
        EXPECT_EQ(written, c.drawn ? 64 : 0);
    }
    prismCalls.printtext256 = nullptr;
    lusterCalls.printText = nullptr;
    currentRendmode = 0;
}

// printext16's small font at the right edge: a cell column whose pen position x + k reaches xdim is not
// drawn, though the column it would fill (one left of it) is on the screen.
TEST_F(TextTest, Printext16SmallFontStopsAtThePensRightEdge) {
    EXPECT_EQ(printext16(61, 30, 5, 2, "A", PRINTEXT16_SMALL), 65);
    for (int r = 0; r < 8; r++) {
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(at(60 + k, 30 + r), textFontSmall['A'][r] & (0x40 >> k) ? 5 : 2) << k << "," << r;
        EXPECT_EQ(at(63, 30 + r), BG) << r;
    }
}

// printext256's small font at the right edge: a glyph is drawn while its cell (one column left of the
// pen) fits the screen, so the last one fills the screen's last four columns; the next is not drawn.
TEST_F(TextTest, Printext256SmallFontFillsTheScreensLastColumns) {
    printext256(53, 30, 9, 3, "Hi!x", 1);
    int written = 0;
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            written += at(x, y) != BG;
    EXPECT_EQ(written, 3 * 4 * 8);
    for (int g = 0; g < 3; g++)
        for (int r = 0; r < 8; r++)
            for (int k = 0; k < 4; k++) {
                const bool set = textFontSmall[uint8_t("Hi!"[g])][r] & (0x40 >> k);
                const int x = 53 + 4 * g - 1 + k, y = 30 + r;
                EXPECT_EQ(at(x, y), set ? 9 : 3) << x << "," << y;
            }
}

// On a screen taller than wide, rows below the width are still on the screen, for both printers and
// both sizes; the columns stop at the width.
TEST_F(TextTest, TextOnAScreenTallerThanWide) {
    constexpr int W = 64, H = 96;
    ASSERT_EQ(renderview_openFrame(W, H), 0);
    uint8_t* frame = renderview_frame();
    std::memset(frame, BG, W * H);
    printext256(13, 75, 9, 3, "A", 0);
    printext256(58, 69, 6, 2, "AB", 1); // the second glyph's cell would end past column 63: not drawn
    printext16(2, 83, 5, 1, "B", PRINTEXT16_SMALL);
    for (int r = 0; r < 8; r++) {
        for (int k = 0; k < 8; k++)
            EXPECT_EQ(frame[(75 + r) * W + 13 + k], textFont8x8['A'][r] & (0x80 >> k) ? 9 : 3)
                << k << "," << r;
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(frame[(69 + r) * W + 57 + k], textFontSmall['A'][r] & (0x40 >> k) ? 6 : 2)
                << k << "," << r;
            EXPECT_EQ(frame[(83 + r) * W + 1 + k], textFontSmall['B'][r] & (0x40 >> k) ? 5 : 1)
                << k << "," << r;
        }
        for (int x = 61; x < W; x++)
            EXPECT_EQ(frame[(69 + r) * W + x], BG) << x << "," << r;
    }
}

TEST_F(TextTest, TheConsoleTableDrawsIntoTheFrame) {
    ASSERT_NE(rendererCalls.printext256, nullptr);
    rendererCalls.printext256(12, 4, 9, -1, "A", 0);
    expectGlyph('A', 12, 4, 9, BG);
}

} // namespace

// Every printable glyph of both fonts, drawn by hand: banners of 12 characters of the 8x8 font (rows 0..7)
// and of 24 characters of the small font (rows 1..6, the only rows its glyphs use), '#' a set pixel. Each
// banner is printed at pen x 1 by both printers and read back from the frame, so a glyph drawn as its
// neighbour (a "5" as a "6", a small "8" as a "0") shows, whatever the font tables hold.
struct GlyphBanner {
    const char* text;
    const char* rows[8];
};
const GlyphBanner kBigBanners[] = {
    {"!\"#$%&'()*+,",
     {"...##....##..##..##..##....####..##..##....##......##........##..##.............................",
      "...##....##..##..######..####........##..##..##....##......##......##....##..##....##...........",
      "...##....##..##..######..####........##..##..##....##......##......##....##..##....##...........",
      "...##............##..##....##......##......##..............##......##......##....######.........",
      ".................######....####..##......##..##............##......##....##..##....##......##...",
      ".................######....####..##......##..##............##......##....##..##....##......##...",
      "...##............##..##..####....##..##....####..............##..##......................##.....",
      "................................................................................................"}},
    {"-./012345678",
     {".....................##..######....##....######..######..##..##..######..######..######..######.",
      ".....................##..##..##..####........##......##..##..##..##......##..........##..##..##.",
      ".....................##..##..##..####........##......##..##..##..##......##..........##..##..##.",
      ".######............##....##..##....##....######....####..######..######..######......##..######.",
      ".................##......##..##....##....##..........##......##......##..##..##......##..##..##.",
      ".................##......##..##....##....##..........##......##......##..##..##......##..##..##.",
      "...........##....##......######..######..######..######......##..######..######......##..######.",
      "................................................................................................"}},
    {"9:;<=>?@ABCD",
     {".######......................##..........##......######..######....###...####......####..####...",
      ".##..##....##......##......##....######....##........##..##..##...##.##..##..##..##......##..##.",
      ".##..##....##......##......##....######....##........##..##..##..##..##..##..##..##......##..##.",
      ".######..................##..................##....##....######..##..##..####....##......##..##.",
      ".....##....##......##......##....######....##............##......######..##..##..##......##..##.",
      ".....##....##......##......##....######....##............##......##..##..##..##..##......##..##.",
      ".######..........##..........##..........##........##....######..##..##..####......####..####...",
      "................................................................................................"}},
    {"EFGHIJKLMNOP",
     {".######..######....####..##..##..######......##..##..##..##......##..##..####......##....####...",
      ".##......##......##......##..##....##........##..##..##..##......######..##..##..##..##..##..##.",
      ".##......##......##......##..##....##........##..##..##..##......######..##..##..##..##..##..##.",
      ".####....####....##..##..######....##........##..####....##......######..##..##..##..##..####...",
      ".##......##......##..##..##..##....##....##..##..##..##..##......##..##..##..##..##..##..##.....",
      ".##......##......##..##..##..##....##....##..##..##..##..##......##..##..##..##..##..##..##.....",
      ".######..##........####..##..##..######....##....##..##..######..##..##..##..##....##....##.....",
      "................................................................................................"}},
    {"QRSTUVWXYZ[\\",
     {"...##....####......####..######..##..##..##..##..##..##..##..##..##..##..######..####....##.....",
      ".##..##..##..##..##........##....##..##..##..##..##..##..##..##..##..##......##..##......##.....",
      ".##..##..##..##..##........##....##..##..##..##..##..##..##..##..##..##......##..##......##.....",
      ".##..##..####......##......##....##..##..##..##..######....##......##......##....##........##...",
      ".####....##..##......##....##....##..##..##..##..######..##..##....##....##......##..........##.",
      ".####....##..##......##....##....##..##..##..##..######..##..##....##....##......##..........##.",
      "...####..##..##..####......##....######....##....##..##..##..##....##....######..####........##.",
      "................................................................................................"}},
    {"]^_`abcdefgh",
     {"...####....##............##..............##..................##..............##..........##.....",
      ".....##..##..##............##......####..####......####....####....##......##......####..####...",
      ".....##..##..##............##......####..####......####....####....##......##......####..####...",
      ".....##..........................##..##..##..##..##......##..##..##..##..######..##..##..##..##.",
      ".....##..........................##..##..##..##..##......##..##..####......##......####..##..##.",
      ".....##..........................##..##..##..##..##......##..##..####......##......####..##..##.",
      "...####..........######............####..####......####....####....####....##....####....##..##.",
      "................................................................................................"}},
    {"ijklmnopqrst",
     {"...##........##..##......####..............................................................##...",
      ".................##..##....##....######..####......##....####......####....####....####..######.",
      ".................##..##....##....######..####......##....####......####....####....####..######.",
      "...##........##..####......##....######..##..##..##..##..##..##..##..##..##......####......##...",
      "...##....##..##..##..##....##....##..##..##..##..##..##..####......####..##..........##....##...",
      "...##....##..##..##..##....##....##..##..##..##..##..##..####......####..##..........##....##...",
      "...##......##....##..##..######..##..##..##..##....##....##..........##..##......####........##.",
      "................................................................................................"}},
    {"uvwxyz{|}~",
     {"...................................................####....##....####...........",
      ".##..##..##..##..##..##..##..##..##..##..######....##......##......##........##.",
      ".##..##..##..##..##..##..##..##..##..##..######....##......##......##........##.",
      ".##..##..##..##..##..##....##......####....##....####......##......####..######.",
      ".##..##..##..##..######....##........##..##........##......##......##....##.....",
      ".##..##..##..##..######....##........##..##........##......##......##....##.....",
      "...####....##....##..##..##..##..####....######....####....##....####...........",
      "................................................................................"}},
};
const GlyphBanner kSmallBanners[] = {
    {"!\"#$%&'()*+,-./012345678",
     {".#..#.#.#.#..##.#.#..#...#....#.#.........................#.###..#..###.###.#.#.###.###.###.###.",
      ".#..#.#.###.##....#.#.#..#...#...#..#.#..#................#.#.#.##....#...#.#.#.#...#.....#.#.#.",
      ".#......#.#..#...#...#.......#...#...#..###.....###......#..#.#..#..###..##.###.###.###...#.###.",
      "........###..##.#...#.#......#...#..#.#..#...#..........#...#.#..#..#.....#...#...#.#.#...#.#.#.",
      ".#......#.#.##..#.#..##.......#.#...........#........#..#...###.###.###.###...#.###.###...#.###.",
      "................................................................................................"}},
    {"9:;<=>?@ABCDEFGHIJKLMNOP",
     {"###...........#.....#...###.###..#..##...##.##..###.###..##.#.#.###...#.#.#.#...#.#.##...#..##..",
      "#.#..#...#...#..###..#....#.#.#.#.#.#.#.#...#.#.#...#...#...#.#..#....#.#.#.#...###.#.#.#.#.#.#.",
      "###.........#.........#..#..###.###.##..#...#.#.##..##..#.#.###..#....#.##..#...###.#.#.#.#.##..",
      "..#..#...#...#..###..#......#...#.#.#.#.#...#.#.#...#...#.#.#.#..#..#.#.#.#.#...#.#.#.#.#.#.#...",
      "###.....#.....#.....#....#..###.#.#.##...##.##..###.#....##.#.#.###..#..#.#.###.#.#.#.#..#..#...",
      "................................................................................................"}},
    {"QRSTUVWXYZ[\\]^_`abcdefgh",
     {".#..##...##.###.#.#.#.#.#.#.#.#.#.#.###.##..#....##..#......#.......#.........#.......#.....#...",
      "#.#.#.#.#....#..#.#.#.#.#.#.#.#.#.#...#.#...#.....#.#.#......#...##.##...##..##..#...#...##.##..",
      "#.#.##...#...#..#.#.#.#.###..#...#...#..#....#....#.............#.#.#.#.#...#.#.#.#.###.#.#.#.#.",
      "##..#.#...#..#..#.#.#.#.###.#.#..#..#...#.....#...#.............#.#.#.#.#...#.#.##...#...##.#.#.",
      ".##.#.#.##...#..###..#..#.#.#.#..#..###.##....#..##.....###......##.##...##..##..##..#..##..#.#.",
      "................................................................................................"}},
    {"ijklmnopqrstuvwxyz{|}~",
     {".#....#.#...##...............................#...........................##..#..##......",
      "........#.#..#..###.##...#..##...##..##..##.###.#.#.#.#.#.#.#.#.#.#.###..#...#...#....#.",
      ".#....#.##...#..###.#.#.#.#.#.#.#.#.#...##...#..#.#.#.#.#.#..#...##..#..##...#...##.###.",
      ".#..#.#.#.#..#..#.#.#.#.#.#.##...##.#.....#..#..#.#.#.#.###..#....#.#....#...#...#..#...",
      ".#...#..#.#.###.#.#.#.#..#..#.....#.#...##....#..##..#..#.#.#.#.##..###..##..#..##......",
      "........................................................................................"}},
};

// Both printers, both fonts: the banner printed at pen (1, ypos) shows exactly the hand-drawn pixels in
// the foreground, every other pixel of its eight rows left as it was (no background).
TEST_F(TextTest, EveryGlyphOfBothFontsMatchesTheHandDrawnTable) {
    constexpr int FW = 104, FH = 48, PEN_X = 1, PEN_Y = 3, FG = 9;
    ASSERT_EQ(renderview_openFrame(FW, FH), 0);
    auto run = [&](const GlyphBanner& banner, bool small, bool wide16) {
        std::string text;
        for (const char* p = banner.text; *p; p++)
            text += (*p == '^' && wide16) ? "^^" : std::string(1, *p); // printext16 prints a caret doubled
        std::memset(renderview_frame(), BG, size_t(FW) * FH);
        if (wide16)
            printext16(PEN_X, PEN_Y, FG, -1, text.c_str(), small ? PRINTEXT16_SMALL : 0);
        else
            printext256(PEN_X, PEN_Y, FG, -1, text.c_str(), small ? 1 : 0);
        const int firstRow = small ? 1 : 0, rows = small ? 6 : 8;
        for (int y = 0; y < FH; y++)
            for (int x = 0; x < FW; x++) {
                const int r = y - PEN_Y - firstRow, i = x - PEN_X;
                const bool set = r >= 0 && r < rows && i >= 0 && i < int(std::strlen(banner.rows[r])) &&
                                 banner.rows[r][i] == '#';
                const int got = renderview_frame()[size_t(y) * FW + x];
                if (got != (set ? FG : BG)) {
                    const size_t g = size_t(std::max(i, 0) / (small ? 4 : 8));
                    ADD_FAILURE() << (wide16 ? "printext16" : "printext256") << " \"" << banner.text
                                  << "\": glyph " << (g < std::strlen(banner.text) ? banner.text[g] : '?')
                                  << " column " << x << " row " << y;
                    return;
                }
            }
    };
    for (bool wide16 : {true, false}) {
        for (const GlyphBanner& b : kBigBanners)
            run(b, false, wide16);
        for (const GlyphBanner& b : kSmallBanners)
            run(b, true, wide16);
    }
}

// Prism's text against the recording GL driver: colour codes, backgrounds, the font texture and when
// the engine's text falls back to its 8-bit drawing.

#include "engine/prism/prism_text.h"

#include "engine/art/palette_display.h"
#include "engine/core/upcalls.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "tests/prism/prism_2dgl.h"
#include "tests/view3d/render_testutil.h"

#include <map>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

// The tests draw text through Prism and read the result back from the recorded primitives. SetUp
// gives every palette index its own colour and builds the reverse map, so a vertex colour can be
// turned back into the index the text code chose.
class PrismTextTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        fake2d::install();
        // Both values are needed: with either one wrong prism_printtext256 returns -1 and draws
        // nothing.
        currentRendmode = 3;
        videoModeTag = VIDEO_MODE_TAG_3D;
        // A palette whose colours tell their indices apart.
        for (int i = 0; i < 256; i++) {
            // Red alone already makes each entry unique; index 200, for example, becomes (200, 55,
            // 100).
            currentPaletteRgba[i * 4] = uint8_t(i);
            currentPaletteRgba[i * 4 + 1] = uint8_t(255 - i);
            currentPaletteRgba[i * 4 + 2] = uint8_t(i / 2);
        }
        // Fills the reverse map and stops at the first duplicate, since two indices sharing a
        // colour would make indexOf ambiguous.
        for (int i = 0; i < 256; i++) {
            const uint32_t rgb = palette_getColor(i);
            ASSERT_EQ(byColour.count(rgb), 0u)
                << "colours " << byColour[rgb] << " and " << i << " look alike";
            byColour[rgb] = i;
        }
    }
    std::map<uint32_t, int> byColour;

    // Rounds the float channels back to bytes and packs them with red lowest, the layout the keys
    // of byColour must have: (200, 55, 100) gives 0x6437C8. Alpha is ignored, and a colour outside
    // the palette gives -1.
    int indexOf(const float* c) {
        const uint32_t rgb = uint32_t(std::lround(c[0] * 255)) | uint32_t(std::lround(c[1] * 255)) << 8 |
                             uint32_t(std::lround(c[2] * 255)) << 16;
        const auto it = byColour.find(rgb);
        return it == byColour.end() ? -1 : it->second;
    }

    struct Glyph {
        int code, colour;
        float x;
    };
    // The glyph quads drawn, decoded from their first texture coordinate; `small` selects the half.
    std::vector<Glyph> glyphs(bool small) {
        std::vector<Glyph> out;
        for (const fake2d::Primitive& p : fake2d::state().primitives) {
            if (p.mode != GL_QUADS) continue;
            // Each quad is four consecutive vertices, and its first one carries the cell's corner,
            // the colour and the pen position.
            for (size_t k = 0; k + 3 < p.vertices.size(); k += 4) {
                const fake2d::Vertex& v = p.vertices[k];
                // The texture is a grid of 32 columns by 16 rows, with the small font in rows 8 to
                // 15. 'a' (97) has u = 1/32 and v = 3/16, so 3 * 32 + 1 = 97; in the small font v
                // is 11/16 and the 8 is taken off again.
                const int column = int(std::lround(v.u * 32)),
                          row = int(std::lround(v.v * 16)) - (small ? 8 : 0);
                // Relies on a glyph's first two corners lying side by side, so that their u
                // differs. Without this test a background would be counted as a glyph.
                if (p.vertices[k].u == p.vertices[k + 1].u) continue; // an untextured quad
                out.push_back({row * 32 + column, indexOf(v.colour), v.x});
            }
        }
        return out;
    }
    // The background quad (drawn first, in plain colour), or null.
    const fake2d::Primitive* background() {
        const auto& p = fake2d::state().primitives;
        if (p.size() < 2) return nullptr;
        return &p[0];
    }
};

TEST_F(PrismTextTest, ColourCodes) {
    struct Case {
        const char* text;
        int16_t col;
        std::vector<std::pair<char, int>> drawn; // glyph and its colour
    };
    // A code is a caret and up to three digits, so "^1234" sets 123 and draws the 4. A value above
    // 255 gives colour 0, as does a negative starting colour. Once the colour is 0, later codes
    // are still swallowed but change nothing. A caret with no digit after it is drawn as a glyph,
    // so in "^^1b" only the second caret starts a code.
    const Case cases[] = {
        {"^12ab", 5, {{'a', 12}, {'b', 12}}},
        {"^1234", 5, {{'4', 123}}},
        {"^300x", 5, {{'x', 0}}},
        {"^300^7x", 5, {{'x', 0}}},
        {"^256a^255b", 5, {{'a', 0}, {'b', 0}}},
        {"^255a^9b", 5, {{'a', 255}, {'b', 9}}},
        {"^12a", 0, {{'a', 0}}},
        {"^12a", -3, {{'a', 0}}},
        {"a^", 5, {{'a', 5}, {'^', 5}}},
        {"^x", 5, {{'^', 5}, {'x', 5}}},
        {"^^1b", 5, {{'^', 5}, {'b', 1}}},
        {"", 5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts each case with an empty recording, because glyphs() decodes everything recorded
        // so far.
        fake2d::install();
        ASSERT_EQ(prism_printtext256(10, 20, c.col, -1, c.text, 0), 0);
        const std::vector<Glyph> got = glyphs(false);
        ASSERT_EQ(got.size(), c.drawn.size());
        for (size_t k = 0; k < got.size(); k++) {
            EXPECT_EQ(got[k].code, c.drawn[k].first) << k;
            EXPECT_EQ(got[k].colour, c.drawn[k].second) << k;
            // The pen moves 8 pixels per glyph drawn, not per character read: in "^12ab" the b
            // lands at 18.
            EXPECT_FLOAT_EQ(got[k].x, 10.0f + 8.0f * float(k));
        }
    }
}

TEST_F(PrismTextTest, BackgroundsCoverTheGlyphsDrawn) {
    struct Case {
        const char* text;
        int16_t backcol;
        uint8_t fontsize;
        int colour;          // -1: no background
        float right, bottom; // the background's far corner
    };
    // Widths are 8 pixels a glyph, or 4 in the small font, and heights 8 or 6. A background colour
    // above 255 becomes 0, and "^1" draws no glyph, so its background has no width.
    const Case cases[] = {
        {"abc", -1, 0, -1, 0, 0},
        {"abc", 7, 0, 7, 10 + 24, 20 + 8},
        {"abc", 300, 0, 0, 10 + 24, 20 + 8},
        {"abc", 255, 0, 255, 10 + 24, 20 + 8},
        {"abc", 7, 1, 7, 10 + 12, 20 + 6},
        // Colour codes take no room: a coloured line's background ends after its last glyph.
        {"^12ab^3c", 7, 0, 7, 10 + 24, 20 + 8},
        {"^12ab^3c", 7, 1, 7, 10 + 12, 20 + 6},
        {"^1", 7, 0, 7, 10, 20 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " backcol " + std::to_string(c.backcol));
        fake2d::install();
        fake2d::setUpPrism();
        ASSERT_EQ(prism_printtext256(10, 20, 5, c.backcol, c.text, c.fontsize), 0);
        const auto& p = fake2d::state().primitives;
        if (c.colour < 0) {
            ASSERT_EQ(p.size(), 1u);
            continue;
        }
        // The background comes first, then one primitive for the whole string's glyphs; "^1" is
        // expected to record both too.
        ASSERT_EQ(p.size(), 2u);
        const std::vector<fake2d::Vertex>& q = p[0].vertices;
        ASSERT_EQ(q.size(), 4u);
        EXPECT_EQ(indexOf(q[0].colour), c.colour);
        EXPECT_FLOAT_EQ(q[0].x, 10);
        EXPECT_FLOAT_EQ(q[0].y, 20);
        // Vertex 2 is the corner diagonally opposite vertex 0.
        EXPECT_FLOAT_EQ(q[2].x, c.right);
        EXPECT_FLOAT_EQ(q[2].y, c.bottom);
        // The background is drawn in plain colour (the font has no texel that is opaque everywhere).
        const std::vector<std::string> plain = fakegl::callsStarting("uniform u_useColorOnly");
        ASSERT_EQ(plain.size(), 2u);
        EXPECT_EQ(plain[0], "uniform u_useColorOnly 1");
    }
}

TEST_F(PrismTextTest, SmallFontCellsAndAdvance) {
    ASSERT_EQ(prism_printtext256(3, 4, 5, -1, "Az", 1), 0);
    const std::vector<Glyph> got = glyphs(true);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, 'A');
    EXPECT_EQ(got[1].code, 'z');
    const std::vector<fake2d::Vertex>& q = fake2d::state().primitives[0].vertices;
    ASSERT_EQ(q.size(), 8u);
    // The first glyph: 4 pixels wide, 6 high, starting on the pen's row; its cell 4 x 6 texels.
    EXPECT_FLOAT_EQ(q[0].x, 3);
    EXPECT_FLOAT_EQ(q[0].y, 4);
    EXPECT_FLOAT_EQ(q[2].x, 7);
    EXPECT_FLOAT_EQ(q[2].y, 10);
    EXPECT_FLOAT_EQ((q[2].u - q[0].u) * 256, 4);
    EXPECT_FLOAT_EQ((q[2].v - q[0].v) * 128, 6);
    // 'A' is 65, so its row is 65 >> 5 = 2 and its cell starts at 64 + 2 * 8 = 80 texels down.
    EXPECT_FLOAT_EQ(q[0].v * 128, 64 + ('A' >> 5) * 8);
    // Vertex 4 opens the second glyph, one advance of 4 pixels after the first at 3.
    EXPECT_FLOAT_EQ(q[4].x, 7);
}

TEST_F(PrismTextTest, FontTexelsHoldBothFonts) {
    std::vector<uint8_t> texels(256 * 128 * 4);
    prism_buildFontTexels(texels.data());
    auto opaque = [&](int x, int y) { return texels[(size_t(y) * 256 + x) * 4 + 3] == 255; };
    // Every texel is all 0 or all 255.
    for (size_t i = 0; i < texels.size(); i += 4)
        for (int c = 1; c < 4; c++)
            ASSERT_EQ(texels[i + c], texels[i]) << i / 4;
    // Glyph 'A' of the 8x8 font: cell (8, 16); of the small font: cell (8, 80), rows from byte 1.
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++) {
            // Bit 7 of a font byte is the leftmost pixel.
            EXPECT_EQ(opaque(8 + k, 16 + r), ((textFont8x8['A'][r] >> (7 - k)) & 1) != 0) << r << " " << k;
            // The small glyph fills only 4 x 6 texels of its 8 x 8 cell, taken from bits 5 to 2 of
            // bytes 1 to 6; the rest of the cell must stay transparent.
            const bool small = r < 6 && k < 4 && ((textFontSmall['A'][r + 1] >> (5 - k)) & 1);
            EXPECT_EQ(opaque(8 + k, 80 + r), small) << r << " " << k;
        }
    // Counts: as many opaque texels as font bits (the small font's rows 1..6, bits 5..2).
    int bits = 0, smallBits = 0, upper = 0, lower = 0;
    // The totals extend the check beyond 'A': a missing or stray texel in any other glyph changes
    // the count of its half.
    for (int c = 0; c < 256; c++)
        for (int r = 0; r < 8; r++) {
            bits += __builtin_popcount(textFont8x8[c][r]);
            if (r >= 1 && r <= 6) smallBits += __builtin_popcount(textFontSmall[c][r] & 0x3C);
        }
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 256; x++)
            (y < 64 ? upper : lower) += opaque(x, y);
    EXPECT_EQ(upper, bits);
    EXPECT_EQ(lower, smallBits);
    // Keeps the equalities above from passing on an empty font.
    EXPECT_GT(bits, 0);
}

TEST_F(PrismTextTest, FontTextureIsMadeOnceWithNearestFilters) {
    ASSERT_EQ(prism_printtext256(0, 0, 5, -1, "a", 0), 0);
    ASSERT_EQ(prism_printtext256(0, 0, 5, -1, "b", 0), 0);
    const std::vector<std::string> uploads = fakegl::callsStarting("texImage2D");
    // Both calls run against the same recording, so a second upload would show here.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], "texImage2D 0x1908 256x128");
    EXPECT_NE(prismTextState.fontTexture, 0u);
}

TEST_F(PrismTextTest, DeclinesOutsideTheGl3dMode) {
    currentRendmode = 0;
    EXPECT_EQ(prism_printtext256(0, 0, 5, -1, "a", 0), -1);
    currentRendmode = 3;
    videoModeTag = 0;
    EXPECT_EQ(prism_printtext256(0, 0, 5, -1, "a", 0), -1);
    videoModeTag = VIDEO_MODE_TAG_3D;
    // A driver that hands out texture name 0 leaves no font texture to draw with. The texture is
    // kept once made, so this case works only because the calls above declined before making it.
    gl.genTextures = [](GLsizei n, GLuint* names) {
        for (GLsizei i = 0; i < n; i++)
            names[i] = 0;
    };
    EXPECT_EQ(prism_printtext256(0, 0, 5, -1, "a", 0), -1);
    EXPECT_TRUE(fake2d::state().primitives.empty());
    currentRendmode = 4;
    // Puts the recording driver's own genTextures back, so mode 4 can make the texture and draw.
    fake2d::install();
    EXPECT_EQ(prism_printtext256(0, 0, 5, -1, "a", 0), 0);
}

// Depth writes go off once and on once for the whole call, even with a background and glyphs both
// drawn.
TEST_F(PrismTextTest, StateAfterDrawing) {
    ASSERT_EQ(prism_printtext256(0, 0, 5, 1, "a", 0), 0);
    const std::vector<std::string> masks = fakegl::callsStarting("depthMask");
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0], "depthMask 0");
    EXPECT_EQ(masks[1], "depthMask 1");
    EXPECT_EQ(fakegl::callsStarting("polygonMode").size(), 1u);
}

TEST_F(PrismTextTest, EngineTextGoesToPrismFirst) {
    ASSERT_NE(prismCalls.printtext256, nullptr);
    printext256(4, 4, 5, -1, "hi", 0);
    EXPECT_EQ(glyphs(false).size(), 2u);
    // Outside the GL modes Prism declines and draws nothing.
    fake2d::install();
    // The same call with only the render mode changed, so the empty recording is due to Prism
    // declining.
    currentRendmode = 0;
    printext256(4, 4, 5, -1, "hi", 0);
    EXPECT_TRUE(fake2d::state().primitives.empty());
}

} // namespace

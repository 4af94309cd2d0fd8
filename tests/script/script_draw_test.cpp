// The drawing and screen-text keywords in an 8-bit frame: each draws exactly the pixels of the engine's
// primitive called with coordinates and colours worked out by hand here (the map projections of the b
// and z forms, flat and in the side view, and the colour rules).
#include "tests/script/script_testutil.h"

#include "editor/services/editstate.h"
#include "engine/art/palette.h"
#include "engine/draw2d/draw2d.h"
#include "engine/draw2d/rotatesprite.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "editor/views/view2d.h"
#include "tools/gen/gen_art.h"
#include "tools/gen/gen_palette.h"
#include "tools/render/render_view.h"

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs drawing keywords as small assembled events against a real 320x200 8-bit frame and checks
// which pixels they leave. The fixture builds the tile, palette, colour table and view that the
// expected values are worked out from. expectSame then runs a keyword, keeps a copy of the frame,
// calls the engine's primitive with literal arguments and compares the two. Tests that expect
// nothing to be drawn clear the frame, run the event and count pixels instead. The view, the mode
// tag and the line pattern are globals, so a test that changes one must set it again before the
// next case relies on it.
constexpr int W = 320, H = 200;
// Marks a pixel as untouched. drawnCount and colours cannot see a pixel painted in this value
// (238), so expected colours have to avoid it.
constexpr uint8_t EMPTY = 0xEE;

class ScriptDrawTest : public ScriptTest {
protected:
    // The order matters: the art and palette files must exist before they are loaded, and the
    // frame must be open before clear writes into it. A failed ASSERT leaves SetUp early, and
    // googletest then skips the test body.
    void SetUp() override {
        ScriptTest::SetUp();
        renderview_initEngine();
        GenArt art;
        GenTile tile;
        tile.width = 8;
        tile.height = 8;
        // Colours 10 to 14 repeat every five pixels while a line of the tile has eight, so
        // neighbouring lines start on different colours (pixel 0 is 10, pixel 8 is 13). A tile
        // drawn one pixel off therefore gives a different frame.
        for (int k = 0; k < 64; k++)
            tile.pixels.push_back(uint8_t(10 + k % 5));
        art.tiles.push_back(tile);
        ASSERT_EQ(genart_writeFile(tempDir() + "/tiles000.art", art), 0);
        ASSERT_EQ(genpal_writeFile(tempDir() + "/palette.dat", genpal_default(32)), 0);
        ASSERT_EQ(renderview_loadArt(tempDir()), 0);
        ASSERT_EQ(renderview_openFrame(W, H), 0);
        ydim2d = H;
        clear();
        // A reversed table maps no colour to itself, so a keyword that skips the lookup shows up:
        // 3 becomes 252 and 4 becomes 251. Looking up twice would give 3 again and show up as
        // well.
        for (int c = 0; c < 256; c++)
            editorColorIndex[c] = uint8_t(255 - c);
        // The expected map points in this file are computed from this position, centre and zoom.
        // Changing one of them invalidates those literals.
        editorPos = {1000, 2000, 4096};
        view2dCenterX = 160;
        view2dCenterY = 100;
        sideView = 0;
        zoom = 4096;
        // 0 stands for the 2D views here; tests set 200 when they need the 3D view.
        videoModeTag = 0;
    }
    void TearDown() override {
        renderview_closeFrame();
        ScriptTest::TearDown();
    }
    void clear() { memset(renderview_frame(), EMPTY, size_t(W) * H); }
    // Returns a copy, because expectSame clears and redraws the same memory before it compares.
    std::vector<uint8_t> frame() const { return {renderview_frame(), renderview_frame() + size_t(W) * H}; }
    int drawnCount() const {
        int n = 0;
        for (int i = 0; i < W * H; i++)
            n += renderview_frame()[i] != EMPTY;
        return n;
    }
    // The distinct values drawn, without their positions; a one-colour primitive must give a set
    // of one.
    std::set<uint8_t> colours() const {
        std::set<uint8_t> set;
        for (int i = 0; i < W * H; i++)
            if (renderview_frame()[i] != EMPTY) set.insert(renderview_frame()[i]);
        return set;
    }
    // Runs the instruction words in event 0 into a clear frame and returns the frame; then clears it,
    // runs `direct` and expects the same frame, with something drawn.
    void expectSame(const std::vector<int32_t>& words, const std::function<void()>& direct) {
        clear();
        ScriptAsm a;
        // The first word is the keyword and goes through op; the others are already encoded
        // operands or inline text and are appended as they are.
        a.label("e").op(words[0]);
        for (size_t k = 1; k < words.size(); k++)
            a.w(words[k]);
        a.ins(K_ENDEVENT);
        // This ASSERT returns from expectSame only, so the calling test goes on with its next case
        // after a failed run.
        ASSERT_TRUE(run(a)) << allLines();
        const std::vector<uint8_t> scripted = frame();
        const int count = drawnCount();
        clear();
        direct();
        // Two empty frames would compare equal, so a case whose primitive is clipped away entirely
        // has to fail here.
        EXPECT_GT(drawnCount(), 0);
        EXPECT_EQ(count, drawnCount());
        EXPECT_TRUE(scripted == frame());
    }
    void sideViewOn() {
        // Callers turn the side view off by resetting this flag alone; the angle and tilt below
        // keep their values.
        sideView = 1;
        sideViewAngle = 512; // cos 0, sin 16384: the map turned a quarter
        sideViewSin = 8192;  // tilt: map depth at half scale
        sideViewCos = 4096;  // height scale
    }
};

// The view: editorPos (1000, 2000, 4096), centre (160, 100), zoom 4096 (a quarter pixel per unit).
// Flat: (1400, 1800) -> (160 + 100, 100 - 50); (600, 2200) -> (160 - 100, 100 + 50).
// Side view turned by 512: offset (400, -200) -> u = 200, w = 400 -> (160 + 50, 100 + (8192 * 100 >> 14));
// offset (-400, 200) -> u = -200, w = -400 -> (110, 50). Heights of +-8192 add (4096 * 4096 * 8192) >> 32
// = 2^37 >> 32 = 32 rows.
struct LineCase {
    const char* name;
    // Calls sideViewOn before the case; otherwise the flat projection applies.
    bool side;
    // The keyword followed by its encoded operands, in the form expectSame takes.
    std::vector<int32_t> words;
    // Expected end points in frame pixels, after projection.
    int32_t x1, y1, x2, y2;
    // Expected palette index, after the colour rules: 3 goes through the editor's table to 252, -5
    // means palette index 5 directly, and -300 lies beyond the palette and gives 0.
    int32_t colour;
};

TEST_F(ScriptDrawTest, LinesDrawThePrimitivesPixelsAtHandWorkedPoints) {
    // Heights 8192 either side of the editor's own z of 4096, which is 32 rows in the side view.
    // The larger z lands further down the frame: 150 + 32 = 182, and the smaller one 50 - 32 = 18.
    // The flat cases pass the same heights and must ignore them.
    const int32_t up = 4096 + 8192, down = 4096 - 8192;
    const LineCase cases[] = {
        {"screen", false, {K_DRAWLINE16, imm(10), imm(10), imm(100), imm(40), imm(3)}, 10, 10, 100, 40, 252},
        {"screen, palette index",
         false,
         {K_DRAWLINE16, imm(10), imm(10), imm(100), imm(40), imm(-5)},
         10,
         10,
         100,
         40,
         5},
        {"screen, beyond the palette",
         false,
         {K_DRAWLINE16, imm(10), imm(10), imm(100), imm(40), imm(-300)},
         10,
         10,
         100,
         40,
         0},
        {"map",
         false,
         {K_DRAWLINE16B, imm(1400), imm(1800), imm(600), imm(2200), imm(3)},
         260,
         50,
         60,
         150,
         252},
        {"map with heights, flat",
         false,
         {K_DRAWLINE16Z, imm(1400), imm(1800), var(1), imm(600), imm(2200), var(2), imm(3)},
         260,
         50,
         60,
         150,
         252},
        {"map, side view",
         true,
         {K_DRAWLINE16B, imm(1400), imm(1800), imm(600), imm(2200), imm(3)},
         210,
         150,
         110,
         50,
         252},
        {"map with heights, side view",
         true,
         {K_DRAWLINE16Z, imm(1400), imm(1800), var(1), imm(600), imm(2200), var(2), imm(3)},
         210,
         182,
         110,
         18,
         252},
    };
    // Set once for the whole loop; the z cases read them as var(1) and var(2).
    setGv(1, up);
    setGv(2, down);
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A side-view case leaves the flag on, which would tilt a flat case that came after it.
        sideView = 0;
        if (c.side) sideViewOn();
        // The keyword starts under a dashed pattern while the primitive draws solid. A keyword
        // that used the pattern it found would leave gaps and the frames would differ.
        draw2d_linePattern = 0xF0F0F0F0u;
        expectSame(c.words, [&] {
            draw2d_linePattern = 0xFFFFFFFFu;
            drawline16(c.x1, c.y1, c.x2, c.y2, c.colour);
        });
        // The frame now holds the primitive's drawing, so this confirms that the expected colour
        // really is the only one in it.
        EXPECT_EQ(colours(), std::set<uint8_t>{uint8_t(c.colour)});
        // The primitive's lambda left the pattern solid, so it is dashed again and the keyword run
        // once more, this time to see that the pattern is put back afterwards.
        draw2d_linePattern = 0xF0F0F0F0u;
        // The dash pattern is solid only while the keyword draws.
        clear();
        ScriptAsm a;
        a.label("e").op(c.words[0]);
        for (size_t k = 1; k < c.words.size(); k++)
            a.w(c.words[k]);
        a.ins(K_ENDEVENT);
        ASSERT_TRUE(run(a));
        EXPECT_EQ(draw2d_linePattern, 0xF0F0F0F0u);
    }
}

struct CircleCase {
    const char* name;
    bool side;
    std::vector<int32_t> words;
    // The radius is in pixels: 200 map units at a quarter pixel each give 50. An aspect of 16384
    // is a full circle; the side view halves the height to 8192, the same value as sideViewSin.
    int32_t x, y, radius, aspect, colour;
};

TEST_F(ScriptDrawTest, CirclesDrawThePrimitivesPixelsAtHandWorkedPoints) {
    // 8192 above the editor's z, so in the side view the centre moves from row 150 to 182, while
    // the flat case stays on row 50.
    setGv(1, 4096 + 8192);
    const CircleCase cases[] = {
        {"screen", false, {K_DRAWCIRCLE16, imm(100), imm(90), imm(30), imm(3)}, 100, 90, 30, 16384, 252},
        {"map", false, {K_DRAWCIRCLE16B, imm(1400), imm(1800), imm(200), imm(-9)}, 260, 50, 50, 16384, 9},
        {"map with height, flat",
         false,
         {K_DRAWCIRCLE16Z, imm(1400), imm(1800), var(1), imm(200), imm(3)},
         260,
         50,
         50,
         16384,
         252},
        {"map, side view",
         true,
         {K_DRAWCIRCLE16B, imm(1400), imm(1800), imm(200), imm(3)},
         210,
         150,
         50,
         8192,
         252},
        {"map with height, side view",
         true,
         {K_DRAWCIRCLE16Z, imm(1400), imm(1800), var(1), imm(200), imm(3)},
         210,
         182,
         50,
         8192,
         252},
    };
    for (const CircleCase& c : cases) {
        SCOPED_TRACE(c.name);
        sideView = 0;
        if (c.side) sideViewOn();
        expectSame(c.words, [&] { drawcircle16(c.x, c.y, c.radius, c.aspect, c.colour); });
    }
}

// A circle of any radius costs the screen's size at most, so the instruction budget still bounds a
// handler that draws them: counted in the raster's steps.
TEST_F(ScriptDrawTest, AHugeCircleCostsNoMoreThanTheScreen) {
    // 2 * (320 + 200) = 1040 steps, tiny beside a radius of over two thousand million.
    const int64_t limit = 2 * (W + H);
    struct Case {
        const char* name;
        int32_t keyword;
        int32_t x, y;
        // Whether the outline passes through the frame. It keeps the step limit from being met by
        // simply dropping huge circles.
        bool crosses;
    };
    // With the radius 2147483647, a centre inside the view puts the outline far outside the frame.
    // The other two centres are moved away by nearly the radius: the bottom of the screen circle
    // falls on row -2147483647 + 100 + 2147483647 = 100, and the right side of the map circle on x
    // = 1003, less than a pixel from the view's centre.
    const Case cases[] = {
        {"screen, around it", K_DRAWCIRCLE16, 160, 100, false},
        {"screen, its bottom", K_DRAWCIRCLE16, 160, -2147483647 + 100, true},
        {"map, around it", K_DRAWCIRCLE16B, 1000, 2000, false},
        {"map, its side", K_DRAWCIRCLE16B, -2147482644, 2000, true},
    };
    // The largest int32, so sums of centre and radius in a projection or clip test can overflow if
    // they are done in 32 bits.
    setGv(3, 2147483647);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setGv(1, c.x);
        setGv(2, c.y);
        clear();
        ScriptAsm a;
        a.label("e").ins(c.keyword, {var(1), var(2), var(3), imm(3)}).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_LE(int64_t(draw2d_circleSteps), limit);
        EXPECT_EQ(drawnCount() > 0, c.crosses);
    }
}

// The operand -1 announces text stored in the code itself: 0x6968 holds the bytes of "hi", low
// byte first, and the all-zero word ends the string. The border is the background's looked-up
// colour minus 3, for example 251 - 3 = 248.
TEST_F(ScriptDrawTest, LabelsOutsideTheThreeDViewOnly) {
    // Colours through the editor's colours: text 3, background 4, border background - 3.
    expectSame({K_DRAWLABEL, -1, 0x6968, 0, imm(1400), imm(1800), imm(0), imm(3), imm(4)},
               [] { drawlabel("hi", 252, 251, 248, 1400, 1800, 0); });
    // A negative background: 255, the border from editor colour 255.
    expectSame({K_DRAWLABEL, -1, 0x6968, 0, imm(1400), imm(1800), imm(0), imm(3), imm(-1)},
               [] { drawlabel("hi", 252, 255, -3, 1400, 1800, 0); });
    // Background colour 0 is an editor colour like any other.
    editorColorIndex[0] = 17;
    // Entry 0 was changed to 17 because its usual 255 is also what a negative background gives,
    // and the two could not be told apart. The border follows as 17 - 3 = 14.
    expectSame({K_DRAWLABEL, -1, 0x6968, 0, imm(1400), imm(1800), imm(0), imm(3), imm(0)},
               [] { drawlabel("hi", 252, 17, 14, 1400, 1800, 0); });
    // In the 3D view the keyword still runs without an error; it just leaves the frame empty.
    videoModeTag = 200;
    clear();
    ScriptAsm a;
    a.label("e")
        .ins(K_DRAWLABEL, {-1, 0x6968, 0, imm(1400), imm(1800), imm(0), imm(3), imm(4)})
        .ins(K_ENDEVENT);
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(drawnCount(), 0);
}

// The two text keywords read the sign of a colour in opposite ways. For printext256 a positive
// colour is a palette index and -5 is editor colour 5 (250); for printext16 a positive 3 is editor
// colour 3 (252) and -7 is palette index 7. Text colours out of range become 0. A background of -1
// is passed on as it is, and 300 as a printext256 background becomes -1.
TEST_F(ScriptDrawTest, ScreenTextColours) {
    struct Case {
        const char* name;
        std::vector<int32_t> words;
        // Draws the expected pixels with the colours already resolved, so it must not look
        // anything up in the editor's table.
        std::function<void()> direct;
    };
    const Case cases[] = {
        {"printext256 300",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(300), imm(-1), imm(0)},
         [] { printext256(10, 10, 0, -1, "A", 0); }},
        {"printext256 -5",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(-5), imm(300), imm(0)},
         [] { printext256(10, 10, 250, -1, "A", 0); }},
        {"printext256 -300",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(-300), imm(4), imm(1)},
         [] { printext256(10, 10, 0, 4, "A", 1); }},
        {"printext16 -300",
         {K_PRINTEXT16, -1, 0x41, 0, imm(10), imm(10), imm(-300), imm(-1), imm(0)},
         [] { printext16(10, 10, 0, -1, "A", 0); }},
        {"printext16 -7",
         {K_PRINTEXT16, -1, 0x41, 0, imm(10), imm(10), imm(-7), imm(2), imm(0)},
         [] { printext16(10, 10, 7, 253, "A", 0); }},
        {"printext16 0",
         {K_PRINTEXT16, -1, 0x41, 0, imm(10), imm(10), imm(0), imm(-1), imm(0)},
         [] { printext16(10, 10, 255, -1, "A", 0); }},
        {"printext16 3",
         {K_PRINTEXT16, -1, 0x41, 0, imm(10), imm(10), imm(3), imm(-1), imm(0)},
         [] { printext16(10, 10, 252, -1, "A", 0); }},
        {"printext256 background 255",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(3), imm(255), imm(0)},
         [] { printext256(10, 10, 3, 255, "A", 0); }},
        {"printext16 -255",
         {K_PRINTEXT16, -1, 0x41, 0, imm(10), imm(10), imm(-255), imm(-1), imm(0)},
         [] { printext16(10, 10, 255, -1, "A", 0); }},
        // The ends of the negated editor colours and palette index 0 itself.
        {"printext256 -255",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(-255), imm(-1), imm(0)},
         [] { printext256(10, 10, 7, -1, "A", 0); }},
        {"printext256 -1",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(-1), imm(-1), imm(0)},
         [] { printext256(10, 10, 254, -1, "A", 0); }},
        {"printext256 0",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(0), imm(-1), imm(0)},
         [] { printext256(10, 10, 0, -1, "A", 0); }},
        {"printext256 255 on 0",
         {K_PRINTEXT256, -1, 0x41, 0, imm(10), imm(10), imm(255), imm(0), imm(0)},
         [] { printext256(10, 10, 255, 0, "A", 0); }},
        // The 2D text's background colour 0 is an editor colour like any other (index 255 here).
        {"printext16 3 on 0",
         {K_PRINTEXT16, -1, 0x41, 0, imm(10), imm(10), imm(3), imm(0), imm(0)},
         [] { printext16(10, 10, 252, 255, "A", 0); }},
    };
    // The reversed table would give 0 for entry 255, the same as an out-of-range colour. With 7
    // there, -255 (the last valid entry) and -300 (beyond it) give different pixels.
    editorColorIndex[255] = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSame(c.words, c.direct);
    }
    // The 2D text draws nothing over the 3D view, the 3D message only there.
    videoModeTag = 200;
    // The message is drawn twice: first in colour 0, two pixels right and down, then in white at
    // the given position. Swapping the calls would let the dark copy cover the white one.
    expectSame({K_PRINTMESSAGE256, -1, 0x6968, 0, imm(20), imm(30)}, [] {
        // The text is padded with 60 blanks, so the string handed to the primitive is 62
        // characters long.
        const std::string line = "hi" + std::string(60, ' ');
        printext256(22, 32, 0, -1, line.c_str(), 0);
        printext256(20, 30, whiteColorIndex, -1, line.c_str(), 0);
    });
    clear();
    ScriptAsm a;
    a.label("e").ins(K_PRINTEXT16, {-1, 0x41, 0, imm(10), imm(10), imm(3), imm(-1), imm(0)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(a));
    EXPECT_EQ(drawnCount(), 0);
    // Back to the 2D mode, where the 3D message in turn must leave the frame empty.
    videoModeTag = 0;
    ScriptAsm b;
    b.label("e").ins(K_PRINTMESSAGE256, {-1, 0x6968, 0, imm(20), imm(30)}).ins(K_ENDEVENT);
    ASSERT_TRUE(run(b));
    EXPECT_EQ(drawnCount(), 0);
}

// A quote whose 128 bytes hold no terminator draws its first 127 characters only, placed so that a
// 128th character (or the next bytes in memory) would show on the screen.
TEST_F(ScriptDrawTest, AnUnterminatedQuoteDrawsItsOwnCharactersOnly) {
    // Two quote entries in one block, so that reading past the first stays in owned memory and
    // shows up as drawn characters rather than undefined behaviour.
    std::vector<char> memory(2 * SCRIPT_QUOTE_SIZE, 0);
    std::fill(memory.begin(), memory.begin() + SCRIPT_QUOTE_SIZE, 'A');
    // Five bytes, the terminator included: an overrun would draw a few B's and stop there.
    memcpy(memory.data() + SCRIPT_QUOTE_SIZE, "BBBB", 5);
    // The table points straight into the vector, so memory must stay alive and unresized until the
    // last run below.
    scriptQuotes[5] = memory.data();
    const std::string text(127, 'A');
    // Characters are 8 pixels wide, so x is 100 - 1016 = -916. The 127th character covers columns
    // 92 to 99, and a 128th would start at column 100, in full view.
    const int32_t x = 100 - 127 * 8;
    expectSame({K_PRINTEXT256, imm(5), imm(x), imm(10), imm(3), imm(4), imm(0)},
               [&] { printext256(x, 10, 3, 4, text.c_str(), 0); });
    // The same resolved text colour as above is written -3 here, because printext16 takes palette
    // indices negated; background 2 becomes 253.
    expectSame({K_PRINTEXT16, imm(5), imm(x), imm(10), imm(-3), imm(2), imm(0)},
               [&] { printext16(x, 10, 3, 253, text.c_str(), 0); });
    expectSame({K_DRAWLABEL, imm(5), imm(1400), imm(1800), imm(0), imm(3), imm(4)},
               [&] { drawlabel(text.c_str(), 252, 251, 248, 1400, 1800, 0); });
}

TEST_F(ScriptDrawTest, TheThreeRotatespriteForms) {
    const int32_t clip[4] = {0, 0, W - 1, H - 1};
    // rotatesprite: whole pixels, flags bit 1 always set, bit 1 of the given flags ignored.
    expectSame({K_ROTATESPRITE, imm(40), imm(50), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16 | 1),
                imm(0), imm(0), imm(W - 1), imm(H - 1)},
               [&] {
                   rotatesprite(40 << 16, 50 << 16, 65536 / 4, 0, 0, 0, 0, 16 | 1 | 2, 0, 0, clip[0], clip[1],
                                clip[2], clip[3]);
               });
    // With flag 0x800 the coordinates are not shifted.
    setGv(1, 60 << 16);
    expectSame({K_ROTATESPRITE, var(1), var(1), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(0x800 | 16),
                imm(0), imm(0), imm(W - 1), imm(H - 1)},
               [&] {
                   rotatesprite(60 << 16, 60 << 16, 16384, 0, 0, 0, 0, 0x800 | 16 | 2, 0, 0, 0, 0, W - 1,
                                H - 1);
               });
    // rotatesprite16 passes 16.16 coordinates; rotatespritea an alpha.
    setGv(2, (70 << 16) + 32768);
    expectSame({K_ROTATESPRITE16, var(2), var(2), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16), imm(0),
                imm(0), imm(W - 1), imm(H - 1)},
               [&] {
                   rotatesprite((70 << 16) + 32768, (70 << 16) + 32768, 16384, 0, 0, 0, 0, 16 | 2, 0, 0, 0, 0,
                                W - 1, H - 1);
               });
    // Here the coordinates go on unshifted, so 4 is a tiny fraction of a pixel and not column 4.
    // The alpha comes before the clip rectangle, which makes thirteen operands where the other two
    // forms have twelve.
    expectSame({K_ROTATESPRITEA, imm(4), imm(4), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16 | 2),
                imm(100), imm(0), imm(0), imm(W - 1), imm(H - 1)},
               [&] { rotatesprite(4, 4, 16384, 0, 0, 0, 0, 16 | 2, 100, 0, 0, 0, W - 1, H - 1); });
}

// rotatespritea hands its alpha on (255 draws nothing); the other two forms draw opaque whatever their
// clip operands hold.
TEST_F(ScriptDrawTest, OnlyRotatespriteaHasAnAlpha) {
    ScriptAsm a;
    a.label("e")
        .ins(K_ROTATESPRITEA, {imm(4), imm(4), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16 | 2),
                               imm(255), imm(0), imm(0), imm(W - 1), imm(H - 1)})
        .ins(K_ENDEVENT);
    clear();
    // The run must succeed, so that the empty frame comes from the alpha and not from an error
    // that stopped the event.
    ASSERT_TRUE(run(a)) << allLines();
    EXPECT_EQ(drawnCount(), 0);
    // Clip x1 of 255 where rotatespritea has its alpha; the tile lies right of it.
    setGv(1, 300 << 16);
    setGv(2, 4 << 16);
    // The ninth operand is the alpha in rotatespritea and clip x1 here. If 255 were taken as an
    // alpha the tile would vanish, and expectSame fails on an empty frame.
    expectSame(
        {K_ROTATESPRITE16, var(1), var(2), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16 | 8), imm(255),
         imm(0), imm(W - 1), imm(H - 1)},
        [&] { rotatesprite(300 << 16, 4 << 16, 16384, 0, 0, 0, 0, 16 | 8 | 2, 0, 0, 255, 0, W - 1, H - 1); });
}

// Each drawing keyword that did its work lets the event go on to the next instruction.
TEST_F(ScriptDrawTest, DrawingKeywordsLetTheEventGoOn) {
    struct Case {
        const char* name;
        int32_t keyword;
        std::vector<int32_t> operands;
        // The video mode tag for the case; drawline256 is run with 200 and the others with 0.
        int32_t mode;
    };
    const Case cases[] = {
        {"drawline16", K_DRAWLINE16, {imm(1), imm(1), imm(20), imm(20), imm(3)}, 0},
        {"drawline16b", K_DRAWLINE16B, {imm(1000), imm(2000), imm(1400), imm(1800), imm(3)}, 0},
        {"drawline16z",
         K_DRAWLINE16Z,
         {imm(1000), imm(2000), imm(0), imm(1400), imm(1800), imm(0), imm(3)},
         0},
        {"drawline256",
         K_DRAWLINE256,
         {imm(1 << 12), imm(1 << 12), imm(20 << 12), imm(20 << 12), imm(3)},
         200},
        {"drawcircle16", K_DRAWCIRCLE16, {imm(100), imm(100), imm(10), imm(3)}, 0},
        {"drawcircle16b", K_DRAWCIRCLE16B, {imm(1000), imm(2000), imm(100), imm(3)}, 0},
        {"drawcircle16z", K_DRAWCIRCLE16Z, {imm(1000), imm(2000), imm(0), imm(100), imm(3)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        videoModeTag = c.mode;
        // Zeroed for every case, so a 1 afterwards can only come from this run's setvar.
        setGv(1, 0);
        ScriptAsm a;
        a.label("e").op(c.keyword).words(c.operands);
        // The setvar directly follows the operands, so a keyword that consumed one word too many
        // or too few would make the machine misread it.
        a.ins(K_SETVAR, {var(1), 1}).ins(K_ENDEVENT);
        ASSERT_TRUE(run(a)) << allLines();
        EXPECT_EQ(gv(1), 1);
    }
}

// An operand naming an array that does not exist cannot be read: the keyword reports that one error
// and draws nothing.
TEST_F(ScriptDrawTest, AnOperandThatCannotBeReadDrawsNothing) {
    // Array 200 does not exist, so reading this operand fails whatever the index is.
    const int32_t bad = elem(200, 0);
    const int32_t x = imm(1400), y = imm(1800);
    struct Case {
        int32_t keyword;
        std::vector<int32_t> operands;
        // Runs the case with mode tag 200. printmessage256 needs it: under tag 0 it draws nothing
        // anyway, and the empty frame would prove nothing.
        bool view3d;
    };
    // The bad operand moves between first, middle and last place. With it last, as in the line's
    // colour or the final clip edge, the empty frame shows that drawing waits until all operands
    // have been read.
    const Case cases[] = {
        {K_DRAWLINE16, {bad, imm(10), imm(100), imm(40), imm(3)}, false},
        {K_DRAWLINE16, {imm(10), imm(10), imm(100), imm(40), bad}, false},
        {K_DRAWLINE16B, {bad, y, imm(600), imm(2200), imm(3)}, false},
        {K_DRAWLINE16Z, {x, y, bad, imm(600), imm(2200), imm(0), imm(3)}, false},
        {K_DRAWCIRCLE16, {bad, imm(100), imm(20), imm(3)}, false},
        {K_DRAWCIRCLE16B, {x, y, bad, imm(3)}, false},
        {K_DRAWCIRCLE16Z, {x, y, bad, imm(200), imm(3)}, false},
        {K_ROTATESPRITE,
         {bad, imm(50), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16), imm(0), imm(0), imm(W - 1),
          imm(H - 1)},
         false},
        {K_ROTATESPRITE16,
         {imm(40 << 16), imm(50 << 16), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16), imm(0), imm(0),
          imm(W - 1), bad},
         false},
        {K_ROTATESPRITEA,
         {imm(4), imm(4), imm(16384), imm(0), imm(0), imm(0), imm(0), imm(16 | 2), bad, imm(0), imm(0),
          imm(W - 1), imm(H - 1)},
         false},
        {K_PRINTEXT16, {-1, 0x41, 0, bad, imm(10), imm(3), imm(-1), imm(0)}, false},
        {K_PRINTEXT256, {-1, 0x41, 0, imm(10), imm(10), bad, imm(-1), imm(0)}, true},
        {K_PRINTMESSAGE256, {-1, 0x6968, 0, imm(20), bad}, true},
        {K_DRAWLABEL, {-1, 0x6968, 0, x, y, imm(0), imm(3), bad}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(scriptKeywordNames[c.keyword]);
        videoModeTag = c.view3d ? 200 : 0;
        clear();
        // Drops the previous case's messages so that the count below covers this run alone.
        lines.clear();
        ScriptAsm a;
        a.label("e").op(c.keyword).words(c.operands);
        a.ins(K_ENDEVENT);
        EXPECT_FALSE(run(a));
        // Exactly one: the operands after the bad one must not add errors of their own.
        EXPECT_EQ(errorCount(), 1) << allLines();
        EXPECT_EQ(drawnCount(), 0);
    }
}

} // namespace

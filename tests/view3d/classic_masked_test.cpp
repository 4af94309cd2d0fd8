// Masked and translucent wall columns against a plain per-pixel model: a 16 x 16 test tile whose rows
// map one texel per screen row (row y of a column shows texel row y mod 16 of column colTexU mod 16),
// identity shading, and a blend table with a distinctive value per operand pair. The translucent scan
// must equal drawing every column alone, wherever the range starts.
#include "tests/view3d/render_testutil.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_masked.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/platform/sdlayer_video.h"

#include <random>
#include <vector>

using namespace rendertest;

namespace {

constexpr int TILE = 200; // a 16 x 16 tile of the solid art, repainted per test
constexpr int MASKED_W = 96, MASKED_H = 64;

constexpr int SHADE = 5;
// Shade row k of the test's palette 0 turns colour c into (c + 3k) mod 251.
uint8_t shaded(uint8_t c) {
    return uint8_t((c + 3 * SHADE) % 251);
}

uint8_t blendOf(uint8_t d, uint8_t s) {
    return uint8_t((d * 7 + s * 13 + 1) % 251);
}

class MaskedWallTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        openFrame(MASKED_W, MASKED_H);
        tiles_loadTile(TILE);
        ASSERT_NE(tilePixels[TILE], nullptr);
        ASSERT_EQ(tileSize[TILE].x, 16);
        std::mt19937 rng(7);
        texels.resize(256);
        for (uint8_t& t : texels)
            t = rng() % 4 == 0 ? 255 : uint8_t(1 + rng() % 250);
        std::memcpy(tilePixels[TILE], texels.data(), 256);
        blend.resize(65536);
        for (int d = 0; d < 256; d++)
            for (int s = 0; s < 256; s++)
                blend[size_t(d) * 256 + s] = blendOf(uint8_t(d), uint8_t(s));
        for (int k = 0; k < shadeCount; k++)
            for (int c = 0; c < 256; c++)
                palookup[0][k * 256 + c] = uint8_t((c + 3 * k) % 251);
        loopBlendTable = blend.data();
        loopBlendReverse = 0;
        sdlayer_lockFrame();
        ASSERT_NE(frameBuffer, nullptr);
        viewOrigin = frameBuffer;
        // One texel per row: the step is drawStepV x colScale = 1 << 28 with a shift of 28 (16 rows);
        // the horizon on row 1 makes row y start at texel row y.
        drawPicnum = TILE;
        drawPal = 0;
        drawShade = SHADE;
        drawVisibility = 0;
        drawPanU = 0;
        drawColumnShift = 28;
        drawStepV = 1 << 12;
        drawStartV = 0;
        viewHorizonRow = 1;
        drawSpriteColumns = 0;
        for (int x = 0; x < MASKED_W; x++) {
            clipTop[x] = 0;
            clipBottom[x] = int16_t(MASKED_H);
            colScale[x] = 1 << 16;
            colTexU[x] = x * 5;
        }
    }
    void TearDown() override {
        sdlayer_unlockFrame();
        RenderTest::TearDown();
    }
    uint8_t texel(int x, int row) const { return texels[size_t(colTexU[x] & 15) * 16 + (row & 15)]; }
    void randomColumns(std::mt19937& rng) {
        for (int x = 0; x < MASKED_W; x++) {
            clipTop[x] = int16_t(int(rng() % (MASKED_H + 8)) - 4);
            clipBottom[x] = int16_t(clipTop[x] + int(rng() % MASKED_H));
            colTexU[x] = int32_t(rng() % 1000);
        }
    }
    std::vector<uint8_t> frame() const {
        return std::vector<uint8_t>(frameBuffer, frameBuffer + MASKED_W * MASKED_H);
    }
    void setFrame(const std::vector<uint8_t>& bytes) { std::memcpy(frameBuffer, bytes.data(), bytes.size()); }
    // The view window's rows of column x (whole frame here unless a test sets a smaller window).
    int rowTop(int x) const {
        return std::max<int>(clipTop[x], viewClipTop[x + viewWindowX1] - viewWindowY1);
    }
    int rowBottom(int x) const {
        return std::min<int>(clipBottom[x], viewClipBottom[x + viewWindowX1] - viewWindowY1);
    }
    std::vector<uint8_t> texels, blend;
};

TEST_F(MaskedWallTest, MaskedColumnsMatchThePerPixelModelAndKeepClearTexels) {
    std::mt19937 rng(1);
    const int ranges[][2] = {{0, MASKED_W - 1}, {1, 13}, {3, 4}, {5, 5}, {2, 71}, {17, 94}};
    // Shift 28 (16 rows), and the multiply path (shift 0) over the same 16 rows.
    loopTexHeight = 16;
    ASSERT_EQ(palookup[9], nullptr);
    for (int round = 0; round < 20; round++)
        for (const auto& range : ranges) {
            drawColumnShift = int16_t(round % 2 ? 0 : 28);
            // Every third round the wall's palette has no shade table: it is shaded through palette 0's.
            drawPal = round % 3 == 2 ? 9 : 0;
            randomColumns(rng);
            std::vector<uint8_t> before(MASKED_W * MASKED_H);
            for (uint8_t& b : before)
                b = uint8_t(rng());
            setFrame(before);
            classicMaskedWallScan(range[0], range[1], 0);
            const std::vector<uint8_t> after = frame();
            for (int x = 0; x < MASKED_W; x++)
                for (int y = 0; y < MASKED_H; y++) {
                    const bool inside = x >= range[0] && x <= range[1] && y >= rowTop(x) && y < rowBottom(x);
                    const uint8_t t = inside ? texel(x, y) : 255;
                    const uint8_t expected = t == 255 ? before[size_t(y) * MASKED_W + x] : shaded(t);
                    ASSERT_EQ(after[size_t(y) * MASKED_W + x], expected) << "column " << x << " row " << y;
                }
        }
}

TEST_F(MaskedWallTest, NoRepeatShowsTheLastRowBelowTheTextureWhileTranslucentRepeats) {
    for (int x = 0; x < MASKED_W; x++)
        clipTop[x] = 0;
    setFrame(std::vector<uint8_t>(MASKED_W * MASKED_H, 0));
    classicMaskedWallScan(0, MASKED_W - 1, 1);
    for (int x = 0; x < MASKED_W; x++)
        for (int y = 16; y < MASKED_H; y++) {
            const uint8_t t = texel(x, 15);
            ASSERT_EQ(frameBuffer[y * MASKED_W + x], t == 255 ? 0 : shaded(t)) << x << "," << y;
        }
    // Translucent: the texture starts again at row 16.
    setFrame(std::vector<uint8_t>(MASKED_W * MASKED_H, 0));
    classicTransWallScan(0, MASKED_W - 1, 1);
    for (int x = 0; x < MASKED_W; x++)
        for (int y = 16; y < MASKED_H; y++) {
            const uint8_t t = texel(x, y);
            ASSERT_EQ(frameBuffer[y * MASKED_W + x], t == 255 ? 0 : blendOf(0, shaded(t))) << x << "," << y;
        }
}

TEST_F(MaskedWallTest, TranslucentScanEqualsEveryColumnDrawnAlone) {
    std::mt19937 rng(2);
    // Odd and even starts, single columns, pairs, the last column of the view, a range past the view.
    const int ranges[][2] = {{0, MASKED_W - 1},
                             {1, MASKED_W - 1},
                             {3, 4},
                             {4, 5},
                             {7, 7},
                             {MASKED_W - 1, MASKED_W - 1},
                             {5, MASKED_W + 10},
                             {-3, 9}};
    loopTexHeight = 16;
    for (int reverse = 0; reverse < 2; reverse++)
        for (int round = 0; round < 25; round++)
            for (const auto& range : ranges) {
                drawColumnShift = int16_t(round % 2 ? 0 : 28);
                loopBlendReverse = uint8_t(reverse);
                randomColumns(rng);
                std::vector<uint8_t> before(MASKED_W * MASKED_H);
                for (uint8_t& b : before)
                    b = uint8_t(rng());
                setFrame(before);
                classicTransWallScan(range[0], range[1], 0);
                const std::vector<uint8_t> scanned = frame();
                setFrame(before);
                for (int x = range[0]; x <= range[1]; x++)
                    classicTransWallColumn(x);
                ASSERT_EQ(scanned, frame()) << "range " << range[0] << ".." << range[1];
                // And both equal the per-pixel model.
                for (int x = 0; x < MASKED_W; x++)
                    for (int y = 0; y < MASKED_H; y++) {
                        const bool inside =
                            x >= range[0] && x <= range[1] && y >= rowTop(x) && y < rowBottom(x);
                        const uint8_t t = inside ? texel(x, y) : 255;
                        const uint8_t d = before[size_t(y) * MASKED_W + x];
                        const uint8_t expected = t == 255  ? d
                                                 : reverse ? blendOf(shaded(t), d)
                                                           : blendOf(d, shaded(t));
                        ASSERT_EQ(scanned[size_t(y) * MASKED_W + x], expected)
                            << "column " << x << " row " << y;
                    }
            }
}

// Neighbouring columns of unequal scale (so unequal steps and, with depth shading, unequal shades) and
// unequal rows, as a surface seen at a slant gives: the pairs equal every column drawn alone.
TEST_F(MaskedWallTest, TranslucentPairsOfUnequalColumnsEqualEveryColumnDrawnAlone) {
    std::mt19937 rng(5);
    loopTexHeight = 16;
    drawVisibility = 1 << 14;
    for (int reverse = 0; reverse < 2; reverse++)
        for (int round = 0; round < 20; round++) {
            drawColumnShift = int16_t(round % 2 ? 0 : 28);
            loopBlendReverse = uint8_t(reverse);
            randomColumns(rng);
            for (int x = 0; x < MASKED_W; x++)
                colScale[x] = int32_t((1 << 14) + rng() % (3 << 16));
            std::vector<uint8_t> before(MASKED_W * MASKED_H);
            for (uint8_t& b : before)
                b = uint8_t(rng());
            setFrame(before);
            classicTransWallScan(0, MASKED_W - 1, 0);
            const std::vector<uint8_t> scanned = frame();
            setFrame(before);
            for (int x = 0; x < MASKED_W; x++)
                classicTransWallColumn(x);
            ASSERT_EQ(scanned, frame()) << "round " << round;
            EXPECT_NE(scanned, before);
        }
}

TEST_F(MaskedWallTest, ColumnsOutsideTheViewAndWindowAreNeverDrawn) {
    renderview_setWindow(10, 8, 50, 40);
    viewOrigin = frameBuffer + 8 * MASKED_W + 10;
    std::mt19937 rng(3);
    for (int x = 0; x < MASKED_W; x++) {
        clipTop[x] = -20;
        clipBottom[x] = 200;
    }
    setFrame(std::vector<uint8_t>(MASKED_W * MASKED_H, 0));
    classicTransWallScan(-5, MASKED_W + 40, 0);
    classicMaskedWallScan(-5, MASKED_W + 40, 0);
    classicTransWallColumn(viewWidth);
    classicTransWallColumn(-1);
    for (int x = 0; x < MASKED_W; x++)
        for (int y = 0; y < MASKED_H; y++)
            if (x < 10 || x > 50 || y < 8 || y > 40) {
                ASSERT_EQ(frameBuffer[y * MASKED_W + x], 0) << x << "," << y;
            }
}

TEST_F(MaskedWallTest, SpriteColumnStartPositionIsClampedToTheColumn) {
    drawSpriteColumns = 1;
    for (int x = 0; x < MASKED_W; x++)
        colDepth[x] = 0.0f; // no step: every row shows the start position's texel
    struct Case {
        int64_t startV;
        int row;
    };
    const Case cases[] = {{-5000000000LL, 0}, {int64_t(1) << 40, 15}, {int64_t(5) << 28, 5}};
    for (const Case& c : cases) {
        drawStartV = c.startV;
        setFrame(std::vector<uint8_t>(MASKED_W * MASKED_H, 0));
        classicMaskedWallScan(0, MASKED_W - 1, 0);
        for (int x = 0; x < MASKED_W; x++) {
            const uint8_t t = texel(x, c.row);
            ASSERT_EQ(frameBuffer[20 * MASKED_W + x], t == 255 ? 0 : shaded(t))
                << "start " << c.startV << " column " << x;
        }
    }
}

TEST_F(MaskedWallTest, NothingIsDrawnForAnEmptyTileOrASurfaceOutsideTheView) {
    setFrame(std::vector<uint8_t>(MASKED_W * MASKED_H, 0));
    drawColumnShift = -1;
    classicMaskedWallScan(0, MASKED_W - 1, 0);
    classicTransWallScan(0, MASKED_W - 1, 0);
    drawColumnShift = 28;
    for (int x = 0; x < MASKED_W; x++)
        clipTop[x] = int16_t(MASKED_H + 1);
    classicMaskedWallScan(0, MASKED_W - 1, 0);
    drawPicnum = -1;
    for (int x = 0; x < MASKED_W; x++)
        clipTop[x] = 0;
    classicMaskedWallScan(0, MASKED_W - 1, 0);
    classicTransWallScan(0, MASKED_W - 1, 0);
    // No blend table selected: nothing to blend through.
    drawPicnum = TILE;
    loopBlendTable = nullptr;
    classicTransWallScan(0, MASKED_W - 1, 0);
    EXPECT_EQ(frame(), std::vector<uint8_t>(MASKED_W * MASKED_H, 0));
}

} // namespace

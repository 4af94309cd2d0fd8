// The closest-colour search checked against a brute-force scan written here: the weighted distance over
// every index up to the bound, skipping excluded indices, lowest index on ties.

#include "engine/art/colormatch.h"

#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {

using Palette = std::array<uint8_t, 768>;
using Exclusions = std::array<uint8_t, 32>;

int bruteForce(const Palette& palette, int r, int g, int b, int lastokcol, const uint8_t* exclude) {
    int best = INT_MAX, result = -1;
    for (int i = 0; i <= lastokcol && i < 256; i++) {
        if (exclude && (exclude[i / 8] & (1 << (i % 8)))) continue;
        const int dr = palette[i * 3] - r, dg = palette[i * 3 + 1] - g, db = palette[i * 3 + 2] - b;
        const int distance = 30 * dr * dr + 59 * dg * dg + 11 * db * db;
        if (distance < best) {
            best = distance;
            result = i;
        }
    }
    return result;
}

// A reproducible stream of numbers for the random queries.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// Three kinds of palette: random components; a coarse one whose components come from a few values, so
// that many colours are equally far from a query (ties across neighbouring cells); and one with long
// runs of repeated colours.
Palette makePalette(int kind, Random& random) {
    Palette palette{};
    for (int i = 0; i < 768; i++) {
        switch (kind) {
        case 0:
            palette[i] = uint8_t(random.below(256));
            break;
        case 1:
            palette[i] = uint8_t(std::min(random.below(9) * 32, 255));
            break;
        default:
            palette[i] = uint8_t((i / 3 / 16) * 17);
            break;
        }
    }
    return palette;
}

class ColorMatchTest : public OstravelTest {};

TEST_F(ColorMatchTest, EqualsBruteForceForRandomColoursBoundsAndExclusions) {
    Random random{2024};
    int checked = 0;
    for (int round = 0; round < 20; round++) {
        const Palette palette = makePalette(round % 3, random);
        colormatch_setPalette(palette.data());
        for (int setting = 0; setting < 5; setting++) {
            // The bound and exclusion set change every 1000 queries; the cache must follow them.
            const int lastokcol = setting == 0 ? 255 : setting == 1 ? 254 : random.below(256);
            Exclusions exclude{};
            const bool useExclusions = setting >= 2;
            if (useExclusions)
                for (int i = 0; i < 256; i++)
                    if (random.below(4) == 0) exclude[i / 8] |= uint8_t(1 << (i % 8));
            const uint8_t* set = useExclusions ? exclude.data() : nullptr;
            for (int q = 0; q < 1000; q++) {
                int r, g, b;
                if (q % 5 == 0) { // near a palette colour, where ties are likeliest
                    const int i = random.below(256);
                    r = std::clamp(palette[i * 3] + random.below(9) - 4, 0, 255);
                    g = std::clamp(palette[i * 3 + 1] + random.below(9) - 4, 0, 255);
                    b = std::clamp(palette[i * 3 + 2] + random.below(9) - 4, 0, 255);
                } else {
                    r = random.below(256), g = random.below(256), b = random.below(256);
                }
                const int expected = bruteForce(palette, r, g, b, lastokcol, set);
                ASSERT_EQ(getclosestcol(r, g, b, lastokcol, set), expected)
                    << "round " << round << " colour " << r << "," << g << "," << b << " bound " << lastokcol;
                // Asked again, the answer comes from the cache and must not change.
                ASSERT_EQ(getclosestcol(r, g, b, lastokcol, set), expected);
                checked++;
            }
        }
        // Every palette colour, exactly.
        for (int i = 0; i < 256; i++) {
            const int r = palette[i * 3], g = palette[i * 3 + 1], b = palette[i * 3 + 2];
            ASSERT_EQ(getclosestcol(r, g, b, 255, nullptr), bruteForce(palette, r, g, b, 255, nullptr));
        }
    }
    EXPECT_EQ(checked, 100000);
}

TEST_F(ColorMatchTest, ExactColoursBoundAndExclusions) {
    Palette palette{};
    for (int i = 0; i < 256; i++)
        palette[i * 3] = palette[i * 3 + 1] = palette[i * 3 + 2] = uint8_t(i);
    // Three indices share one colour; index 255 is pure red and nothing else is.
    for (int i : {40, 41, 90})
        palette[i * 3] = 200, palette[i * 3 + 1] = 10, palette[i * 3 + 2] = 10;
    palette[255 * 3] = 255, palette[255 * 3 + 1] = 0, palette[255 * 3 + 2] = 0;
    colormatch_setPalette(palette.data());

    EXPECT_EQ(getclosestcol(17, 17, 17, 255, nullptr), 17);
    EXPECT_EQ(getclosestcol(200, 10, 10, 255, nullptr), 40); // the lowest index of a shared colour
    EXPECT_EQ(getclosestcol(255, 0, 0, 255, nullptr), 255);
    EXPECT_NE(getclosestcol(255, 0, 0, 254, nullptr), 255); // above the bound even when exact
    EXPECT_EQ(getclosestcol(255, 0, 0, 254, nullptr), bruteForce(palette, 255, 0, 0, 254, nullptr));

    Exclusions exclude{};
    exclude[40 / 8] |= 1 << (40 % 8);
    EXPECT_EQ(getclosestcol(200, 10, 10, 255, exclude.data()), 41);
    exclude[41 / 8] |= 1 << (41 % 8);
    EXPECT_EQ(getclosestcol(200, 10, 10, 255, exclude.data()), 90);
    // The same query with the set changed back: the answer follows the set, not the cache.
    EXPECT_EQ(getclosestcol(200, 10, 10, 255, nullptr), 40);

    // Nothing qualifies: every index excluded, or a negative bound.
    Exclusions all;
    all.fill(0xFF);
    EXPECT_EQ(getclosestcol(1, 2, 3, 255, all.data()), -1);
    EXPECT_EQ(getclosestcol(1, 2, 3, 255, all.data()), -1);
    EXPECT_EQ(getclosestcol(1, 2, 3, -1, nullptr), -1);
    // Components outside 0..255 are clamped; a bound above 255 is 255.
    EXPECT_EQ(getclosestcol(-50, -50, -50, 255, nullptr), 0);
    EXPECT_EQ(getclosestcol(300, -5, -5, 1000, nullptr), 255);
}

TEST_F(ColorMatchTest, TiesAcrossNeighbouringCellsGoToTheLowestIndex) {
    // The query (4, 4, 12) is 4 blue steps from (4, 4, 8) in its own cell and from (4, 4, 16) in the
    // next cell: equally far. The lower index must win wherever it lies.
    Palette palette;
    palette.fill(255);
    auto put = [&](int i, int r, int g, int b) {
        palette[i * 3] = uint8_t(r), palette[i * 3 + 1] = uint8_t(g), palette[i * 3 + 2] = uint8_t(b);
    };
    put(10, 4, 4, 8);
    put(5, 4, 4, 16);
    colormatch_setPalette(palette.data());
    EXPECT_EQ(getclosestcol(4, 4, 12, 255, nullptr), 5);
    put(10, 4, 4, 16);
    put(5, 4, 4, 8);
    colormatch_setPalette(palette.data());
    EXPECT_EQ(getclosestcol(4, 4, 12, 255, nullptr), 5);
}

TEST_F(ColorMatchTest, CacheKeepsAnsweringRightAfterItWrapsAround) {
    Random random{77};
    const Palette palette = makePalette(0, random);
    colormatch_setPalette(palette.data());
    // 5000 distinct colours: more than the 4096 slots, so the oldest answers are overwritten.
    std::vector<std::array<int, 3>> colours;
    for (int i = 0; i < 5000; i++)
        colours.push_back({i % 256, (i / 256) * 13 % 256, (i * 7) % 256});
    for (const auto& c : colours)
        ASSERT_EQ(getclosestcol(c[0], c[1], c[2], 255, nullptr),
                  bruteForce(palette, c[0], c[1], c[2], 255, nullptr));
    EXPECT_EQ(colormatch_cacheCount(), 5000);
    // The oldest (overwritten) and the newest (still cached) queries.
    for (int i : {0, 1, 903, 904, 4999, 2500}) {
        const auto& c = colours[i];
        EXPECT_EQ(getclosestcol(c[0], c[1], c[2], 255, nullptr),
                  bruteForce(palette, c[0], c[1], c[2], 255, nullptr));
    }
    // A cached query adds nothing to the cache.
    const int before = colormatch_cacheCount();
    getclosestcol(colours[4000][0], colours[4000][1], colours[4000][2], 255, nullptr);
    EXPECT_EQ(colormatch_cacheCount(), before);
    // A new palette empties the cache, and answers follow the new palette.
    Palette black{};
    colormatch_setPalette(black.data());
    EXPECT_EQ(colormatch_cacheCount(), 0);
    EXPECT_EQ(getclosestcol(colours[4000][0], colours[4000][1], colours[4000][2], 255, nullptr), 0);
}

} // namespace

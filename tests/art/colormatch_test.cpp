// The closest-colour search checked against a brute-force scan written here: the weighted distance over
// every index up to the bound, skipping excluded indices, lowest index on ties.

#include "engine/art/colormatch.h"

#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <vector>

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
    // The cache's index has 16384 buckets (a key's home is the top 14 bits of key * 2654435761). Two dozen
    // colours whose homes are the last two and the first two buckets make probe runs that cross from the
    // end of the table to its start, both when a key goes in and when the ring drops it; other colours
    // stay clear of those buckets, so about ten of them share the crossing run at any time.
    std::vector<std::array<int, 3>> crossing, plain;
    for (uint32_t key = 0; key < (1u << 24) && (crossing.size() < 24 || plain.size() < 9000); key += 7) {
        const uint32_t home = (key * 2654435761u) >> 18;
        const std::array<int, 3> colour{int(key & 255), int(key >> 8 & 255), int(key >> 16)};
        if (home >= 16382 || home < 2) {
            if (crossing.size() < 24) crossing.push_back(colour);
        } else if (home >= 32 && home < 16352 && plain.size() < 9000) {
            plain.push_back(colour);
        }
    }
    ASSERT_EQ(crossing.size(), 24u);
    // 9024 distinct colours, more than twice the 4096 slots, with the crossing ones spread among them.
    std::vector<std::array<int, 3>> colours;
    for (size_t i = 0, c = 0; i < plain.size(); i++) {
        colours.push_back(plain[i]);
        if (i % 375 == 374 && c < crossing.size()) colours.push_back(crossing[c++]);
    }
    const int total = int(colours.size());
    ASSERT_EQ(total, 9024);
    std::vector<bool> isCrossing(colours.size());
    for (int i = 0; i < total; i++)
        isCrossing[i] = std::find(crossing.begin(), crossing.end(), colours[i]) != crossing.end();
    for (int i = 0; i < total; i++) {
        const auto& c = colours[i];
        ASSERT_EQ(getclosestcol(c[0], c[1], c[2], 255, nullptr),
                  bruteForce(palette, c[0], c[1], c[2], 255, nullptr));
        // Dropping the oldest key must leave every crossing colour still in the ring findable.
        for (int k = std::max(0, i - COLORMATCH_CACHE_SIZE + 1); k < i; k++) {
            if (!isCrossing[k]) continue;
            getclosestcol(colours[k][0], colours[k][1], colours[k][2], 255, nullptr);
            ASSERT_EQ(colormatch_cacheCount(), i + 1) << "colour " << k << " lost after query " << i;
        }
    }
    ASSERT_EQ(colormatch_cacheCount(), total);
    // Every one of the newest 4096 colours is still cached: asking again (newest first, so that no
    // answer comes from the most recent slot) adds nothing and gives the right answer.
    for (int i = total - 1; i >= total - COLORMATCH_CACHE_SIZE; i--) {
        const auto& c = colours[i];
        ASSERT_EQ(getclosestcol(c[0], c[1], c[2], 255, nullptr),
                  bruteForce(palette, c[0], c[1], c[2], 255, nullptr))
            << i;
        ASSERT_EQ(colormatch_cacheCount(), total) << "colour " << i << " was lost from the cache";
    }
    // The ones before them were dropped: each is searched and cached again.
    for (int i : {total - COLORMATCH_CACHE_SIZE - 1, 0, 903}) {
        const auto& c = colours[i];
        const int before = colormatch_cacheCount();
        EXPECT_EQ(getclosestcol(c[0], c[1], c[2], 255, nullptr),
                  bruteForce(palette, c[0], c[1], c[2], 255, nullptr));
        EXPECT_EQ(colormatch_cacheCount(), before + 1) << i;
    }
    // A new palette empties the cache, and answers follow the new palette.
    Palette black{};
    colormatch_setPalette(black.data());
    EXPECT_EQ(colormatch_cacheCount(), 0);
    EXPECT_EQ(getclosestcol(colours[4000][0], colours[4000][1], colours[4000][2], 255, nullptr), 0);
}

} // namespace

// The block cache: placement, eviction weights, ageing and index growth as one table of layouts; the
// three fatal conditions; a seeded random run checked step by step against a plain model; the listing.

#include "engine/art/cache1d.h"
#include "engine/art/tiles.h"
#include "engine/console/osd.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Owners named by letters; the block a test asks for belongs to 'N'.
struct Owner {
    uint8_t* data = nullptr;
    uint8_t lock = 0;
};

class CacheTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        log.attach();
    }

    // A cache over `size` bytes of an arena aligned to 16, so that all of it is usable.
    void initCache(int size) {
        arena.assign(size_t(size) + 16, 0);
        uint8_t* start = arena.data();
        while (reinterpret_cast<uintptr_t>(start) % 16)
            ++start;
        cache1d_init(&blockCache, start, size);
        ASSERT_EQ(blockCache.arenaSize, size);
    }

    // Lays the cache out from tokens: ".<size>" a free block, "<letter><size>:<lock>" a block of that
    // owner. The sizes must add up to the arena.
    void layOut(const std::string& layout) {
        std::istringstream tokens(layout);
        std::string token;
        int count = 0;
        int32_t offset = 0;
        while (tokens >> token) {
            CacheBlock& block = blockCache.index[count++];
            if (token[0] == '.') {
                block = CacheBlock{&blockCacheFreeLock, nullptr, std::stoi(token.substr(1))};
            } else {
                Owner& owner = owners[token[0] - 'A'];
                const size_t colon = token.find(':');
                owner.lock = uint8_t(std::stoi(token.substr(colon + 1)));
                owner.data = blockCache.arenaBase + offset;
                block = CacheBlock{&owner.lock, &owner.data, std::stoi(token.substr(1, colon - 1))};
            }
            offset += block.size;
        }
        blockCache.count = count;
        ASSERT_EQ(offset, blockCache.arenaSize) << layout;
    }

    // The layout in the same tokens; an owned block whose owner does not point at it is marked '!'.
    std::string render() const {
        std::string out;
        int32_t offset = 0;
        for (int k = 0; k < blockCache.count; ++k) {
            const CacheBlock& block = blockCache.index[k];
            if (!out.empty()) out += ' ';
            if (block.lock == &blockCacheFreeLock) {
                out += "." + std::to_string(block.size);
            } else {
                const int owner = int(reinterpret_cast<const Owner*>(block.lock) - owners);
                out += char('A' + owner) + std::to_string(block.size) + ":" + std::to_string(*block.lock);
                if (*block.handle != blockCache.arenaBase + offset) out += '!';
            }
            offset += block.size;
        }
        return out;
    }

    std::vector<uint8_t> arena;
    Owner owners[26];
    LogCapture log;
};

enum class Action { Allocate, Age, Fill };

struct LayoutCase {
    const char* name;
    int arenaSize;
    const char* before;
    Action action;
    int size;            // Allocate: bytes; Fill: bytes of each block
    int value;           // Allocate: the lock; Age: calls; Fill: blocks
    const char* after;   // null: not compared
    const char* evicted; // owners whose pointer the step cleared
    int capacity;
};

constexpr LayoutCase layoutCases[] = {
    {"exact size fits an empty arena", 256, ".256", Action::Allocate, 256, 7, "N256:7", "", 16384},
    {"exact size evicts every evictable block", 256, "A128:199 B128:5", Action::Allocate, 256, 7, "N256:7",
     "AB", 16384},
    {"exact size cannot pass a permanent block", 256, "A128:5 B128:200", Action::Allocate, 256, 7, nullptr,
     "", 0},
    {"last start over free blocks only, rest inserted before a used block", 224,
     ".64 A32:199 .64 B32:199 .32", Action::Allocate, 48, 7, ".64 A32:199 N48:7 .16 B32:199 .32", "", 16384},
    {"rest at the arena's end gets its own entry", 160, "A32:9 .32 B32:9 .64", Action::Allocate, 48, 7,
     "A32:9 .32 B32:9 N48:7 .16", "", 16384},
    {"rest joins the free block after it", 96, "A32:199 B48:3 .16", Action::Allocate, 32, 7,
     "A32:199 N32:7 .32", "B", 16384},
    {"equal costs go to the start nearer the end", 64, "A32:5 B32:5", Action::Allocate, 32, 7, "A32:5 N32:7",
     "B", 16384},
    {"lock 1 is evicted before lock 199 (lock 1 first)", 64, "A32:1 B32:199", Action::Allocate, 32, 7,
     "N32:7 B32:199", "A", 16384},
    {"lock 1 is evicted before lock 199 (lock 1 last)", 64, "A32:199 B32:1", Action::Allocate, 32, 7,
     "A32:199 N32:7", "B", 16384},
    {"a permanent block is never crossed", 192, "A64:200 .64 B64:3", Action::Allocate, 100, 7,
     "A64:200 N112:7 .16", "B", 16384},
    {"a request is rounded up to 16 bytes", 64, ".64", Action::Allocate, 1, 7, "N16:7 .48", "", 16384},
    {"one ageing call starts at the cursor and walks back, wrapping", 80, "A16:5 B16:5 C16:5 D16:5 .16",
     Action::Age, 0, 1, "A16:4 B16:5 C16:4 D16:4 .16", "", 16384},
    {"ageing stops at 1 and never touches 200 and above", 96, "A16:1 B16:2 C16:199 D16:200 E16:255 .16",
     Action::Age, 0, 400, "A16:1 B16:1 C16:1 D16:200 E16:255 .16", "", 16384},
    {"16384 blocks grow the index to 17408 entries", 16384 * 16, ".262144", Action::Fill, 16, 16384, nullptr,
     "", 17408},
};

TEST_F(CacheTest, WeightsOfLocks1And199) {
    initCache(64);
    EXPECT_EQ(blockCacheCost[0], 1348921);
    EXPECT_EQ(blockCacheCost[198], 0x10000000);
}

TEST_F(CacheTest, EdgeCasesAsOneTable) {
    for (const LayoutCase& row : layoutCases) {
        SCOPED_TRACE(row.name);
        for (Owner& owner : owners)
            owner = Owner{};
        initCache(row.arenaSize);
        layOut(row.before);
        Owner before[26];
        std::copy(std::begin(owners), std::end(owners), before);
        Owner& asker = owners['N' - 'A'];
        switch (row.action) {
        case Action::Allocate:
            if (!row.after) {
                // The refusal ends the process (checked with its message in the death test below).
                asker.lock = uint8_t(row.value);
                EXPECT_EXIT(allocateBlock(&blockCache, &asker.data, row.size, &asker.lock),
                            ::testing::ExitedWithCode(1), "CACHE SPACE ALL LOCKED UP!");
                continue;
            }
            asker.lock = uint8_t(row.value);
            allocateBlock(&blockCache, &asker.data, row.size, &asker.lock);
            break;
        case Action::Age:
            for (int i = 0; i < row.value; ++i)
                cache1d_ageBlocks(&blockCache);
            break;
        case Action::Fill: {
            std::vector<uint8_t*> data(size_t(row.value));
            std::vector<uint8_t> locks(size_t(row.value), 9);
            for (int i = 0; i < row.value; ++i)
                allocateBlock(&blockCache, &data[size_t(i)], row.size, &locks[size_t(i)]);
            for (int i = 0; i < row.value; ++i)
                EXPECT_EQ(data[size_t(i)], blockCache.arenaBase + size_t(i) * size_t(row.size)) << i;
            EXPECT_EQ(blockCache.count, row.value);
            blockCache.count = 1; // the locks go out of scope: leave a cache the listing could walk
            blockCache.index[0] = CacheBlock{&blockCacheFreeLock, nullptr, blockCache.arenaSize};
            break;
        }
        }
        if (row.after) {
            EXPECT_EQ(render(), row.after);
        }
        std::string evicted;
        for (int i = 0; i < 26; ++i)
            if (before[i].data && !owners[i].data) evicted += char('A' + i);
        EXPECT_EQ(evicted, row.evicted);
        EXPECT_EQ(blockCache.capacity, row.capacity);
    }
}

using CacheDeathTest = CacheTest;

TEST_F(CacheDeathTest, ProgrammingErrorsEndTheProcessWithTheirMessages) {
    struct Case {
        const char* layout;
        int size;
        int lock;
        const char* message;
    };
    const Case cases[] = {
        {".256", 257, 7, "BUFFER TOO BIG TO FIT IN CACHE!"},
        {".256", 16, 0, "ALLOCACHE CALLED WITH LOCK OF 0!"},
        {"A128:200 B128:255", 16, 7, "CACHE SPACE ALL LOCKED UP!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        initCache(256);
        layOut(c.layout);
        Owner& asker = owners['N' - 'A'];
        asker.lock = uint8_t(c.lock);
        EXPECT_EXIT(allocateBlock(&blockCache, &asker.data, c.size, &asker.lock),
                    ::testing::ExitedWithCode(1),
                    std::string("fatal_exit\\(") + c.message + "\\) at .* in allocateBlock\\(\\)");
    }
}

// A plain model of the cache: blocks in arena order as (size, owner or -1), every start costed in full.
struct ModelBlock {
    int32_t size;
    int owner;
};

struct Model {
    int32_t arenaSize;
    std::vector<ModelBlock> blocks;
    std::vector<uint8_t>* locks;
    std::vector<int32_t> dataOffset; // per owner, -1 for none
    int cursor = 0;

    static int64_t weight(int lock) { return 0x10000000 / (200 - lock); }

    int lockOf(const ModelBlock& b) const { return b.owner < 0 ? 0 : (*locks)[size_t(b.owner)]; }

    void allocate(int owner, int32_t size) {
        const int32_t n = (size + 15) / 16 * 16;
        int64_t bestCost = -1;
        size_t bestStart = 0;
        int32_t bestOffset = 0;
        int32_t offset = 0;
        for (size_t k = 0; k < blocks.size(); ++k) {
            const int32_t start = offset;
            offset += blocks[k].size;
            if (start + n > arenaSize) continue;
            int64_t cost = 0;
            bool possible = true;
            int32_t end = start;
            for (size_t j = k; possible && end < start + n; ++j) {
                const int lock = lockOf(blocks[j]);
                if (lock >= 200) possible = false;
                if (lock > 0 && lock < 200) cost += (int64_t(blocks[j].size) + 0x10000) * weight(lock) >> 32;
                // Past the best cost this start cannot win.
                if (bestCost >= 0 && cost > bestCost) possible = false;
                end += blocks[j].size;
            }
            // Lowest cost; between equal costs the later start.
            if (possible && (bestCost < 0 || cost <= bestCost)) {
                bestCost = cost;
                bestStart = k;
                bestOffset = start;
            }
        }
        ASSERT_GE(bestCost, 0) << "the model found no start";
        int32_t total = 0;
        size_t next = bestStart;
        int32_t at = bestOffset;
        while (total < n) {
            const ModelBlock& b = blocks[next];
            if (b.owner >= 0 && dataOffset[size_t(b.owner)] == at) dataOffset[size_t(b.owner)] = -1;
            total += b.size;
            at += b.size;
            ++next;
        }
        blocks.erase(blocks.begin() + long(bestStart), blocks.begin() + long(next));
        blocks.insert(blocks.begin() + long(bestStart), ModelBlock{n, owner});
        dataOffset[size_t(owner)] = bestOffset;
        const int32_t rest = total - n;
        if (rest > 0) {
            if (bestStart + 1 < blocks.size() && lockOf(blocks[bestStart + 1]) == 0)
                blocks[bestStart + 1].size += rest;
            else
                blocks.insert(blocks.begin() + long(bestStart) + 1, ModelBlock{rest, -1});
        }
    }

    void age(int capacity) {
        const int count = int(blocks.size());
        if (cursor >= count) cursor = count - 1;
        for (int i = 0; i < std::min(count - 1, capacity / 16); ++i) {
            const ModelBlock& b = blocks[size_t(cursor)];
            if (b.owner >= 0) {
                uint8_t& lock = (*locks)[size_t(b.owner)];
                if (lock >= 2 && lock <= 199) --lock;
            }
            cursor = cursor == 0 ? count - 1 : cursor - 1;
        }
    }
};

TEST_F(CacheTest, RandomRunMatchesAPlainModelAfterEveryStep) {
    constexpr int arenaSize = 32 * 1024;
    constexpr int ownerCount = 96;
    initCache(arenaSize);
    std::vector<uint8_t*> data(ownerCount, nullptr);
    std::vector<uint8_t> locks(ownerCount, 1);
    std::vector<uint8_t> modelLocks(ownerCount, 1);
    Model model{arenaSize, {{arenaSize, -1}}, &modelLocks, std::vector<int32_t>(ownerCount, -1)};
    // Owners 0 and 1 hold small permanent blocks; the rest of the arena always has room for a request.
    std::mt19937 random(20240615);
    for (int owner = 0; owner < 2; ++owner) {
        locks[size_t(owner)] = modelLocks[size_t(owner)] = uint8_t(200 + owner * 55);
        allocateBlock(&blockCache, &data[size_t(owner)], 4096, &locks[size_t(owner)]);
        model.allocate(owner, 4096);
    }

    for (int step = 0; step < 100000; ++step) {
        const int what = int(random() % 100);
        const int owner = 2 + int(random() % (ownerCount - 2));
        if (what < 60) {
            // Sizes mostly small, sometimes up to a quarter of the arena.
            const int32_t size =
                random() % 8 ? int32_t(1 + random() % 2048) : int32_t(1 + random() % (arenaSize / 4));
            const uint8_t lock = uint8_t(1 + random() % 199);
            locks[size_t(owner)] = modelLocks[size_t(owner)] = lock;
            allocateBlock(&blockCache, &data[size_t(owner)], size, &locks[size_t(owner)]);
            model.allocate(owner, size);
        } else if (what < 85) {
            cache1d_ageBlocks(&blockCache);
            model.age(blockCache.capacity);
        } else if (what < 95) {
            // The owner drops its block, as the tile store does when it forgets pixels.
            data[size_t(owner)] = nullptr;
            model.dataOffset[size_t(owner)] = -1;
            locks[size_t(owner)] = modelLocks[size_t(owner)] = 1;
        } else {
            // A renderer raises the lock of a tile it draws.
            locks[size_t(owner)] = modelLocks[size_t(owner)] = 199;
        }

        ASSERT_EQ(blockCache.count, int(model.blocks.size())) << "step " << step;
        int64_t offset = 0;
        for (int k = 0; k < blockCache.count; ++k) {
            const CacheBlock& block = blockCache.index[k];
            const ModelBlock& expected = model.blocks[size_t(k)];
            const bool same = block.size == expected.size && block.size % 16 == 0 &&
                              (expected.owner < 0 ? *block.lock == 0 && block.handle == nullptr
                                                  : block.lock == &locks[size_t(expected.owner)] &&
                                                        block.handle == &data[size_t(expected.owner)]);
            ASSERT_TRUE(same) << "step " << step << " block " << k << ": size " << block.size << ", model "
                              << expected.size << " of owner " << expected.owner;
            offset += block.size;
        }
        ASSERT_EQ(offset, arenaSize) << "step " << step;
        for (int o = 0; o < ownerCount; ++o) {
            const int32_t at = model.dataOffset[size_t(o)];
            const bool same = data[size_t(o)] == (at < 0 ? nullptr : blockCache.arenaBase + at) &&
                              locks[size_t(o)] == modelLocks[size_t(o)];
            ASSERT_TRUE(same) << "step " << step << " owner " << o;
        }
    }
    // The run leaves the owners' memory behind: forget the blocks before it goes.
    cache1d_release(&blockCache);
}

TEST_F(CacheTest, ListingNamesTileBlocksAndTotals) {
    initCache(4096);
    tileLock[5] = 199;
    allocateBlock(&blockCache, &tilePixels[5], 100, &tileLock[5]);
    Owner& other = owners[0];
    other.lock = 7;
    allocateBlock(&blockCache, &other.data, 2048, &other.lock);
    log.clear();
    osd_dispatch("cacheinfo", 1);
    const std::vector<std::string> expected = {
        "Block listing:",
        "   0 @ 0: SIZ:  112 LCK:199 ART:   5",
        "   1 @ 70: SIZ: 2048 LCK:7",
        "   2 FREE",
        "Cache size:  4KB",
        "Used:        2KB",
        "Remaining:   1KB",
        "Block count: 3/16384",
    };
    std::vector<std::string> lines;
    for (const auto& [verbosity, text] : log.entries())
        if (verbosity == LOG_INFO) lines.push_back(text);
    EXPECT_EQ(lines, expected);
    cache1d_release(&blockCache);
}

// An owner that took a second block without giving back the first: the first block is listed by the
// owner's pointer (now the second block's offset) and counts as used.
TEST_F(CacheTest, ListingKeepsABlockWhoseOwnerPointsElsewhere) {
    initCache(8192);
    Owner& owner = owners[0];
    owner.lock = 9;
    allocateBlock(&blockCache, &owner.data, 1024, &owner.lock);
    allocateBlock(&blockCache, &owner.data, 2048, &owner.lock);
    log.clear();
    osd_dispatch("cacheinfo", 1);
    const std::vector<std::string> expected = {
        "Block listing:",
        "   0 @ 400: SIZ: 1024 LCK:9",
        "   1 @ 400: SIZ: 2048 LCK:9",
        "   2 FREE",
        "Cache size:  8KB",
        "Used:        3KB",
        "Remaining:   5KB",
        "Block count: 3/16384",
    };
    std::vector<std::string> lines;
    for (const auto& [verbosity, text] : log.entries())
        if (verbosity == LOG_INFO) lines.push_back(text);
    EXPECT_EQ(lines, expected);

    // Given back, the stale block is free again and the owner's pointer null.
    uint8_t* second = owner.data;
    cache1d_freeBlock(&blockCache, &owner.data);
    EXPECT_EQ(owner.data, nullptr);
    EXPECT_EQ(blockCache.index[1].handle, nullptr);
    EXPECT_EQ(blockCache.index[1].lock, &blockCacheFreeLock);
    EXPECT_NE(second, nullptr);

    // Nothing to give back: a null pointer, a null data pointer, a cache without an index.
    const CacheBlock before = blockCache.index[0];
    cache1d_freeBlock(&blockCache, nullptr);
    cache1d_freeBlock(&blockCache, &owner.data);
    EXPECT_EQ(blockCache.index[0].handle, before.handle);
    // A pointer that names no block of that owner is left as it is.
    uint8_t* elsewhere = blockCache.arenaBase + 16;
    cache1d_freeBlock(&blockCache, &elsewhere);
    EXPECT_EQ(elsewhere, blockCache.arenaBase + 16);
    cache1d_release(&blockCache);
    uint8_t byte = 0;
    uint8_t* stray = &byte;
    cache1d_freeBlock(&blockCache, &stray);
    EXPECT_EQ(stray, &byte);
}

} // namespace

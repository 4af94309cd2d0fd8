/*
 * Hands out blocks of one arena to owners who each supply a pointer and a lock byte, and takes
 * blocks back when space is needed. The index lists the blocks in address order without storing
 * offsets: a block's place is the sum of the sizes before it, so the sizes must add up to the
 * arena size. Lock 0 means free, 1 to 199 evictable at a rising cost, and 200 or more pinned.
 * cache1d_init must run first, as it builds the index and the cost table. Ageing lowers locks over
 * time, which makes unused blocks cheaper to evict.
 */
#include "engine/art/cache1d.h"

#include "engine/console/osd.h"
#include "engine/core/fatal.h"
#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/mapdata.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

BlockCache blockCache;
// The lock byte that free blocks point to. It has to stay 0, since one change would make all of
// them look held.
uint8_t blockCacheFreeLock;
// Entry lock - 1 holds the weight of that lock.
int32_t blockCacheCost[199];

namespace {

struct CacheModuleState {
    bool commandRegistered = false; // "cacheinfo" is in the console (the console is reset with us)
    // One cursor serves whichever cache is passed in; init and release set it back to 0.
    int32_t ageCursor = 0;          // the next block cache1d_ageBlocks looks at
    size_t indexAlignment = 0;      // min(page size, 16384), at least 16; asked of the system once
};
CacheModuleState state;

size_t indexAlignment() {
    if (state.indexAlignment == 0) {
        const long page = sysconf(_SC_PAGESIZE);
        size_t alignment = page > 0 ? size_t(page) : 16;
        // The upper limit means that a system with 64 KB pages still gets 16384.
        alignment = std::clamp<size_t>(alignment, 16, 16384);
        // aligned_alloc wants a power of two.
        while (alignment & (alignment - 1))
            alignment &= alignment - 1;
        state.indexAlignment = alignment;
    }
    return state.indexAlignment;
}

// A zeroed index of `entries` blocks. The index is freed with free(), not memory_free: it comes from the
// system allocator so that it can be aligned to the page.
CacheBlock* allocateIndex(int32_t entries) {
    const size_t alignment = indexAlignment();
    // Rounded up because aligned_alloc expects a size that is a multiple of the alignment.
    const size_t bytes = (size_t(entries) * sizeof(CacheBlock) + alignment - 1) / alignment * alignment;
    void* memory = aligned_alloc(alignment, bytes);
    if (!memory) memory_outOfMemory();
    memset(memory, 0, bytes);
    return static_cast<CacheBlock*>(memory);
}

// The weight rises steeply near the top: lock 1 gets 0x10000000 / 199 = 1348921, lock 199 the full
// 0x10000000.
void fillCostTable() {
    // Lock 200 and above never reaches the table; 1..199 weigh more the nearer they are to 200.
    for (int lock = 1; lock <= 199; ++lock)
        blockCacheCost[lock - 1] = 0x10000000 / (200 - lock);
}

int cacheinfoCommand(const OsdCommandArgs*) {
    cache1d_report(&blockCache);
    return 0;
}

// The cost of losing a block of this size held at this lock (1..199).
int64_t evictionCost(int32_t size, uint8_t lock) {
    // The added 0x10000 gives small blocks a base cost, so even 16 bytes at lock 1 cost 20 and
    // only free space costs 0. A block of 65536 bytes costs 8192 at lock 199 but 81 at lock 100.
    return (int64_t(size) + 0x10000) * int64_t(blockCacheCost[lock - 1]) >> 32;
}

// One line of the block listing, built in 128 bytes.
struct ReportLine {
    char text[128] = {};
    int length = 0;

    void append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (length >= int(sizeof text) - 1) return;
        va_list args;
        va_start(args, format);
        const int added = vsnprintf(text + length, sizeof text - size_t(length), format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, not what it wrote, so a cut-off line is held to
        // the last text position.
        if (added > 0) length = std::min(length + added, int(sizeof text) - 1);
    }
    void cutTrailingBlank() {
        if (length > 0 && text[length - 1] == ' ') text[--length] = '\0';
    }
};

// Lists the blocks before exiting, so the log shows what held the space.
[[noreturn]] void allocationFails(BlockCache* cache, const char* message) {
    cache1d_report(cache);
    fatal_exit(message, __FILE__, __LINE__, "allocateBlock");
}

void cacheModuleReset() {
    free(blockCache.index);
    blockCache = BlockCache{};
    blockCacheFreeLock = 0;
    state = CacheModuleState{};
}
const TestResetHook resetHook(cacheModuleReset);

} // namespace

// Starts over with an empty cache. Owners of earlier blocks are not told and their pointers are
// not cleared. The old index is freed, so the structure must be zeroed or already initialised.
void cache1d_init(BlockCache* cache, uint8_t* arena, int64_t arenaSize) {
    if (!state.commandRegistered) {
        fillCostTable();
        osd_registerCommand("cacheinfo", "cacheinfo: displays cache statistics", cacheinfoCommand);
        state.commandRegistered = true;
    }
    free(cache->index);
    const uintptr_t start = reinterpret_cast<uintptr_t>(arena);
    // The start is rounded up to 16 and the bytes skipped are taken off the size: an arena whose
    // address ends in 4 loses 12. The size is capped at the largest multiple of 16 that an int32
    // holds.
    const uintptr_t aligned = (start + 15) & ~uintptr_t(15);
    int64_t usable = arena ? arenaSize - int64_t(aligned - start) : 0;
    usable = std::clamp<int64_t>(usable, 0, 0x7FFFFFF0) & ~int64_t(15);
    cache->arenaBase = reinterpret_cast<uint8_t*>(aligned);
    cache->arenaSize = int32_t(usable);
    cache->capacity = CACHE_INDEX_START;
    cache->index = allocateIndex(cache->capacity);
    // The whole arena begins as a single free block.
    cache->index[0] = CacheBlock{&blockCacheFreeLock, nullptr, cache->arenaSize};
    cache->count = 1;
    state.ageCursor = 0;
    LOG_F(LOG_INFO, "Initialized %.1fM cache", double(float(arenaSize) / float(1024 * 1024)));
}

// Makes room for one more entry but leaves filling it to the caller. The index may move, so a
// pointer taken from cache->index before the call must be read again.
void cache1d_growIndex(BlockCache* cache) {
    cache->count++;
    if (cache->count < cache->capacity) return;
    const int32_t capacity = cache->capacity + CACHE_INDEX_GROWTH;
    CacheBlock* index = allocateIndex(capacity);
    memcpy(index, cache->index, size_t(cache->capacity) * sizeof(CacheBlock));
    free(cache->index);
    cache->index = index;
    cache->capacity = capacity;
}

void allocateBlock(BlockCache* cache, uint8_t** handle, int32_t size, uint8_t* lock) {
    // Sizes are rounded up to 16, with at least one unit: 0 takes 16 bytes and 17 takes 32. Data
    // addresses therefore stay 16-byte aligned.
    const int64_t n = (int64_t(std::max(size, 1)) + 15) & ~int64_t(15);
    if (n > cache->arenaSize) {
        LOG_F(LOG_ERROR, "Cache size: %d", cache->arenaSize);
        LOG_F(LOG_ERROR, "*Newhandle: 0x%08lx, Newbytes: %d, *Newlock: %d",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)), int(n), int(*lock));
        allocationFails(cache, "BUFFER TOO BIG TO FIT IN CACHE!");
    }
    if (*lock == 0) allocationFails(cache, "ALLOCACHE CALLED WITH LOCK OF 0!");

    // Every block is a possible start, the last one first, so that among equal costs the start nearer
    // the arena's end wins and a start over free blocks only ends the search at once.
    CacheBlock* index = cache->index;
    int64_t bestCost = INT64_MAX;
    int bestIndex = -1;
    int64_t bestOffset = 0;
    int64_t offset = cache->arenaSize;
    for (int k = cache->count - 1; k >= 0; --k) {
        offset -= index[k].size;
        // A start too close to the arena's end is skipped. For the rest the inner loop cannot run
        // past the index, because the sizes add up to the arena.
        if (offset + n > cache->arenaSize) continue;
        int64_t cost = 0;
        int64_t end = offset;
        bool possible = true;
        for (int j = k; end < offset + n; ++j) {
            const uint8_t blockLock = *index[j].lock;
            // A single pinned block rules out every start whose range touches it.
            if (blockLock >= 200) {
                possible = false;
                break;
            }
            if (blockLock != 0) {
                cost += evictionCost(index[j].size, blockLock);
                // This start can no longer beat the best one.
                if (cost >= bestCost) {
                    possible = false;
                    break;
                }
            }
            end += index[j].size;
        }
        if (!possible) continue;
        bestCost = cost;
        bestIndex = k;
        bestOffset = offset;
        if (cost == 0) break;
    }
    if (bestIndex < 0) allocationFails(cache, "CACHE SPACE ALL LOCKED UP!");

    // Evict what the new block covers. An owner is told only while it still points at the evicted
    // block: one that has since taken another block keeps it.
    int64_t total = 0;
    int next = bestIndex;
    // Whole blocks are taken until the request is covered, so the last one may reach beyond it.
    while (total < n) {
        CacheBlock& block = index[next];
        uint8_t* const blockData = cache->arenaBase + bestOffset + total;
        if (*block.lock != 0 && block.handle && *block.handle == blockData) *block.handle = nullptr;
        total += block.size;
        ++next;
    }
    const int consumed = next - bestIndex;
    const int64_t rest = total - n;

    // The consumed entries collapse into one. With 10 blocks, bestIndex 3 and next 6, entries 6 to
    // 9 move to 4 to 7 and the count becomes 8.
    memmove(&index[bestIndex + 1], &index[next], size_t(cache->count - next) * sizeof(CacheBlock));
    cache->count -= consumed - 1;
    index[bestIndex] = CacheBlock{lock, handle, int32_t(n)};
    *handle = cache->arenaBase + bestOffset;

    // The space left over must stay in the index, or all later offsets would shift. It is appended
    // at the end, joined to a free block that follows, or inserted as a new entry.
    if (rest > 0) {
        if (bestIndex == cache->count - 1) {
            cache1d_growIndex(cache);
            cache->index[cache->count - 1] = CacheBlock{&blockCacheFreeLock, nullptr, int32_t(rest)};
        } else if (*cache->index[bestIndex + 1].lock == 0) {
            // Enlarging the next block also moves its start back, since starts come from the sizes
            // before them.
            cache->index[bestIndex + 1].size += int32_t(rest);
        } else {
            cache1d_growIndex(cache);
            // Read again because growing may have replaced the index.
            index = cache->index;
            memmove(&index[bestIndex + 2], &index[bestIndex + 1],
                    size_t(cache->count - 1 - (bestIndex + 1)) * sizeof(CacheBlock));
            index[bestIndex + 1] = CacheBlock{&blockCacheFreeLock, nullptr, int32_t(rest)};
        }
    }
}

// Each call ages only part of the index, at most a sixteenth of its capacity, moving backwards and
// wrapping from the first block to the last. Locks stop at 1, so ageing never frees a block, and
// pinned ones are untouched.
void cache1d_ageBlocks(BlockCache* cache) {
    if (cache->count < 1) return;
    // Allocations may have shrunk the index since the last call.
    if (state.ageCursor >= cache->count) state.ageCursor = cache->count - 1;
    const int steps = std::min(cache->count - 1, cache->capacity / 16);
    for (int i = 0; i < steps; ++i) {
        uint8_t* lock = cache->index[state.ageCursor].lock;
        if (*lock >= 2 && *lock <= 199) --*lock;
        state.ageCursor = state.ageCursor == 0 ? cache->count - 1 : state.ageCursor - 1;
    }
}

// Frees a block only when both its address and its registered handle match, so a pointer that now
// refers to someone else's block does nothing. Free neighbours are not joined here; allocateBlock
// can span several of them.
void cache1d_freeBlock(BlockCache* cache, uint8_t** handle) {
    if (!handle || !*handle || !cache->index) return;
    int64_t offset = 0;
    for (int k = 0; k < cache->count; ++k) {
        CacheBlock& block = cache->index[k];
        if (cache->arenaBase + offset == *handle && block.handle == handle) {
            block = CacheBlock{&blockCacheFreeLock, nullptr, block.size};
            *handle = nullptr;
            return;
        }
        offset += block.size;
    }
}

void cache1d_report(BlockCache* cache) {
    // Data addresses of the owners that name themselves, mapped to their tile numbers.
    IntHashTable owners{};
    owners.size = uint32_t(cache->capacity) * 4 / 3 | 1;
    inthash_init(&owners);
    int32_t added = 0;
    // Once the table has this many addresses, further owners are left out and their blocks are
    // listed without a tile.
    const int32_t room = int32_t(owners.size) - 1;
    auto addOwner = [&](const uint8_t* data, int tile) {
        // The first owner to report an address keeps it.
        if (data && added < room && inthash_find(&owners, reinterpret_cast<uintptr_t>(data)) == -1) {
            inthash_add(&owners, reinterpret_cast<uintptr_t>(data), tile, 0);
            ++added;
        }
    };
    for (int tile = 0; tile < MAXTILES; ++tile) {
        if (cacheOwnerCalls.tilePixels) addOwner(cacheOwnerCalls.tilePixels(tile), tile);
        if (cacheOwnerCalls.hightileCopy) addOwner(cacheOwnerCalls.hightileCopy(tile), tile);
        uint8_t* levels[5] = {};
        if (cacheOwnerCalls.voxelMipLevels && cacheOwnerCalls.voxelMipLevels(tile, levels))
            for (const uint8_t* level : levels)
                addOwner(level, tile);
    }

    LOG_F(LOG_INFO, "Block listing:");
    int64_t used = 0;
    for (int k = 0; k < cache->count; ++k) {
        const CacheBlock& block = cache->index[k];
        ReportLine line;
        line.append("%4d ", k);
        // A block is listed by its owner's pointer even when that now points at another block: the
        // block is still held, and its space is used.
        if (block.handle && *block.handle) {
            const uint8_t* data = *block.handle;
            line.append("@ %x: ", unsigned(data - cache->arenaBase));
            line.append("SIZ:%5d ", block.size);
            line.append("LCK:%d ", int(*block.lock));
            const int64_t tile = inthash_find(&owners, reinterpret_cast<uintptr_t>(data));
            if (tile >= 0) {
                const int t = int(tile);
                // The table yields only the tile number, so the owners are asked again to tell
                // which kind of data it is.
                if (cacheOwnerCalls.tilePixels && cacheOwnerCalls.tilePixels(t) == data)
                    line.append("ART:%4d ", t);
                else if (cacheOwnerCalls.hightileCopy && cacheOwnerCalls.hightileCopy(t) == data)
                    line.append("HI:%4d ", t);
                else
                    line.append("VOX:%4d ", t);
            }
            used += block.size;
            line.cutTrailingBlank();
        } else {
            // A block whose owner has cleared its pointer is also shown as free and not counted as
            // used, whatever its lock says.
            line.append("FREE");
        }
        LOG_F(LOG_INFO, "%s", line.text);
    }
    LOG_F(LOG_INFO, "Cache size:  %dKB", cache->arenaSize / 1024);
    LOG_F(LOG_INFO, "Used:        %dKB", int(used / 1024));
    LOG_F(LOG_INFO, "Remaining:   %dKB", int((cache->arenaSize - used) / 1024));
    LOG_F(LOG_INFO, "Block count: %d/%d", cache->count, cache->capacity);
    inthash_free(&owners);
}

// Frees only the index. The arena stays with the caller, owners' pointers are left as they are,
// and the console command remains registered, so a later cache1d_init does not add it twice.
void cache1d_release(BlockCache* cache) {
    free(cache->index);
    *cache = BlockCache{};
    state.ageCursor = 0;
}

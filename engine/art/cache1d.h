#pragma once
// The block cache: one fixed arena of memory for data that can be read again at will (tile pixels,
// the software renderer's 8-bit copies of replacement images, voxel mip levels).
//
// Invariants, once cache1d_init has run:
// - The arena is cut into `count` blocks that lie back to back in index order: block k starts at the
//   arena base plus the sizes of blocks 0..k-1, every size is a positive multiple of 16, and the sizes
//   add up to the arena size.
// - A used block points at its owner's lock byte and at its owner's data pointer, which points at the
//   block's start. A free block points at blockCacheFreeLock (always 0) and has no owner pointer.
// - Lock bytes: 0 free; 1..199 in use and evictable, dearer to evict the higher the value; 200..255
//   never evicted. Evicting a block sets its owner's data pointer to null; blocks never move.
// Any allocation may evict any block whose lock is below 200, so an owner that keeps a copy of its
// data address checks its own pointer again after every call that may allocate. Main thread only.

#include <cstdint>

struct CacheBlock {
    uint8_t* lock;    // the owner's lock byte; &blockCacheFreeLock for a free block
    uint8_t** handle; // the owner's data pointer; null for a free block
    int32_t size;     // bytes, a multiple of 16
};

struct BlockCache {
    CacheBlock* index = nullptr;  // the blocks in arena order
    uint8_t* arenaBase = nullptr; // the arena's start, rounded up to 16
    int32_t arenaSize = 0;        // usable bytes: the given size less the alignment, rounded down to 16
    int32_t capacity = 0;         // entries the index holds: 16384 at the start, then 1024 more each time
    int32_t count = 0;            // blocks in use in the index
};

constexpr int32_t CACHE_INDEX_START = 16384;
constexpr int32_t CACHE_INDEX_GROWTH = 1024;

// The one cache of the program (the tile store sets it up over its arena).
extern BlockCache blockCache;
// The lock byte of every free block: always 0.
extern uint8_t blockCacheFreeLock;
// Eviction weight of lock L at entry L - 1: 0x10000000 / (200 - L), so lock 1 weighs 1348921 and lock
// 199 weighs 0x10000000. Filled by the first cache1d_init.
extern int32_t blockCacheCost[199];

// Sets the cache up over `arenaSize` bytes at `arena` (the caller keeps owning the memory): the index
// holds one free block covering the whole usable arena. Drops an index a previous call made. The first
// call fills blockCacheCost and registers the console command "cacheinfo". Logs "Initialized %.1fM
// cache".
void cache1d_init(BlockCache* cache, uint8_t* arena, int64_t arenaSize);

// Places a block of `size` bytes (rounded up to 16; sizes below 1 count as 1) for the owner whose data
// pointer is *handle and whose lock byte is *lock, and sets *handle to the block. The block goes where
// it evicts the least: the last start (counting from the arena's end) that covers only free blocks
// when there is one, else the start whose evictable blocks cost least by their sizes and lock weights
// (ties go to the later start). Evicted owners' data pointers become null. A request larger than the
// arena ("BUFFER TOO BIG TO FIT IN CACHE!"), an owner lock of 0 ("ALLOCACHE CALLED WITH LOCK OF 0!")
// and an arena whose every placement meets a lock of 200 or more ("CACHE SPACE ALL LOCKED UP!") are
// programming errors: the block listing is logged and the process ends with status 1.
void allocateBlock(BlockCache* cache, uint8_t** handle, int32_t size, uint8_t* lock);

// Gives back the block the owner's data pointer *handle points at: it becomes a free block, and
// *handle becomes null. An owner that loads new data for the same pointer and lock byte must give back
// its old block first, or the old block keeps the lock byte it shares with the new one. Nothing
// happens when *handle is null or no block of that owner starts there.
void cache1d_freeBlock(BlockCache* cache, uint8_t** handle);

// Counts one more block; when the count reaches the capacity, the index grows by 1024 entries (the new
// ones zeroed, the old ones copied).
void cache1d_growIndex(BlockCache* cache);

// Lowers a share of the lock bytes by one, once per frame: from a cursor kept between calls, walking
// towards the arena's start and wrapping, min(count - 1, capacity / 16) blocks; locks 2..199 drop by
// one, 0, 1 and 200 and above are left alone.
void cache1d_ageBlocks(BlockCache* cache);

// Logs "Block listing:", one line per block (blocks whose owner's data pointer is set with the offset
// that pointer holds, size, lock and, when an
// owner of cacheOwnerCalls claims the address, "ART:", "HI:" or "VOX:" with the tile number; "FREE"
// for the rest) and the totals.
void cache1d_report(BlockCache* cache);

// Frees the index and leaves the cache without an arena (every later allocation is "too big"). The
// owners' data pointers are not touched: the arena's owner drops them before it frees the arena.
void cache1d_release(BlockCache* cache);

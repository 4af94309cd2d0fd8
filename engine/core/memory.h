#pragma once
// The program's allocation calls and the pool heap behind them.
//
// The calls never return null for a non-zero size: running out of memory releases the heap and ends
// the process with status 1, without a message. Blocks are aligned to 16 bytes. Size 0 gives a
// non-null placeholder that must not be dereferenced and that memory_free and memory_realloc accept.
//
// Once memory_createHeap has run, sizes up to 128 bytes come from eight size classes (16, 32, ...,
// 128 bytes) of MEMORY_POOL_BYTES each, through a per-thread cache of free blocks; larger sizes, and
// requests a full class cannot serve (a "miss"), come from the system allocator. Before the heap
// exists, and after it was released, every size comes from the system allocator. Any thread may
// allocate and free.

#include <cstddef>
#include <cstdint>

enum : int {
    MEMORY_CLASS_COUNT = 8,
    MEMORY_CLASS_STEP = 16,
    MEMORY_MAX_POOLED = MEMORY_CLASS_COUNT * MEMORY_CLASS_STEP,
    MEMORY_POOL_BYTES = 0x200000,
};

// Never null for a non-zero size; size 0 gives the placeholder.
void* memory_alloc(size_t size);
// count * size zero bytes; an overflowing product counts as running out of memory.
void* memory_calloc(size_t count, size_t size);
// For sizes a file's header asks for: count * size zero bytes, or null (with nothing allocated) when the
// product overflows or the system cannot provide it, so that a reader refuses the file instead of the
// program ending. The block is returned with memory_free.
void* memory_tryCalloc(size_t count, size_t size);
// Resizes a block, keeping its contents up to the smaller size; null or the placeholder act as a
// fresh allocation; size 0 frees the block and returns the placeholder.
void* memory_realloc(void* pointer, size_t size);
// Returns a block; null and the placeholder are accepted. After the heap was released, blocks of its
// pools are forgotten without being touched.
void memory_free(void* pointer);
// A heap copy of a NUL-terminated text.
char* memory_strdup(const char* text);
// Releases the heap and ends the process with status 1, silently, without running destructors.
[[noreturn]] void memory_outOfMemory();

// Creates the pool heap and gives the calling thread a cache per class, filled at once, with these
// capacities (blocks) in class order: 20480, 32768, 32768, 1536, 4096, 8192, 128, 4096. Other threads
// get an empty cache of the same capacities on first use. Returns 0, or -1 when the pools cannot be
// reserved (the program then runs on the system allocator). A second call does nothing and returns 0.
int memory_createHeap();
// Whether the pool heap exists (created and not released).
bool memory_heapActive();
// Releases the heap on the way out: forgets the calling thread's cache, then returns the pools to the
// system. Allocating afterwards is still safe (the system allocator serves it). Allocates nothing.
void memory_releaseHeap();

// The statistics of one size class, as counted since the heap was created.
struct MemoryClassStats {
    int elementSize;    // 16 * (class + 1)
    int poolBytes;      // MEMORY_POOL_BYTES
    uint32_t cacheHits; // served from the thread's cache
    uint32_t hits;      // served from the class's pool
    uint32_t misses;    // the pool was empty: served by the system allocator
    uint32_t freed;     // blocks of this class returned (misses included)
};
// Fills `stats` for a class 0..7; returns 0, or -1 for another class number.
int memory_classStats(int sizeClass, MemoryClassStats* stats);

// The pool heap: eight size classes carved from one reserved address range, with per-thread caches.
#include "engine/core/memory.h"

#include "engine/core/log.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define OSTRAVEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTRAVEL_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef OSTRAVEL_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Under AddressSanitizer the pools' blocks are fenced the way the system allocator's are: a block handed
// out is addressable for exactly the bytes asked for, a free block not at all. Without this, a use after
// memory_free, or a read past the size asked for, would land in pool memory the sanitizer knows nothing
// about and go unreported. Elsewhere these cost nothing.
#ifdef OSTRAVEL_ADDRESS_SANITIZER
void fenceBlock(void* block, size_t bytes) {
    ASAN_POISON_MEMORY_REGION(block, bytes);
}
void openBlock(void* block, size_t bytes) {
    ASAN_UNPOISON_MEMORY_REGION(block, bytes);
}
// The bytes asked for when a block of `classBytes` was handed out: the addressable part.
size_t openBytes(void* block, size_t classBytes) {
    void* fenced = __asan_region_is_poisoned(block, classBytes);
    return fenced ? size_t(static_cast<char*>(fenced) - static_cast<char*>(block)) : classBytes;
}
// Every block handed out has at least its first byte addressable, so a block found wholly fenced is
// being freed twice (or was never handed out): touching it makes the sanitizer report it here.
void checkHandedOut(void* block) {
    if (__asan_address_is_poisoned(block)) (void)*static_cast<volatile char*>(block);
}
#else
void fenceBlock(void*, size_t) {}
void openBlock(void*, size_t) {}
size_t openBytes(void*, size_t classBytes) {
    return classBytes;
}
void checkHandedOut(void*) {}
#endif

// Hands out a pool block for `size` bytes of a class of `classBytes`: only those bytes are open.
void* handOut(void* block, size_t classBytes, size_t size) {
    fenceBlock(block, classBytes);
    openBlock(block, size);
    return block;
}

constexpr uint32_t cacheCapacity[MEMORY_CLASS_COUNT] = {20480, 32768, 32768, 1536, 4096, 8192, 128, 4096};
constexpr size_t arenaBytes = size_t(MEMORY_CLASS_COUNT) * MEMORY_POOL_BYTES;
constexpr uint32_t headerMagic = 0x4F535452;

// Blocks from the system allocator carry this header, so that memory_free knows their class (for the
// statistics) and memory_realloc their size. glibc's malloc aligns to 16, and the header keeps that.
struct SystemHeader {
    size_t size;
    int32_t sizeClass; // -1 for sizes above the pooled range
    uint32_t magic;
};
static_assert(sizeof(SystemHeader) == 16);
static_assert(alignof(std::max_align_t) >= 16);

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    std::mutex lock;
    char* bump = nullptr;
    char* end = nullptr;
    FreeBlock* freeList = nullptr;
    std::atomic<uint32_t> cacheHits{0}, hits{0}, misses{0}, freed{0};

    void* take() {
        std::lock_guard<std::mutex> guard(lock);
        if (freeList) {
            FreeBlock* block = freeList;
            openBlock(block, sizeof(FreeBlock));
            freeList = block->next;
            return block;
        }
        if (bump && bump < end) {
            void* block = bump;
            bump += elementSize;
            return block;
        }
        return nullptr;
    }
    void give(void* block) {
        std::lock_guard<std::mutex> guard(lock);
        FreeBlock* node = static_cast<FreeBlock*>(block);
        openBlock(node, sizeof(FreeBlock));
        node->next = freeList;
        freeList = node;
        fenceBlock(node, size_t(elementSize));
    }
    int elementSize = 0;
};

Pool poolTable[MEMORY_CLASS_COUNT];

struct ThreadCache {
    void** blocks[MEMORY_CLASS_COUNT];
    uint32_t count[MEMORY_CLASS_COUNT];
};

// The arena's range stays reserved for the life of the process, also after the heap was released,
// so that a pointer into it is always recognised and never handed to the system allocator.
char* arena = nullptr;
std::atomic<bool> heapActive{false};
bool heapReleased = false;
std::mutex createLock;
pthread_key_t cacheKey;
thread_local ThreadCache* threadCache = nullptr;
alignas(16) char zeroSizePlaceholder[16];

void destroyCache(ThreadCache* cache) {
    if (!cache) return;
    if (heapActive.load())
        for (int sizeClass = 0; sizeClass < MEMORY_CLASS_COUNT; sizeClass++)
            for (uint32_t i = 0; i < cache->count[sizeClass]; i++)
                poolTable[sizeClass].give(cache->blocks[sizeClass][i]);
    for (void** blocks : cache->blocks)
        std::free(blocks);
    std::free(cache);
}

// Runs when a thread that used the heap ends: its cached blocks go back to the pools.
void threadExit(void* cache) {
    destroyCache(static_cast<ThreadCache*>(cache));
}

ThreadCache* makeCache(bool warm) {
    ThreadCache* cache = static_cast<ThreadCache*>(std::calloc(1, sizeof(ThreadCache)));
    if (!cache) return nullptr;
    for (int sizeClass = 0; sizeClass < MEMORY_CLASS_COUNT; sizeClass++) {
        cache->blocks[sizeClass] = static_cast<void**>(std::calloc(cacheCapacity[sizeClass], sizeof(void*)));
        if (!cache->blocks[sizeClass]) {
            destroyCache(cache);
            return nullptr;
        }
        if (warm)
            while (cache->count[sizeClass] < cacheCapacity[sizeClass]) {
                void* block = poolTable[sizeClass].take();
                if (!block) break;
                cache->blocks[sizeClass][cache->count[sizeClass]++] = block;
            }
    }
    pthread_setspecific(cacheKey, cache);
    return cache;
}

ThreadCache* currentCache() {
    if (!threadCache && heapActive.load()) threadCache = makeCache(false);
    return threadCache;
}

int classOfSize(size_t size) {
    return int((size + MEMORY_CLASS_STEP - 1) / MEMORY_CLASS_STEP) - 1;
}

bool inArena(const void* pointer) {
    const char* address = static_cast<const char*>(pointer);
    return arena && address >= arena && address < arena + arenaBytes;
}

int classOfPoolBlock(const void* pointer) {
    return int((static_cast<const char*>(pointer) - arena) / MEMORY_POOL_BYTES);
}

void* systemAlloc(size_t size, int sizeClass) {
    if (size > SIZE_MAX - sizeof(SystemHeader)) memory_outOfMemory();
    SystemHeader* header = static_cast<SystemHeader*>(std::malloc(sizeof(SystemHeader) + size));
    if (!header) memory_outOfMemory();
    header->size = size;
    header->sizeClass = sizeClass;
    header->magic = headerMagic;
    return header + 1;
}

SystemHeader* headerOf(void* pointer) {
    return static_cast<SystemHeader*>(pointer) - 1;
}

size_t classBytesOf(int sizeClass) {
    return size_t(sizeClass + 1) * MEMORY_CLASS_STEP;
}

size_t blockSize(void* pointer) {
    if (inArena(pointer)) return openBytes(pointer, classBytesOf(classOfPoolBlock(pointer)));
    return headerOf(pointer)->size;
}

} // namespace

int memory_createHeap() {
    std::lock_guard<std::mutex> guard(createLock);
    if (heapActive.load()) return 0;
    if (heapReleased) return -1;
    void* range =
        mmap(nullptr, arenaBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return -1;
    if (pthread_key_create(&cacheKey, threadExit) != 0) {
        munmap(range, arenaBytes);
        return -1;
    }
    arena = static_cast<char*>(range);
    // Nothing in the pools is handed out yet. The leak checker looks for pointers in the pools'
    // blocks as it does in the system allocator's.
    fenceBlock(arena, arenaBytes);
#ifdef OSTRAVEL_ADDRESS_SANITIZER
    __lsan_register_root_region(arena, arenaBytes);
#endif
    for (int sizeClass = 0; sizeClass < MEMORY_CLASS_COUNT; sizeClass++) {
        Pool& pool = poolTable[sizeClass];
        pool.elementSize = (sizeClass + 1) * MEMORY_CLASS_STEP;
        pool.bump = arena + size_t(sizeClass) * MEMORY_POOL_BYTES;
        // A pool holds whole blocks only: 2 MiB is not a multiple of 48, 80, 96 or 112.
        pool.end = pool.bump + (MEMORY_POOL_BYTES / pool.elementSize) * size_t(pool.elementSize);
        pool.freeList = nullptr;
        pool.cacheHits = pool.hits = pool.misses = pool.freed = 0;
    }
    heapActive.store(true);
    threadCache = makeCache(true);
    return 0;
}

bool memory_heapActive() {
    return heapActive.load();
}

void memory_releaseHeap() {
    if (!heapActive.exchange(false)) return;
    heapReleased = true;
    // The calling thread's cache is forgotten, not freed: on a fatal path the system allocator may be
    // the very thing that is broken.
    threadCache = nullptr;
    pthread_setspecific(cacheKey, nullptr);
#ifdef OSTRAVEL_ADDRESS_SANITIZER
    __lsan_unregister_root_region(arena, arenaBytes);
#endif
    // Give the pages back but keep the range reserved, so later frees of its blocks are recognised.
    mmap(arena, arenaBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
}

void* memory_alloc(size_t size) {
    if (size == 0) return zeroSizePlaceholder;
    if (size > MEMORY_MAX_POOLED || !heapActive.load()) return systemAlloc(size, -1);
    int sizeClass = classOfSize(size);
    Pool& pool = poolTable[sizeClass];
    ThreadCache* cache = currentCache();
    if (cache && cache->count[sizeClass] > 0) {
        pool.cacheHits.fetch_add(1, std::memory_order_relaxed);
        return handOut(cache->blocks[sizeClass][--cache->count[sizeClass]], classBytesOf(sizeClass), size);
    }
    if (void* block = pool.take()) {
        pool.hits.fetch_add(1, std::memory_order_relaxed);
        return handOut(block, classBytesOf(sizeClass), size);
    }
    pool.misses.fetch_add(1, std::memory_order_relaxed);
    return systemAlloc(size, sizeClass);
}

void* memory_calloc(size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) memory_outOfMemory();
    void* block = memory_alloc(total);
    if (total) memset(block, 0, total);
    return block;
}

void* memory_tryCalloc(size_t count, size_t size) {
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) return nullptr;
    if (total <= MEMORY_MAX_POOLED) return memory_calloc(count, size);
    if (total > SIZE_MAX - sizeof(SystemHeader)) return nullptr;
    SystemHeader* header = static_cast<SystemHeader*>(std::calloc(1, sizeof(SystemHeader) + total));
    if (!header) return nullptr;
    header->size = total;
    header->sizeClass = -1;
    header->magic = headerMagic;
    return header + 1;
}

void memory_free(void* pointer) {
    if (!pointer || pointer == zeroSizePlaceholder) return;
    if (inArena(pointer)) {
        if (!heapActive.load()) return;
        int sizeClass = classOfPoolBlock(pointer);
        checkHandedOut(pointer);
        Pool& pool = poolTable[sizeClass];
        pool.freed.fetch_add(1, std::memory_order_relaxed);
        ThreadCache* cache = currentCache();
        if (cache && cache->count[sizeClass] < cacheCapacity[sizeClass]) {
            fenceBlock(pointer, classBytesOf(sizeClass));
            cache->blocks[sizeClass][cache->count[sizeClass]++] = pointer;
            return;
        }
        pool.give(pointer);
        return;
    }
    SystemHeader* header = headerOf(pointer);
    if (header->sizeClass >= 0 && header->sizeClass < MEMORY_CLASS_COUNT)
        poolTable[header->sizeClass].freed.fetch_add(1, std::memory_order_relaxed);
    header->magic = 0;
    std::free(header);
}

void* memory_realloc(void* pointer, size_t size) {
    if (!pointer || pointer == zeroSizePlaceholder) return memory_alloc(size);
    if (size == 0) {
        memory_free(pointer);
        return zeroSizePlaceholder;
    }
    if (inArena(pointer)) {
        // The pages of a released heap are gone: the contents cannot be carried over.
        if (!heapActive.load()) return memory_alloc(size);
        const int sizeClass = classOfPoolBlock(pointer);
        if (size <= MEMORY_MAX_POOLED && classOfSize(size) == sizeClass)
            return handOut(pointer, classBytesOf(sizeClass), size);
    } else {
        SystemHeader* header = headerOf(pointer);
        if (header->sizeClass < 0 && size > MEMORY_MAX_POOLED) {
            if (size > SIZE_MAX - sizeof(SystemHeader)) memory_outOfMemory();
            SystemHeader* grown =
                static_cast<SystemHeader*>(std::realloc(header, sizeof(SystemHeader) + size));
            if (!grown) memory_outOfMemory();
            grown->size = size;
            return grown + 1;
        }
    }
    void* block = memory_alloc(size);
    size_t oldSize = blockSize(pointer);
    memcpy(block, pointer, oldSize < size ? oldSize : size);
    memory_free(pointer);
    return block;
}

char* memory_strdup(const char* text) {
    if (!text) return nullptr;
    size_t length = strlen(text) + 1;
    char* copy = static_cast<char*>(memory_alloc(length));
    memcpy(copy, text, length);
    return copy;
}

void memory_outOfMemory() {
    memory_releaseHeap();
    log_flush();
    _exit(1);
}

int memory_classStats(int sizeClass, MemoryClassStats* stats) {
    if (sizeClass < 0 || sizeClass >= MEMORY_CLASS_COUNT || !stats) return -1;
    const Pool& pool = poolTable[sizeClass];
    stats->elementSize = (sizeClass + 1) * MEMORY_CLASS_STEP;
    stats->poolBytes = MEMORY_POOL_BYTES;
    stats->cacheHits = pool.cacheHits.load();
    stats->hits = pool.hits.load();
    stats->misses = pool.misses.load();
    stats->freed = pool.freed.load();
    return 0;
}

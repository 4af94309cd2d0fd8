#include "engine/core/memory.h"
#include "tests/support/fixture.h"

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

class MemoryTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        ASSERT_EQ(memory_createHeap(), 0);
    }
    static MemoryClassStats stats(int sizeClass) {
        MemoryClassStats result{};
        memory_classStats(sizeClass, &result);
        return result;
    }
    static uint32_t inUse(const MemoryClassStats& s) { return s.cacheHits + s.hits + s.misses - s.freed; }
};

bool aligned16(const void* pointer) {
    return (reinterpret_cast<uintptr_t>(pointer) & 15) == 0;
}

TEST_F(MemoryTest, EverySizeIsAlignedAndUsable) {
    const size_t sizes[] = {1, 15, 16, 17, 48, 100, 128, 129, 4096, 1 << 20};
    for (size_t size : sizes) {
        unsigned char* block = static_cast<unsigned char*>(memory_alloc(size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(aligned16(block)) << size;
        memset(block, 0xAB, size);
        memory_free(block);
    }
}

TEST_F(MemoryTest, ZeroSizeGivesPlaceholderThatFreeAccepts) {
    void* placeholder = memory_alloc(0);
    EXPECT_NE(placeholder, nullptr);
    memory_free(placeholder);
    memory_free(nullptr);
    void* grown = memory_realloc(placeholder, 40);
    memset(grown, 1, 40);
    EXPECT_EQ(memory_realloc(grown, 0), placeholder);
    EXPECT_NE(memory_calloc(0, 10), nullptr);
}

// Small sizes come from their class: the class's "in use" count follows allocations and frees.
TEST_F(MemoryTest, ClassCountersFollowAllocations) {
    for (int sizeClass = 0; sizeClass < MEMORY_CLASS_COUNT; sizeClass++) {
        size_t size = size_t(sizeClass) * 16 + 1;
        MemoryClassStats before = stats(sizeClass);
        std::vector<void*> blocks;
        for (int i = 0; i < 10; i++)
            blocks.push_back(memory_alloc(size));
        EXPECT_EQ(inUse(stats(sizeClass)) - inUse(before), 10u) << sizeClass;
        for (void* block : blocks)
            memory_free(block);
        MemoryClassStats after = stats(sizeClass);
        EXPECT_EQ(inUse(after), inUse(before)) << sizeClass;
        EXPECT_EQ(after.freed - before.freed, 10u);
        EXPECT_EQ(after.elementSize, 16 * (sizeClass + 1));
        EXPECT_EQ(after.poolBytes, 0x200000);
    }
    // Larger sizes do not touch any class.
    MemoryClassStats before = stats(7);
    memory_free(memory_alloc(129));
    EXPECT_EQ(stats(7).cacheHits, before.cacheHits);
    EXPECT_EQ(stats(7).freed, before.freed);
}

// The calling thread's cache starts full, so the first allocations are cache hits.
TEST_F(MemoryTest, WarmCacheServesFirst) {
    MemoryClassStats before = stats(6);
    memory_free(memory_alloc(112));
    EXPECT_EQ(stats(6).cacheHits - before.cacheHits, 1u);
}

// The 112-byte class caches 128 blocks and its pool holds 18724: draining it further counts misses,
// which still give usable blocks, and freeing them keeps "in use" right.
TEST_F(MemoryTest, ExhaustedClassFallsBackAndCountsMisses) {
    MemoryClassStats before = stats(6);
    std::vector<void*> blocks;
    for (int i = 0; i < 0x200000 / 112 + 200; i++)
        blocks.push_back(memory_alloc(112));
    MemoryClassStats full = stats(6);
    EXPECT_GE(full.misses - before.misses, 200u);
    EXPECT_EQ(inUse(full) - inUse(before), uint32_t(blocks.size()));
    for (void* block : blocks) {
        ASSERT_TRUE(aligned16(block));
        memset(block, 0x5A, 112);
    }
    for (void* block : blocks)
        memory_free(block);
    EXPECT_EQ(inUse(stats(6)), inUse(before));
}

TEST_F(MemoryTest, ReallocKeepsContentsAcrossClassesAndSystemBlocks) {
    const size_t steps[] = {10, 20, 64, 128, 300, 5000, 100000, 90, 8};
    unsigned char* block = static_cast<unsigned char*>(memory_alloc(8));
    for (int i = 0; i < 8; i++)
        block[i] = static_cast<unsigned char>(i + 1);
    size_t previous = 8;
    for (size_t size : steps) {
        block = static_cast<unsigned char*>(memory_realloc(block, size));
        ASSERT_TRUE(aligned16(block));
        for (int i = 0; i < 8; i++)
            ASSERT_EQ(block[i], i + 1) << size;
        for (size_t i = 8; i < size; i++)
            block[i] = 0xEE;
        previous = size;
    }
    (void)previous;
    memory_free(block);
}

TEST_F(MemoryTest, CallocZeroesAndStrdupCopies) {
    for (int round = 0; round < 2; round++) {
        unsigned char* block = static_cast<unsigned char*>(memory_alloc(64));
        memset(block, 0xFF, 64);
        memory_free(block);
        unsigned char* zeroed = static_cast<unsigned char*>(memory_calloc(4, 16));
        for (int i = 0; i < 64; i++)
            ASSERT_EQ(zeroed[i], 0);
        memory_free(zeroed);
    }
    char* copy = memory_strdup("maps/e1l1.map");
    EXPECT_STREQ(copy, "maps/e1l1.map");
    memory_free(copy);
}

TEST_F(MemoryTest, OtherThreadsAllocateAndFree) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            std::vector<void*> blocks;
            for (int i = 0; i < 5000; i++)
                blocks.push_back(memory_alloc(size_t(i % 200) + 1));
            for (void* block : blocks)
                memory_free(block);
        });
    for (std::thread& thread : threads)
        thread.join();
    MemoryClassStats s = stats(0);
    EXPECT_GE(s.freed, 1u);
}

// Under AddressSanitizer a pool block is addressable for exactly the bytes asked for while it is handed
// out, and not at all once it was freed, whether it waits in the thread's cache or in its pool's list.
TEST_F(MemoryTest, PoolBlocksAreFencedForTheSanitizer) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only AddressSanitizer builds fence the pools' blocks";
#else
    for (const size_t size :
         {size_t(1), size_t(5), size_t(16), size_t(17), size_t(40), size_t(100), size_t(128)}) {
        SCOPED_TRACE(size);
        const size_t classBytes = (size + 15) / 16 * 16;
        char* block = static_cast<char*>(memory_alloc(size));
        EXPECT_FALSE(__asan_region_is_poisoned(block, size));
        EXPECT_EQ(__asan_region_is_poisoned(block, classBytes), size == classBytes ? nullptr : block + size);
        memory_free(block);
        EXPECT_TRUE(__asan_address_is_poisoned(block));
        EXPECT_TRUE(__asan_address_is_poisoned(block + classBytes - 1));
    }
    // Resizing within the class moves the fence; across classes only the bytes asked for are copied.
    char* block = static_cast<char*>(memory_alloc(20));
    memset(block, 7, 20);
    char* same = static_cast<char*>(memory_realloc(block, 30));
    ASSERT_EQ(same, block);
    EXPECT_EQ(__asan_region_is_poisoned(block, 32), block + 30);
    same = static_cast<char*>(memory_realloc(block, 18));
    ASSERT_EQ(same, block);
    EXPECT_EQ(__asan_region_is_poisoned(block, 32), block + 18);
    char* moved = static_cast<char*>(memory_realloc(block, 60));
    EXPECT_NE(moved, block); // another class: another pool
    EXPECT_EQ(__asan_region_is_poisoned(moved, 64), moved + 60);
    EXPECT_EQ(moved[17], 7);
    memory_free(moved);
    // The 112-byte class caches 128 blocks: the rest of 300 go back to the pool's list.
    std::vector<char*> blocks;
    for (int i = 0; i < 300; i++)
        blocks.push_back(static_cast<char*>(memory_alloc(100)));
    for (char* b : blocks)
        memory_free(b);
    for (char* b : blocks)
        ASSERT_TRUE(__asan_address_is_poisoned(b) && __asan_address_is_poisoned(b + 111));
    blocks.clear();
    for (int i = 0; i < 300; i++) {
        char* b = static_cast<char*>(memory_alloc(100));
        ASSERT_EQ(__asan_region_is_poisoned(b, 112), b + 100) << i;
        blocks.push_back(b);
    }
    for (char* b : blocks)
        memory_free(b);
#endif
}

using MemoryDeathTest = MemoryTest;

// The sanitizer reports a pool block used after it was freed, read past the bytes asked for, or freed
// twice, where it happens.
TEST_F(MemoryDeathTest, TheSanitizerReportsMisusedPoolBlocks) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only AddressSanitizer builds fence the pools' blocks";
#else
    EXPECT_DEATH(
        {
            volatile char* block = static_cast<char*>(memory_alloc(48));
            memory_free(const_cast<char*>(block));
            (void)block[0];
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            volatile char* block = static_cast<char*>(memory_alloc(20));
            (void)block[20];
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            void* block = memory_alloc(64);
            memory_free(block);
            memory_free(block);
        },
        "use-after-poison");
#endif
}

// An overflowing calloc is running out of memory: status 1, no message.
TEST_F(MemoryDeathTest, OutOfMemoryEndsWithStatusOne) {
    EXPECT_EXIT(memory_calloc(SIZE_MAX / 2, 3), ::testing::ExitedWithCode(1), "^$");
    EXPECT_EXIT(memory_alloc(SIZE_MAX - 4), ::testing::ExitedWithCode(1), "^$");
}

// After the heap was released, its blocks are forgotten, and allocating still works.
TEST_F(MemoryDeathTest, ReleasedHeapKeepsTheExitPathWorking) {
    EXPECT_EXIT(
        {
            void* pooled = memory_alloc(32);
            void* large = memory_alloc(1000);
            memory_releaseHeap();
            memory_free(pooled);
            memory_free(large);
            void* fresh = memory_alloc(32);
            memset(fresh, 1, 32);
            memory_free(fresh);
            void* moved = memory_realloc(memory_alloc(16), 64);
            memset(moved, 2, 64);
            if (memory_heapActive() || memory_createHeap() != -1) _exit(3);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

TEST(MemoryTryCallocTest, RefusesWhatCannotBeHadAndZeroesTheRest) {
    EXPECT_EQ(memory_tryCalloc(SIZE_MAX / 2, 4), nullptr); // the product overflows
#if !defined(__SANITIZE_ADDRESS__) // AddressSanitizer reports such a request instead of refusing it
    EXPECT_EQ(memory_tryCalloc(SIZE_MAX / 4, 2), nullptr); // no system can provide it
#endif
    for (size_t size : {size_t(0), size_t(24), size_t(1) << 20}) {
        uint8_t* block = static_cast<uint8_t*>(memory_tryCalloc(size, 1));
        ASSERT_NE(block, nullptr) << size;
        for (size_t i = 0; i < size; i += 4096)
            EXPECT_EQ(block[i], 0);
        memory_free(block);
    }
}

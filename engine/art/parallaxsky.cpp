/*
 * Keeps the sky records and their tile keys in two parallel arrays that grow by one element per
 * new key. Index i means the same sky in both, so they are grown, counted and freed together.
 */
#include "engine/art/parallaxsky.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"

ParallaxSky* parallaxSkyRecords = nullptr;
int32_t* parallaxSkyKeys = nullptr;
int32_t parallaxSkyCount = 0;

ParallaxSky* parallaxSkyFindOrAdd(int32_t tile) {
    for (int32_t i = 0; i < parallaxSkyCount; i++)
        if (parallaxSkyKeys[i] == tile) return &parallaxSkyRecords[i];
    // memory_realloc ends the program when it cannot grow the arrays, so the count only moves once
    // both have room for the new record.
    const size_t count = static_cast<size_t>(parallaxSkyCount) + 1;
    parallaxSkyRecords =
        static_cast<ParallaxSky*>(memory_realloc(parallaxSkyRecords, count * sizeof(ParallaxSky)));
    parallaxSkyKeys = static_cast<int32_t*>(memory_realloc(parallaxSkyKeys, count * sizeof(int32_t)));
    ParallaxSky& sky = parallaxSkyRecords[count - 1];
    sky = {};
    sky.yscale = 65536;
    parallaxSkyKeys[count - 1] = tile;
    parallaxSkyCount = static_cast<int32_t>(count);
    return &sky;
}

const ParallaxSky* parallaxSkyForTile(int32_t tile) {
    if (parallaxSkyCount == 0) return nullptr;
    // Stops at 1 because record 0 is the answer anyway when nothing matches, whatever its key.
    for (int32_t i = parallaxSkyCount - 1; i >= 1; i--)
        if (parallaxSkyKeys[i] == tile) return &parallaxSkyRecords[i];
    return &parallaxSkyRecords[0];
}

// Nulling the pointers and the count lets the next parallaxSkyFindOrAdd start again from empty
// arrays. Record pointers handed out earlier are dead after this.
void parallaxSkyFreeAll() {
    memory_free(parallaxSkyRecords);
    memory_free(parallaxSkyKeys);
    parallaxSkyRecords = nullptr;
    parallaxSkyKeys = nullptr;
    parallaxSkyCount = 0;
}

namespace {
const TestResetHook resetHook(parallaxSkyFreeAll);
}

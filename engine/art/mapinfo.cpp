/*
 * Holds map-info records in one growing array and finds a map's record by binary search on its
 * digest. Records are added, then sorted, then searched, because the search relies on the order of
 * maphack_compareMd4. mapinfo_artName writes its digest into the shared mapInfoKey, replacing any
 * key set before.
 */
#include "engine/art/mapinfo.h"

#include "engine/core/byteorder.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"

#include <cstdlib>
#include <cstring>

MapInfo* mapInfoRecords;
int32_t mapInfoCount;
MapInfo mapInfoKey;

namespace {
uint64_t bigEndian64(const uint8_t* p) {
    return uint64_t(byteorder_be32(p)) << 32 | byteorder_be32(p + 4);
}
const TestResetHook resetHook([] {
    mapinfo_freeAll();
    mapInfoKey = MapInfo{};
});
} // namespace

MapInfo* mapinfo_add(const uint8_t digest[16]) {
    mapInfoRecords =
        static_cast<MapInfo*>(memory_realloc(mapInfoRecords, size_t(mapInfoCount + 1) * sizeof(MapInfo)));
    // Clearing the new slot makes its three text pointers null, so a record that is never given
    // texts can still go through mapinfo_freeAll.
    MapInfo* record = &mapInfoRecords[mapInfoCount++];
    *record = MapInfo{};
    memcpy(record->mapmd4, digest, sizeof record->mapmd4);
    return record;
}

int maphack_compareMd4(const void* a, const void* b) {
    const uint8_t* left = static_cast<const MapInfo*>(a)->mapmd4;
    const uint8_t* right = static_cast<const MapInfo*>(b)->mapmd4;
    // The first byte weighs most: a digest starting 01 00 sorts after one starting 00 FF. The
    // second half counts when the first halves are equal.
    for (int half = 0; half < 16; half += 8) {
        const uint64_t l = bigEndian64(left + half), r = bigEndian64(right + half);
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

void mapinfo_sort() {
    if (mapInfoRecords && mapInfoCount > 1)
        qsort(mapInfoRecords, size_t(mapInfoCount), sizeof(MapInfo), maphack_compareMd4);
}

MapInfo* mapinfo_find() {
    if (!mapInfoRecords || mapInfoCount <= 0) return nullptr;
    return static_cast<MapInfo*>(
        bsearch(&mapInfoKey, mapInfoRecords, size_t(mapInfoCount), sizeof(MapInfo), maphack_compareMd4));
}

const char* mapinfo_artName(const uint8_t digest[16]) {
    memcpy(mapInfoKey.mapmd4, digest, sizeof mapInfoKey.mapmd4);
    const MapInfo* record = mapinfo_find();
    return record ? record->mapart : nullptr;
}

void mapinfo_freeAll() {
    for (int32_t i = 0; i < mapInfoCount; ++i) {
        memory_free(mapInfoRecords[i].mhkfile);
        memory_free(mapInfoRecords[i].maptitle);
        memory_free(mapInfoRecords[i].mapart);
    }
    memory_free(mapInfoRecords);
    mapInfoRecords = nullptr;
    mapInfoCount = 0;
}

#pragma once
// Map-info records: per map file, identified by the MD4 digest of its bytes, a map-hack file name, a
// title and the base name of the map's own ART files. The DEF loader adds the records and sorts them
// by digest once every definition file is read; the map loader looks up the map it has just read.
//
// Invariant: mapinfo_find sees the records in maphack_compareMd4 order (mapinfo_sort after adding).

#include <cstdint>

struct MapInfo {
    char* mhkfile;   // map-hack file name (memory_alloc'd), or null
    char* maptitle;  // title (memory_alloc'd), or null
    char* mapart;    // the map's ART base name, "mapart" cut at its last '_' (memory_alloc'd), or null
    uint8_t mapmd4[16];
};

// The records (one array, memory_realloc'd as it grows) and their count.
extern MapInfo* mapInfoRecords;
extern int32_t mapInfoCount;
// The search key: mapinfo_find looks for the record with this key's digest.
extern MapInfo mapInfoKey;

// Appends a record with the digest and no texts; returns it. The pointer is valid until the next
// append or mapinfo_freeAll.
MapInfo* mapinfo_add(const uint8_t digest[16]);
// Sorts the records by digest (maphack_compareMd4).
void mapinfo_sort();
// Binary search of the sorted records for mapInfoKey's digest: the record, or null (also when there are
// no records).
MapInfo* mapinfo_find();
// Orders two MapInfo records by their digests as two big-endian 64-bit numbers (bytes 0-7, then 8-15),
// which is the order of the 16 bytes compared one by one: -1, 0 or 1. qsort-compatible.
int maphack_compareMd4(const void* a, const void* b);
// The ART base name of the record for this map digest, or null when there is none or it names no ART
// (the map loader's look-up).
const char* mapinfo_artName(const uint8_t digest[16]);
// Frees every record's texts and the array; the count becomes 0.
void mapinfo_freeAll();

#pragma once
// Two fixed-size hash tables: HashTable maps strings to a pointer-sized integer, IntHashTable maps a
// 64-bit key to a 64-bit value.
//
// Both are plain records kept by their owners. The owner writes the wanted number of buckets into
// `size` and calls the initialiser, which rounds it up to a prime (hash_findprime) and allocates; the
// tables never grow after that. A lookup that misses returns -1, so -1 is no meaningful value to store.
// Every call but the initialisers needs an initialised table (non-null `items`); none is tested.
// Memory comes from memory_alloc, so running out of memory ends the process there.
//
// HashTable: separate chaining; each bucket is a singly linked list of entries in insertion order.
// Keys are copied in. Keys are hashed case-folded, so keys that differ only in ASCII case always share
// a bucket: that is what lets hash_findnocase look in one bucket.
//
// IntHashTable: coalesced hashing in one array of `size` slots (so at most `size` entries). A slot is
// free exactly when its `next` is null; a slot whose `next` points to itself ends its chain. A colliding
// key goes to a free slot found by stepping forward from its chain's end, and is linked in, so chains
// of different home slots may run together. Every stored key is reachable along `next` links from its
// home slot; every slot has at most one predecessor, and a slot holding a key in its own home slot has
// none. Key 0 is an ordinary key. Consecutive keys (sprite and tile numbers) take neighbouring home
// slots without colliding; strides, multiples of the slot count and keys differing only in their high
// half spread over the slots as random keys do.

#include <libdivide.h>

#include <cstdint>

struct HashEntry {
    char* key; // the table's own copy of the key
    intptr_t value;
    HashEntry* next; // the next entry of the same bucket, null at the end
};

struct HashTable {
    uint32_t size;                      // buckets: the request before hash_init, the prime after
    libdivide::libdivide_u32_t divider; // divides by `size`
    HashEntry** items;                  // `size` bucket heads, null when empty
};

struct IntHashSlot {
    uint64_t key;
    int64_t value;
    IntHashSlot* next; // null: free; itself: last of its chain; else the chain's next slot
};

struct IntHashTable {
    IntHashSlot* items;                 // `size` slots, then (same block) a bit per slot set while in use
    uint32_t size;                      // slots: the request before inthash_init, the prime after
    libdivide::libdivide_u32_t divider; // divides by `size`
};

// The smallest prime of the built-in table (188 primes from 11 to 1056049) that is not below
// `request`: 0..11 give 11, 256 gives 257, 1056048 gives 1056049. A request of 1056049 or more logs
// "hash_findprime: size %lurequested, consider expanding prime table!" at error level and gives 1056049.
uint32_t hash_findprime(uint32_t request);

// Empties the table when it holds a bucket array (every entry and key copy, then the array, is freed),
// rounds `size` up with hash_findprime and allocates an empty bucket array. Set `size` before every call.
void hash_init(HashTable* table);
// Frees every entry, key copy and the bucket array, and sets `items` to null. A table whose `items` is
// already null is left alone. hash_init may be called again afterwards.
void hash_free(HashTable* table);
// Adds `key` (copied) with `value`. When the key is already there (exact, case-sensitive match) its
// value is overwritten when `replace` is non-zero and kept otherwise; either way the key stays once.
void hash_add(HashTable* table, const char* key, intptr_t value, int replace);
// Removes the entry stored under exactly `key` (case-sensitive), freeing its key copy; the other entries
// of its bucket keep their order. 1 when an entry was removed, 0 when there was none.
int hash_delete(HashTable* table, const char* key);
// The value stored under exactly `key`, or -1.
intptr_t hash_find(const HashTable* table, const char* key);
// The value of the first entry (in insertion order) whose key equals `key` ignoring ASCII case, or -1.
intptr_t hash_findnocase(const HashTable* table, const char* key);

// Drops any slot array (all entries), rounds `size` up with hash_findprime and allocates that many
// free slots.
void inthash_init(IntHashTable* table);
// Frees the slot array and sets `items` to null.
void inthash_free(IntHashTable* table);
// Adds `key` with `value`; an existing key gets the new value only when `replace` is non-zero. Adding
// a new key to a table that holds `size` entries ends the process through fatal_exit with
// "inthash_add(): table full!" (status 1).
void inthash_add(IntHashTable* table, uint64_t key, int64_t value, int replace);
// The value stored for `key`, or -1.
int64_t inthash_find(const IntHashTable* table, uint64_t key);
// Removes `key` when present (an absent key changes nothing). Every other key stays findable with its
// value, and the slot count in use drops by exactly one.
void inthash_delete(IntHashTable* table, uint64_t key);

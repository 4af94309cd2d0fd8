#include "engine/core/hash.h"

#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/fatal.h"

#include <cstring>
#include <strings.h>

namespace {

// 188 ascending primes; from 257 on each is 5 to 8 % above the one before, so a rounded-up request
// wastes little. The entries just above the powers of two are the sizes most callers end up with.
constexpr uint32_t kPrimes[] = {
    11,     13,     17,     19,     37,      41,      43,     59,     67,     73,     79,     83,     109,
    113,    131,    139,    149,    157,     163,     173,    191,    211,    227,    241,    257,    277,
    293,    311,    331,    349,    367,     389,     409,    439,    463,    491,    523,    557,    587,
    619,    659,    701,    739,    787,     829,     881,    937,    991,    1049,   1103,   1163,   1229,
    1297,   1367,   1439,   1523,   1601,    1693,    1783,   1877,   1979,   2087,   2203,   2333,   2459,
    2591,   2729,   2879,   3023,   3181,    3343,    3511,   3691,   3877,   4079,   4297,   4519,   4751,
    4999,   5261,   5527,   5813,   6113,    6427,    6761,   7109,   7477,   7867,   8269,   8689,   9127,
    9587,   10079,  10589,  11119,  11689,   12281,   12899,  13553,  14243,  14969,  15727,  16519,  17351,
    18229,  19141,  20101,  21107,  22171,   23297,   24473,  25703,  26993,  28351,  29803,  31307,  32887,
    34537,  36269,  38083,  39989,  41999,   44101,   46307,  48623,  51071,  53629,  56311,  59149,  62119,
    65239,  68501,  71933,  75533,  79309,   83273,   87443,  91837,  96431,  101267, 106321, 111653, 117239,
    123113, 129263, 135743, 142537, 149689,  157163,  165037, 173293, 181967, 191071, 200639, 210671, 221239,
    232307, 243953, 256163, 268979, 282439,  296587,  311419, 327023, 343393, 360589, 378629, 397591, 417493,
    438401, 460349, 483389, 507593, 533003,  559687,  587711, 617129, 648019, 680453, 714529, 750311, 787879,
    827303, 868727, 912211, 957821, 1005761, 1056049,
};
constexpr int kPrimeCount = sizeof(kPrimes) / sizeof(kPrimes[0]);
static_assert(kPrimeCount == 188);
static_assert(kPrimes[0] == 11 && kPrimes[kPrimeCount - 1] == 1056049);

constexpr bool primesAscend() {
    for (int i = 1; i < kPrimeCount; i++)
        if (kPrimes[i] <= kPrimes[i - 1]) return false;
    return true;
}
static_assert(primesAscend());

inline unsigned char asciiLower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

// Case-folded so that keys differing only in case share a bucket.
inline uint32_t hash_string(const char* key) {
    uint32_t h = 5381;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; p++)
        h = (h * 33) ^ asciiLower(*p);
    return h;
}

// The key folded to 32 bits: the low half as it is, the high half through a multiplicative mix, so keys
// below 2^32 keep their value and keys that differ only in their high half still differ.
inline uint32_t hash_integer(uint64_t key) {
    return static_cast<uint32_t>(key) ^ static_cast<uint32_t>((key >> 32) * 0x9E3779B97F4A7C15ULL >> 32);
}

// h modulo size, without a hardware divide.
inline uint32_t bucketOf(uint32_t h, uint32_t size, const libdivide::libdivide_u32_t& divider) {
    return h - libdivide::libdivide_u32_do(h, &divider) * size;
}

// The home slot: the folded key h split as q * size + r, then (r + q * K) mod size with an odd
// multiplier K. Within one band of `size` consecutive values (q equal) the slots are consecutive, so
// sequential numbers (sprite and tile numbers) fill neighbouring slots without collisions and are
// added and found in memory order; the bands start at scattered slots, so multiples of the slot count
// and other strides, which plain h mod size would pile on a few slots, spread out as random keys do.
inline IntHashSlot* homeSlot(const IntHashTable* table, uint64_t key) {
    const uint32_t h = hash_integer(key);
    const uint32_t band = libdivide::libdivide_u32_do(h, &table->divider);
    const uint32_t rest = h - band * table->size;
    if (band == 0) return &table->items[rest];
    return &table->items[bucketOf(rest + band * 0x9E3779B1u, table->size, table->divider)];
}

// The bucket count is taken from the divider, not from `size`: a caller re-initialising has already
// written its new request into `size`, and the array still has the old count.
void hash_freeEntries(HashTable* table) {
    const uint32_t buckets = libdivide::libdivide_u32_recover(&table->divider);
    for (uint32_t i = 0; i < buckets; i++) {
        HashEntry* entry = table->items[i];
        while (entry) {
            HashEntry* next = entry->next;
            memory_free(entry->key);
            memory_free(entry);
            entry = next;
        }
    }
    memory_free(table->items);
    table->items = nullptr;
}

// After the slot array, in the same block, one bit per slot that is set while the slot is in use. The
// free-slot search reads the states of 64 slots per word, so a long run of used slots (common when the
// table is nearly full) costs a few word reads rather than a visit to every slot of the run.
inline uint32_t usedWords(uint32_t size) {
    return (size + 63) / 64;
}
inline uint64_t* usedBits(const IntHashTable* table) {
    return reinterpret_cast<uint64_t*>(table->items + table->size);
}
inline void markUsed(IntHashTable* table, const IntHashSlot* slot) {
    const uint32_t index = static_cast<uint32_t>(slot - table->items);
    usedBits(table)[index / 64] |= uint64_t(1) << (index % 64);
}
inline void markFree(IntHashTable* table, const IntHashSlot* slot) {
    const uint32_t index = static_cast<uint32_t>(slot - table->items);
    usedBits(table)[index / 64] &= ~(uint64_t(1) << (index % 64));
}

// The lowest free slot index in from..end-1, or `end` when there is none.
uint32_t firstFreeSlot(const IntHashTable* table, uint32_t from, uint32_t end) {
    const uint64_t* bits = usedBits(table);
    while (from < end) {
        const uint32_t word = from / 64;
        const uint64_t free = ~bits[word] & (~uint64_t(0) << (from % 64));
        if (free) {
            const uint32_t index = word * 64 + static_cast<uint32_t>(__builtin_ctzll(free));
            return index < end ? index : end;
        }
        from = (word + 1) * 64;
    }
    return end;
}

// Stores a key that its chain lacks in the first free slot after the chain's end (stepping forward and
// wrapping at the end of the array) and links it in; with no free slot left, ends the process.
void inthash_place(IntHashTable* table, uint64_t key, int64_t value, IntHashSlot* chainEnd) {
    IntHashSlot* const slots = table->items;
    const uint32_t last = static_cast<uint32_t>(chainEnd - slots);
    uint32_t index = firstFreeSlot(table, last + 1, table->size);
    if (index == table->size) index = firstFreeSlot(table, 0, last);
    if (index == last) fatal_exit("inthash_add(): table full!", __FILE__, __LINE__, "inthash_add");
    IntHashSlot* slot = &slots[index];
    slot->key = key;
    slot->value = value;
    slot->next = slot;
    markUsed(table, slot);
    chainEnd->next = slot;
}

// Adds a key: into its home slot when that is free, else at the end of the chain through it.
void inthash_insert(IntHashTable* table, uint64_t key, int64_t value, int replace) {
    IntHashSlot* slot = homeSlot(table, key);
    if (!slot->next) {
        slot->key = key;
        slot->value = value;
        slot->next = slot;
        markUsed(table, slot);
        return;
    }
    for (;;) {
        if (slot->key == key) {
            if (replace) slot->value = value;
            return;
        }
        if (slot->next == slot) break;
        slot = slot->next;
    }
    inthash_place(table, key, value, slot);
}

} // namespace

uint32_t hash_findprime(uint32_t request) {
    if (request >= kPrimes[kPrimeCount - 1]) {
        LOG_F(LOG_ERROR, "hash_findprime: size %lurequested, consider expanding prime table!",
              static_cast<unsigned long>(request));
        return kPrimes[kPrimeCount - 1];
    }
    // Lower bound over all but the last entry; past them all, the last one.
    int low = 0, high = kPrimeCount - 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (kPrimes[middle] < request)
            low = middle + 1;
        else
            high = middle;
    }
    return kPrimes[low];
}

void hash_init(HashTable* table) {
    if (table->items) hash_freeEntries(table);
    table->size = hash_findprime(table->size);
    table->divider = libdivide::libdivide_u32_gen(table->size);
    table->items = static_cast<HashEntry**>(memory_calloc(table->size, sizeof(HashEntry*)));
}

void hash_free(HashTable* table) {
    if (table->items) hash_freeEntries(table);
}

void hash_add(HashTable* table, const char* key, intptr_t value, int replace) {
    HashEntry** link = &table->items[bucketOf(hash_string(key), table->size, table->divider)];
    for (; *link; link = &(*link)->next) {
        if (strcmp((*link)->key, key) == 0) {
            if (replace) (*link)->value = value;
            return;
        }
    }
    HashEntry* entry = static_cast<HashEntry*>(memory_alloc(sizeof(HashEntry)));
    const size_t length = strlen(key);
    entry->key = static_cast<char*>(memory_alloc(length + 1));
    memcpy(entry->key, key, length + 1);
    entry->value = value;
    entry->next = nullptr;
    *link = entry;
}

int hash_delete(HashTable* table, const char* key) {
    for (HashEntry** link = &table->items[bucketOf(hash_string(key), table->size, table->divider)]; *link;
         link = &(*link)->next) {
        HashEntry* entry = *link;
        if (strcmp(entry->key, key) != 0) continue;
        *link = entry->next;
        memory_free(entry->key);
        memory_free(entry);
        return 1;
    }
    return 0;
}

intptr_t hash_find(const HashTable* table, const char* key) {
    for (const HashEntry* entry = table->items[bucketOf(hash_string(key), table->size, table->divider)];
         entry; entry = entry->next)
        if (strcmp(entry->key, key) == 0) return entry->value;
    return -1;
}

intptr_t hash_findnocase(const HashTable* table, const char* key) {
    for (const HashEntry* entry = table->items[bucketOf(hash_string(key), table->size, table->divider)];
         entry; entry = entry->next)
        if (strcasecmp(entry->key, key) == 0) return entry->value;
    return -1;
}

void inthash_init(IntHashTable* table) {
    inthash_free(table);
    table->size = hash_findprime(table->size);
    table->divider = libdivide::libdivide_u32_gen(table->size);
    table->items = static_cast<IntHashSlot*>(
        memory_calloc(1, table->size * sizeof(IntHashSlot) + usedWords(table->size) * sizeof(uint64_t)));
}

void inthash_free(IntHashTable* table) {
    memory_free(table->items);
    table->items = nullptr;
}

void inthash_add(IntHashTable* table, uint64_t key, int64_t value, int replace) {
    inthash_insert(table, key, value, replace);
}

int64_t inthash_find(const IntHashTable* table, uint64_t key) {
    const IntHashSlot* slot = homeSlot(table, key);
    if (!slot->next) return -1;
    for (;;) {
        if (slot->key == key) return slot->value;
        if (slot->next == slot) return -1;
        slot = slot->next;
    }
}

void inthash_delete(IntHashTable* table, uint64_t key) {
    IntHashSlot* const home = homeSlot(table, key);
    if (!home->next) return;
    IntHashSlot* previous = nullptr;
    IntHashSlot* removed = home;
    while (removed->key != key) {
        if (removed->next == removed) return;
        previous = removed;
        removed = removed->next;
    }

    // Unlinking the slot alone is enough unless a later key of the chain has the removed slot as its
    // home: freeing that slot would make such a key's lookup stop there. The removed key's own home slot
    // has no predecessor (a key is only ever stored in its home slot while that slot starts a chain), so
    // there it is the keys behind it that need a new place.
    if (previous) {
        bool laterKeyHomedHere = false;
        for (IntHashSlot* slot = removed; slot->next != slot && !laterKeyHomedHere;) {
            slot = slot->next;
            laterKeyHomedHere = homeSlot(table, slot->key) == removed;
        }
        if (!laterKeyHomedHere) {
            previous->next = (removed->next == removed) ? previous : removed->next;
            removed->next = nullptr;
            markFree(table, removed);
            return;
        }
        previous->next = previous;
    }

    // Cut the chain at the removed slot, free it and every slot behind it, then add the keys that were
    // behind it again. Keys before the cut keep their places: their home slots lie before them.
    uint32_t tailCount = 0;
    for (IntHashSlot* slot = removed; slot->next != slot; slot = slot->next)
        tailCount++;
    struct Moved {
        uint64_t key;
        int64_t value;
    };
    Moved local[32];
    Moved* moved = tailCount <= 32 ? local : static_cast<Moved*>(memory_alloc(tailCount * sizeof(Moved)));
    IntHashSlot* slot = removed;
    for (uint32_t i = 0;; i++) {
        IntHashSlot* const next = slot->next;
        slot->next = nullptr;
        markFree(table, slot);
        if (next == slot) break;
        moved[i] = {next->key, next->value};
        slot = next;
    }
    for (uint32_t i = 0; i < tailCount; i++)
        inthash_insert(table, moved[i].key, moved[i].value, 0);
    if (moved != local) memory_free(moved);
}

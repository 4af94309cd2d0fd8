#include "engine/core/hash.h"
#include "engine/core/log.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

class HashTest : public OstravelTest {
protected:
    void TearDown() override {
        hash_free(&strings);
        inthash_free(&ints);
        OstravelTest::TearDown();
    }
    void initStrings(uint32_t size) {
        strings.size = size;
        hash_init(&strings);
    }
    void initInts(uint32_t size) {
        ints.size = size;
        inthash_init(&ints);
    }
    // Captures error lines from here on.
    void captureErrors() { errors.attach(); }
    // The slot a key occupies, or -1.
    long slotOf(uint64_t key) const {
        for (uint32_t i = 0; i < ints.size; i++)
            if (ints.items[i].next && ints.items[i].key == key) return i;
        return -1;
    }
    // Each key's home slot in a table of `size`, learnt from where the key lands in an empty table.
    std::vector<long> learnHomes(uint32_t size, uint64_t keyCount) {
        std::vector<long> homes;
        for (uint64_t key = 0; key < keyCount; key++) {
            initInts(size);
            inthash_add(&ints, key, 1, 0);
            homes.push_back(slotOf(key));
        }
        return homes;
    }
    uint32_t slotsInUse() const {
        uint32_t count = 0;
        for (uint32_t i = 0; i < ints.size; i++)
            count += ints.items[i].next != nullptr;
        return count;
    }

    HashTable strings{};
    IntHashTable ints{};
    LogCapture errors{LOG_ERROR}; // attached by captureErrors
};

bool isPrime(uint32_t n) {
    if (n < 2) return false;
    for (uint32_t d = 2; d * d <= n; d++)
        if (n % d == 0) return false;
    return true;
}

} // namespace

// ---- sizes

TEST_F(HashTest, FindPrimeGivesTheDocumentedSizes) {
    struct Row {
        uint32_t request, prime;
    };
    constexpr Row rows[] = {
        {0, 11},        {1, 11},        {11, 11},       {12, 13},           {20, 37},          {64, 67},
        {256, 257},     {512, 523},     {1024, 1049},   {2048, 2087},       {4096, 4297},      {8192, 8269},
        {16384, 16519}, {32768, 32887}, {65536, 68501}, {1048576, 1056049}, {1056048, 1056049}};
    captureErrors();
    for (const Row& row : rows)
        EXPECT_EQ(hash_findprime(row.request), row.prime) << "request " << row.request;
    EXPECT_TRUE(errors.entries().empty()) << errors.lines().front();
}

TEST_F(HashTest, RequestsBeyondTheTableAreCappedWithAnErrorLine) {
    captureErrors();
    for (uint32_t request : {1056049u, 1056050u, 4000000000u}) {
        errors.clear();
        EXPECT_EQ(hash_findprime(request), 1056049u);
        ASSERT_EQ(errors.entries().size(), 1u);
        EXPECT_EQ(errors.lines()[0], "hash_findprime: size " + std::to_string(request) +
                                         "requested, consider expanding prime table!");
    }
}

// Walks the whole table through hash_findprime: 188 primes, 11 to 1056049, growing by about 5 to 8 %
// from 257 on (the rows just below the top grow by a hair under 5 %).
TEST_F(HashTest, PrimeTableIsAscendingPrimesGrowingFiveToEightPercent) {
    std::vector<uint32_t> table;
    for (uint32_t p = hash_findprime(0);; p = hash_findprime(p + 1)) {
        table.push_back(p);
        if (p == 1056049) break;
        ASSERT_LT(table.size(), 200u);
    }
    ASSERT_EQ(table.size(), 188u);
    EXPECT_EQ(table[24], 257u);
    for (size_t i = 0; i < table.size(); i++) {
        EXPECT_TRUE(isPrime(table[i])) << table[i];
        if (i > 24) {
            const double growth = double(table[i]) / table[i - 1];
            EXPECT_GE(growth, 1.0499) << table[i - 1] << " -> " << table[i];
            EXPECT_LE(growth, 1.08) << table[i - 1] << " -> " << table[i];
        }
    }
    EXPECT_EQ(table[184], 912211u);
    EXPECT_EQ(table[185], 957821u);
    EXPECT_EQ(table[186], 1005761u);
}

TEST_F(HashTest, InitialisersRoundTheSizeUp) {
    initStrings(256);
    EXPECT_EQ(strings.size, 257u);
    hash_add(&strings, "kept", 1, 0);
    // A new size on re-initialisation: the old array, with its entries, must still be freed whole.
    initStrings(16384);
    EXPECT_EQ(strings.size, 16519u);
    EXPECT_EQ(hash_find(&strings, "kept"), -1);
    hash_add(&strings, "kept", 2, 0);
    initStrings(11);
    EXPECT_EQ(strings.size, 11u);
    initInts(0);
    EXPECT_EQ(ints.size, 11u);
    for (uint32_t i = 0; i < ints.size; i++)
        EXPECT_EQ(ints.items[i].next, nullptr);
}

// ---- string table

TEST_F(HashTest, StringLookupIsExactAndNocaseLookupIgnoresCase) {
    initStrings(256);
    hash_add(&strings, "wallpicnum", 42, 0);
    EXPECT_EQ(hash_find(&strings, "wallpicnum"), 42);
    EXPECT_EQ(hash_find(&strings, "WALLPICNUM"), -1);
    EXPECT_EQ(hash_findnocase(&strings, "WALLPICNUM"), 42);
    EXPECT_EQ(hash_findnocase(&strings, "WallPicNum"), 42);
    EXPECT_EQ(hash_find(&strings, "wallpicnu"), -1);
    EXPECT_EQ(hash_findnocase(&strings, "wallpicnumx"), -1);
    EXPECT_EQ(hash_find(&strings, ""), -1);
}

TEST_F(HashTest, ReplaceFlagDecidesWhichValueStays) {
    initStrings(11);
    hash_add(&strings, "key", 1, 0);
    hash_add(&strings, "key", 2, 0);
    EXPECT_EQ(hash_find(&strings, "key"), 1);
    hash_add(&strings, "key", 3, 1);
    EXPECT_EQ(hash_find(&strings, "key"), 3);
    // Still one entry for the key in the whole table.
    int entries = 0;
    for (uint32_t i = 0; i < strings.size; i++)
        for (HashEntry* e = strings.items[i]; e; e = e->next)
            entries += std::string(e->key) == "key";
    EXPECT_EQ(entries, 1);
}

TEST_F(HashTest, CaseVariantsShareABucketAndNocaseFindsTheFirstAdded) {
    initStrings(257);
    hash_add(&strings, "sky", 10, 0);
    hash_add(&strings, "SKY", 20, 0);
    EXPECT_EQ(hash_find(&strings, "sky"), 10);
    EXPECT_EQ(hash_find(&strings, "SKY"), 20);
    EXPECT_EQ(hash_findnocase(&strings, "sKy"), 10);
    int bucketsUsed = 0;
    for (uint32_t i = 0; i < strings.size; i++)
        if (strings.items[i]) {
            bucketsUsed++;
            ASSERT_NE(strings.items[i]->next, nullptr);
            EXPECT_STREQ(strings.items[i]->key, "sky"); // insertion order
            EXPECT_STREQ(strings.items[i]->next->key, "SKY");
        }
    EXPECT_EQ(bucketsUsed, 1);
}

TEST_F(HashTest, DeletingAStringKeyRemovesExactlyThatEntry) {
    // 11 buckets and 40 keys: every bucket holds a chain, so keys are removed from its head, middle
    // and end.
    initStrings(11);
    for (int i = 0; i < 40; i++)
        hash_add(&strings, ("k" + std::to_string(i)).c_str(), i, 0);
    hash_add(&strings, "K7", 700, 0);
    EXPECT_EQ(hash_delete(&strings, "k7"), 1);
    EXPECT_EQ(hash_find(&strings, "k7"), -1);
    EXPECT_EQ(hash_find(&strings, "K7"), 700) << "only the exact key goes";
    EXPECT_EQ(hash_delete(&strings, "k7"), 0);
    EXPECT_EQ(hash_delete(&strings, "absent"), 0);
    for (int i = 0; i < 40; i += 3)
        hash_delete(&strings, ("k" + std::to_string(i)).c_str());
    int entries = 0;
    for (uint32_t b = 0; b < strings.size; b++)
        for (HashEntry* e = strings.items[b]; e; e = e->next)
            entries++;
    EXPECT_EQ(entries, 40 - 1 - 14 + 1);
    for (int i = 0; i < 40; i++) {
        const intptr_t expected = i % 3 == 0 || i == 7 ? -1 : i;
        EXPECT_EQ(hash_find(&strings, ("k" + std::to_string(i)).c_str()), expected) << i;
    }
    hash_add(&strings, "k7", 77, 0);
    EXPECT_EQ(hash_find(&strings, "k7"), 77);
}

TEST_F(HashTest, KeysAreCopiedAndReinitialisingEmptiesTheTable) {
    initStrings(11);
    char key[] = "alias";
    hash_add(&strings, key, 5, 0);
    key[0] = 'x';
    EXPECT_EQ(hash_find(&strings, "alias"), 5);
    // Many keys in few buckets, then the same size again: all gone, usable again.
    for (int i = 0; i < 200; i++)
        hash_add(&strings, ("k" + std::to_string(i)).c_str(), i, 0);
    EXPECT_EQ(hash_find(&strings, "k199"), 199);
    initStrings(strings.size);
    EXPECT_EQ(strings.size, 11u);
    EXPECT_EQ(hash_find(&strings, "alias"), -1);
    EXPECT_EQ(hash_find(&strings, "k199"), -1);
    hash_add(&strings, "alias", 6, 0);
    EXPECT_EQ(hash_find(&strings, "alias"), 6);
}

// ---- integer table

TEST_F(HashTest, IntegerTableHoldsExactlyItsSize) {
    initInts(64);
    ASSERT_EQ(ints.size, 67u);
    for (uint64_t k = 0; k < 67; k++)
        inthash_add(&ints, k * 0x9E3779B97F4A7C15ull, int64_t(k), 0);
    for (uint64_t k = 0; k < 67; k++)
        EXPECT_EQ(inthash_find(&ints, k * 0x9E3779B97F4A7C15ull), int64_t(k));
    EXPECT_EQ(slotsInUse(), 67u);
    // Known keys may still be set when full.
    inthash_add(&ints, 0, 100, 1);
    EXPECT_EQ(inthash_find(&ints, 0), 100);
}

TEST_F(HashTest, AddingToAFullIntegerTableEndsTheProcess) {
    initInts(64);
    for (uint64_t k = 0; k < 67; k++)
        inthash_add(&ints, k, 1, 0);
    EXPECT_EXIT(inthash_add(&ints, 67, 1, 0), testing::ExitedWithCode(1),
                "fatal_exit\\(inthash_add\\(\\): table full!\\) at .* in inthash_add\\(\\)");
}

TEST_F(HashTest, KeyZeroIsOrdinaryAndReplaceFlagHolds) {
    initInts(11);
    EXPECT_EQ(inthash_find(&ints, 0), -1);
    inthash_add(&ints, 0, 7, 0);
    EXPECT_EQ(inthash_find(&ints, 0), 7);
    inthash_add(&ints, 0, 8, 0);
    EXPECT_EQ(inthash_find(&ints, 0), 7);
    inthash_add(&ints, 0, 9, 1);
    EXPECT_EQ(inthash_find(&ints, 0), 9);
    inthash_add(&ints, UINT64_MAX, -5, 0);
    EXPECT_EQ(inthash_find(&ints, UINT64_MAX), -5);
    inthash_delete(&ints, 0);
    EXPECT_EQ(inthash_find(&ints, 0), -1);
    EXPECT_EQ(inthash_find(&ints, UINT64_MAX), -5);
    EXPECT_EQ(slotsInUse(), 1u);
}

// Keys A and B share home slot h, so B goes to h+1; C's home is h+1, so it goes to h+2 at the chain's
// end. Removing B must not strand C, whose lookup starts at h+1.
TEST_F(HashTest, DeletingAKeyKeepsAKeyWhoseHomeWasItsSlotFindable) {
    const uint32_t size = 109;
    const std::vector<long> homes = learnHomes(size, 3000);
    ASSERT_EQ(ints.size, size);
    uint64_t a = 0, b = 0, c = 0;
    bool found = false;
    for (uint64_t i = 0; i < homes.size() && !found; i++)
        for (uint64_t j = i + 1; j < homes.size() && !found; j++) {
            if (homes[i] != homes[j] || homes[i] + 2 >= long(size)) continue;
            for (uint64_t k = 0; k < homes.size() && !found; k++)
                if (homes[k] == homes[i] + 1) {
                    a = i, b = j, c = k;
                    found = true;
                }
        }
    ASSERT_TRUE(found);

    initInts(size);
    inthash_add(&ints, a, 100, 0);
    inthash_add(&ints, b, 200, 0);
    inthash_add(&ints, c, 300, 0);
    const long h = homes[a];
    ASSERT_EQ(slotOf(a), h);
    ASSERT_EQ(slotOf(b), h + 1);
    ASSERT_EQ(slotOf(c), h + 2);

    inthash_delete(&ints, b);
    EXPECT_EQ(inthash_find(&ints, b), -1);
    EXPECT_EQ(inthash_find(&ints, a), 100);
    EXPECT_EQ(inthash_find(&ints, c), 300);
    EXPECT_EQ(slotsInUse(), 2u);

    // And from the head: removing A (in its home slot, with a chain behind it) keeps C.
    inthash_add(&ints, b, 200, 0);
    inthash_delete(&ints, a);
    EXPECT_EQ(inthash_find(&ints, a), -1);
    EXPECT_EQ(inthash_find(&ints, b), 200);
    EXPECT_EQ(inthash_find(&ints, c), 300);
    EXPECT_EQ(slotsInUse(), 2u);

    // The chain's last slot, then an absent key.
    inthash_delete(&ints, c);
    EXPECT_EQ(inthash_find(&ints, b), 200);
    inthash_delete(&ints, 999999);
    EXPECT_EQ(inthash_find(&ints, b), 200);
    EXPECT_EQ(slotsInUse(), 1u);
}

// Forty keys of one home slot make one long chain; removing its head, then a middle key, keeps every
// other key, whatever the length of the chain behind the removed one.
TEST_F(HashTest, DeletingFromALongChainKeepsTheRest) {
    const std::vector<long> homes = learnHomes(67, 6000);
    std::vector<uint64_t> sameHome;
    for (uint64_t key = 0; key < homes.size() && sameHome.size() < 40; key++)
        if (homes[key] == homes[0]) sameHome.push_back(key);
    ASSERT_EQ(sameHome.size(), 40u);
    initInts(67);
    for (uint64_t key : sameHome)
        inthash_add(&ints, key, int64_t(key) + 1000, 0);
    inthash_delete(&ints, sameHome[0]);
    inthash_delete(&ints, sameHome[20]);
    EXPECT_EQ(inthash_find(&ints, sameHome[0]), -1);
    EXPECT_EQ(inthash_find(&ints, sameHome[20]), -1);
    for (size_t i = 1; i < sameHome.size(); i++) {
        if (i != 20) {
            EXPECT_EQ(inthash_find(&ints, sameHome[i]), int64_t(sameHome[i]) + 1000) << i;
        }
    }
    EXPECT_EQ(slotsInUse(), 38u);
}

// A key whose home slot is taken goes to the first free slot found by stepping forward from the end
// of the chain through its home slot, wrapping at the end of the array. Checked on every add of a
// random mix of adds and deletes in a small table kept nearly full, against a plain search over the
// slots' links.
TEST_F(HashTest, CollidingKeyTakesTheFirstFreeSlotAfterItsChainEnd) {
    const uint32_t size = 67;
    const std::vector<long> homes = learnHomes(size, 2000);
    std::mt19937 random(77);
    initInts(size);
    std::set<uint64_t> present;
    for (int step = 0; step < 20000; step++) {
        const uint64_t key = random() % homes.size();
        if (random() % 3 == 0) {
            inthash_delete(&ints, key);
            present.erase(key);
            continue;
        }
        if (present.count(key) || present.size() == ints.size) continue;
        long expected = homes[key];
        const IntHashSlot* end = &ints.items[expected];
        if (end->next) {
            while (end->next != end)
                end = end->next;
            expected = end - ints.items;
            do
                expected = (expected + 1) % long(size);
            while (ints.items[expected].next);
        }
        inthash_add(&ints, key, 1, 0);
        present.insert(key);
        ASSERT_EQ(slotOf(key), expected) << "step " << step;
    }
}

// Keys that differ only in a few bits (sequential numbers, strides, multiples of the slot count) spread
// over the home slots as random keys do. Seen from outside: the number of chains (slots in use that
// no other slot links to). 100,000 keys over about 200,000 slots start about 75,000 chains when spread
// at random; keys piled on a few thousand home slots start only a few thousand.
TEST_F(HashTest, SequentialAndStridedKeysSpreadOverTheSlots) {
    initInts(200000);
    const uint64_t slots = ints.size;
    for (const uint64_t stride :
         {uint64_t(1), uint64_t(4096), uint64_t(1) << 20, uint64_t(1) << 32, slots, 3 * slots, uint64_t(0)}) {
        initInts(200000);
        std::mt19937_64 random(5);
        for (uint64_t i = 0; i < 100000; i++)
            inthash_add(&ints, stride ? i * stride : random(), 1, 0);
        std::vector<bool> linkedTo(ints.size);
        for (uint32_t i = 0; i < ints.size; i++)
            if (ints.items[i].next && ints.items[i].next != &ints.items[i])
                linkedTo[size_t(ints.items[i].next - ints.items)] = true;
        uint32_t chains = 0;
        for (uint32_t i = 0; i < ints.size; i++)
            chains += ints.items[i].next && !linkedTo[i];
        EXPECT_GT(chains, 60000u) << "stride " << stride << " (0: random keys)";
    }
}

// Random adds, replacements, deletes and lookups against std::unordered_map, in a small table kept
// nearly full so chains are long and run into each other.
TEST_F(HashTest, RandomOperationsAgreeWithAReferenceMap) {
    std::mt19937_64 random(20240611);
    for (uint32_t size : {11u, 67u, 257u}) {
        initInts(size);
        std::unordered_map<uint64_t, int64_t> model;
        const uint64_t keyRange = size * 2;
        for (int step = 0; step < 20000; step++) {
            const uint64_t key = random() % keyRange * 0x10001; // spread over all eight bytes' hash
            const int operation = int(random() % 10);
            if (operation < 5) {
                if (model.size() >= ints.size && !model.count(key)) continue;
                const int64_t value = int64_t(random() % 1000000);
                const int replace = int(random() & 1);
                inthash_add(&ints, key, value, replace);
                if (!model.count(key) || replace) model[key] = value;
            } else if (operation < 9) {
                inthash_delete(&ints, key);
                model.erase(key);
            }
            const auto it = model.find(key);
            ASSERT_EQ(inthash_find(&ints, key), it == model.end() ? -1 : it->second)
                << "size " << size << " step " << step;
            if (step % 64 == 0) {
                ASSERT_EQ(slotsInUse(), model.size()) << "size " << size << " step " << step;
                for (const auto& [k, v] : model)
                    ASSERT_EQ(inthash_find(&ints, k), v) << "size " << size << " step " << step;
            }
        }
        for (const auto& [k, v] : model)
            ASSERT_EQ(inthash_find(&ints, k), v);
    }
}

/*
 * Checks that the sprite lists, which chain sprites by sector and by status through index arrays,
 * stay consistent under inserts, deletes, sector moves and status moves. Hand-written cases pin
 * exact indices and refusals, one test checks the state after a reset, and a random run compares
 * the real arrays with a simple model. The arrays are global, so each test calls
 * spriteListsReset() before it relies on particular indices. Free sprites form one more status
 * list, at index MAXSTATUS, which is taken from at the head and refilled at the tail.
 */
#include "engine/map/spritelist.h"
#include "tests/support/fixture.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <random>
#include <vector>

namespace {

class SpriteListTest : public OstravelTest {};

// Follows the links from head until a negative index. The size limit stops a looped chain at
// MAXSPRITES + 1 entries, longer than a valid list can be, so a comparison fails instead of the
// test hanging.
std::vector<int> walk(int head, const int16_t* next) {
    std::vector<int> out;
    for (int i = head; i >= 0 && out.size() <= MAXSPRITES; i = next[i])
        out.push_back(i);
    return out;
}
std::vector<int> sectorList(int s) {
    return walk(headspritesect[s], nextspritesect);
}
// Passing MAXSTATUS yields the free list, because free sprites use the same status links.
std::vector<int> statusList(int s) {
    return walk(headspritestat[s], nextspritestat);
}

// A case may use literal sprite numbers because the runner resets the lists first; name is shown
// when an expectation in run fails.
struct EdgeCase {
    const char* name;
    std::function<void()> run;
};

const EdgeCase kEdgeCases[] = {
    {"fresh lists hand out 0, 1, 2; a freed 0 comes back only after 16383",
     [] {
         EXPECT_EQ(insertsprite(0, 0), 0);
         EXPECT_EQ(insertsprite(0, 0), 1);
         EXPECT_EQ(insertsprite(0, 0), 2);
         EXPECT_EQ(deletesprite(0), 0);
         EXPECT_EQ(insertsprite(0, 0), 3);
         // The free list is now 4 to 16383 followed by 0, so the loop must use up all the others
         // before 0 returns. The -1 test ends it if the list runs dry without ever yielding 0.
         int last = 3;
         while (last != 0 && last != -1)
             last = insertsprite(1, 2);
         EXPECT_EQ(last, 0);
         EXPECT_EQ(sprites[0].sectnum, 1);
         EXPECT_EQ(Numsprites, MAXSPRITES);
     }},
    {"a full map refuses; one delete makes that sprite head and tail of the free list",
     [] {
         for (int i = 0; i < MAXSPRITES; ++i)
             ASSERT_EQ(insertsprite(i % 7, i % 5), i);
         EXPECT_EQ(spriteFreeTail, -1);
         EXPECT_EQ(headspritestat[MAXSTATUS], -1);
         EXPECT_EQ(insertsprite(0, 0), -1);
         EXPECT_EQ(Numsprites, MAXSPRITES);
         // With the free list empty, the freed sprite has no neighbours, so both ends must point
         // at 777 and both of its links must be -1.
         EXPECT_EQ(deletesprite(777), 0);
         EXPECT_EQ(headspritestat[MAXSTATUS], 777);
         EXPECT_EQ(spriteFreeTail, 777);
         EXPECT_EQ(prevspritestat[777], -1);
         EXPECT_EQ(nextspritestat[777], -1);
     }},
    {"deleting a free sprite is refused and changes nothing",
     [] {
         const int16_t head = headspritestat[MAXSTATUS], tail = spriteFreeTail;
         EXPECT_EQ(deletesprite(5), -1);
         EXPECT_EQ(deletesprite(-1), -1);
         EXPECT_EQ(deletesprite(MAXSPRITES), -1);
         EXPECT_EQ(headspritestat[MAXSTATUS], head);
         EXPECT_EQ(spriteFreeTail, tail);
         EXPECT_EQ(Numsprites, 0);
     }},
    {"a sector list holds its sprites newest first",
     [] {
         const int a = insertsprite(4, 0), b = insertsprite(4, 1), c = insertsprite(4, 0);
         // On fresh lists a, b and c are 0, 1 and 2, so sector 4 reads 2, 1, 0. Status 0 skips b
         // and reads 2, 0.
         EXPECT_EQ(sectorList(4), (std::vector<int>{c, b, a}));
         EXPECT_EQ(statusList(0), (std::vector<int>{c, a}));
         EXPECT_EQ(prevspritesect[c], -1);
     }},
    {"moving to the own sector changes no link; -1 and 4097 are refused",
     [] {
         const int a = insertsprite(2, 0), b = insertsprite(2, 0), c = insertsprite(2, 0);
         const std::vector<int> before = sectorList(2);
         EXPECT_EQ(changespritesect(b, 2), 0);
         // Unlinking b and inserting it again would put it at the head, giving b, c, a; the
         // unchanged order shows that the call left the links alone.
         EXPECT_EQ(sectorList(2), before);
         EXPECT_EQ(changespritesect(a, -1), -1);
         EXPECT_EQ(changespritesect(a, MAXSECTORS + 1), -1);
         EXPECT_EQ(sprites[a].sectnum, 2);
         // b sits between c and a, so this move has to join its two neighbours to each other.
         EXPECT_EQ(changespritesect(b, 9), 0);
         EXPECT_EQ(sectorList(2), (std::vector<int>{c, a}));
         EXPECT_EQ(sectorList(9), (std::vector<int>{b}));
         // Sector MAXSECTORS is accepted once; the sprite stays in use but cannot be moved again.
         EXPECT_EQ(changespritesect(c, MAXSECTORS), 0);
         EXPECT_EQ(changespritesect(c, 3), -1);
         EXPECT_EQ(deletesprite(c), 0);
         EXPECT_EQ(headspritesect[MAXSECTORS], -1);
         EXPECT_EQ(changespritesect(c, 3), -1); // free now
     }},
    {"status changes: 1025, -1 and the free status are refused",
     [] {
         const int a = insertsprite(0, 3);
         EXPECT_EQ(changespritestat(a, MAXSTATUS + 1), -1);
         EXPECT_EQ(changespritestat(a, -1), -1);
         EXPECT_EQ(changespritestat(a, MAXSTATUS), -1);
         EXPECT_EQ(changespritestat(a, 3), 0);
         // 1023 is MAXSTATUS - 1, the highest status a sprite in use can have.
         EXPECT_EQ(changespritestat(a, 1023), 0);
         EXPECT_EQ(statusList(3), std::vector<int>{});
         EXPECT_EQ(statusList(1023), std::vector<int>{a});
         EXPECT_EQ(changespritestat(MAXSPRITES - 1, 0), -1); // free sprite
     }},
    {"insert refuses bad status or sector numbers and changes nothing",
     [] {
         EXPECT_EQ(insertsprite(0, MAXSTATUS), -1);
         EXPECT_EQ(insertsprite(0, -1), -1);
         EXPECT_EQ(insertsprite(-1, 0), -1);
         EXPECT_EQ(insertsprite(MAXSECTORS + 1, 0), -1);
         EXPECT_EQ(Numsprites, 0);
         EXPECT_EQ(headspritestat[MAXSTATUS], 0);
     }},
    {"every field write of the operations bumps the sprite's change counter",
     [] {
         // The counter is compared with its value before the insert, so the case does not depend
         // on a reset clearing it. Index 0 is right because fresh lists hand out sprite 0 first.
         const uint32_t before = spriteChangeCount[0];
         const int a = insertsprite(1, 1); // statnum and sectnum
         EXPECT_EQ(spriteChangeCount[a], before + 2);
         changespritesect(a, 2);
         changespritestat(a, 2);
         EXPECT_EQ(spriteChangeCount[a], before + 4);
         changespritesect(a, 2); // no change, no write
         EXPECT_EQ(spriteChangeCount[a], before + 4);
     }},
};

TEST_F(SpriteListTest, EdgeCases) {
    for (const EdgeCase& c : kEdgeCases) {
        SCOPED_TRACE(c.name);
        spriteListsReset();
        c.run();
    }
}

TEST_F(SpriteListTest, ResetMakesEverySpriteFreeInOrder) {
    // Puts one sprite in use so that the reset has something to undo.
    insertsprite(3, 3);
    spriteListsReset();
    EXPECT_EQ(Numsprites, 0);
    EXPECT_EQ(spriteFreeTail, MAXSPRITES - 1);
    const std::vector<int> free = statusList(MAXSTATUS);
    ASSERT_EQ(free.size(), size_t(MAXSPRITES));
    for (int i = 0; i < MAXSPRITES; ++i) {
        EXPECT_EQ(free[i], i);
        EXPECT_EQ(sprites[i].sectnum, MAXSECTORS);
        EXPECT_EQ(sprites[i].statnum, MAXSTATUS);
    }
    for (int s = 0; s < MAXSECTORS; ++s)
        ASSERT_EQ(headspritesect[s], -1);
    for (int s = 0; s < MAXSTATUS; ++s)
        ASSERT_EQ(headspritestat[s], -1);
}

// A plain model of the lists: vectors kept newest first, the free list as a queue.
struct Model {
    // bySector has one extra entry for sprites moved to sector MAXSECTORS. byStatus has none for
    // MAXSTATUS, since freeList plays that part.
    std::vector<std::vector<int>> bySector, byStatus;
    std::deque<int> freeList;
    // A stat of MAXSTATUS marks a sprite as free. A sect of MAXSECTORS does not, because a sprite
    // in use can be there too.
    std::vector<int> sect, stat;
    Model()
        : bySector(MAXSECTORS + 1), byStatus(MAXSTATUS), sect(MAXSPRITES, MAXSECTORS),
          stat(MAXSPRITES, MAXSTATUS) {
        for (int i = 0; i < MAXSPRITES; ++i)
            freeList.push_back(i);
    }
    // The sprite must be in the list, as erasing the end iterator is undefined. Callers take the
    // list from the sprite's recorded sector or status after ruling out a free sprite.
    static void erase(std::vector<int>& list, int i) { list.erase(std::find(list.begin(), list.end(), i)); }
};

// Compares the forward chain first, then requires each back link to name the entry before it, with
// -1 at the head. The ASSERT macros need a function returning void, which is why the check helpers
// return nothing.
void checkList(const std::vector<int>& expected, int head, const int16_t* prev, const int16_t* next) {
    const std::vector<int> got = walk(head, next);
    ASSERT_EQ(got, expected);
    for (size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(prev[got[k]], k == 0 ? -1 : got[k - 1]);
}

// Looks only at the ends and the count, so it costs little enough to run after every step.
void checkFreeEnds(const Model& m) {
    ASSERT_EQ(headspritestat[MAXSTATUS], m.freeList.empty() ? -1 : m.freeList.front());
    ASSERT_EQ(spriteFreeTail, m.freeList.empty() ? -1 : m.freeList.back());
    ASSERT_EQ(Numsprites, MAXSPRITES - int(m.freeList.size()));
}

void checkEverything(const Model& m) {
    for (int s = 0; s <= MAXSECTORS; ++s)
        checkList(m.bySector[s], headspritesect[s], prevspritesect, nextspritesect);
    for (int s = 0; s < MAXSTATUS; ++s)
        checkList(m.byStatus[s], headspritestat[s], prevspritestat, nextspritestat);
    checkList(std::vector<int>(m.freeList.begin(), m.freeList.end()), headspritestat[MAXSTATUS],
              prevspritestat, nextspritestat);
    for (int i = 0; i < MAXSPRITES; ++i) {
        ASSERT_EQ(sprites[i].sectnum, m.sect[i]);
        ASSERT_EQ(sprites[i].statnum, m.stat[i]);
    }
    checkFreeEnds(m);
}

// 100,000 seeded random operations (valid and refused ones) against the model. After each step the
// lists the step touched, the sprite's record and the free list's ends are compared; everything is
// compared every 5,000 steps and at the end.
TEST_F(SpriteListTest, RandomSequenceKeepsEveryInvariant) {
    spriteListsReset();
    Model m;
    // The fixed seed and plain remainders give the same sequence on each run, so a failing step
    // can be reproduced.
    std::mt19937 rng(20261214);
    // Few sectors and statuses make the lists long, so removals hit middles and tails as well as
    // heads.
    constexpr int kSectors = 40, kStatuses = 24;
    // Tries 64 random draws for a sprite in use, then settles for any sprite. The result can
    // therefore be free, above all on a nearly empty map, and callers must expect a refusal.
    auto anyInUse = [&]() {
        for (int tries = 0; tries < 64; ++tries) {
            const int i = int(rng() % MAXSPRITES);
            if (m.stat[i] != MAXSTATUS) return i;
        }
        return int(rng() % MAXSPRITES);
    };
    for (int step = 0; step < 100000; ++step) {
        const unsigned op = rng() % 100;
        // Drift between a nearly empty and a nearly full map so both ends of the free list get exercised.
        const bool filling = (step / 20000) % 2 == 0;
        // While filling, 40 in 100 steps insert and 15 delete; otherwise 20 insert and 35 delete.
        // Sector moves keep 25 and status moves 20 in both phases.
        if (op < (filling ? 40u : 20u)) {
            const int sect = int(rng() % kSectors), stat = int(rng() % kStatuses);
            const int got = insertsprite(sect, stat);
            if (m.freeList.empty()) {
                ASSERT_EQ(got, -1);
            } else {
                ASSERT_EQ(got, m.freeList.front());
                m.freeList.pop_front();
                m.bySector[sect].insert(m.bySector[sect].begin(), got);
                m.byStatus[stat].insert(m.byStatus[stat].begin(), got);
                m.sect[got] = sect;
                m.stat[got] = stat;
                checkList(m.bySector[sect], headspritesect[sect], prevspritesect, nextspritesect);
                checkList(m.byStatus[stat], headspritestat[stat], prevspritestat, nextspritestat);
            }
        } else if (op < 55) {
            // One time in eight the sprite is drawn without regard to its state, so deletes of
            // free sprites are tried as well.
            const int i = (rng() % 8 == 0) ? int(rng() % MAXSPRITES) : anyInUse();
            const int oldSect = m.sect[i], oldStat = m.stat[i];
            const int got = deletesprite(i);
            if (oldStat == MAXSTATUS) {
                ASSERT_EQ(got, -1);
            } else {
                ASSERT_EQ(got, 0);
                Model::erase(m.bySector[oldSect], i);
                Model::erase(m.byStatus[oldStat], i);
                m.freeList.push_back(i);
                m.sect[i] = MAXSECTORS;
                m.stat[i] = MAXSTATUS;
                checkList(m.bySector[oldSect], headspritesect[oldSect], prevspritesect, nextspritesect);
                checkList(m.byStatus[oldStat], headspritestat[oldStat], prevspritestat, nextspritestat);
                // A freed sprite joins the tail, so nothing may follow it.
                ASSERT_EQ(nextspritestat[i], -1);
            }
        } else if (op < 80) {
            const int i = anyInUse();
            const int target =
                (rng() % 16 == 0) ? int(rng() % 3) * 4097 - 1 : int(rng() % kSectors); // -1, 4096, 8193
            const int oldSect = m.sect[i];
            const int got = changespritesect(i, target);
            // A sprite in use at sector MAXSECTORS is refused whatever the target, while
            // MAXSECTORS itself is a valid target.
            const bool ok =
                m.stat[i] != MAXSTATUS && oldSect != MAXSECTORS && target >= 0 && target <= MAXSECTORS;
            ASSERT_EQ(got, ok ? 0 : -1);
            // A move to the current sector succeeds but keeps the sprite's place, so the model
            // must not move it to the front.
            if (ok && target != oldSect) {
                Model::erase(m.bySector[oldSect], i);
                m.bySector[target].insert(m.bySector[target].begin(), i);
                m.sect[i] = target;
                checkList(m.bySector[oldSect], headspritesect[oldSect], prevspritesect, nextspritesect);
                checkList(m.bySector[target], headspritesect[target], prevspritesect, nextspritesect);
            }
        } else {
            const int i = anyInUse();
            // The rare branch gives 1025, 1024 or 1023: the first two are refused, the last is
            // accepted and fills a list outside the usual 24.
            const int target = (rng() % 16 == 0) ? 1025 - int(rng() % 3) : int(rng() % kStatuses);
            const int oldStat = m.stat[i];
            const int got = changespritestat(i, target);
            const bool ok = oldStat != MAXSTATUS && target >= 0 && target < MAXSTATUS;
            ASSERT_EQ(got, ok ? 0 : -1);
            if (ok && target != oldStat) {
                Model::erase(m.byStatus[oldStat], i);
                m.byStatus[target].insert(m.byStatus[target].begin(), i);
                m.stat[i] = target;
                checkList(m.byStatus[oldStat], headspritestat[oldStat], prevspritestat, nextspritestat);
                checkList(m.byStatus[target], headspritestat[target], prevspritestat, nextspritestat);
            }
        }
        checkFreeEnds(m);
        // True at steps 4999, 9999 and so on; the full comparison walks every list, too slow for
        // each step.
        if (step % 5000 == 4999) {
            SCOPED_TRACE(step);
            checkEverything(m);
        }
    }
    checkEverything(m);
}

} // namespace

// The corruption checker.
#include "editor/services/corruptcheck.h"

#include "editor/services/settings.h"
#include "editor/services/tilenames.h"

#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Walks the map for broken structure, lists the subject of each error in corruptErrors and rates
// it from 0 to 5. editor_checkCorruption tests the counts first, since the later loops index by
// them, then the sectors, with each sector's walls and their room-over-room links, then the
// sprites, and last the sprite lists. One Check object passes through all of it, carrying the
// print threshold and the levels met so far; the highest becomes the result and corruptLevel. A
// full error list stops the check. The map is only read, except that an out-of-range picnum is set
// to 0.
int32_t corruptErrorCount;
int32_t corruptErrors[CORRUPT_MAX_ERRORS];
int32_t corruptLevel;

namespace {
struct CheckState {
    // One bit per sprite number, set while walking the sector lists and cleared while walking the status
    // lists; kept between checks (the list test clears it at its start).
    uint8_t spriteMarks[MAXSPRITES / 8] = {};
};
CheckState state;

void corruptcheck_reset() {
    corruptErrorCount = 0;
    memset(corruptErrors, 0, sizeof corruptErrors);
    corruptLevel = 0;
    state = {};
}
const TestResetHook resetHook(corruptcheck_reset);

// The bound is inclusive: a sprite at 524288 or -524288 passes, one at 524289 is reported.
constexpr int32_t GRID_LIMIT = 524288;

// Bit i & 7 of byte i >> 3: number 13 is bit 5 of byte 1.
bool marked(const uint8_t* bits, int i) {
    return (bits[i >> 3] >> (i & 7)) & 1;
}
void mark(uint8_t* bits, int i, bool on) {
    if (on)
        bits[i >> 3] |= uint8_t(1 << (i & 7));
    else
        bits[i >> 3] &= uint8_t(~(1 << (i & 7)));
}

// Comparisons against the walls an index names: an index outside the map names no point, so such a
// comparison is never a match.
bool samePoint(int a, int b) {
    // Compares the start points of two walls; to compare where walls end, callers pass point2Of of
    // each.
    return wallInMap(a) && wallInMap(b) && walls[a].x == walls[b].x && walls[a].y == walls[b].y;
}
// The -1 for a wall outside the map makes samePoint answer false, so the two can be nested without
// a test in between.
int point2Of(int w) {
    return wallInMap(w) ? walls[w].point2 : -1;
}

// The room-over-room next wall of a side as the record stores it, whether or not it names a wall of the
// map; -1 when the side has none (or the map holds no bunch, where those bits are ordinary flags).
int storedNextWall(int w, int cf) {
    if (!yaxMapHasBunches()) return -1;
    const wall& record = walls[w];
    // With cstat bit 0x400 set, lotag holds the link on the ceiling side; bit 0x800 does the same
    // for extra on the floor side. The value comes back unchecked, so callers must compare it with
    // numwalls before using it as an index.
    if (cf == 0) return (record.cstat & 0x400) ? record.lotag : -1;
    return (record.cstat & 0x800) ? record.extra : -1;
}

// The running state of one check. Each loop points element at a level of its own before testing,
// error raises that level, and the loop then folds it into structureLevel. That lets the wall
// tests ask how bad this one wall is, apart from the rest of the map.
struct Check {
    int32_t threshold;
    int structureLevel = 0;
    int spriteLevel = 0;
    int* element = nullptr; // the level of the sector, wall or sprite part in progress
    bool stopped = false;
    int stopLevel = 0; // the level of the element in progress when the check stopped

    // A threshold of 3 prints levels 3, 4 and 5; one above 5 prints no error text at all.
    bool prints(int level) const { return threshold <= level; }

    // Lists an error of `level` about `subject` and prints its message ("#n: " and the text) when the
    // threshold allows. False (and the check stops) when the list is already full.
    bool error(int32_t subject, int level, const char* format, ...) __attribute__((format(printf, 4, 5))) {
        // Raised before the test for a full list, so an error that no longer fits still counts
        // towards the result, by way of stopLevel.
        if (element) *element = std::max(*element, level);
        if (corruptErrorCount >= CORRUPT_MAX_ERRORS) {
            // stopped is still false only at the first error that does not fit, so this notice
            // cannot appear twice.
            if (!stopped && prints(structureLevel)) osd_printf("!! too many errors, stopping. !!\n");
            stopped = true;
            stopLevel = element ? *element : 0;
            return false;
        }
        // Listed whatever the threshold is: the threshold governs the printing, not the list or
        // the level.
        corruptErrors[corruptErrorCount++] = subject;
        if (prints(level)) {
            char text[512];
            // The count has already gone up, so the first error is numbered #1. The text after the
            // prefix is cut to what is left of the buffer.
            const int prefix = snprintf(text, sizeof text, "#%d: ", corruptErrorCount);
            va_list args;
            va_start(args, format);
            vsnprintf(text + prefix, sizeof text - size_t(prefix), format, args);
            va_end(args);
            osd_printf("%s", text);
        }
        return true;
    }
};

const char* sideWord(int cf) {
    return cf == 0 ? "UPWALL" : "DOWNWALL";
}
const char* sideSuggestion(int cf) {
    return cf == 0 ? "upwall" : "downwall";
}

// The room-over-room tests of wall j of sector i on side cf.
void checkWallSide(Check& check, int i, int j, int cf) {
    const int u = storedNextWall(j, cf);
    if (u < 0) return;
    const int32_t subject = CORRUPT_SUBJECT_WALL + j;
    // Must return here: storedNextWall(u, ...) further down reads walls[u] without a range test.
    if (u >= numwalls) {
        check.error(subject, 4, "WALL %d's %s=%d out of range: numwalls=%d\n", j, sideWord(cf), u, numwalls);
        return;
    }
    // Set once u is known to be the wrong partner. The reverse link is then not tested, since a
    // link back from a wrong wall says nothing.
    bool mismatched = false;
    if (u == j) {
        if (!check.error(subject, 4, "WALL %d's %s is itself\n", j, sideWord(cf))) return;
        mismatched = true;
    } else if (!(samePoint(j, u) && samePoint(point2Of(j), point2Of(u)))) {
        if (!check.error(subject, 4, "WALL %d's and its %s=%d's endpoints are inconsistent\n", j,
                         sideWord(cf), u))
            return;
        mismatched = true;
    }

    // A link on side cf needs the sector to belong to a bunch on that side; without one there is
    // no list to search for a partner either.
    const int bunch = yaxGetBunch(i, cf);
    if (bunch < 0 || bunch >= yaxBunchCount) {
        if (!check.error(subject, 4, "WALL %d has %s=%d, but its %s bunchnum=%d is invalid\n", j,
                         sideWord(cf), u, cf == 0 ? "ceiling" : "floor", bunch))
            return;
        osd_printf("    will clear wall %d's %s to -1 on tryfix\n", j, sideSuggestion(cf));
    } else if (mismatched && corruptErrorCount < CORRUPT_MAX_ERRORS && check.threshold < 5) {
        // A wall on the bunch's other side that runs along j could be its partner.
        const int otherSide = 1 - cf, end = point2Of(j);
        // steps bounds the walk: a bunch cannot hold more sectors than the map, so a list that
        // loops back on itself still ends.
        int found = -1, steps = 0;
        bool several = false;
        for (int s = yaxBunchFirstSector[otherSide][bunch];
             sectorInMap(s) && !several && steps++ < numsectors; s = yaxBunchNextSector[otherSide][s]) {
            const WallRange r = sectorWalls(s);
            for (int w = r.first; w < r.end; ++w) {
                // Linked walls above and below run the same way, so start is compared with start
                // and end with end, unlike a nextwall, which runs the opposite way.
                if (w == j || !samePoint(w, j) || !samePoint(point2Of(w), end)) continue;
                // A second match leaves the partner ambiguous, so no wall is proposed; several
                // ends the loop over sectors as well.
                if (found >= 0) {
                    osd_printf("    found more than one matching wall: at least %d and %d\n", found, w);
                    several = true;
                    break;
                }
                found = w;
            }
        }
        if (!several) {
            if (found >= 0)
                osd_printf("    will set wall %d's %s to %d on tryfix\n", j, sideSuggestion(cf), found);
            else
                osd_printf("    found no matching walls!\n");
        }
    }
    // The link must hold both ways: if wall 10's upwall is 40, wall 40's downwall has to be 10.
    if (!mismatched) {
        const int back = storedNextWall(u, 1 - cf);
        if (back != j) {
            if (!check.error(subject, 4, "WALL %d's %s=%d's reverse link wrong (expected %d, have %d)\n", j,
                             sideWord(cf), u, j, back))
                return;
            if (check.threshold <= 4)
                osd_printf("   will set wall %d's %s=%d's %s to %d on tryfix\n", j, sideSuggestion(cf), u,
                           sideSuggestion(1 - cf), j);
        }
    }
}

// Per-check data of the already-referenced test: which walls were named as next wall, and by whom.
struct Referenced {
    // One bit per wall. firstNamer[n] is meaningful only when bit n is set here, as that array is
    // not cleared when allocated. Both stay null when the test is switched off.
    uint8_t* named = nullptr;
    int16_t* firstNamer = nullptr;
};

// Tests one wall of sector i, its own indices first and its relations to other walls after.
// wallLevel gathers the errors of this wall alone, and later tests use it to decide whether the
// indices can be followed. When the list fills up, the early return skips the fold into
// structureLevel; stopLevel has kept the level by then.
void checkWall(Check& check, int i, int j, Referenced& referenced) {
    int wallLevel = 0;
    check.element = &wallLevel;
    const int32_t subject = CORRUPT_SUBJECT_WALL + j;
    const wall& w = walls[j];
    // end is exclusive: with wallptr 8 and wallnum 4, point2 may be 8 to 11.
    const int first = sectors[i].wallptr, end = first + sectors[i].wallnum;

    // Each test returns at once when the list is full: the check stops there.
    if (w.point2 < first || w.point2 >= end) {
        // The cast turns a negative point2 into a large number, so it rates 5 like one past the
        // array; an index that merely leaves the sector rates 4.
        const bool ok =
            uint16_t(w.point2) >= MAXWALLS
                ? check.error(subject, 5, "^10PANIC!!!^O WALL[%d].POINT2=%d INVALID!!!\n", j, w.point2)
                : check.error(subject, 4, "WALL[%d].POINT2=%d out of range [%d, %d]\n", j, w.point2, first,
                              end - 1);
        if (!ok) return;
    }
    // Only the upper bound is tested, because a negative nextwall means a wall with nothing behind
    // it.
    if (w.nextwall >= numwalls) {
        const bool ok = w.nextwall >= MAXWALLS
                            ? check.error(subject, 5, "WALL[%d].NEXTWALL=%d INVALID!!!\n", j, w.nextwall)
                            : check.error(subject, 4, "WALL[%d].NEXTWALL=%d out of range: numwalls=%d\n", j,
                                          w.nextwall, numwalls);
        if (!ok) return;
        osd_printf("    will make wall %d white on tryfix\n", j);
    }
    if (w.nextsector >= numsectors) {
        const bool ok = w.nextsector >= MAXSECTORS
                            ? check.error(subject, 5, "WALL[%d].NEXTSECTOR=%d INVALID!!!\n", j, w.nextsector)
                            : check.error(subject, 4, "WALL[%d].NEXTSECTOR=%d out of range: numsectors=%d\n",
                                          j, w.nextsector, numsectors);
        if (!ok) return;
        osd_printf("    will make wall %d white on tryfix\n", j);
    }
    if (w.nextwall >= first && w.nextwall < end) {
        if (!check.error(subject, 4, "WALL[%d].NEXTWALL is its own sector's wall\n", j)) return;
    }
    // A point2 outside the map never matches, so a wall reported for that above is not reported
    // again as having no length.
    if (samePoint(j, w.point2)) {
        if (!check.error(subject, 3, "WALL[%d] has length 0\n", j)) return;
    }
    for (int cf = 0; cf < 2; ++cf) {
        checkWallSide(check, i, j, cf);
        // checkWallSide returns nothing, so a full list has to be read from stopped.
        if (check.stopped) return;
    }
    // Only for a wall without errors so far: a nextwall inside the wall's own sector has been
    // reported already and would bring this up a second time.
    if (w.nextsector == i && wallLevel == 0) {
        if (!check.error(subject, 4, "WALL[%d].NEXTSECTOR is its own sector\n", j)) return;
        if (check.threshold <= 4) {
            const int n = w.nextwall;
            // When the wall names itself, or the wall behind it holds no links, there is nothing
            // on the other side to preserve and clearing is enough. Otherwise the geometry is
            // searched for better links.
            if (n == j || (wallInMap(n) && walls[n].nextwall == -1 && walls[n].nextsector == -1))
                osd_printf("   will clear wall %d's nextwall and nextsector on tryfix\n", j);
            else
                editor_suggestWallLinks(n, j);
        }
    }
    if (referenced.named && w.nextwall >= 0 && w.nextwall < numwalls) {
        const int n = w.nextwall;
        // If walls 5 and 9 both have nextwall 20 and 5 is checked first, 5 goes into
        // firstNamer[20] and the error is listed for 9.
        if (!marked(referenced.named, n)) {
            mark(referenced.named, n, true);
            referenced.firstNamer[n] = int16_t(j);
        } else {
            const int r = referenced.firstNamer[n];
            if (!check.error(subject, 3, "WALL[%d].NEXTWALL=%d already referenced from wall %d\n", j, n, r))
                return;
            // The shared wall's own nextwall decides between the two claimants. If wall 20 points
            // back at 9, the suggestion is to clear wall 5. If it points at neither, nothing is
            // suggested.
            const int back = walls[n].nextwall;
            if ((back == j || back == r) && check.threshold <= 3)
                osd_printf(
                    "    wall[%d].nextwall=%d, suggest clearing wall %d's nextwall and nextsector tags to "
                    "-1\n",
                    n, back, back == j ? r : j);
        }
    }
    // A nextsector past numsectors has raised the level to at least 4, so this condition keeps the
    // read of sectors[w.nextsector] below within the map.
    if (wallLevel <= 3) {
        bool suggest = false;
        if ((w.nextsector < 0) != (w.nextwall < 0)) {
            if (!check.error(
                    subject, 4,
                    "WALL[%d].NEXTSECTOR=%d and .NEXTWALL=%d inconsistent: missing one next pointer\n", j,
                    w.nextsector, w.nextwall))
                return;
            suggest = true;
        } else if (w.nextsector >= 0 && w.nextwall >= 0) {
            const sector& next = sectors[w.nextsector];
            if (w.nextwall < next.wallptr || w.nextwall >= next.wallptr + next.wallnum) {
                if (!check.error(subject, 4,
                                 "WALL[%d].NEXTWALL=%d out of .NEXTSECTOR=%d's bounds [%d .. %d]\n", j,
                                 w.nextwall, w.nextsector, next.wallptr, next.wallptr + next.wallnum - 1))
                    return;
                suggest = true;
            }
        }
        if (suggest && check.threshold <= 4) editor_suggestWallLinks(w.nextwall, j);
    }
    check.structureLevel = std::max(check.structureLevel, wallLevel);
    check.element = nullptr;
}

// Returns false when the check stopped.
bool checkSectors(Check& check, Referenced& referenced) {
    // Sectors' walls lie back to back, so each wallptr must equal the sum of the wall counts
    // before it: after sectors of 4 and 6 walls the third starts at 10.
    int expectedFirst = 0;
    // Lives across the whole loop, so only the first slope mismatch in the map is reported.
    bool slopeReported = false;
    for (int i = 0; i < numsectors; ++i) {
        int sectorLevel = 0;
        check.element = &sectorLevel;
        const int32_t subject = CORRUPT_SUBJECT_SECTOR + i;
        const sector& s = sectors[i];
        const int first = s.wallptr, count = s.wallnum;
        // Turns false only when the error list is full, not when a test fails, so one sector can
        // collect several errors.
        bool ok = true;
        if (first < 0 || first > numwalls) {
            ok = uint16_t(first) >= MAXWALLS
                     ? check.error(subject, 5, "SECTOR[%d].WALLPTR=%d INVALID!!!\n", i, first)
                     : check.error(subject, 5, "SECTOR[%d].WALLPTR=%d out of range (numwalls=%d)\n", i, first,
                                   count);
        }
        if (ok && first != expectedFirst)
            ok = check.error(subject, 4, "SECTOR[%d].WALLPTR=%d inconsistent, expected %d\n", i, first,
                             expectedFirst);
        if (ok && count <= 1)
            ok = check.error(subject, 5, "^10PANIC!!!^O SECTOR[%d].WALLNUM=%d INVALID!!!\n", i, count);
        else if (ok && count == 2)
            ok = check.error(subject, 3, "SECTOR[%d].WALLNUM=2, expected at least 3\n", i);
        if (ok && first + count > numwalls)
            ok = check.error(subject, 5, "SECTOR[%d]: wallptr+wallnum=%d out of range: numwalls=%d\n", i,
                             first + count - 1, numwalls);
        if (ok && corruptcheck_heinum != 0 && !slopeReported) {
            for (int cf = 0; cf < 2 && ok && !slopeReported; ++cf) {
                const uint16_t stat = cf == 0 ? s.ceilingstat : s.floorstat;
                const int16_t heinum = cf == 0 ? s.ceilingheinum : s.floorheinum;
                // Bit 2 marks the side as sloped and heinum holds the slope; they agree when both
                // are set or both are clear.
                if (bool(stat & 2) == (heinum != 0)) continue;
                slopeReported = true;
                if (corruptcheck_heinum == 2)
                    ok = check.error(subject, 1, "SECTOR[%d]: inconsistent %sstat&2 and heinum\n", i,
                                     cf == 0 ? "ceiling" : "floor");
            }
        }
        if (!ok) return false;
        check.structureLevel = std::max(check.structureLevel, sectorLevel);
        check.element = nullptr;
        // A sector rated 4 or more may have a wall range that leaves the array, so its walls are
        // not visited. One with two walls rates 3 and still has them checked.
        if (sectorLevel < 4 && count > 0) {
            for (int j = first; j < first + count; ++j) {
                checkWall(check, i, j, referenced);
                if (check.stopped) return false;
            }
        }
        // Advances for skipped sectors too, so a single wrong wallptr does not make the sectors
        // after it look wrong.
        expectedFirst += count;
    }
    return true;
}

// Returns false when the check stopped.
bool checkSprite(Check& check, int s) {
    sprite& sp = sprites[s];
    const int32_t subject = CORRUPT_SUBJECT_SPRITE + s;
    if (sp.sectnum < 0 || sp.sectnum >= numsectors) {
        if (!check.error(subject, 4, "SPRITE[%d].SECTNUM=%d. Expect problems!\n", s, sp.sectnum))
            return false;
    }
    // The cast catches negative numbers as well. MAXSTATUS itself marks a free slot, which the
    // caller has already passed over.
    if (uint16_t(sp.statnum) > MAXSTATUS) {
        if (!check.error(subject, 4, "SPRITE[%d].STATNUM=%d. Expect problems!\n", s, sp.statnum))
            return false;
    }
    if (uint16_t(sp.picnum) >= MAXTILES) {
        // Kept for the message, because the reset comes before the report. The error has level 0
        // and so does not raise the result.
        const int found = sp.picnum;
        spriteSet(s, &sprite::picnum, 0);
        if (!check.error(subject, 0, "SPRITE[%d].PICNUM=%d out of range, resetting to 0\n", s, found))
            return false;
    }
    if (corruptcheck_game_brannock && sp.picnum >= 1 && sp.picnum <= 9 && (sp.cstat & (16 | 32))) {
        if (!check.error(subject, 1, "%s sprite %d is not face-aligned\n", tileNames[sp.picnum], s))
            return false;
        if (check.threshold <= 1) osd_printf("   suggest clearing sprite[%d].cstat bits 16 and 32\n", s);
    }
    if (sp.x > GRID_LIMIT || sp.x < -GRID_LIMIT || sp.y > GRID_LIMIT || sp.y < -GRID_LIMIT) {
        if (!check.error(subject, 3, "SPRITE %d at [%d, %d] is outside the maximal grid range [%d, %d]\n", s,
                         sp.x, sp.y, -GRID_LIMIT, GRID_LIMIT))
            return false;
        // A sprite with a bad sectnum was reported above but still gets here, so the sector and
        // its first wall are tested again before being read.
        if (check.threshold <= 3 && sectorInMap(sp.sectnum)) {
            const int first = sectors[sp.sectnum].wallptr;
            if (first >= 0 && first < numwalls)
                osd_printf("   will reposition to its sector's (%d) first point [%d,%d] on tryfix\n",
                           sp.sectnum, walls[first].x, walls[first].y);
        }
    }
    return true;
}

// code 0 means no fault. s is the sector or status list concerned and i the sprite, each -1 where
// it does not apply.
struct ListFault {
    int code = 0;
    int s = -1;
    int i = -1;
};

bool spriteSlot(int i) {
    return i >= 0 && i < MAXSPRITES;
}

// The engine's sprite lists; the first fault found, or code 0.
ListFault checkSpriteLists() {
    if (Numsprites > MAXSPRITES) return {SPRITELIST_TOO_MANY, -1, -1};
    int used = 0;
    for (int k = 0; k < MAXSPRITES; ++k) {
        const sprite& sp = sprites[k];
        // A free slot carries both end values, MAXSTATUS and MAXSECTORS; a slot with only one of
        // them is half freed.
        if ((sp.statnum == MAXSTATUS) != (sp.sectnum == MAXSECTORS)) return {SPRITELIST_FREE_MISMATCH, -1, k};
        if (sp.statnum > MAXSTATUS || (sp.sectnum != MAXSECTORS && sp.sectnum > numsectors))
            return {SPRITELIST_NUMBER_RANGE, -1, k};
        used += sp.statnum != MAXSTATUS;
    }
    if (used != Numsprites) {
        LOG_F(LOG_INFO, "ournumsprites=%d, Numsprites=%d", used, Numsprites);
        return {SPRITELIST_COUNT, -1, MAXSPRITES - 1};
    }

    // Every mark goes, not only those below Numsprites: a mark left from an earlier check of a larger
    // map would otherwise read as a sprite met twice, or hide one missing from the status lists.
    memset(state.spriteMarks, 0, sizeof state.spriteMarks);
    // The sprite visited most recently, named when a chain ends badly. For a bad head it still
    // holds a sprite from an earlier list, or -1.
    int last = -1;
    for (int k = 0; k < numsectors; ++k) {
        int i = headspritesect[k];
        for (; i >= 0; i = nextspritesect[i]) {
            if (!spriteSlot(i)) return {SPRITELIST_SECTOR_RANGE, k, i};
            // This also ends a chain that loops, since the walk comes back to a sprite it has
            // already marked.
            if (marked(state.spriteMarks, i)) return {SPRITELIST_SECTOR_TWICE, k, i};
            if (sprites[i].sectnum != k) return {SPRITELIST_SECTOR_WRONG, k, i};
            mark(state.spriteMarks, i, true);
            last = i;
        }
        // Any negative number ends the loop, but only -1 is a proper end of list.
        if (i != -1) return {SPRITELIST_SECTOR_END, k, last};
    }
    for (int k = 0; k < MAXSPRITES; ++k) {
        // The marks now stand for all sprites reached through sectors, so one in use without a
        // mark is in no sector list.
        if (sprites[k].statnum != MAXSTATUS && !marked(state.spriteMarks, k))
            return {SPRITELIST_SECTOR_MISSING, -1, k};
    }
    for (int k = 0; k < MAXSTATUS; ++k) {
        int i = headspritestat[k];
        for (; i >= 0; i = nextspritestat[i]) {
            if (!spriteSlot(i)) return {SPRITELIST_STATUS_RANGE, k, i};
            // This pass clears the marks the sector pass set. A sprite met a second time finds its
            // mark gone, which catches duplicates and loops here too.
            if (!marked(state.spriteMarks, i)) return {SPRITELIST_STATUS_UNMARKED, k, i};
            if (sprites[i].statnum != k) return {SPRITELIST_STATUS_WRONG, k, i};
            mark(state.spriteMarks, i, false);
            last = i;
        }
        if (i != -1) return {SPRITELIST_STATUS_END, k, last};
    }
    // Every slot, not only those below Numsprites: sprites in use need not have low numbers.
    for (int k = 0; k < MAXSPRITES; ++k) {
        // A mark still set belongs to a sprite that a sector list holds but no status list
        // reached.
        if (marked(state.spriteMarks, k)) return {SPRITELIST_STATUS_MISSING, -1, k};
    }
    return {};
}

int32_t finish(Check& check, int level) {
    if (level != 0 && check.prints(level)) osd_printf("-- corruption level: %d\n", level);
    corruptLevel = level;
    return level;
}
} // namespace

// Returns the highest level met, 0 when nothing above level 0 was found. The second argument is
// not used.
int32_t editor_checkCorruption(int32_t printThreshold, uint64_t) {
    // Only the count is reset: entries of corruptErrors at or past it may be left from an earlier
    // check.
    corruptErrorCount = 0;
    Check check{printThreshold};
    int mapLevel = 0;
    check.element = &mapLevel;

    if (numsectors > MAXSECTORS)
        check.error(CORRUPT_SUBJECT_MAP, 5, "^10PANIC!!!^O SECTOR LIMIT EXCEEDED (MAXSECTORS=%d)!!!\n",
                    MAXSECTORS);
    if (numwalls > MAXWALLS)
        check.error(CORRUPT_SUBJECT_MAP, 5, "^10PANIC!!!^O WALL LIMIT EXCEEDED (MAXWALLS=%d)!!!\n", MAXWALLS);
    // Counts past the limits would lead the loops below beyond the arrays, so nothing else is
    // looked at.
    if (mapLevel) {
        corruptLevel = 5;
        return 5;
    }
    // A map with neither sectors nor walls is merely empty and returns 0; having one without the
    // other rates 5.
    if (numsectors <= 0 || numwalls <= 0) {
        if (numsectors > 0)
            check.error(CORRUPT_SUBJECT_MAP, 5, "^10PANIC!!!^O  Have sectors but no walls!\n");
        else if (numwalls > 0)
            check.error(CORRUPT_SUBJECT_MAP, 5, "^10PANIC!!!^O  Have walls but no sectors!\n");
        corruptLevel = mapLevel;
        return mapLevel;
    }
    check.element = nullptr;

    Referenced referenced;
    if (!corruptcheck_noalreadyrefd) {
        referenced.named = static_cast<uint8_t*>(memory_calloc(MAXWALLS / 8, 1));
        referenced.firstNamer = static_cast<int16_t*>(memory_alloc(sizeof(int16_t) * MAXWALLS));
    }
    bool going = checkSectors(check, referenced);
    memory_free(referenced.named);
    memory_free(referenced.firstNamer);

    // Set before anything else can report: after a stopped check, element may still point at a
    // local of a function that has returned.
    check.element = &check.spriteLevel;
    for (int s = 0; going && s < MAXSPRITES; ++s) {
        // Free slots are passed over, since their sectnum of MAXSECTORS would be reported as out
        // of range.
        if (sprites[s].statnum != MAXSTATUS) going = checkSprite(check, s);
    }
    if (going) {
        const ListFault fault = checkSpriteLists();
        // The fault code takes the place of a sprite number in the listed subject; the sprite
        // itself appears only in the message.
        if (fault.code)
            check.error(CORRUPT_SUBJECT_SPRITE + fault.code, 5,
                        "^10PANIC!!!^O SPRITE LISTS CORRUPTED: error code %d, s=%d, i=%d!\n", fault.code,
                        fault.s, fault.i);
    }
    // A check stopped at the full list still counts the level of the element it was testing.
    return finish(check, std::max({check.structureLevel, check.spriteLevel, check.stopLevel}));
}

// Prints hints and changes nothing, from the most specific to the last resort of making the wall
// white, which is printed in every case. nextWall may lie outside the map; wallnum must not, as it
// is used as an index at once.
void editor_suggestWallLinks(int nextWall, int wallnum) {
    const wall& w = walls[wallnum];
    const int end = point2Of(wallnum);
    // Walls joined back to back run opposite ways: one from (0, 0) to (512, 0) needs a partner
    // from (512, 0) to (0, 0). If nextWall fits and already points back, only the sector number
    // can be missing.
    if (wallInMap(nextWall) && walls[nextWall].nextwall == wallnum &&
        samePoint(wallnum, point2Of(nextWall)) && samePoint(nextWall, end))
        osd_printf("   suggest setting wall[%d].nextsector to %d\n", wallnum,
                   wallSectorBinarySearch(nextWall));
    // Here nextsector is taken as right, and its walls are searched for one running the opposite
    // way; the first match is suggested.
    if (sectorInMap(w.nextsector) && wallInMap(end)) {
        const WallRange r = sectorWalls(w.nextsector);
        for (int k = r.first; k < r.end; ++k) {
            if (samePoint(k, end) && samePoint(point2Of(k), wallnum)) {
                osd_printf(" ? suggest setting wall[%d].nextwall to %d\n", wallnum, k);
                break;
            }
        }
    }
    osd_printf(" ?? suggest making wall %d white\n", wallnum);
}

// The highlighted-sector clipboard, and duplication of highlighted sectors and sprites.
#include "editor/mapops/clipboard.h"

#include "editor/mapops/edit2d_local.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/mapops/wallblocks.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/map/connectivity.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Map index -> copy index, -1 for what is not copied.
struct ClipboardState {
    // Zero is a valid copy index, so the zeroed start does not mean "not copied";
    // editor_copyHighlightedSectors refills both maps with -1 before it reads them.
    int16_t sectorMap[MAXSECTORS] = {};
    int16_t wallMap[MAXWALLS] = {};
};
ClipboardState state;
void clipboard_reset() {
    state = {};
}
const TestResetHook resetHook(clipboard_reset);

// 1 when the clipboard fits behind the map as it is now.
bool clipboardFits(const SectorClipboard& c) {
    // The int16_t counts are added as int, so the sums cannot wrap. A paste that fills a table
    // exactly still fits.
    return numsectors + c.sectorCount <= MAXSECTORS && numwalls + c.wallCount <= MAXWALLS &&
           yaxBunchCount + c.bunchCount <= MAXYAXBUNCHES && Numsprites + c.spriteCount <= MAXSPRITES;
}
} // namespace

// Works in two passes: the first numbers the sectors and walls and counts the sprites, the second
// copies the records and translates their links through those numbers. A link may point at a
// sector that comes later in the list, so the numbering has to be complete first. The clipboard is
// overwritten without freeing its old arrays.
int editor_copyHighlightedSectors(SectorClipboard* c) {
    if (selSectorCount < 1) return -1;
    std::fill(std::begin(state.sectorMap), std::end(state.sectorMap), -1);
    std::fill(std::begin(state.wallMap), std::end(state.wallMap), -1);
    const bool bunchMap = yaxMapHasBunches() != 0;

    std::vector<int> copied; // map sectors in copy order
    int wallCount = 0, spriteCount = 0;
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        // A sector listed twice keeps its first copy index and is not copied again.
        if (!sectorInMap(s) || state.sectorMap[s] >= 0) continue;
        state.sectorMap[s] = int16_t(copied.size());
        copied.push_back(s);
        // Walls are numbered sector by sector without gaps, so a copied sector's walls still form
        // one run from its wallptr.
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w)
            state.wallMap[w] = int16_t(wallCount++);
        spriteCount += int(edit2d_spritesOfSector(s).size());
    }
    if (copied.empty()) return -1;

    // A bunch goes with the copy when every ceiling and floor in it belongs to a copied sector.
    int members[MAXYAXBUNCHES] = {}, copiedMembers[MAXYAXBUNCHES] = {};
    // Map bunch to copy bunch, -1 for a bunch that stays behind.
    int16_t carried[MAXYAXBUNCHES];
    std::fill(std::begin(carried), std::end(carried), -1);
    int bunchCount = 0;
    if (bunchMap) {
        // Ceilings and floors are counted separately. A bunch of two ceilings and one floor has 3
        // members; with the floor's sector not highlighted only 2 are copied, and the bunch is
        // left behind.
        for (int s = 0; s < numsectors; ++s)
            for (int cf = 0; cf < 2; ++cf) {
                const int b = yaxGetBunch(s, cf);
                if (b < 0) continue;
                ++members[b];
                if (state.sectorMap[s] >= 0) ++copiedMembers[b];
            }
        // Carried bunches are renumbered without gaps: if only bunches 2 and 5 are complete, they
        // become 0 and 1.
        for (int b = 0; b < MAXYAXBUNCHES; ++b)
            if (copiedMembers[b] > 0 && copiedMembers[b] == members[b]) carried[b] = int16_t(bunchCount++);
    }

    *c = SectorClipboard{};
    c->sectorCount = int16_t(copied.size());
    c->wallCount = int16_t(wallCount);
    c->spriteCount = int16_t(spriteCount);
    c->bunchCount = int16_t(bunchCount);
    c->fromBunchMap = bunchMap ? 1 : 0;
    c->sectors = static_cast<sector*>(memory_calloc(copied.size(), sizeof(sector)));
    c->walls = static_cast<wall*>(memory_calloc(size_t(wallCount), sizeof(wall)));
    if (spriteCount > 0)
        c->sprites = static_cast<sprite*>(memory_calloc(size_t(spriteCount), sizeof(sprite)));
    // Without a carried bunch both arrays stay null, and editor_pasteSectors takes that null as
    // the sign that there is nothing to link.
    if (bunchCount > 0) {
        c->sectorBunches = static_cast<int16_t*>(memory_calloc(copied.size() * 2, sizeof(int16_t)));
        c->wallLinks = static_cast<int16_t*>(memory_calloc(size_t(wallCount) * 2, sizeof(int16_t)));
    }

    int copiedSprites = 0;
    for (size_t k = 0; k < copied.size(); ++k) {
        const int s = copied[k];
        const WallRange r = sectorWalls(s);
        sector& cs = c->sectors[k];
        cs = sectors[s];
        // The struct copy brought the map's wall number along; wallptr must count from the copy's
        // first wall, because the paste adds the map's wall count to it.
        cs.wallptr = state.wallMap[r.first];
        cs.wallnum = int16_t(r.end - r.first);
        for (int cf = 0; bunchMap && cf < 2; ++cf) {
            const int b = yaxGetBunch(s, cf);
            const int16_t copyBunch = b >= 0 ? carried[b] : int16_t(-1);
            // Two entries per sector, ceiling then floor: the floor of copied sector 3 is entry 7.
            if (c->sectorBunches) c->sectorBunches[2 * k + cf] = copyBunch;
            // A bunch left behind: the copy's side is a plain one.
            if (b >= 0 && copyBunch < 0) {
                if (cf == 0) {
                    // The panning is reset together with the flag, so the plain side does not keep
                    // the value it had as a bunched one.
                    cs.ceilingstat &= ~0x400;
                    cs.ceilingxpanning = 0;
                } else {
                    cs.floorstat &= ~0x400;
                    cs.floorxpanning = 0;
                }
            }
        }
        for (int w = r.first; w < r.end; ++w) {
            const int i = state.wallMap[w];
            wall& cw = c->walls[i];
            cw = walls[w];
            cw.point2 = wallInMap(walls[w].point2) ? state.wallMap[walls[w].point2] : -1;
            for (int cf = 0; bunchMap && cf < 2; ++cf) {
                // The partner wall may lie in a sector that is not copied even if this one is; its
                // copy index is then -1 and the link is cut below.
                const int link = yaxGetNextWall(w, cf);
                const int target = link >= 0 ? state.wallMap[link] : -1;
                if (c->wallLinks) c->wallLinks[2 * i + cf] = int16_t(target);
                // The ceiling link is emptied with 0 in lotag, the floor link with -1 in extra. A
                // wall without a link keeps both fields, which may hold ordinary tags.
                if (link >= 0 && target < 0) {
                    if (cf == 0)
                        cw.lotag = 0;
                    else
                        cw.extra = -1;
                }
            }
            const int ns = walls[w].nextsector, nw = walls[w].nextwall;
            // Both halves of the link must have been copied, so that nextsector and nextwall are
            // either both valid copy indices or both -1.
            if (sectorInMap(ns) && state.sectorMap[ns] >= 0 && wallInMap(nw) && state.wallMap[nw] >= 0) {
                cw.nextsector = state.sectorMap[ns];
                cw.nextwall = state.wallMap[nw];
            } else {
                cw.nextsector = -1;
                cw.nextwall = -1;
            }
        }
        for (int i : edit2d_spritesOfSector(s)) {
            // The array was sized by the count of the first pass; this keeps the writes inside it.
            if (copiedSprites >= spriteCount) break;
            c->sprites[copiedSprites] = sprites[i];
            c->sprites[copiedSprites].sectnum = int16_t(k);
            ++copiedSprites;
        }
    }
    c->spriteCount = int16_t(copiedSprites);
    return 0;
}

// Each index in the clipboard is shifted by the map's count from before the paste. The clipboard
// is used up whether or not it fits, so a caller must save what it still needs from it.
int editor_pasteSectors(SectorClipboard* c) {
    if (!clipboardFits(*c)) {
        editor_freeClipboard(c);
        return -1;
    }
    // The outline being drawn lies right behind the map's walls, where the pasted walls go.
    const bool drawing = newnumwalls >= 0;
    if (drawing) editor_backupDrawnWalls(0);

    // Taken before any count changes. With W = 100, a copied wall whose point2 is 5 ends up
    // pointing at wall 105.
    const int S = numsectors, W = numwalls, B = yaxBunchCount;
    for (int k = 0; k < c->sectorCount; ++k) {
        sectorStore(S + k, c->sectors[k]);
        sectorSet(S + k, &sector::wallptr, int16_t(sectors[S + k].wallptr + W));
        ++sectorChangeCount[S + k];
    }
    for (int i = 0; i < c->wallCount; ++i) {
        const int w = W + i;
        wallStore(w, c->walls[i]);
        // Marks go by wall number, so one left at this number would otherwise pass to the new
        // wall.
        highlightSetBit(wallMarks, w, false);
        wallSet(w, &wall::point2, int16_t(walls[w].point2 + W));
        // The -1 of a one-sided wall must not be shifted, or it would turn into a real sector and
        // wall number.
        if (walls[w].nextsector >= 0) {
            wallSet(w, &wall::nextsector, int16_t(walls[w].nextsector + S));
            wallSet(w, &wall::nextwall, int16_t(walls[w].nextwall + W));
        }
        // A link names its partner's number only, so it may point at a copy not stored yet.
        if (!c->wallLinks) {
            // No bunch came along: no pasted wall may claim a room-over-room partner.
            wallSet(w, &wall::cstat, uint16_t(walls[w].cstat & ~0xC00));
            continue;
        }
        // 0x400 << cf is 0x400 for the ceiling and 0x800 for the floor, the two bits cleared
        // together above. A side that has its bit but no copied partner gets its link emptied.
        for (int cf = 0; cf < 2; ++cf) {
            const int target = c->wallLinks[2 * i + cf];
            if (target >= 0)
                yaxSetNextWall(w, cf, W + target);
            else if (walls[w].cstat & (0x400 << cf))
                yaxSetNextWall(w, cf, -1);
        }
    }
    // Raised after the loops, so the counts take in only records whose indices have already been
    // shifted.
    numsectors = int16_t(S + c->sectorCount);
    numwalls = int16_t(W + c->wallCount);

    // The copies become the highlight. The old one belongs to a map replaced meanwhile, or was re-joined
    // by the duplication; the copies are joined with nothing outside themselves: nothing is cut off.
    editor_dropSectorHighlights();
    for (int k = 0; k < c->sectorCount; ++k) {
        highlightSetBit(selSectors, S + k, true);
        if (c->sectorBunches)
            for (int cf = 0; cf < 2; ++cf) {
                // Carried bunches are numbered after the map's own: with 3 bunches in the map,
                // copy bunches 0 and 1 become 3 and 4.
                const int n = c->sectorBunches[2 * k + cf];
                yaxSetBunch(S + k, cf, n >= 0 ? B + n : -2);
            }
    }
    for (int k = 0; k < c->spriteCount; ++k) {
        const sprite& from = c->sprites[k];
        // insertsprite enters the new sprite in the lists of its sector and status. The store
        // below then overwrites the whole record, including sectnum with the index inside the
        // copy, so sectnum has to be set once more to agree with the list.
        const int i = insertsprite(S + from.sectnum, from.statnum);
        if (i < 0) continue;
        spriteStore(i, from);
        spriteSet(i, &sprite::sectnum, int16_t(S + from.sectnum));
        ++spriteChangeCount[i];
    }
    editor_freeClipboard(c);

    updatehighlightsector();
    // Counts the carried bunches; without any the lists come out as they were.
    yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
    // Put back only now, because the outline belongs behind the raised wall count.
    if (drawing) editor_backupDrawnWalls(1);
    return 0;
}

void editor_freeClipboard(SectorClipboard* c) {
    memory_free(c->sectorBunches);
    memory_free(c->wallLinks);
    memory_free(c->sectors);
    memory_free(c->walls);
    memory_free(c->sprites);
    *c = SectorClipboard{};
}

int32_t editor_duplicateStep(int gridLevel) {
    if (gridLevel < 1 || gridLevel > 8) return 512;
    // Level 3 gives 256 and level 4 gives 128; level 5 would give 64 and is raised to 128.
    return std::max(2048 >> gridLevel, 128);
}

// The limits are tested before the highlight or any link is touched, so a refusal leaves the map
// as it was. The paste puts the copies exactly on the originals, and they are shifted afterwards.
void editor_duplicateHighlightedSectors(int gridLevel) {
    if (selSectorCount < 1) return;
    SectorClipboard c;
    if (editor_copyHighlightedSectors(&c) < 0) return;
    if (!clipboardFits(c)) {
        editor_freeClipboard(&c);
        printmessage16("Copying sectors would exceed sector or wall limit.");
        return;
    }

    // The originals go back against their neighbours; the copies become the highlight.
    const std::vector<int16_t> originals(selSectorList, selSectorList + selSectorCount);
    memset(selSectors, 0, sizeof selSectors);
    // The bounds start inverted, so the first wall sets all four.
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (int s : originals) {
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            const int n = walls[w].nextwall, ns = walls[w].nextsector;
            // The links are read before the searches, which run for the wall on the other side as
            // well as for w, so that both ends of the pair are joined.
            if (wallInMap(n) && sectorInMap(ns)) wallFindNextWall(n, ns);
            wallFindNextWall(w, s);
            minX = std::min<int64_t>(minX, walls[w].x);
            maxX = std::max<int64_t>(maxX, walls[w].x);
            minY = std::min<int64_t>(minY, walls[w].y);
            maxY = std::max<int64_t>(maxY, walls[w].y);
        }
    }
    // The originals are joined again, so the record of their cut partners no longer applies.
    detachedNextWalls = nullptr;

    const int32_t step = editor_duplicateStep(gridLevel), extent = editorgridextent;
    // With a step of 256 and an extent of 65536, a right edge at 65400 would reach 65656, so the
    // copy goes left instead. If that crosses the left edge, the direction flips back.
    int32_t dx = maxX + step < extent ? step : -step;
    if (minX + dx <= -extent) dx = -dx;
    int32_t dy = maxY - step >= extent ? step : -step;
    if (minY + dy <= -extent) dy = -dy;

    // Saved now because the paste empties the clipboard and raises both counts; what it appends
    // starts at these two numbers.
    const int firstSector = numsectors, firstWall = numwalls, bunches = c.bunchCount;
    if (editor_pasteSectors(&c) < 0) return;
    // The copies share no link with anything outside themselves, so their points can be moved
    // directly without tearing a neighbour.
    for (int w = firstWall; w < numwalls; ++w) {
        wallSet(w, &wall::x, walls[w].x + dx);
        wallSet(w, &wall::y, walls[w].y + dy);
    }
    for (int s = firstSector; s < numsectors; ++s)
        for (int i : edit2d_spritesOfSector(s)) {
            spriteSet(i, &sprite::x, sprites[i].x + dx);
            spriteSet(i, &sprite::y, sprites[i].y + dy);
        }
    if (bunches > 0)
        printmessage16("Sectors duplicated, creating %d new bunches.", bunches);
    else
        printmessage16("Sectors duplicated.");
    mapChanged = 1;
    // The paste already recomputed the bunches, but with the copies still lying on the originals.
    if (bunches > 0) yaxRecompute(0);
    yaxUpdateEditorMask(editorPos.z);
    computeSectorConnectivity();
}

void editor_duplicateHighlightedSprites() {
    // A listed sprite that has become free has no sector to copy into: the sprite lists would take
    // its sector number MAXSECTORS as "in use, without a sector".
    std::vector<int> listed;
    for (int k = 0; k < selWallSpriteCount; ++k) {
        const int entry = selWallSpriteList[k];
        // Entries from 0x4000 up are sprites with the index in the low 14 bits: 0x4005 is sprite
        // 5. Wall entries are passed over.
        if (entry >= 0x4000 && edit2d_spriteInUse(entry & 0x3FFF)) listed.push_back(entry & 0x3FFF);
    }
    // Checked for the whole list at once, so either all copies have room or none is made.
    if (int(listed.size()) + Numsprites > MAXSPRITES) {
        printmessage16("Copying sprites would exceed sprite limit.");
        return;
    }
    for (int i : listed) {
        const int j = insertsprite(sprites[i].sectnum, sprites[i].statnum);
        if (j < 0) continue;
        // The stored record has the same sector and status as the insertion, so the lists stay
        // right without a correction.
        spriteStore(j, sprites[i]);
    }
    printmessage16("Sprites duplicated.");
    mapChanged = 1;
}

// When usable comes out false the copy was not filled, and there is nothing to paste or free.
void editor_carryHighlightedSectors(SectorClipboard* copy, bool* usable) {
    *usable = selSectorCount > 0 && editor_copyHighlightedSectors(copy) == 0;
}

void editor_pasteCarriedSectors(SectorClipboard* copy, bool usable) {
    if (!usable) return;
    if (editor_pasteSectors(copy) == -1) {
        editor_message("Can't copy highlighted portion of old map: limits exceeded.");
        // The refused paste left the old highlight standing, and its numbers belong to the map
        // that was replaced.
        memset(selSectors, 0, sizeof selSectors);
        updatehighlightsector();
    }
}

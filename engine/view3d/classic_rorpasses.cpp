#include "engine/view3d/classic_rorpasses.h"

#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "engine/video/videomode.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"

#include <algorithm>
#include <cstring>

int32_t prismClearDepth = 1;
int16_t yaxSavedPicnum[2][MAXSECTORS];

namespace {

constexpr int STOREYS = 8;
constexpr int SWAPPED_TILE = 13;

struct RorPassesState {
    // The column rows this module grew (yaxColumnTops / yaxColumnBottoms point at them).
    int16_t* columnTops = nullptr;
    int16_t* columnBottoms = nullptr;
    int32_t columnCapacity = 0;
    // Working storage of yaxDrawRooms.
    uint8_t savedDrawn[MAXSECTORS / 8] = {};
    uint8_t accumulator[MAXSECTORS / 8] = {};
    uint8_t handled[MAXYAXBUNCHES / 8] = {};
    int16_t list[2][MAXYAXBUNCHES] = {};
    int16_t listCount[2] = {};
    int16_t rangeStart[2][STOREYS] = {};
    int16_t rangeEnd[2][STOREYS] = {};
    int16_t deepest[2] = {-1, -1};
    int16_t drawSector[MAXYAXBUNCHES] = {};
    // The distance key, kept in 32 bits so that far bunches still sort by their whole distance.
    int32_t distanceKey[MAXYAXBUNCHES] = {};
    // Surfaces whose picnum is saved in yaxSavedPicnum and not yet restored, per side and sector.
    uint8_t swapped[2][MAXSECTORS / 8] = {};
    int32_t swappedCount = 0;
};
RorPassesState state;

void classicRorPassesReset() {
    memory_free(state.columnTops);
    memory_free(state.columnBottoms);
    state = {};
    prismClearDepth = 1;
    std::memset(yaxSavedPicnum, 0, sizeof(yaxSavedPicnum));
}
const TestResetHook resetHook(classicRorPassesReset);

bool bitSet(const uint8_t* bits, int i) {
    return bits[i >> 3] & (1 << (i & 7));
}
void setBit(uint8_t* bits, int i) {
    bits[i >> 3] |= uint8_t(1 << (i & 7));
}
void clearBit(uint8_t* bits, int i) {
    bits[i >> 3] &= uint8_t(~(1 << (i & 7)));
}

int sectorBytes() {
    return (numsectors + 7) >> 3;
}

int levelOf(int cf, int depth) {
    return cf == 0 ? 8 - (depth + 1) : 8 + (depth + 1);
}

// The rows of every bunch number in use, not only of those counted by yaxBunchCount: a bunch that only
// floors belong to can carry a number at or above that count.
int bunchRowsNeeded() {
    int rows = yaxBunchCount;
    for (int s = 0; s < numsectors; s++)
        for (int cf = 0; cf < 2; cf++) {
            const int b = yaxGetBunch(s, cf);
            if (b >= rows) rows = b + 1;
        }
    return rows;
}

// Whether the camera can face the side-cf surface of sector s: a flat ceiling only from below its
// plane, a flat floor only from above; sloped ones always.
bool cameraFaces(int s, int cf) {
    const sector& sec = sectors[s];
    if (cf == 0) return (sec.ceilingstat & 2) || viewPosZ >= sec.ceilingz;
    return (sec.floorstat & 2) || viewPosZ <= sec.floorz;
}

// The draw sector of bunch b seen through side cf: the first sector of the far side's list holding the
// camera, else the sector owning the nearest wall; with its distance key (-1 for none).
void chooseDrawSector(int b, int cf) {
    int best = -1;
    int32_t bestDistance = -1;
    const int far = 1 - cf;
    for (int s = yaxBunchFirstSector[far][b]; s >= 0 && s < numsectors; s = yaxBunchNextSector[far][s]) {
        if (sectorContainsPoint(viewPosX, viewPosY, s) == 1) {
            best = s;
            bestDistance = 0;
            break;
        }
        const sector& sec = sectors[s];
        for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
            int32_t nx, ny;
            const int32_t d = wallDistanceToPoint(viewPosX, viewPosY, w, &nx, &ny);
            if (bestDistance < 0 || d < bestDistance) {
                best = s;
                bestDistance = d;
            }
        }
    }
    state.drawSector[b] = int16_t(best);
    state.distanceKey[b] = best < 0 ? -1 : bestDistance;
}

// The tile field of a sector's ceiling (0) or floor (1). The swaps write through sectorSet so that each
// write bumps the sector's change counter: a renderer that rebuilds sectors from those counters sees
// the replaced tile and the restored one.
int16_t sector::*picnumField(int cf) {
    return cf == 0 ? &sector::ceilingpicnum : &sector::floorpicnum;
}

void drawPass(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizon, int s) {
    drawrooms(x, y, z, angleQ16, horizon, int16_t(s + MAXSECTORS));
}

void restoreAllSwapped() {
    for (int cf = 0; cf < 2 && state.swappedCount > 0; cf++)
        for (int s = 0; s < MAXSECTORS; s++)
            if (bitSet(state.swapped[cf], s)) {
                if (s < numsectors) sectorSet(s, picnumField(cf), yaxSavedPicnum[cf][s]);
                clearBit(state.swapped[cf], s);
                state.swappedCount--;
            }
    state.swappedCount = 0;
}

} // namespace

void yaxPrepareDraw() {
    if (currentRendmode == 4 || yaxBunchCount == 0) return;
    yaxCollectMode = 1;
    std::memset(yaxLevelSpriteCount, 0, sizeof(yaxLevelSpriteCount));
    const int rows = bunchRowsNeeded();
    std::memset(yaxBunchSeen, 0, size_t(std::min(rows + 7, MAXYAXBUNCHES) >> 3));
    if (currentRendmode != 0 || viewWidth <= 0) return;
    const int64_t need = int64_t(rows) * viewWidth;
    if (state.columnCapacity < need) {
        state.columnTops =
            static_cast<int16_t*>(memory_realloc(state.columnTops, size_t(need) * sizeof(int16_t)));
        state.columnBottoms =
            static_cast<int16_t*>(memory_realloc(state.columnBottoms, size_t(need) * sizeof(int16_t)));
        state.columnCapacity = int32_t(need);
    }
    yaxColumnTops = state.columnTops;
    yaxColumnBottoms = state.columnBottoms;
    yaxBunchColumnCapacity = state.columnCapacity;
}

void yaxSwapBunchPicnums(int bunch, int cf, int restore) {
    if (bunch < 0 || bunch >= MAXYAXBUNCHES || cf < 0 || cf > 1) return;
    for (int s = yaxBunchFirstSector[cf][bunch]; s >= 0 && s < numsectors; s = yaxBunchNextSector[cf][s]) {
        const sector& sec = sectors[s];
        if (restore) {
            // Only what was saved comes back, whatever the stat says now.
            if (!bitSet(state.swapped[cf], s)) continue;
            sectorSet(s, picnumField(cf), yaxSavedPicnum[cf][s]);
            clearBit(state.swapped[cf], s);
            state.swappedCount--;
            continue;
        }
        const int stat = cf == 0 ? sec.ceilingstat : sec.floorstat;
        if (stat & 0x180) continue;
        // A second save before the restore would save tile 13 and lose the surface's own tile.
        if (bitSet(state.swapped[cf], s)) continue;
        yaxSavedPicnum[cf][s] = sec.*picnumField(cf);
        sectorSet(s, picnumField(cf), SWAPPED_TILE);
        setBit(state.swapped[cf], s);
        state.swappedCount++;
    }
}

void yaxAddBunchSprites() {
    const int level = yaxLevel;
    if (level < 0 || level >= YAX_LEVELS) return;
    const int count = std::min<int>(yaxLevelSpriteCount[level], YAX_LEVEL_SPRITES);
    for (int k = 0; k < count; k++) {
        const int entry = yaxLevelSprites[level][k];
        const int i = entry & 0x3FFF, kind = entry >> 14;
        if (i >= MAXSPRITES) continue;
        const sprite& spr = sprites[i];
        int s = spr.sectnum;
        // A sprite removed since it was filed is not drawn.
        if (s < 0 || s >= numsectors) continue;
        if (kind == 1 || kind == 2) {
            for (int step = 0; step < yaxLevelSpriteDepth[level][k] && s >= 0; step++)
                s = yaxFindSectorAcross(spr.x, spr.y, s, kind == 1 ? 0 : 1);
            if (s < 0) continue;
        } else if (kind == 3 && yaxLevelSpriteBunch[level][k] != yaxCurrentBunch) {
            continue;
        }
        if (tspriteCount >= MAXSPRITESONSCREEN) return;
        const int t = tspriteAppend(i);
        if (t < 0) return;
        tsprites[t].sectnum = int16_t(s);
    }
}

void yaxDrawRooms(YaxSpriteCallback callback, int16_t cameraSector, int keepSector, int smoothratio) {
    if (currentRendmode == 4 || yaxBunchCount == 0) return;
    const int32_t x = viewPosX, y = viewPosY, z = viewPosZ, angleQ16 = viewAngleQ16, horizon = viewHorizon;
    const int bytes = sectorBytes();
    std::memcpy(state.savedDrawn, sectorsDrawn, size_t(bytes));
    std::memset(state.handled, 0, sizeof(state.handled));

    // Discovery: storey by storey, the bunches the previous storey's passes saw, upwards first.
    for (int cf = 0; cf < 2; cf++) {
        yaxDirection = int16_t(cf);
        if (cf == 1) std::memcpy(sectorsDrawn, state.savedDrawn, size_t(bytes));
        state.listCount[cf] = 0;
        state.deepest[cf] = -1;
        for (int depth = 0; depth < STOREYS; depth++) {
            yaxLevel = int16_t(levelOf(cf, depth));
            const int start = state.listCount[cf];
            state.rangeStart[cf][depth] = int16_t(start);
            for (int s = 0; s < numsectors; s++) {
                if (!bitSet(sectorsDrawn, s)) continue;
                const int b = yaxGetBunch(s, cf);
                if (b < 0 || bitSet(state.handled, b)) continue;
                if (currentRendmode == 0 && !bitSet(yaxBunchSeen, b)) continue;
                if (!cameraFaces(s, cf)) continue;
                setBit(state.handled, b);
                state.list[cf][state.listCount[cf]++] = int16_t(b);
            }
            const int end = state.listCount[cf];
            state.rangeEnd[cf][depth] = int16_t(end);
            if (end == start) break;
            state.deepest[cf] = int16_t(depth);

            for (int k = start; k < end; k++)
                chooseDrawSector(state.list[cf][k], cf);
            std::stable_sort(state.list[cf] + start, state.list[cf] + end, [](int16_t a, int16_t b) {
                return state.distanceKey[a] > state.distanceKey[b];
            });
            if (depth == STOREYS - 1) break; // the eighth storey is drawn but searches no further
            const bool several = end - start > 1;
            if (several) std::memset(state.accumulator, 0, sizeof(state.accumulator));
            for (int k = start; k < end; k++) {
                const int b = state.list[cf][k];
                yaxCurrentBunch = int16_t(b);
                if (state.drawSector[b] < 0) continue;
                yaxGatherSprites = 1;
                drawPass(x, y, z, angleQ16, horizon, state.drawSector[b]);
                if (several)
                    for (int i = 0; i < bytes; i++)
                        state.accumulator[i] |= sectorsDrawn[i];
            }
            if (several) std::memcpy(sectorsDrawn, state.accumulator, size_t(bytes));
        }
    }

    // Drawing: farthest storey first, each bunch's near surfaces hidden while the storey beyond it is
    // drawn and kept hidden through the passes of the next storey nearer the camera.
    yaxCollectMode = 0;
    yaxGatherSprites = 0;
    if (currentRendmode == 3) {
        if (prismCalls.clearDepthBuffer) prismCalls.clearDepthBuffer();
        prismClearDepth = 0;
    }
    for (int cf = 0; cf < 2; cf++) {
        if (state.deepest[cf] < 0) continue;
        yaxDirection = int16_t(cf);
        for (int depth = state.deepest[cf]; depth >= 0; depth--) {
            yaxLevel = int16_t(levelOf(cf, depth));
            yaxGatherSprites = depth == STOREYS - 1 ? 1 : 0;
            for (int k = state.rangeStart[cf][depth]; k < state.rangeEnd[cf][depth]; k++) {
                const int b = state.list[cf][k];
                yaxCurrentBunch = int16_t(b);
                yaxSwapBunchPicnums(b, cf, 0);
                const int s = state.drawSector[b];
                if (s < 0) continue;
                yaxMaskPassNeeded = 0;
                if (r_ror_nomaskpass) {
                    yaxMaskPass = 1;
                    drawPass(x, y, z, angleQ16, horizon, s);
                    if (yaxMaskPassNeeded) {
                        std::memcpy(yaxMaskPassSectors, sectorsDrawn, size_t(bytes));
                        yaxMaskPass = 0;
                        drawPass(x, y, z, angleQ16, horizon, s);
                    }
                    yaxMaskPass = 0;
                } else {
                    yaxMaskPass = 0;
                    drawPass(x, y, z, angleQ16, horizon, s);
                }
                if (!yaxGatherSprites) tspriteCount = 0;
                yaxAddBunchSprites();
                if (callback) callback(viewPosX, viewPosY, viewPosZ, viewAngle, smoothratio);
                drawmasked();
            }
            if (depth < state.deepest[cf])
                for (int k = state.rangeStart[cf][depth + 1]; k < state.rangeEnd[cf][depth + 1]; k++)
                    yaxSwapBunchPicnums(state.list[cf][k], cf, 1);
        }
    }

    // The camera's own level.
    yaxDirection = -1;
    yaxCurrentBunch = -1;
    yaxLevel = 8;
    yaxGatherSprites = 0;
    drawrooms(x, y, z, angleQ16, horizon, int16_t(cameraSector + MAXSECTORS * (keepSector ? 1 : 0)));
    yaxAddBunchSprites();
    yaxGatherSprites = 1;
    for (int cf = 0; cf < 2; cf++)
        if (state.deepest[cf] >= 0)
            for (int k = state.rangeStart[cf][0]; k < state.rangeEnd[cf][0]; k++)
                yaxSwapBunchPicnums(state.list[cf][k], cf, 1);
    // Whatever a pass left hidden (a callback that changed a surface's stat, a storey cut short) comes
    // back too: no surface leaves the frame with tile 13 in place of its own.
    restoreAllSwapped();
    if (currentRendmode == 3) prismClearDepth = 1;
}

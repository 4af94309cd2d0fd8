#include "engine/map/dragpoint.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/map/clipstate.h"
#include "engine/map/dragpoint_local.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"
#include "engine/map/spritelist.h"

#include <cstring>

uint8_t draggedWalls[MAXWALLS / 8];
int dragpointStepBudget = 16384;

namespace {
// The module's own state: the walls visited (kept across calls with DRAGPOINT_KEEP_VISITED), the walls
// queued and the queue of the current call.
struct DragpointState {
    uint8_t visitedWalls[MAXWALLS / 8] = {};
    uint8_t queuedWalls[MAXWALLS / 8] = {};
    int16_t wallQueue[MAXWALLS] = {};
};
DragpointState state;
uint8_t* const visitedWalls = state.visitedWalls;
uint8_t* const queuedWalls = state.queuedWalls;
int16_t* const wallQueue = state.wallQueue;

struct Drag {
    int32_t x, y;
    bool ror;
    int queueCount = 0;
    int budget;
};

void queueWall(Drag& d, int w) {
    if (!wallInMap(w) || clipBitTest(queuedWalls, w) || d.queueCount >= MAXWALLS) return;
    clipBitSet(queuedWalls, w);
    wallQueue[d.queueCount++] = static_cast<int16_t>(w);
}

// Moves one wall's point, marks it and, in a room-over-room map, queues the walls above and below it.
void moveWall(Drag& d, int w) {
    wallSet(w, &wall::x, d.x);
    wallSet(w, &wall::y, d.y);
    clipBitSet(visitedWalls, w);
    if (!d.ror) return;
    for (int cf = 0; cf < 2; ++cf) {
        int link = yaxGetNextWall(w, cf);
        for (int steps = 0; steps < numwalls && link >= 0; ++steps) {
            queueWall(d, link);
            link = yaxGetNextWall(link, cf);
        }
    }
}

// One step of a walk: false when the budget is used up.
bool spend(Drag& d) {
    return --d.budget >= 0;
}
} // namespace

void dragpoint(int wallnum, int32_t x, int32_t y, int flags) {
    if (!wallInMap(wallnum)) return;
    if (!(flags & DRAGPOINT_KEEP_VISITED)) memset(visitedWalls, 0, sizeof(state.visitedWalls));
    memset(queuedWalls, 0, sizeof(state.queuedWalls));
    Drag d{x, y, yaxMapHasBunches() != 0, 0, dragpointStepBudget};
    queueWall(d, wallnum);
    bool exhausted = false;
    for (int head = 0; head < d.queueCount && !exhausted; ++head) {
        const int k = wallQueue[head];
        // Forward: across the wall to the other side's next wall, which starts at the same corner.
        int current = k;
        for (;;) {
            if (!spend(d)) {
                exhausted = true;
                break;
            }
            moveWall(d, current);
            const int opposite = walls[current].nextwall;
            if (!wallInMap(opposite)) break;
            const int next = wallPoint2(opposite);
            if (next < 0 || clipBitTest(visitedWalls, next)) break;
            current = next;
        }
        // Backward: from the wall ending at the corner across to its other side.
        current = k;
        while (!exhausted) {
            const int opposite = walls[lastwall(current)].nextwall;
            if (!wallInMap(opposite) || clipBitTest(visitedWalls, opposite)) break;
            if (!spend(d)) {
                exhausted = true;
                break;
            }
            current = opposite;
            moveWall(d, current);
        }
    }
    if (exhausted) LOG_F(LOG_ERROR, "dragpoint %d: infloop!", wallnum);
    if (!d.ror && !(flags & DRAGPOINT_MARK)) return;
    for (int w = 0; w < numwalls; ++w) {
        if (!clipBitTest(visitedWalls, w)) continue;
        clipBitSet(draggedWalls, w);
        if (flags & DRAGPOINT_MARK_PREVIOUS) clipBitSet(draggedWalls, lastwall(w));
    }
}

namespace {
int setSprite(int spritenum, const vec3_t& pos, bool withZ) {
    if (spritenum < 0 || spritenum >= MAXSPRITES) return -1;
    spriteSet(spritenum, &sprite::x, pos.x);
    spriteSet(spritenum, &sprite::y, pos.y);
    spriteSet(spritenum, &sprite::z, pos.z);
    int16_t found = sprites[spritenum].sectnum;
    if ((withZ ? updatesectorz(pos.x, pos.y, pos.z, &found) : updatesector(pos.x, pos.y, &found)) < 0)
        return -1;
    const int current = sprites[spritenum].sectnum;
    if (current == MAXSECTORS || current == found || found > MAXSECTORS) return 0;
    changespritesect(spritenum, found);
    return 0;
}
} // namespace

int bsetsprite(int spritenum, const vec3_t& pos) {
    return setSprite(spritenum, pos, false);
}

int bsetspritez(int spritenum, const vec3_t& pos) {
    return setSprite(spritenum, pos, true);
}

void dragpoint_clearMarks() {
    memset(draggedWalls, 0, sizeof(draggedWalls));
}

namespace {
void dragpoint_reset() {
    dragpoint_clearMarks();
    state = {};
    dragpointStepBudget = 16384;
}
const TestResetHook resetHook(dragpoint_reset);
} // namespace

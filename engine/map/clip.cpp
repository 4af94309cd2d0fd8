#include "engine/map/clip.h"

#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/map/intersect.h"
#include "engine/map/clip_sprites.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"

#include <climits>
#include <cstdlib>

namespace {

// The module's own state: the sets and the queue of the sector update's two passes.
struct ClipState {
    uint8_t tested[MAXSECTORS / 8] = {};
    uint8_t queued[MAXSECTORS / 8] = {};
    int16_t queue[MAXSECTORS] = {};
};
ClipState state;

struct Point {
    int32_t x, y;
};

// What one clipmove call works with besides the shared lists.
struct MoveSetup {
    const vec3_t* pos; // where the call started
    Point facing;      // the start of the current slide: walls are taken when they face it
    int startSector;
    int32_t walldist, ceildist, flordist;
    uint32_t cliptype;
    uint16_t wallMask, bunchMask;
    uint32_t spriteMask;
    Point move; // the move of the call: (xvect >> 14, yvect >> 14)
    Point clipMin, clipMax, cent;
    int32_t reach;
};

// 1 when the sector holds the point.
bool holds(int32_t x, int32_t y, int sectnum) {
    return sectorContainsPoint(x, y, sectnum) == 1;
}

// Heights of a sector at a point for the step test: through stacked bunches when a side is sloped.
void stepHeights(int sectnum, Point pt, int32_t* ceilingZ, int32_t* floorZ) {
    const sector& s = sectors[sectnum];
    if ((s.ceilingstat | s.floorstat) & 2) {
        yaxGetCeilFlorZ(sectnum, pt.x, pt.y, ceilingZ, floorZ);
    } else {
        *ceilingZ = s.ceilingz;
        *floorZ = s.floorz;
    }
}

// Whether sector q, seen across a room-over-room passage from sector s at the point where the move
// crosses the wall, leaves room for the mover.
bool stepOpen(const MoveSetup& m, int q, int s, int wallnum) {
    const vec3_t& pos = *m.pos;
    const int end = wallPoint2(wallnum);
    Point pt{pos.x, pos.y};
    int32_t ix, iy, iz;
    if (rayintersect(pos.x, pos.y, 0, m.move.x, m.move.y, 0, walls[wallnum].x, walls[wallnum].y, walls[end].x,
                     walls[end].y, &ix, &iy, &iz) != -1)
        pt = {ix, iy};
    int32_t qc, qf, sc, sf;
    stepHeights(q, pt, &qc, &qf);
    stepHeights(s, pt, &sc, &sf);
    if (qf <= qc) return false;
    const uint32_t qspan = static_cast<uint32_t>(std::llabs(int64_t(qf) - qc));
    const uint32_t sspan = static_cast<uint32_t>(std::llabs(int64_t(sf) - sc));
    if (qspan < sspan && int64_t(qspan) < int64_t(m.ceildist) + 512) return false;
    if (!(sectors[q].floorstat & 1) && pos.z >= qf - m.flordist + 1 && qf < sf - 256) return false;
    if (!(sectors[q].ceilingstat & 1) && pos.z <= qc + m.ceildist - 1 && qc > sc + 256) return false;
    return true;
}

// The sector behind a blocking wall of sector s when the wall is a room-over-room passage that lets
// the mover through, else -1.
int passageSector(const MoveSetup& m, int s, int wallnum) {
    if (yaxGetBunch(s, 0) < 0 || (sectors[s].ceilingstat & m.bunchMask)) return -1;
    const int upper = yaxGetNextWall(wallnum, 0);
    if (upper < 0) return -1;
    const int q = walls[upper].nextsector;
    if (!sectorInMap(q) || (walls[upper].cstat & m.wallMask)) return -1;
    return stepOpen(m, q, s, wallnum) ? q : -1;
}

// The five lines of a blocking wall: the sides of walldist boxes around both end points that face the
// move, and the wall's face moved walldist towards the mover.
void addWallLines(const MoveSetup& m, Point p1, Point p2, uint16_t value) {
    const int32_t wd = m.walldist;
    const int32_t s = m.move.x < 0 ? -wd : wd;
    if (!clipAddLine(p1.x - s, p1.y - s, p1.x - s, p1.y + s, value)) return;
    if (!clipAddLine(p2.x - s, p2.y - s, p2.x - s, p2.y + s, value)) return;
    const int32_t t = m.move.y < 0 ? -wd : wd;
    if (!clipAddLine(p1.x + t, p1.y - t, p1.x - t, p1.y - t, value)) return;
    if (!clipAddLine(p2.x + t, p2.y - t, p2.x - t, p2.y - t, value)) return;
    const int64_t ex = int64_t(p2.x) - p1.x, ey = int64_t(p2.y) - p1.y;
    int32_t ox = ey > 0 ? -wd : wd, oy = ex < 0 ? -wd : wd;
    if (clipSide(m.facing.x, m.facing.y, int64_t(p1.x) + ox, int64_t(p1.y) + oy, ex, ey) < 0) {
        ox >>= 1;
        oy >>= 1;
    }
    clipAddLine(p1.x + ox, p1.y + oy, p2.x + ox, p2.y + oy, value);
}

// Whether one of sector s's walls leads into the start sector.
bool bordersStart(int s, int start) {
    const WallRange r = sectorWalls(s);
    for (int w = r.first; w < r.end; ++w)
        if (walls[w].nextsector == start) return true;
    return false;
}

void collectWalls(const MoveSetup& m, int s) {
    const vec3_t& pos = *m.pos;
    enum { Unknown, Contributes, Silent } overlap = Unknown;
    const WallRange r = sectorWalls(s);
    for (int w = r.first; w < r.end; ++w) {
        const int end = wallPoint2(w);
        if (end < 0) continue;
        const Point p1{walls[w].x, walls[w].y}, p2{walls[end].x, walls[end].y};
        if ((p1.x < m.clipMin.x && p2.x < m.clipMin.x) || (p1.x > m.clipMax.x && p2.x > m.clipMax.x))
            continue;
        if ((p1.y < m.clipMin.y && p2.y < m.clipMin.y) || (p1.y > m.clipMax.y && p2.y > m.clipMax.y))
            continue;
        const int64_t ex = int64_t(p2.x) - p1.x, ey = int64_t(p2.y) - p1.y;
        if (clipSide(m.facing.x, m.facing.y, p1.x, p1.y, ex, ey) < 0) continue; // the slide starts behind it
        const int32_t rx = ey > 0 ? m.clipMax.x : m.clipMin.x, ry = ex > 0 ? m.clipMin.y : m.clipMax.y;
        if (clipSide(rx, ry, p1.x, p1.y, ex, ey) >= 0) continue; // the wall's line misses the box

        // A sector other than the start that holds the position only counts when it borders the start.
        if (overlap == Unknown) {
            overlap = s != m.startSector && holds(pos.x, pos.y, s) && !bordersStart(s, m.startSector)
                          ? Silent
                          : Contributes;
        }
        if (overlap == Silent) return;
        const int next = sectorInMap(walls[w].nextsector) ? walls[w].nextsector : -1;
        int through = next;
        bool blocks = next < 0 || (walls[w].cstat & m.wallMask);
        if (blocks) {
            through = passageSector(m, s, w);
            blocks = through < 0;
        }
        if (blocks)
            addWallLines(m, p1, p2, static_cast<uint16_t>(CLIP_HIT_WALL + w));
        else if (through >= 0)
            clipAddSector(through);
    }
}

// Sprites of the sectors stacked above and below s through bunches, near enough to the mover.
void collectBunchSprites(const MoveSetup& m, int s) {
    const vec3_t& pos = *m.pos;
    clipBitSet(clipSpriteSectorMap, s);
    if (yaxGetBunch(s, 0) < 0 && yaxGetBunch(s, 1) < 0) return;
    for (int cf = 0; cf < 2; ++cf) {
        int16_t queue[256];
        int count = 0;
        queue[count++] = static_cast<int16_t>(s);
        for (int head = 0; head < count; ++head) {
            const int b = yaxGetBunch(queue[head], cf);
            if (b < 0) continue;
            // The ceiling direction walks the floors of the bunch, the floor direction its ceilings.
            int t = yaxBunchFirstSector[1 - cf][b];
            for (int steps = 0; steps < numsectors && t >= 0; ++steps, t = yaxBunchNextSector[1 - cf][t]) {
                if (static_cast<uint16_t>(t) >= static_cast<uint16_t>(numsectors)) break;
                if (clipBitTest(clipSpriteSectorMap, t)) continue;
                clipBitSet(clipSpriteSectorMap, t);
                clipAddSectorSprites(pos, t, m.walldist, m.ceildist, m.flordist, m.spriteMask, m.clipMin.x,
                                     m.clipMin.y, m.clipMax.x, m.clipMax.y, m.cent.x, m.cent.y, m.move.x,
                                     m.move.y, m.reach);
                bool near = holds(pos.x, pos.y, t);
                if (!near) {
                    const WallRange r = sectorWalls(t);
                    for (int w = r.first; w < r.end && !near; ++w)
                        near = wallDistance(pos.x, pos.y, w) < 8192;
                }
                const int64_t dz = cf == 0 ? int64_t(pos.z) - getflorzofslope(t, pos.x, pos.y)
                                           : int64_t(getceilzofslope(t, pos.x, pos.y)) - pos.z;
                if (count < 256 && near && std::llabs(dz) <= 32767) queue[count++] = static_cast<int16_t>(t);
            }
        }
    }
}

void logLimits(const vec3_t* pos, int32_t xvect, int32_t yvect);

// Fills the sector list and the line list for the move. The lines of walls are those that face
// m.facing; a sprite's lines depend on the call's start alone.
void collect(const MoveSetup& m, const vec3_t* callerPos, int32_t xvect, int32_t yvect, bool logLimitFlags) {
    clipsectorlist[0] = static_cast<int16_t>(m.startSector);
    clipsectnum = 1;
    clipnum = 0;
    clipLimitFlags = 0;
    clipClearSectorBits(clipSectorMap);
    clipBitSet(clipSectorMap, m.startSector);
    if (yaxBunchCount > 0) clipClearSectorBits(clipSpriteSectorMap);

    for (int i = 0; i < clipsectnum; ++i) {
        const int s = clipsectorlist[i];
        collectWalls(m, s);
        if (clipLimitFlags && logLimitFlags) logLimits(callerPos, xvect, yvect);
        if (m.spriteMask == 0) continue;
        clipAddSectorSprites(*m.pos, s, m.walldist, m.ceildist, m.flordist, m.spriteMask, m.clipMin.x,
                             m.clipMin.y, m.clipMax.x, m.clipMax.y, m.cent.x, m.cent.y, m.move.x, m.move.y,
                             m.reach);
        if (yaxBunchCount > 0) collectBunchSprites(m, s);
    }
}

// The sprite whose position record pos is, or -1.
int spriteOfPosition(const vec3_t* pos) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(pos), base = reinterpret_cast<uintptr_t>(sprites);
    if (at < base || at >= base + sizeof(sprite) * MAXSPRITES || (at - base) % sizeof(sprite) != 0) return -1;
    return static_cast<int>((at - base) / sizeof(sprite));
}

void logLimits(const vec3_t* pos, int32_t xvect, int32_t yvect) {
    const int i = spriteOfPosition(pos);
    if (clipLimitFlags & 1) {
        if (i >= 0)
            LOG_F(LOG_ERROR,
                  "clipmove: clipsectnum >= MAXCLIPSECTORS at (%d,%d,%d) for sprite %d (tile %d) with vector "
                  "(%d,%d)!",
                  pos->x, pos->y, pos->z, i, sprites[i].picnum, xvect, yvect);
        else
            LOG_F(LOG_ERROR, "clipmove: clipsectnum >= MAXCLIPSECTORS at (%d,%d,%d) with vector (%d,%d)!",
                  pos->x, pos->y, pos->z, xvect, yvect);
    }
    if (clipLimitFlags & 2) {
        if (i >= 0)
            LOG_F(
                LOG_ERROR,
                "clipmove: clipnum >= MAXCLIPNUM at (%d,%d,%d) for sprite %d (tile %d) with vector (%d,%d)!",
                pos->x, pos->y, pos->z, i, sprites[i].picnum, xvect, yvect);
        else
            LOG_F(LOG_ERROR, "clipmove: clipnum >= MAXCLIPNUM at (%d,%d,%d) with vector (%d,%d)!", pos->x,
                  pos->y, pos->z, xvect, yvect);
    }
}

// Moves the point off the line's back side one unit at a time, alternating the axes, until it lies in
// front. A line that gives no direction (zero length) leaves it; the walk is bounded in any case.
void keepAway(int32_t* px, int32_t* py, const clipLine& l) {
    const int64_t ex = int64_t(l.x2) - l.x1, ey = int64_t(l.y2) - l.y1;
    const int32_t ox = ey > 0 ? -1 : ey < 0 ? 1 : 0, oy = ex > 0 ? 1 : ex < 0 ? -1 : 0;
    if (ox == 0 && oy == 0) return;
    bool toggle = std::llabs(ex) <= std::llabs(ey);
    for (int steps = 0; steps < 1 << 20; ++steps) {
        if (clipSide(*px, *py, l.x1, l.y1, ex, ey) > 0) return;
        if (toggle)
            *py += oy;
        else
            *px += ox;
        toggle = !toggle;
    }
}

// Shortens the move from pos to *vec at the nearest line it crosses from the front; returns that line,
// or -1 when none is crossed.
int clipTrace(const vec3_t& pos, Point* vec) {
    int hit = -1;
    for (int z = clipnum - 1; z >= 0; --z) {
        const clipLine& l = clipLines[z];
        const int64_t ex = int64_t(l.x2) - l.x1, ey = int64_t(l.y2) - l.y1;
        __int128 top = clipSide(pos.x, pos.y, l.x1, l.y1, ex, ey);
        if (top <= 0) continue;
        if (clipSide(vec->x, vec->y, l.x1, l.y1, ex, ey) > 0) continue;
        const int64_t fx = int64_t(vec->x) - pos.x, fy = int64_t(vec->y) - pos.y;
        // The move's own side tests: the line's ends must lie on either side of the move.
        if (clipSide(l.x1, l.y1, pos.x, pos.y, fx, fy) > 0) continue;
        if (clipSide(l.x2, l.y2, pos.x, pos.y, fx, fy) <= 0) continue;
        const __int128 bot = __int128(fx) * ey - __int128(ex) * fy;
        if (bot == 0) continue;
        // Each try backs the candidate off the line by step / |e| units. One unit of top is enough on lines
        // under 46,341 units; on longer ones 256 such steps would not move it by one unit, so a step is
        // about a third of a unit there.
        const int64_t step = ex * ex + ey * ey <= INT32_MAX ? 1 : (std::llabs(ex) + std::llabs(ey)) >> 2;
        Point n{};
        bool found = false;
        for (int tries = 0; tries < 256; ++tries, top -= step) {
            n.x = static_cast<int32_t>(pos.x + static_cast<int64_t>(fx * top / bot));
            n.y = static_cast<int32_t>(pos.y + static_cast<int64_t>(fy * top / bot));
            if (clipSide(n.x, n.y, l.x1, l.y1, ex, ey) > 0) {
                found = true;
                break;
            }
        }
        if (!found) {
            *vec = {pos.x, pos.y};
            return z;
        }
        const uint64_t nd = std::llabs(int64_t(n.x) - pos.x) + std::llabs(int64_t(n.y) - pos.y);
        const uint64_t vd = std::llabs(int64_t(vec->x) - pos.x) + std::llabs(int64_t(vec->y) - pos.y);
        if (nd < vd) {
            *vec = n;
            hit = z;
        }
    }
    return hit;
}

// The projection of the move onto a hit line, scaled down by 64: its sign tells the slide's direction.
// Lines shorter than 46,341 units keep the value's low 32 bits; on longer ones the cut could flip the
// sign, so they give the sign of the whole product.
int32_t slideDirection(const clipLine& l, Point move) {
    const int64_t ex = int64_t(l.x2) - l.x1, ey = int64_t(l.y2) - l.y1;
    const __int128 u = (__int128(ex) * move.x + __int128(ey) * move.y) >> 6;
    if (ex * ex + ey * ey <= INT32_MAX) return static_cast<int32_t>(static_cast<int64_t>(u));
    return u < 0 ? -1 : u > 0 ? 1 : 0;
}

// Slides the goal along a hit line with direction (ex, ey): the goal becomes its projection onto the
// line through vec. The projection's fraction has 20 bits.
void slideGoal(Point vec, int64_t ex, int64_t ey, Point* goal) {
    const int64_t lengthSquared = ex * ex + ey * ey;
    if (lengthSquared == 0) return;
    if (lengthSquared <= INT32_MAX) {
        // Lines shorter than 46,341 units: the product with the remaining move is clamped to 32 bits,
        // and the division goes through the table.
        int64_t t = (int64_t(goal->x) - vec.x) * ex + (int64_t(goal->y) - vec.y) * ey;
        t = t < INT32_MIN ? INT32_MIN : t > INT32_MAX ? INT32_MAX : t;
        const int64_t k = static_cast<uint64_t>(std::llabs(t) >> 11) < static_cast<uint64_t>(lengthSquared)
                              ? divideS64Table(t << 20, lengthSquared)
                              : 0;
        goal->x = static_cast<int32_t>(vec.x + ((ex * k) >> 20));
        goal->y = static_cast<int32_t>(vec.y + ((ey * k) >> 20));
        return;
    }
    // Longer lines (up to the map's 1.5 million-unit diagonal): neither the squared length nor the
    // product may be cut to 32 bits, or the slide stops short of its goal.
    const __int128 t = __int128(int64_t(goal->x) - vec.x) * ex + __int128(int64_t(goal->y) - vec.y) * ey;
    const __int128 magnitude = t < 0 ? -t : t;
    if ((magnitude >> 11) >= lengthSquared) {
        *goal = vec;
        return;
    }
    const __int128 k = t * (1 << 20) / lengthSquared;
    goal->x = static_cast<int32_t>(vec.x + static_cast<int64_t>((ex * k) >> 20));
    goal->y = static_cast<int32_t>(vec.y + static_cast<int64_t>((ey * k) >> 20));
}

} // namespace

uint32_t clipmove(vec3_t* pos, int16_t* sectnum, int32_t xvect, int32_t yvect, int32_t walldist,
                  int32_t ceildist, int32_t flordist, uint32_t cliptype) {
    if ((xvect | yvect) == 0 || !sectorInMap(*sectnum)) return 0;

    MoveSetup m;
    m.pos = pos;
    m.startSector = *sectnum;
    m.walldist = walldist;
    m.ceildist = ceildist;
    m.flordist = flordist;
    m.cliptype = cliptype;
    m.wallMask = static_cast<uint16_t>(cliptype & 0xFFFF);
    m.spriteMask = cliptype >> 16;
    m.bunchMask = clipBunchMask(cliptype);
    m.move = {xvect >> 14, yvect >> 14};
    Point goal{pos->x + m.move.x, pos->y + m.move.y};
    m.cent = {(pos->x + goal.x) >> 1, (pos->y + goal.y) >> 1};
    m.reach = vectorLength(m.move.x, m.move.y) + walldist + 1032;
    m.clipMin = {m.cent.x - m.reach, m.cent.y - m.reach};
    m.clipMax = {m.cent.x + m.reach, m.cent.y + m.reach};

    const vec3_t origin = *pos;
    m.pos = &origin;
    m.facing = {pos->x, pos->y};
    collect(m, pos, xvect, yvect, true);

    // Sliding: at most three moves, each ending at the nearest line crossed and turning the rest of the
    // move along that line.
    const int32_t innerDist = walldist - 1;
    clipLine hitLines[4] = {};
    int cnt = 3, fails = 3;
    uint32_t result = 0;
    const Point move{xvect, yvect};
    int hit;
    do {
        if (pos->x != m.facing.x || pos->y != m.facing.y) {
            // A slide starts here. Walls whose backs faced the call's start may face this point: the
            // slide must not pass through a pillar whose far side it meets first.
            m.facing = {pos->x, pos->y};
            collect(m, pos, xvect, yvect, false);
        }
        if ((xvect | yvect) != 0) {
            for (int i = clipnum - 1; i >= 0; --i) {
                if (clipBitTest(clipIgnore, i)) continue;
                const clipLine& l = clipLines[i];
                if (!clipInsideBoxLine(pos->x, pos->y, l.x1, l.y1, l.x2, l.y2, innerDist)) continue;
                const vec3_t before = *pos;
                keepAway(&pos->x, &pos->y, l);
                if (!holds(pos->x, pos->y, *sectnum)) *pos = before;
                break;
            }
        }
        Point vec = goal;
        hit = clipTrace(*pos, &vec);
        if (hit >= 0) {
            const clipLine& l = clipLines[hit];
            const int64_t ex = int64_t(l.x2) - l.x1, ey = int64_t(l.y2) - l.y1;
            slideGoal(vec, ex, ey, &goal);
            const int32_t direction = slideDirection(clipLines[hit], move);
            for (int j = cnt + 1; j <= 3; ++j) {
                if ((direction ^ slideDirection(hitLines[j], move)) < 0) {
                    clipUpdateSector(pos->x, pos->y, sectnum, m.reach);
                    return result;
                }
            }
            keepAway(&goal.x, &goal.y, clipLines[hit]);
            if (cnt == 3) result = clipObjectValue[hit];
            xvect = static_cast<int32_t>(static_cast<uint32_t>(goal.x - vec.x) << 14);
            yvect = static_cast<int32_t>(static_cast<uint32_t>(goal.y - vec.y) << 14);
            hitLines[cnt] = clipLines[hit];
        }
        if (clipUpdateSector(vec.x, vec.y, sectnum, m.reach) == 0) {
            pos->x = vec.x;
            pos->y = vec.y;
            --cnt;
        } else {
            --fails;
        }
    } while (hit >= 0 && (xvect | yvect) != 0 && cnt > 0 && fails > 0);
    return result;
}

int clipUpdateSector(int32_t x, int32_t y, int16_t* sectnum, int32_t bound) {
    const int start = *sectnum;
    if (!sectorInMap(start)) return 1;
    if (holds(x, y, start)) return 0;
    int32_t dist = -1;
    {
        const WallRange r = sectorWalls(start);
        if (r.first < r.end) {
            dist = 32767;
            for (int w = r.first; w < r.end; ++w) {
                const int32_t d = wallDistance(x, y, w);
                if (d < dist) dist = d;
            }
        }
    }

    uint8_t* tested = state.tested;
    uint8_t* queued = state.queued;
    int16_t* queue = state.queue;
    clipClearSectorBits(tested);
    clipClearSectorBits(queued);
    clipBitSet(tested, start);
    clipBitSet(queued, start);
    int count = 0;
    queue[count++] = static_cast<int16_t>(start);
    // First pass: only the sectors this query collected.
    for (int head = 0; head < count; ++head) {
        const int u = queue[head];
        if (!clipBitTest(tested, u) && holds(x, y, u)) {
            *sectnum = static_cast<int16_t>(u);
            return 0;
        }
        clipBitSet(tested, u);
        const WallRange r = sectorWalls(u);
        for (int w = r.first; w < r.end; ++w) {
            const int n = walls[w].nextsector;
            if (!sectorInMap(n) || !clipBitTest(clipSectorMap, n) || clipBitTest(queued, n)) continue;
            clipBitSet(queued, n);
            queue[count++] = static_cast<int16_t>(n);
        }
    }
    // Second pass: any sector behind a wall near enough to the point.
    clipClearSectorBits(queued);
    clipBitSet(queued, start);
    count = 0;
    queue[count++] = static_cast<int16_t>(start);
    const int32_t limit = int64_t(bound) + 8 >= dist ? bound + 8 : 0x7FFF + 8;
    for (int head = 0; head < count; ++head) {
        const int u = queue[head];
        if (!clipBitTest(tested, u) && holds(x, y, u)) {
            clipAppendSector(u);
            *sectnum = static_cast<int16_t>(u);
            return 0;
        }
        clipBitSet(tested, u);
        const WallRange r = sectorWalls(u);
        for (int w = r.first; w < r.end; ++w) {
            const int n = walls[w].nextsector;
            if (!sectorInMap(n) || clipBitTest(queued, n) || wallDistance(x, y, w) > limit) continue;
            clipBitSet(queued, n);
            queue[count++] = static_cast<int16_t>(n);
        }
    }
    if (yaxBunchCount > 0 && (yaxGetBunch(start, 0) >= 0 || yaxGetBunch(start, 1) >= 0)) {
        // A sector across a bunch is not reached through walls; keep the old sector when none holds it.
        int16_t found = *sectnum;
        if (updatesector(x, y, &found) >= 0) {
            *sectnum = found;
            return 0;
        }
    }
    return 1;
}

namespace {
void clip_reset() {
    state = {};
}
const TestResetHook resetHook(clip_reset);
} // namespace

int clip_loadMaps() {
    return 0; // no names: nothing to load
}

void clip_clearMapNames() {}

#include "engine/map/hitscan.h"

#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/map/intersect.h"
#include "engine/map/clipstate.h"
#include "engine/map/clip_sprites.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"

#include <cstdlib>

int32_t hitAllSprites;
int32_t animationClock;

namespace {

// The module's own state: the sectors the ray entered through a ceiling bunch (up) or a floor bunch
// (down).
struct HitscanState {
    uint8_t upSectors[MAXSECTORS / 8] = {};
    uint8_t downSectors[MAXSECTORS / 8] = {};
};
HitscanState state;

uint32_t distanceFrom(const vec3_t& pos, int32_t x, int32_t y) {
    return static_cast<uint32_t>(std::abs(x - pos.x)) + static_cast<uint32_t>(std::abs(y - pos.y));
}
// Whether (x, y) is strictly closer to pos than the current hit.
bool closer(const vec3_t& pos, int32_t x, int32_t y, const hitscanHit& hit) {
    return distanceFrom(pos, x, y) < distanceFrom(pos, hit.x, hit.y);
}
// Whether (x, y) is at least as close as the current hit (sprites replace a hit at the same distance).
bool notFarther(const vec3_t& pos, int32_t x, int32_t y, const hitscanHit& hit) {
    return distanceFrom(pos, x, y) <= distanceFrom(pos, hit.x, hit.y);
}

void record(hitscanHit* hit, int32_t x, int32_t y, int32_t z, int spritenum, int wallnum, int sectnum) {
    hit->x = x;
    hit->y = y;
    hit->z = z;
    hit->sprite = static_cast<int16_t>(spritenum);
    hit->wall = static_cast<int16_t>(wallnum);
    hit->sector = static_cast<int16_t>(sectnum);
}

// The frame offset of an animated tile at animationClock.
int animationOffset(uint32_t anim) {
    const int32_t frames = anim & 0xFF;
    if (frames == 0) return 0;
    const uint32_t flags = anim >> 24;
    const int32_t c = static_cast<int32_t>(static_cast<uint32_t>(animationClock) >> (flags & 15));
    switch (flags >> 6) {
    case 1: {
        const int32_t m = c % (2 * frames);
        return m < frames ? m : 2 * frames - m;
    }
    case 2:
        return c % (frames + 1);
    case 3:
        return -(c % (frames + 1));
    default:
        return 0;
    }
}

// Whether the ray passes through a transparent pixel (colour 255) of a wall sprite marked for the pixel
// test, at fraction u (of 65536) along it and depth `fromBottom` of its picture height.
bool transparentAt(const sprite& s, int32_t u, int64_t fromBottom, int64_t pictureHeight) {
    if (!artCalls.tileAnim) return false;
    const uint32_t anim = artCalls.tileAnim(s.picnum);
    if (!((anim >> 24) & 0x20)) return false;
    int tile = s.picnum;
    if ((anim >> 24) >= 0x40) tile += animationOffset(anim);
    if (!artCalls.tilePixels) return false;
    const uint8_t* pixels = artCalls.tilePixels(tile);
    const int64_t width = clipTileWidth(tile), height = clipTileHeight(tile);
    if (!pixels || width <= 0 || height <= 0) return false;
    const int64_t column = (int64_t(u) * width) >> 16;
    const int64_t row = ((65536 - divideS64Table(fromBottom << 16, pictureHeight)) * height) >> 16;
    if (column < 0 || column >= width || row < 0 || row >= height) return false;
    return pixels[column * height + row] == 255;
}

void trySprites(const vec3_t& pos, int d, int32_t vx, int32_t vy, int32_t vz, hitscanHit* hit,
                uint32_t spriteMask) {
    clipForEachSectorSprite(d, [&](int i) {
        const sprite& s = sprites[i];
        if (!(s.cstat & spriteMask) && !hitAllSprites) return;
        switch (s.cstat & 0x30) {
        case 0x00: {
            vec3_t at{hit->x, hit->y, hit->z};
            if (hitscanTrySprite(i, pos, vx, vy, vz, &at, 0)) record(hit, at.x, at.y, at.z, i, -1, d);
            return;
        }
        case 0x10: {
            int32_t x1, y1, x2, y2;
            spriteWallPoints(s, &x1, &y1, &x2, &y2);
            if ((s.cstat & 0x40) &&
                (int64_t(y2) - pos.y) * (int64_t(x1) - pos.x) < (int64_t(y1) - pos.y) * (int64_t(x2) - pos.x))
                return;
            int32_t ix, iy, iz;
            const int32_t u = rayintersect(pos.x, pos.y, pos.z, vx, vy, vz, x1, y1, x2, y2, &ix, &iy, &iz);
            if (u == -1 || !notFarther(pos, ix, iy, *hit)) return;
            int32_t height;
            const int64_t bottom = spriteBottom(s, &height);
            if (!(bottom - height < iz && iz < bottom)) return;
            if (transparentAt(s, u, bottom - iz, height)) return;
            record(hit, ix, iy, iz, i, -1, d);
            return;
        }
        case 0x20: {
            const int32_t k = s.z - pos.z;
            if (vz == 0 || (k ^ vz) < 0) return;
            if ((s.cstat & 0x40) && ((s.cstat & 8) == 0) == (s.z < pos.z)) return;
            // k × vx and k × vy wrap in 32 bits, as the crossing has always been computed; formed
            // unsigned so that the wrap is defined.
            const int32_t kx = static_cast<int32_t>(static_cast<uint32_t>(k) * static_cast<uint32_t>(vx));
            const int32_t ky = static_cast<int32_t>(static_cast<uint32_t>(k) * static_cast<uint32_t>(vy));
            const int32_t ix = static_cast<int32_t>(pos.x + divideS64Table(kx, vz));
            const int32_t iy = static_cast<int32_t>(pos.y + divideS64Table(ky, vz));
            if (!notFarther(pos, ix, iy, *hit)) return;
            const SpriteCorners c = spriteGetFloorPoints(s, ix, iy, 0);
            if (!clipQuadContainsOrigin(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3]))
                return;
            record(hit, ix, iy, s.z, i, -1, d);
            return;
        }
        default: {
            const int16_t h = spriteGetSlope(s);
            const int64_t a = int64_t(h) * sineTable[(s.ang + 512) & 2047] * -2;
            const int64_t b = int64_t(sineTable[(s.ang + 1024) & 2047]) * h * 2;
            const int64_t den = int64_t(vz) * 256 - ((a * vx + b * vy) >> 15);
            if (den == 0) return;
            if ((s.cstat & 0x40) && ((s.cstat & 8) != 0) != (den < 0)) return;
            const int64_t num = (((int64_t(pos.x) - s.x) * a + (int64_t(pos.y) - s.y) * b) >> 15) +
                                (int64_t(s.z) - pos.z) * 256;
            if ((num ^ den) < 0 ||
                static_cast<uint64_t>(std::llabs(num) >> 1) >= static_cast<uint64_t>(std::llabs(den)))
                return;
            const int64_t q = divideS64Table(num << 30, den);
            const int32_t ix = static_cast<int32_t>(pos.x + ((vx * q) >> 30));
            const int32_t iy = static_cast<int32_t>(pos.y + ((vy * q) >> 30));
            const int32_t iz = static_cast<int32_t>(pos.z + ((vz * q) >> 30));
            if (!notFarther(pos, ix, iy, *hit)) return;
            const SpriteCorners c = spriteGetFloorPoints(s, ix, iy, h);
            if (!clipQuadContainsOrigin(c.x[0], c.y[0], c.x[1], c.y[1], c.x[2], c.y[2], c.x[3], c.y[3]))
                return;
            record(hit, ix, iy, iz, i, -1, d);
            return;
        }
        }
    });
}

// Queues a sector for hitscan (marking it) unless it is marked already; a full queue sets flag 0x1.
void queueSector(int sectnum) {
    if (clipBitTest(clipSectorMap, sectnum)) return;
    if (clipsectnum >= MAXCLIPSECTORS) {
        clipLimitFlags |= 1;
        return;
    }
    clipBitSet(clipSectorMap, sectnum);
    clipsectorlist[clipsectnum++] = static_cast<int16_t>(sectnum);
}

// Queues the sectors on the other side of sector d's bunch on side cf, noting each in `entered`.
void queueAcrossBunch(int d, int cf, uint8_t* entered) {
    const int b = yaxGetBunch(d, cf);
    if (b < 0) return;
    int t = yaxBunchFirstSector[1 - cf][b];
    for (int steps = 0; steps <= MAXYAXBUNCHES && t >= 0; ++steps, t = yaxBunchNextSector[1 - cf][t]) {
        if (static_cast<uint16_t>(t) >= static_cast<uint16_t>(numsectors)) break;
        if (clipsectnum >= MAXCLIPSECTORS)
            clipLimitFlags |= 1;
        else
            queueSector(t);
        clipBitSet(entered, t);
    }
}

} // namespace

int hitscanTrySprite(int spritenum, const vec3_t& pos, int32_t vx, int32_t vy, int32_t vz, vec3_t* hitpos,
                     int32_t margin) {
    if (spritenum < 0 || spritenum >= MAXSPRITES) return 0;
    const sprite& s = sprites[spritenum];
    const int64_t dx = int64_t(s.x) - pos.x, dy = int64_t(s.y) - pos.y;
    const int64_t topt = dx * vx + dy * vy;
    if (topt <= 0) return 0;
    const int64_t bot = int64_t(vx) * vx + int64_t(vy) * vy;
    if (bot == 0) return 0;
    const int64_t iz = pos.z + divideS64Table(vz * topt, bot);
    int32_t height;
    const int64_t bottom = spriteBottom(s, &height);
    if (iz < bottom - height || iz > bottom) return 0;
    // The offset of the sprite from the ray, against the strip's half width (xrepeat * width / 8 ...).
    const int64_t topu = dy * vx - dx * vy;
    const int64_t ox = divideS64Table(topu * vx, bot), oy = divideS64Table(topu * vy, bot);
    const int64_t halfWidth = int64_t(s.xrepeat) * clipTileWidth(s.picnum);
    if (ox * ox + oy * oy > static_cast<int32_t>((halfWidth * halfWidth) >> 7)) return 0;
    const int64_t nx = divideS64Table(vx * topt, bot), ny = divideS64Table(vy * topt, bot);
    if (std::llabs(nx) + std::llabs(ny) + margin >
        std::llabs(int64_t(hitpos->x) - pos.x) + std::llabs(int64_t(hitpos->y) - pos.y))
        return 0;
    hitpos->x = static_cast<int32_t>(pos.x + nx);
    hitpos->y = static_cast<int32_t>(pos.y + ny);
    hitpos->z = static_cast<int32_t>(iz);
    return 1;
}

int hitscanTrySector(const vec3_t& pos, int d, hitscanHit* hit, int32_t vx, int32_t vy, int32_t vz,
                     uint16_t stat, int16_t heinum, int32_t z, int32_t side) {
    int32_t ix, iy, iz;
    const int32_t dz = z - pos.z;
    if (!(stat & 2)) {
        if (side * vz < 1 || side * z < side * pos.z) return 0;
        if (static_cast<uint32_t>(side * vz) <= static_cast<uint32_t>(std::abs(dz) >> 1)) return 0;
        const int64_t q = divideS64Table(int64_t(dz) << 30, vz);
        ix = static_cast<int32_t>(pos.x + ((vx * q) >> 30));
        iy = static_cast<int32_t>(pos.y + ((vy * q) >> 30));
        iz = z;
    } else {
        const int first = sectors[d].wallptr;
        const int second = wallInMap(first) ? wallPoint2(first) : -1;
        if (second < 0) return 1;
        // The hinge wall's length as walls are measured everywhere: a wall of 65536 units or more would
        // wrap its square in 32 bits.
        const int64_t ex = int64_t(walls[second].x) - walls[first].x,
                      ey = int64_t(walls[second].y) - walls[first].y;
        const int32_t j = vectorLength(ex, ey);
        if (j == 0) return 1;
        // The gradient (a, b) = (-ey, ex) x heinum x 2^15 / j. On a hinge under 46,341 units the factor
        // heinum x 2^15 / j is rounded first; on longer ones that factor has too few digits (134 for a
        // 1,000,000-unit hinge), so the gradient is divided out whole.
        int64_t a, b;
        if (ex * ex + ey * ey <= INT32_MAX) {
            const int64_t k = divideS64Table(int64_t(heinum) << 15, j);
            a = -(ey * k);
            b = ex * k;
        } else {
            a = -(ey * (int64_t(heinum) << 15)) / j;
            b = ex * (int64_t(heinum) << 15) / j;
        }
        const int64_t den =
            int64_t(vz) * 256 - static_cast<int32_t>((int64_t(a) * vx + int64_t(b) * vy) >> 15);
        if (den == 0) return 0;
        const int64_t num =
            (((int64_t(pos.x) - walls[first].x) * a + (int64_t(pos.y) - walls[first].y) * b) >> 15) +
            int64_t(dz) * 256;
        if ((num ^ den) < 0 || std::llabs(den) <= (std::llabs(num) >> 1)) return 0;
        // Far from the hinge num needs more than 33 bits, and num << 30 more than 64.
        const int64_t q = std::llabs(num) < (int64_t(1) << 32)
                              ? divideS64Table(num << 30, den)
                              : static_cast<int64_t>(__int128(num) * (int64_t(1) << 30) / den);
        ix = static_cast<int32_t>(pos.x + ((vx * q) >> 30));
        iy = static_cast<int32_t>(pos.y + ((vy * q) >> 30));
        iz = static_cast<int32_t>(pos.z + ((vz * q) >> 30));
    }
    if (ix == INT32_MAX || !closer(pos, ix, iy, *hit)) return 0;
    if (sectorContainsPoint(ix, iy, d) != 1) return 0;
    if (yaxGetBunch(d, side < 0 ? 0 : 1) >= 0 && !(stat & 0x800)) return 2;
    record(hit, ix, iy, iz, -1, -1, d);
    return 0;
}

int hitscan(const vec3_t& pos, int16_t sectnum, int32_t vx, int32_t vy, int32_t vz, hitscanHit* hit,
            uint32_t cliptype) {
    hit->sector = hit->wall = hit->sprite = -1;
    if (!sectorInMap(sectnum)) return -1;
    hit->x = hit->y = HITSCAN_NOTHING;
    const uint16_t wallMask = static_cast<uint16_t>(cliptype & 0xFFFF);
    const uint32_t spriteMask = cliptype >> 16;

    clipLimitFlags = 0;
    clipsectnum = 0;
    clipClearSectorBits(clipSectorMap);
    clipClearSectorBits(state.upSectors);
    clipClearSectorBits(state.downSectors);
    queueSector(sectnum);

    for (int head = 0; head < clipsectnum; ++head) {
        const int d = clipsectorlist[head];
        const sector& sec = sectors[d];
        const int r1 =
            hitscanTrySector(pos, d, hit, vx, vy, vz, sec.ceilingstat, sec.ceilingheinum, sec.ceilingz, -1);
        if (r1 & 1) continue;
        const int r2 =
            hitscanTrySector(pos, d, hit, vx, vy, vz, sec.floorstat, sec.floorheinum, sec.floorz, 1);
        if (r2 & 1) continue;
        // A ray that leaves d through a bunch (r1 or r2 of 2) is not let through d's walls on that
        // account: where it meets a wall while still between d's ceiling and floor, it has not reached
        // the bunch yet (d, not convex, may hold the bunch crossing beyond the wall), and the wall stops
        // it as in any other sector. Past the plane, the height test below sends it on.

        const WallRange r = sectorWalls(d);
        for (int w = r.first; w < r.end; ++w) {
            const int end = wallPoint2(w);
            if (end < 0) continue;
            const int32_t x1 = walls[w].x, y1 = walls[w].y, x2 = walls[end].x, y2 = walls[end].y;
            if ((int64_t(x1) - pos.x) * (int64_t(y2) - pos.y) < (int64_t(x2) - pos.x) * (int64_t(y1) - pos.y))
                continue;
            int32_t ix, iy, iz;
            if (rayintersect(pos.x, pos.y, pos.z, vx, vy, vz, x1, y1, x2, y2, &ix, &iy, &iz) == -1) continue;
            if (!closer(pos, ix, iy, *hit)) continue;
            const int next = walls[w].nextsector;
            bool goInto = false;
            int32_t cz, fz;
            sectorGetCeilFlorZ(d, ix, iy, &cz, &fz);
            if (iz < cz || iz > fz) {
                goInto = true; // a plane of this sector is met before the wall
            } else if (sectorInMap(next) && !(walls[w].cstat & wallMask)) {
                sectorGetCeilFlorZ(next, ix, iy, &cz, &fz);
                goInto = cz < iz && iz < fz;
            }
            if (!goInto) {
                record(hit, ix, iy, iz, -1, w, d);
                continue;
            }
            if (static_cast<uint16_t>(next) < static_cast<uint16_t>(numsectors)) queueSector(next);
            if (clipLimitFlags & 1)
                LOG_F(LOG_ERROR, "hitscan: tempshortnum >= MAXCLIPSECTORS at (%d,%d,%d)!", pos.x, pos.y,
                      pos.z);
        }

        if (spriteMask == 0) continue;
        trySprites(pos, d, vx, vy, vz, hit, spriteMask);
        if (yaxBunchCount > 0) {
            // A sector the ray entered going down is not left upwards, nor one entered going up downwards.
            // The test is on this sector, not on the start: the start is walked again (already queued)
            // from the storey next to it, which would put it in a set and stop the walk two storeys
            // away, so that a ray through three or more bunches from the lowest or the highest storey
            // would meet nothing.
            if (!clipBitTest(state.downSectors, d)) queueAcrossBunch(d, 0, state.upSectors);
            if (!clipBitTest(state.upSectors, d)) queueAcrossBunch(d, 1, state.downSectors);
        }
    }
    return 0;
}

namespace {
void hitscan_reset() {
    state = {};
    hitAllSprites = 0;
    animationClock = 0;
}
const TestResetHook resetHook(hitscan_reset);
} // namespace

// The dynamic light table, the planes each light reaches and the spot-light projection.
#include "engine/luster/lights.h"

#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_geometry.h"
#include "engine/luster/luster_view.h"
#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/prism/prism_texcache.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr double spotNear = 0.1;

struct LightState {
    PlanelistNode* freeNodes = nullptr;
    int freeCount = 0;
    uint8_t visited[MAXSECTORS / 8] = {};
    int16_t queue[MAXSECTORS] = {};
};
LightState state;

void lights_reset() {
    // Nodes still hanging on lights are freed with the free list; a test's reset has no planes to fix.
    for (light& entry : lusterLights) {
        for (PlanelistNode* node = entry.planelist; node;) {
            PlanelistNode* next = node->next;
            memory_free(node);
            node = next;
        }
        entry = {};
    }
    lusterLightCount = 0;
    luster_freePlanelists();
    state = {};
}
const TestResetHook resetHook(lights_reset);

// ---- matrices (column-major, as GL keeps them) ----

void multiply(const float a[16], const float b[16], float out[16]) {
    float product[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += double(a[k * 4 + r]) * b[c * 4 + k];
            product[c * 4 + r] = float(sum);
        }
    memcpy(out, product, sizeof product);
}

void identity(float m[16]) {
    memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// What glRotate does for a rotation about the x axis (axis 0) or the y axis (axis 1).
void rotate(float m[16], double degrees, int axis) {
    const double a = degrees * M_PI / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    float r[16];
    identity(r);
    if (axis == 0) {
        r[5] = c, r[6] = s, r[9] = -s, r[10] = c;
    } else {
        r[0] = c, r[2] = -s, r[8] = s, r[10] = c;
    }
    multiply(m, r, m);
}

// The pitch of a horizon value, 2048 units per turn: getangle(128, horiz - 100), the difference kept
// inside 32 bits (a script may write any horizon).
int lightPitch(int32_t horiz) {
    const int64_t dy = std::clamp<int64_t>(int64_t(horiz) - 100, INT32_MIN, INT32_MAX);
    return getangle(128, int32_t(dy));
}

// Q16 angle of a vector whose components may exceed 32 bits, direction kept.
int32_t angleTo(int64_t dx, int64_t dy) {
    while (std::llabs(dx) > (int64_t(1) << 30) || std::llabs(dy) > (int64_t(1) << 30)) {
        dx /= 2;
        dy /= 2;
    }
    return angleOfVectorQ16(int32_t(dx), int32_t(dy));
}

// Whether the wall turns its back to the light: seen from the light, its second point lies more than
// half a turn (counter-clockwise) past its first.
bool wallFacesAway(int w, const light& l) {
    const wall& a = walls[w];
    if (a.point2 < 0 || a.point2 >= numwalls) return true;
    const wall& b = walls[a.point2];
    const int32_t angleA = angleTo(int64_t(a.x) - l.x, int64_t(a.y) - l.y);
    const int32_t angleB = angleTo(int64_t(b.x) - l.x, int64_t(b.y) - l.y);
    // Both angles lie in 0 .. 2^27 - 1: the sum stays far inside 32 bits.
    const int32_t turn = (angleB + 2048 * 65536 - angleA) & 0x7ffffff;
    return turn > 1024 * 65536;
}

// The light map of a spot light: for a tile of the table above 0, the texture in palette 0 of the tile
// its animation shows (which may be tile 0); else none.
uint32_t lightMapTexture(int tilenum) {
    if (tilenum <= 0 || tilenum >= MAXTILES) return 0;
    const int tile = tilenum + tileAnimationOffset(tilenum);
    if (!classicValidTile(tile)) return 0;
    if (!tilePixels[tile]) tiles_loadTile(tile);
    const CachedTexture* texture = texcache_getTexture(tile, 0, 0, 0);
    return texture ? texture->texture : 0;
}

PlanelistNode* takeNode() {
    if (PlanelistNode* node = state.freeNodes) {
        state.freeNodes = node->next;
        state.freeCount--;
        return node;
    }
    return static_cast<PlanelistNode*>(memory_alloc(sizeof(PlanelistNode)));
}

void giveNode(PlanelistNode* node) {
    node->plane = nullptr;
    node->next = state.freeNodes;
    state.freeNodes = node;
    state.freeCount++;
}

bool testVisited(int s) {
    return state.visited[s >> 3] & (1 << (s & 7));
}
void markVisited(int s) {
    state.visited[s >> 3] = uint8_t(state.visited[s >> 3] | (1 << (s & 7)));
}

bool planeHasVertices(const LusterPlane& plane) {
    return plane.buffer && plane.vertcount > 0;
}

// Whether the mask quad's opening has no height at either end (vertices 0, 1 below; 3, 2 above).
bool maskClosed(const LusterPlane& mask) {
    if (!mask.buffer || mask.vertcount < 4) return true;
    return mask.buffer[0].y >= mask.buffer[3].y && mask.buffer[1].y >= mask.buffer[2].y;
}

// Distance from the light to the sector: 0 inside, else the nearest of its walls (|dx| + |dy|).
int64_t sectorDistance(int s, const light& l) {
    if (sectorContainsPoint(l.x, l.y, s) == 1) return 0;
    int64_t best = INT64_MAX;
    const sector& sec = sectors[s];
    // A wall number outside the map (a broken sector) measures INT32_MAX.
    for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++)
        best = std::min<int64_t>(best, wallDistanceToPoint(l.x, l.y, w, nullptr, nullptr));
    return best;
}

// The floor (cf 1) or ceiling (cf 0) plane of a sector, linked when the light reaches it, with the
// planes on the other side of its room-over-room bunch.
void linkSectorSide(int s, int cf, int slot, const light& l) {
    LusterSector* record = lusterSectors[s];
    const sector& sec = sectors[s];
    const uint16_t stat = cf ? sec.floorstat : sec.ceilingstat;
    if (stat & 0x1) return; // parallaxed: the sky is not lit
    LusterPlane& plane = cf ? record->floor : record->ceil;
    bool touched;
    if (l.radius == 0) {
        const int64_t z = cf ? record->floorz : record->ceilingz;
        touched = std::llabs(z - l.z) / 16 < l.range;
    } else {
        touched = luster_planeTouchesLight(&plane, l);
    }
    if (!touched) return;
    luster_linkPlaneLight(&plane, slot);
    const int bunch = yaxGetBunch(s, cf);
    if (bunch < 0) return;
    // The floor's bunch joins the ceilings of the sectors below it, and the other way round.
    const int other = cf ? 0 : 1;
    int guard = 0;
    for (int t = yaxBunchFirstSector[other][bunch]; t >= 0 && guard < MAXSECTORS;
         t = yaxBunchNextSector[other][t], guard++) {
        if (!sectorInMap(t) || !lusterSectors[t]) continue;
        LusterPlane& across = other ? lusterSectors[t]->floor : lusterSectors[t]->ceil;
        if (luster_planeTouchesLight(&across, l)) luster_linkPlaneLight(&across, slot);
    }
}

} // namespace

int luster_insertLight(const light& record) {
    if (record.priority > r_pr_maxlightpriority || r_pr_lighting == 0) return -1;
    if (!luster_lightUsable(record)) return -1;
    // The lowest free slot; a table of 1024 active lights refuses. Its active flags decide, not the
    // count: a script may set the flags itself and leave the count behind.
    light* const end = lusterLights + LUSTER_MAX_LIGHTS;
    light* const vacant =
        std::find_if(lusterLights, end, [](const light& l) { return !(l.flags & LIGHT_ACTIVE); });
    if (vacant == end) return -1;
    const int slot = int(vacant - lusterLights);
    light& entry = *vacant;
    entry = record;
    entry.rtindex = -1;
    entry.lightmap = 0;
    entry.planelist = nullptr;
    lusterLightCount++;
    if (!lusterSectors[record.sector]) {
        // The renderer is stopped: it builds the derived data when it culls the marked lights.
        entry.flags = LIGHT_ACTIVE | LIGHT_INVALIDATE;
        return slot;
    }
    if (entry.radius != 0) {
        luster_computeLightProjection(entry);
        entry.lightmap = lightMapTexture(entry.tilenum);
    }
    entry.flags = LIGHT_ACTIVE;
    if (luster_collectLitPlanes(slot) == 1) entry.flags |= LIGHT_INVALIDATE;
    return slot;
}

void luster_removeLight(int index) {
    if (!luster_lightActive(index)) return;
    light& entry = lusterLights[index];
    luster_unlinkLight(entry);
    entry.flags &= uint8_t(~LIGHT_ACTIVE);
    lusterLightCount--;
}

void luster_unlinkLight(light& record) {
    const int slot = int(&record - lusterLights);
    for (PlanelistNode* node = record.planelist; node;) {
        PlanelistNode* next = node->next;
        if (LusterPlane* plane = node->plane) {
            int16_t* const end = plane->lights + std::min<int>(plane->lightcount, LUSTER_MAX_PLANE_LIGHTS);
            int16_t* const at = std::find(plane->lights, end, slot);
            if (at != end) {
                // The terminating entry moves down with the rest.
                std::copy(at + 1, end + 1, at);
                plane->lightcount--;
            }
        }
        giveNode(node);
        node = next;
    }
    record.planelist = nullptr;
}

void luster_unlinkPlane(LusterPlane* plane) {
    if (!plane) return;
    const int count = std::min<int>(plane->lightcount, LUSTER_MAX_PLANE_LIGHTS);
    for (int i = 0; i < count; i++) {
        const int slot = plane->lights[i];
        if (slot < 0 || slot >= LUSTER_MAX_LIGHTS) continue;
        // A light is in a plane's list at most once, and the plane in its planelist once with it.
        for (PlanelistNode** link = &lusterLights[slot].planelist; *link; link = &(*link)->next) {
            PlanelistNode* node = *link;
            if (node->plane != plane) continue;
            *link = node->next;
            giveNode(node);
            break;
        }
    }
    std::fill(std::begin(plane->lights), std::end(plane->lights), int16_t(-1));
    plane->lightcount = 0;
}

void luster_forgetLightPlanes() {
    for (light& entry : lusterLights) {
        for (PlanelistNode* node = entry.planelist; node;) {
            PlanelistNode* next = node->next;
            giveNode(node);
            node = next;
        }
        entry.planelist = nullptr;
        if (entry.flags & LIGHT_ACTIVE) entry.flags |= LIGHT_INVALIDATE;
    }
}

int luster_freePlanelists() {
    int freed = 0;
    while (PlanelistNode* node = state.freeNodes) {
        state.freeNodes = node->next;
        memory_free(node);
        freed++;
    }
    state.freeCount = 0;
    return freed;
}

int luster_freePlanelistCount() {
    return state.freeCount;
}

void luster_computeLightProjection(light& l) {
    if (l.horiz >= 91 && l.horiz <= 100)
        l.horiz = 90;
    else if (l.horiz >= 101 && l.horiz <= 109)
        l.horiz = 110;

    // Perspective, as gluPerspective makes it. The far plane stays at least twice the near one, so that
    // a short range still gives a depth range the shadow map can resolve.
    const double fovy = 2.0 * l.radius * 360.0 / 2048.0;
    const double far = std::max(double(l.range) / 1000.0, 2.0 * spotNear);
    const double f = 1.0 / std::tan(fovy / 2.0 * M_PI / 180.0);
    memset(l.proj, 0, sizeof l.proj);
    l.proj[0] = float(f);
    l.proj[5] = float(f);
    l.proj[10] = float((far + spotNear) / (spotNear - far));
    l.proj[11] = -1.0f;
    l.proj[14] = float(2.0 * far * spotNear / (spotNear - far));

    float* m = l.transform;
    identity(m);
    rotate(m, -lightPitch(l.horiz) * 360.0 / 2048.0, 0);
    rotate(m, l.angle * 360.0 / 2048.0, 1);
    float scale[16];
    identity(scale);
    scale[0] = scale[5] = scale[10] = 1.0f / 1000.0f;
    multiply(m, scale, m);
    float translate[16];
    identity(translate);
    translate[12] = -float(l.y);
    translate[13] = -float(-double(l.z) / 16.0);
    translate[14] = -float(-double(l.x));
    multiply(m, translate, m);

    luster_computeFrustum(l.transform, l.proj, l.frustum);
    l.rtindex = -1;
    l.lightmap = 0;
}

int luster_planeTouchesLight(const LusterPlane* plane, const light& l) {
    if (!plane || !planeHasVertices(*plane)) return 0;
    if (l.radius != 0) return luster_planeVisible(plane, l.frustum);
    const double position[3] = {double(l.y), -double(l.z) / 16.0, -double(l.x)};
    const double range = l.range;
    for (int axis = 0; axis < 3; axis++) {
        bool allBelow = true, allAbove = true;
        for (int i = 0; i < plane->vertcount; i++) {
            const LusterVertex& v = plane->buffer[i];
            const double c = axis == 0 ? v.x : axis == 1 ? v.y : v.z;
            if (c >= position[axis] - range) allBelow = false;
            if (c <= position[axis] + range) allAbove = false;
        }
        if (allBelow || allAbove) return 0;
    }
    return 1;
}

void luster_linkPlaneLight(LusterPlane* plane, int slot) {
    if (!plane || slot < 0 || slot >= LUSTER_MAX_LIGHTS) return;
    const int count = plane->lightcount;
    if (count >= LUSTER_MAX_PLANE_LIGHTS) return;
    int16_t* const end = plane->lights + count;
    // Linked before: the plane is in the planelist already.
    if (std::find(plane->lights, end, slot) != end) return;
    // Every entry before the end was linked here or gathered for a face sprite: a slot of the table.
    const uint8_t priority = lusterLights[slot].priority;
    int16_t* const at = std::find_if(
        plane->lights, end, [priority](int16_t other) { return lusterLights[other].priority >= priority; });
    std::copy_backward(at, end, end + 1);
    *at = int16_t(slot);
    plane->lightcount = uint16_t(count + 1);
    plane->lights[count + 1] = -1;

    PlanelistNode* node = takeNode();
    node->plane = plane;
    node->next = lusterLights[slot].planelist;
    lusterLights[slot].planelist = node;
}

int luster_collectLitPlanes(int slot) {
    if (slot < 0 || slot >= LUSTER_MAX_LIGHTS) return 1;
    const light& l = lusterLights[slot];
    if (!luster_lightUsable(l) || !lusterSectors[l.sector]) return 1;
    if (!sectorsConnectedCached(viewSector, l.sector)) return 1;

    memset(state.visited, 0, sizeof state.visited);
    int head = 0, tail = 0;
    state.queue[tail++] = l.sector;
    markVisited(l.sector);

    while (head < tail) {
        const int s = state.queue[head++];
        LusterSector* record = lusterSectors[s];
        if (!record) continue;
        const sector& sec = sectors[s];
        const int firstWall = std::max<int>(sec.wallptr, 0);
        const int endWall = std::min<int>(sec.wallptr + sec.wallnum, numwalls);

        if (!(record->flags & LUSTER_UP_TO_DATE)) luster_refreshSector(int16_t(s));
        for (int w = firstWall; w < endWall; w++) {
            const int next = walls[w].nextsector;
            if (sectorInMap(next) && lusterSectors[next] && !(lusterSectors[next]->flags & LUSTER_UP_TO_DATE))
                luster_refreshSector(int16_t(next));
            if (lusterWalls[w] && !(lusterWalls[w]->flags & LUSTER_UP_TO_DATE))
                luster_refreshWall(int16_t(w));
        }

        linkSectorSide(s, 1, slot, l);
        linkSectorSide(s, 0, slot, l);

        for (int w = firstWall; w < endWall; w++) {
            LusterWall* wallRecord = lusterWalls[w];
            if (!wallRecord) continue;
            const wall& wl = walls[w];
            const bool away = wallFacesAway(w, l);
            const int nextWall = wl.nextwall;
            const bool hasNextWall = wallInMap(nextWall);
            if (away && (!hasNextWall || wallFacesAway(nextWall, l))) continue;

            const int next = wl.nextsector;
            const bool hasNext = sectorInMap(next);
            bool wallLinked = false, overLinked = false;
            if (!(hasNext && (sec.floorstat & 1) && (sectors[next].floorstat & 1)) &&
                luster_planeTouchesLight(&wallRecord->wall, l)) {
                luster_linkPlaneLight(&wallRecord->wall, slot);
                wallLinked = true;
            }
            if (!(hasNext && (sec.ceilingstat & 1) && (sectors[next].ceilingstat & 1)) &&
                luster_planeTouchesLight(&wallRecord->over, l)) {
                luster_linkPlaneLight(&wallRecord->over, slot);
                overLinked = true;
            }
            if (away) continue;
            if (!(wallLinked && overLinked) && !luster_planeTouchesLight(&wallRecord->mask, l)) continue;
            if (maskClosed(wallRecord->mask)) continue;
            luster_linkPlaneLight(&wallRecord->mask, slot);
            // The neighbour is taken only when it is a sector of the map: a stale or hostile number
            // would index past the records.
            if (!hasNext || !lusterSectors[next] || testVisited(next)) continue;
            if (sectorDistance(next, l) < int64_t(l.range)) {
                markVisited(next);
                state.queue[tail++] = int16_t(next);
            }
        }

        int guard = 0;
        for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES && guard < MAXSPRITES;
             i = nextspritesect[i], guard++) {
            if (!(sprites[i].cstat & 0x30) || !lusterSprites[i]) continue;
            if (luster_planeTouchesLight(&lusterSprites[i]->plane, l))
                luster_linkPlaneLight(&lusterSprites[i]->plane, slot);
        }
    }
    return 0;
}

void luster_updateLights() {
    for (light& l : lusterLights) {
        if (!(l.flags & LIGHT_ACTIVE)) continue;
        const int slot = int(&l - lusterLights);
        if (l.flags & LIGHT_INVALIDATE) {
            luster_unlinkLight(l);
            if (l.radius != 0 && luster_lightUsable(l)) luster_computeLightProjection(l);
            if (luster_collectLitPlanes(slot) == 0) l.flags &= uint8_t(~LIGHT_INVALIDATE);
        }
        if (l.radius != 0) {
            // A tile outside the table gives no light map; a tile without a texture keeps the one it had.
            const uint32_t texture = lightMapTexture(l.tilenum);
            if (texture || l.tilenum >= MAXTILES) l.lightmap = texture;
        }
        l.rtindex = -1;
    }
}

/*
 * Draws sprites as flat quads or as MD3 models, and answers the editor's 3D pick from the pixel
 * under the pointer. luster_renderSprite sets fog and blending, then either passes the tsprite to
 * luster_renderModel or updates the owner's stored quad through buildQuad and draws it with
 * drawQuad. Wall and floor sprites keep their geometry and light links between draws, while a face
 * sprite is built again at each draw because it turns with the view. Both paths share the tracked
 * cull face, which is swapped in pairs, and read the light table by priority and then slot.
 * luster_pickObject relies on a frame drawn while aimRequest was 2, when the colours hold a kind
 * and an object number.
 */
#include "engine/luster/luster_sprites.h"
#include "engine/art/defs_palette.h"
#include "engine/art/defs_tiles.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/lights.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_geometry.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_planes.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_scene.h"
#include "engine/luster/luster_view.h"
#include "engine/map/geometry.h"
#include "engine/map/spriteext.h"
#include "engine/models/model.h"
#include "engine/models/modelanim.h"
#include "engine/models/modelskin.h"
#include "engine/models/modeltypes.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_wallsprite.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_tsprite.h"

#include <GL/glext.h>
#include <xxhash.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace {

// Stored in a record's hash to bring about a rebuild at the next draw. buildQuad also writes it
// while picking, so the pick colour in the material is replaced once the pick is over.
constexpr uint32_t kMustRebuild = 0xdeadbeef;
constexpr int kMaxPlaneLights = LUSTER_PLANE_LIGHTS - 1; // the last slot stays -1 as the list's end
constexpr double kPi = 3.14159265358979323846;

// Column-major 4 x 4 matrix built the way the fixed-function stack builds one: every operation
// multiplies on the right.
struct Mat4 {
    // Element (row, column) is at m[column * 4 + row], so a translation sits in elements 12 to 14.
    // The identity start lets the first operation go through multiply like the others.
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Replaces m by m * b, so the operation added last acts first on a point. After translate(10,
    // 0, 0) and scale(2, 2, 2), x = 1 becomes 2 and then 12, not 22.
    void multiply(const float b[16]) {
        // The product goes into a separate array because each result column still reads all of the
        // old m.
        float r[16];
        for (int c = 0; c < 4; c++)
            for (int row = 0; row < 4; row++) {
                double sum = 0;
                for (int k = 0; k < 4; k++)
                    sum += double(m[k * 4 + row]) * b[c * 4 + k];
                r[c * 4 + row] = float(sum);
            }
        memcpy(m, r, sizeof r);
    }
    void translate(float x, float y, float z) {
        const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        multiply(t);
    }
    void scale(float x, float y, float z) {
        const float s[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1};
        multiply(s);
    }
    // Turns by the right-hand rule about an axis of any length, as glRotatef does: 90 degrees
    // about +y takes (1, 0, 0) to (0, 0, -1). An axis of length 0 leaves the matrix as it is
    // instead of dividing by zero.
    void rotate(float degrees, float x, float y, float z) {
        const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
        if (length == 0) return;
        const double ux = x / length, uy = y / length, uz = z / length;
        const double a = degrees * kPi / 180.0, c = std::cos(a), s = std::sin(a), k = 1 - c;
        const float r[16] = {float(ux * ux * k + c),
                             float(uy * ux * k + uz * s),
                             float(ux * uz * k - uy * s),
                             0,
                             float(ux * uy * k - uz * s),
                             float(uy * uy * k + c),
                             float(uy * uz * k + ux * s),
                             0,
                             float(ux * uz * k + uy * s),
                             float(uy * uz * k - ux * s),
                             float(uz * uz * k + c),
                             0,
                             0,
                             0,
                             0,
                             1};
        multiply(r);
    }
    // Transforms a point with w = 1, so the translation counts. The bottom row is ignored, which
    // holds for matrices made of moves, turns and scales; a projection would need a divide by w.
    void apply(const float in[3], float out[3]) const {
        const float x = in[0], y = in[1], z = in[2]; // `in` may be `out`
        out[0] = m[0] * x + m[4] * y + m[8] * z + m[12];
        out[1] = m[1] * x + m[5] * y + m[9] * z + m[13];
        out[2] = m[2] * x + m[6] * y + m[10] * z + m[14];
    }
};

struct SpritesState {
    LusterPlane hudPlane = {};
    // The four vertices that hudPlane.buffer is pointed at for each flat HUD sprite; they hold the
    // latest one drawn.
    LusterVertex hudVertices[4] = {};
    // Texture-coordinate buffers of models already filled (after their skins rescaled the coordinates).
    std::unordered_set<uint32_t> filledTexCoordBuffers;
    // Owners whose record's light list was last gathered for a face sprite, outside the planelists
    // (set by gatherFaceLights, cleared when the list is linked again). A new record's list is empty,
    // so an owner's mark left from an earlier record misleads nothing.
    bool gatheredLights[MAXSPRITES] = {};
};
SpritesState state;
const TestResetHook resetHook([] { state = {}; });

// Each row is x, y, z, u, v. The origin is the middle of the lower edge, so after scaling by width
// and height the sprite stands on its position; v is 1 at the bottom and 0 at the top.
const float kFaceQuad[4][5] = {
    {-0.5f, 0, 0, 0, 1}, {0.5f, 0, 0, 1, 1}, {0.5f, 1, 0, 1, 0}, {-0.5f, 1, 0, 0, 0}};
// The same layout for a quad lying flat in y = 0 and centred on the origin, so a slope or a turn
// pivots about its middle.
const float kFloorQuad[4][5] = {
    {-0.5f, 0, 0.5f, 0, 0}, {0.5f, 0, 0.5f, 1, 0}, {0.5f, 0, -0.5f, 1, 1}, {-0.5f, 0, -0.5f, 0, 1}};

// True from the moment a pick is requested with value 2 until luster_pickObject sets the request
// to 0.
bool picking() {
    return aimRequest == 2;
}

GLenum blendFactorOf(uint8_t code) {
    static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    // A code past the table becomes GL_ONE, so a bad blend definition cannot read beyond the ten
    // factors.
    return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE;
}

// The owner's extension record; HUD owners (uniqid + 16384) share the last record rather than reading
// past the table.
SpriteExtension& extensionOf(int32_t owner) {
    return spriteExtension[std::clamp<int32_t>(owner, 0, SPRITE_SIDE_RECORDS - 1)];
}

// Flips the tracked face and tells GL. Every swap needs a second one before the draw ends, since
// later draws inherit both the variable and the GL state.
void swapCullFace() {
    lusterCullFace = lusterCullFace == GL_BACK ? GL_FRONT : GL_BACK;
    gl.cullFace(lusterCullFace);
}

// The view angle in 2048 units per turn, rounded.
int32_t viewAngleUnits() {
    return int32_t(std::lround(double(lusterRooms.viewAngle) / 65536.0));
}

// Adds half a turn by flipping bit 1024, then converts at 360 / 2048 degrees per unit: angle 0
// gives 180, and 1536 becomes 512 and gives 90. The mask takes in negative angles and those past a
// full turn.
float angleDegrees(int32_t a) {
    return float(((a & 2047) ^ 1024) * 0.17578125);
}

// Makes a zeroed record with its own four-vertex buffer. The caller stores it in lusterSprites,
// where it is found again by owner at later draws.
LusterSprite* makeRecord() {
    auto* record = static_cast<LusterSprite*>(memory_calloc(1, sizeof(LusterSprite)));
    record->plane.buffer = static_cast<LusterVertex*>(memory_calloc(4, sizeof(LusterVertex)));
    record->plane.vertcount = 4;
    record->plane.mapOffset = -1;
    // The zeroes from the allocation would name light slot 0; -1 marks an empty entry.
    for (int16_t& l : record->plane.lights)
        l = -1;
    record->hash = kMustRebuild;
    return record;
}

// The lights of the plane, rebuilt: every active light of each priority in slot order that reaches it.
// The plane leaves its old lights' planelists first: a sprite that moves every frame would otherwise
// add a node per light and frame until the map is released.
// Leaving a planelist means finding the plane's node in it, and a planelist holds every sprite the light
// reaches: for a sprite rebuilt every draw (a billboarded face sprite) under many lights that made a
// frame quadratic in the sprites. So when the rebuilt list would equal the plane's list as it stands
// (same lights in the same order: each link goes in front of the lights of its priority already
// there, so a priority's lights end in descending slot order), the links are kept as they are.
void relinkPlaneLights(LusterPlane* plane, int32_t owner) {
    // The owner indexes the mark directly: buildQuad comes here just for sprites with a record,
    // whose owners lie in 0 .. MAXSPRITES - 1.
    bool& gathered = state.gatheredLights[owner];
    // The links in the order they are made; a full list refuses every later one, so the first 31 decide.
    int16_t order[LUSTER_MAX_PLANE_LIGHTS];
    // What plane->lights would look like once all links in `order` were made, for comparison with
    // what it holds now.
    int16_t wanted[LUSTER_MAX_PLANE_LIGHTS];
    int count = 0;
    for (int p = 0; p < r_pr_maxlightpriority; p++) {
        const int first = count;
        for (int slot = 0; slot < LUSTER_MAX_LIGHTS && count < LUSTER_MAX_PLANE_LIGHTS; slot++) {
            const light& l = lusterLights[slot];
            if (!(l.flags & LIGHT_ACTIVE) || l.priority != p) continue;
            if (luster_planeTouchesLight(plane, l)) order[count++] = int16_t(slot);
        }
        // Reverses this priority's run alone. Slots 2, 5, 9 of priority 0 and 1, 4 of priority 1
        // are linked in that order, and the finished list reads 9, 5, 2, 4, 1.
        std::reverse_copy(order + first, order + count, wanted + first);
    }
    // A gathered list forces the relink even when it holds the same slots, because it was written
    // without entering the plane in the lights' planelists.
    if (!gathered && count == plane->lightcount && std::equal(wanted, wanted + count, plane->lights)) return;
    gathered = false;
    luster_unlinkPlane(plane);
    for (int i = 0; i < count; i++)
        luster_linkPlaneLight(plane, order[i]);
}

// A coordinate difference as the distance estimates take it: map-range differences fit 32 bits.
uint32_t magnitude(int64_t difference) {
    // Callers widen to 64 bits before subtracting, so two coordinates far apart on opposite sides
    // of the origin do not wrap around.
    return uint32_t(std::llabs(difference));
}

// A face sprite's lights, taken afresh: near enough by the distance estimate and touching the quad. The
// list keeps its end marker, so it stops at 31 lights.
void gatherFaceLights(LusterPlane* plane, const tsprite& t) {
    // Tells later builds that this list has no matching planelist nodes. HUD owners lie past the
    // table and have no mark to set.
    if (t.owner >= 0 && t.owner < MAXSPRITES) state.gatheredLights[t.owner] = true;
    // Restarting the list without unlinking is sound for a recorded face sprite, because buildQuad
    // has already taken its plane out of the planelists or emptied the gathered list.
    plane->lightcount = 0;
    for (int p = 0; p < r_pr_maxlightpriority; p++)
        for (int slot = 0; slot < LUSTER_MAX_LIGHTS; slot++) {
            // Leaves the slot loop only; with the list full, each further priority stops here at
            // its first slot.
            if (plane->lightcount >= kMaxPlaneLights) break;
            const light& l = lusterLights[slot];
            if (!(l.flags & LIGHT_ACTIVE) || l.priority != p) continue;
            // z counts in sixteenths of the x and y unit, hence the shift. The distance runs to
            // the sprite's position and not to its edges, so a light passes up to 256 units beyond
            // its range, and the test against the quad decides.
            const uint32_t d = luster_distance3(magnitude(int64_t(l.x) - t.x), magnitude(int64_t(l.y) - t.y),
                                                magnitude((int64_t(l.z) - t.z) >> 4));
            if (int64_t(d) >= int64_t(l.range) + 256 || !luster_planeTouchesLight(plane, l)) continue;
            plane->lights[plane->lightcount++] = int16_t(slot);
        }
    // Clears what a longer list from an earlier draw left behind, so the list still ends in -1.
    for (int i = plane->lightcount; i < LUSTER_PLANE_LIGHTS; i++)
        plane->lights[i] = -1;
}

// The facing of a wall sprite standing on the wall it is cached against, when it lies within 4.5 angle
// units of the wall's own facing; `angle` keeps the sprite's facing otherwise.
// Only sprites with a record come here: their owner is a map sprite, which has a cache entry.
void snapToWall(const tsprite& t, float q, float* angle) {
    WallSpriteCacheEntry* entry = prism_wallSpriteCacheEntry(&t);
    int16_t w = entry ? entry->wall : int16_t(-1);
    // May change the wall in w, so w is checked afterwards and not before.
    prism_updateWallSpriteCache(&t, &w, entry);
    if (!wallInMap(w)) return;
    const wall& p1 = walls[w];
    const int p2index = p1.point2;
    if (!wallInMap(p2index)) return; // a broken loop: the wall has no direction
    const wall& p2 = walls[p2index];
    // While the entry is marked for recomputing, the sprite must prove that it belongs to this
    // wall: level in x or y with the wall's midpoint, or crossing the wall. A sprite that fails
    // keeps its own facing and the mark, and is tested again at the next build.
    if (entry && entry->recompute) {
        // Both sides are doubled instead of halving the wall's sum, which keeps odd sums exact:
        // for ends at 0 and 5 no whole x matches, while halving to 2 would accept x = 2. The
        // 64-bit terms keep large coordinates from overflowing.
        const bool onLine =
            int64_t(2) * t.x == int64_t(p1.x) + p2.x || int64_t(2) * t.y == int64_t(p1.y) + p2.y;
        bool crosses = false;
        if (!onLine) {
            const int a = t.ang & 2047;
            const int32_t px = int32_t(sineTable[a] * double(t.xrepeat) / 65536.0 * q);
            const int32_t py = int32_t(sineTable[(a + 1536) & 2047] * double(t.xrepeat) / 65536.0 * q);
            crosses =
                prism_segmentsIntersect(t.x - px, t.y - py, t.x + px, t.y + py, p1.x, p1.y, p2.x, p2.y) != 0;
        }
        if (!onLine && !crosses) return;
    }
    // The wall's direction turned by 1536 units, with the mask wrapping it to one turn in Q16. A
    // direction of 1024 gives 2560, which wraps to 512.
    const int32_t b = (angleOfVectorQ16(p1.x - p2.x, p1.y - p2.y) + 1536 * 65536) & 0x7ffffff;
    const int32_t delta = angleDeltaQ16(int32_t(t.ang) * 65536, b);
    // 4.5 units are about 0.8 degrees. A sprite turned further from the wall is taken as meant
    // that way and keeps its own angle.
    if (std::abs(double(delta)) / 65536.0 > 4.5) return;
    // The match is settled, so later builds skip the midpoint and crossing tests and compare the
    // angle alone.
    if (entry) entry->recompute = 0;
    *angle = float(double((b + 1024 * 65536) & 0x7ffffff) / 65536.0 * 0.17578125);
}

struct Sizes {
    // Size and offsets in map units, after the repeats. c is the extra drop of a vertically
    // centred wall sprite, kept apart from oy because buildQuad negates oy for a y-flip and must
    // leave the centring alone.
    int32_t w, h, ox, oy, c;
    int32_t slope;
};

Sizes spriteSizes(const tsprite& t) {
    const int tile = t.picnum;
    int32_t tw = tileSize[tile].x, th = tileSize[tile].y;
    int32_t ox = tileAnim[tile].xOffset, oy = tileAnim[tile].yOffset;
    // With replacement art switched on, a tile that has a recorded size uses that size and those
    // offsets in place of the art tile's, so a replacement image of other dimensions does not
    // change the sprite's extent.
    if (r_hightile && tileSetup[tile].width) {
        tw = tileSetup[tile].width;
        th = tileSetup[tile].height;
        ox = tileSetup[tile].xOffset;
        oy = tileSetup[tile].yOffset;
    }
    Sizes s = {};
    const int align = t.cstat & 0x30;
    if (align == 0x30) {
        // With both alignment bits set, the two offset bytes hold a signed slope, x the low byte
        // and y the high one, so they are not added to the tile's offsets. x 0 and y 16 make 4096,
        // which buildQuad turns into a 45 degree tilt.
        s.slope = int16_t(uint16_t(uint8_t(t.xoffset)) | uint16_t(uint8_t(t.yoffset)) << 8);
    } else {
        ox += t.xoffset;
        oy += t.yoffset;
    }
    // Face sprites are narrower than the others at the same repeat: a tile 64 wide at xrepeat 64
    // is 819 units wide as a face sprite and 1024 as a wall or floor sprite.
    const float xr = t.xrepeat * (align ? 0.25f : 0.2f);
    const float yr = t.yrepeat * 0.25f;
    s.w = int32_t(tw * xr);
    s.h = int32_t(th * yr);
    s.ox = int32_t(ox * xr);
    s.oy = int32_t(oy * yr);
    // Centres the sprite on its position by lowering it half its height, 512 units for a height of
    // 1024. Floor sprites are left out because their quad is already centred.
    if ((t.cstat & 0x80) && !(t.cstat & 0x20)) {
        if (align == 0)
            s.oy += -(s.h / 2);
        else
            s.c = -(s.h / 2);
    }
    return s;
}

// Geometry, material and (for wall and floor sprites) the light links of the sprite's quad.
void buildQuad(tsprite& t, LusterPlane* plane, bool ownRecord, uint32_t* hash) {
    const int align = t.cstat & 0x30;
    SpriteExtension& e = extensionOf(t.owner);

    const int32_t visibility = sectorInMap(t.sectnum) ? sectors[t.sectnum].visibility : 0;
    luster_makeTileMaterial(&plane->material, t.picnum, t.pal, t.shade, uint8_t(visibility), 5);
    plane->bucket = nullptr; // a sprite's quad is drawn on its own, never from a bucket
    uint8_t& alpha = plane->material.diffuseModulation[3];
    if (t.cstat & 0x2) alpha = (t.cstat & 0x200) ? 85 : 170;
    // The extension's alpha takes away opacity: 0.5 on a base of 170 leaves 85. The clamp keeps an
    // alpha outside 0 .. 1 from going past what a byte can hold.
    const float q = (1.0f - e.alpha) * alpha;
    alpha = uint8_t(std::clamp(q, 0.0f, 255.0f));
    if (picking()) {
        // Red carries the kind, green the low and blue the high byte of the owner, so owner 1000
        // is written as 232 and 3. luster_pickObject puts the bytes together again.
        const uint8_t pick[4] = {LUSTER_PICK_SPRITE, uint8_t(t.owner & 0xff), uint8_t(t.owner >> 8), 255};
        memcpy(plane->material.diffuseModulation, pick, 4);
        if (hash) *hash = kMustRebuild;
    }

    // Taken before the billboarding step sets the wall bit, so a billboarded face sprite keeps the
    // face sprite's width scale.
    Sizes s = spriteSizes(t);
    if (r_pr_billboardingmode == 1 && align == 0) {
        t.cstat |= 0x10;
        // Half a turn from the view; angleDegrees adds the other half, so the quad gets the view's
        // yaw like a face sprite but stays upright, without the view's pitch.
        t.ang = int16_t(viewAngleUnits() ^ 1024);
    }
    // Read again, since billboarding may just have made a wall sprite of a face sprite; `align`
    // above still holds the old value.
    const int kind = t.cstat & 0x30;
    const bool floorBit = (t.cstat & 0x20) != 0;
    const bool xflip = (t.cstat & 0x4) != 0, yflip = (t.cstat & 0x8) != 0;
    // The floor bit reverses the meaning of the x-flip: a floor sprite without the flip gets the
    // negated offset and, further down, the mirrored u.
    const float sx = float(xflip != floorBit ? -s.ox : s.ox);
    const float sy = float((yflip && kind != 0) ? -s.oy : s.oy);

    Mat4 m;
    // Map (x, y, z) becomes GL (y, -z / 16, -x). As operations multiply on the right, a corner is
    // first scaled, then offset in map units, then turned, and moved here last.
    m.translate(float(t.y), -float(t.z) / 16.0f, -float(t.x));
    if (kind == 0) {
        m.rotate(-float(viewAngleUnits() * 0.17578125), 0, 1, 0);
        m.rotate(-lusterRooms.viewHorizonAngle, 1, 0, 0);
        m.translate(-sx, sy, 0);
        m.scale(float(s.w), float(s.h), 1);
    } else if (kind == 0x10) {
        float facing = angleDegrees(t.ang);
        if (ownRecord) snapToWall(t, q, &facing);
        m.rotate(-facing, 0, 1, 0);
        m.translate(-sx, sy + float(s.c), 0);
        m.scale(float(s.w), float(s.h), 1);
    } else {
        // A slope of 4096 is one unit of rise per unit of run.
        const float pitch = float(std::atan2(double(s.slope), 4096.0) * 180.0 / kPi);
        m.rotate(-angleDegrees(t.ang), 0, 1, 0);
        m.rotate(-pitch, 1, 0, 0);
        // Lifts the quad one unit along its own normal, so a sprite lying at floor height does not
        // share the floor's plane.
        m.translate(-sx, 1.0f, sy);
        m.scale(float(s.w), 1, float(s.h));
    }

    const float(*quad)[5] = floorBit ? kFloorQuad : kFaceQuad;
    for (int i = 0; i < 4; i++) {
        LusterVertex& v = plane->buffer[i];
        float p[3] = {quad[i][0], quad[i][1], quad[i][2]};
        m.apply(p, p);
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
        v.u = xflip != floorBit ? 1.0f - quad[i][3] : quad[i][3];
        // Floor sprites keep v under the y-flip. For them the flag negates the offset and, when
        // they are one-sided, changes the culled side in drawQuad.
        v.v = (yflip && !floorBit) ? 1.0f - quad[i][4] : quad[i][4];
        v.unused = 0;
    }
    luster_computePlaneBasis(plane);

    // Billboarded face sprites take this branch too, so their lights go through the planelists
    // like those of a wall sprite.
    if (kind != 0) {
        if (r_pr_nullrender <= 1 && plane->vbo) {
            glstate_bindBuffer(GL_ARRAY_BUFFER, plane->vbo);
            gl.bufferSubData(GL_ARRAY_BUFFER, 0, 4 * sizeof(LusterVertex), plane->buffer);
            glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
        }
        if (ownRecord) relinkPlaneLights(plane, t.owner);
    } else {
        // A face sprite gathers its lights afresh each draw, outside the planelists. A list gathered
        // before names no planelist: searching the lights' planelists for the plane (every wall and
        // floor sprite they reach) would be wasted on every face sprite of every frame.
        if (ownRecord) {
            if (state.gatheredLights[t.owner]) {
                for (int16_t& l : plane->lights)
                    l = -1;
                plane->lightcount = 0;
            } else {
                // The plane may still hold links from a time when the sprite lay on a wall or
                // floor, and the gathering at draw time would overwrite the list needed to find
                // them.
                luster_unlinkPlane(plane);
            }
        }
        if (r_pr_nullrender <= 1 && plane->vbo) {
            // A face sprite's corners are rewritten at every draw and used from memory. Setting
            // the name to 0 makes luster_renderSprite create a new buffer if the sprite becomes a
            // wall or floor sprite again.
            gl.deleteBuffers(1, &plane->vbo);
            plane->vbo = 0;
        }
    }
}

// Pulls a wall or floor sprite towards the viewer so it wins over the surface it lies on, with a
// slope factor that shrinks with distance. A wall sprite 1000 units away along one axis gives 1000
// / 4 = 250, rounded down to 128, so the factor is -1/128. The setting outlasts the draw, and
// later face sprites use it.
void applyDepthBias(const tsprite& t) {
    const int align = t.cstat & 0x30;
    uint32_t d;
    // Floor sprites measure in three dimensions, as the height above them matters, and divide by
    // 32; wall sprites use the horizontal distance and divide by 4.
    if (align & 0x20) {
        d = luster_distance3(magnitude(int64_t(viewPosX) - t.x), magnitude(int64_t(viewPosY) - t.y),
                             magnitude((int64_t(viewPosZ) - t.z) >> 4)) >>
            5;
    } else {
        d = luster_distance2(magnitude(int64_t(viewPosX) - t.x), magnitude(int64_t(viewPosY) - t.y)) >> 2;
    }
    // Near the camera the estimate reaches 0: at least 1 keeps the factor finite.
    d = std::clamp<uint32_t>(d, 1, 2048);
    // Rounded down to a power of two, so a frame sets at most twelve different factors. A driver may
    // build a rasteriser variant for every factor it sees (Mesa's llvmpipe compiles one, a few
    // milliseconds each, and keeps only the last 64): a factor per sprite distance recompiled it for
    // every wall and floor sprite. The bias stays within twice the exact one, and nearer is never less.
    d = std::bit_floor(d);
    gl.polygonOffset(-1.0f / float(d), -64.0f);
}

void drawQuad(const tsprite& t, LusterPlane* plane) {
    const int align = t.cstat & 0x30;
    // Other passes, such as a shadow map, skip the depth bias and the gathering of lights; the
    // shadow map sets its own polygon offset around its traversal.
    const bool view = luster_viewPass();
    if (view && align != 0) applyDepthBias(t);
    if (view && align == 0) gatherFaceLights(plane, t);
    bool swapped = false;
    const bool oneSided = (t.cstat & 0x40) && align != 0;
    if (oneSided) {
        // A one-sided floor sprite with the y-flip shows its other side, so the opposite face is
        // culled for this draw.
        if ((align & 0x20) && (t.cstat & 0x8)) {
            swapCullFace();
            swapped = true;
        }
        glstate_enable(GL_CULL_FACE);
    }
    const bool offset = view && !r_pr_ati_nodepthoffset;
    if (offset) glstate_enable(GL_POLYGON_OFFSET_FILL);
    luster_renderPlane(plane);
    if (offset) glstate_disable(GL_POLYGON_OFFSET_FILL);
    if (oneSided) {
        glstate_disable(GL_CULL_FACE);
        // Undone after the draw because the tracked face is shared with all other drawing.
        if (swapped) swapCullFace();
    }
}

// The tile's model entry for the palette, or null.
const TileModel* modelEntryFor(int tile, int palette) {
    const int32_t index = model_lookupForTile(tile, palette);
    if (index < 0 || index >= TILE_MODEL_ENTRIES) return nullptr;
    return &tileModels[index];
}

} // namespace

// Estimates the length without a square root: the largest side less a sixteenth, plus three
// eighths of the other two. Sides 300, 400 and 0 give 75 + 37 + 400 - 25 = 487, against the true
// 500. The sum is taken in 64 bits since three large sides can pass 32.
uint32_t luster_distance3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t m = std::max({a, b, c});
    const uint64_t s = uint64_t(a) + b + c - m;
    return uint32_t(s / 4 + s / 8 + m - m / 16);
}

// The two-sided estimate: 300 and 400 give 400 - 12 - 3 + 112 + 7 = 504, against 500.
uint32_t luster_distance2(uint32_t a, uint32_t b) {
    const uint32_t lo = std::min(a, b), hi = std::max(a, b);
    // Along an axis the larger side is the exact answer; the formula would give 385 for 400 and 0.
    if (lo == 0) return hi;
    const uint64_t l = uint64_t(lo) + lo / 2;
    return uint32_t(hi - hi / 32 - hi / 128 + l / 4 + l / 64);
}

// Lends out the one plane that flat HUD sprites share. The next such sprite overwrites it, and
// before the first one it has no vertices.
LusterPlane* luster_hudSpritePlane() {
    return &state.hudPlane;
}

// Works on the listed tsprite in place: the animated tile, the shift along its angle and the
// whole-number HUD position are written back, so the hash, the quad and the depth bias use the
// final values. An owner below 0 or a tile outside the table draws nothing.
void luster_renderSprite(int index) {
    if (index < 0 || index > MAXSPRITESONSCREEN || !tspriteDrawOrder[index]) return;
    tsprite& t = *tspriteDrawOrder[index];
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Sprite %i", index);
    if (t.owner < 0 || t.picnum < 0 || t.picnum >= MAXTILES) return;
    const bool view = luster_viewPass();
    // Bit 4 limits a sprite to the view pass and bit 8 to the other passes, such as shadow maps.
    // With both set it is drawn in neither.
    if (!view && (t.clipdist & 0x4)) return;
    if (view && (t.clipdist & 0x8)) return;

    t.picnum = int16_t(t.picnum + tileAnimationOffset(t.picnum));
    // Checked a second time because the animation offset can carry a tile near the end of the
    // table past it.
    if (t.picnum < 0 || t.picnum >= MAXTILES) return;

    if (sectorInMap(t.sectnum)) {
        const sector& sec = sectors[t.sectnum];
        // The shade adds no fog when the global flag or the tint of the sprite's palette says so;
        // the sector's visibility still does. A fog palette of 0 falls back to the floor's
        // palette.
        const int32_t fog = ((globalflags & 0x4) || (hightileTints[t.pal].flags & 0x200)) ? 0 : t.shade;
        prism_applyFog(fog, sec.visibility, sec.fogpal ? sec.fogpal : sec.floorpal);
    }

    if (picking()) {
        // A pick colour must land unchanged: no blending with what lies behind.
        glstate_disable(GL_BLEND);
    } else if (t.cstat & 0x2) {
        // Each blend number has two factor pairs, and the 0x200 bit picks the second, as it picks
        // the lower opacity in buildQuad.
        const GlBlendMode& b = glBlendModes[t.blend][(t.cstat & 0x200) ? 1 : 0];
        gl.blendFunc(blendFactorOf(b.sourceFactor), blendFactorOf(b.destinationFactor));
    } else {
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // The draws after this one find the plain alpha blend again, whichever way this one leaves.
    struct PlainBlendAfter {
        bool changed;
        ~PlainBlendAfter() {
            if (changed) gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
    } plainBlendAfter{!picking() && (t.cstat & 0x2)};

    SpriteExtension& e = extensionOf(t.owner);
    if (r_models) {
        const TileModel* entry = modelEntryFor(t.picnum, t.pal);
        const Model* model =
            entry && entry->modelId >= 0 && entry->frame >= 0 ? model_find(entry->modelId) : nullptr;
        // Voxel models and sprites flagged against models go on to the flat quad. Once a model is
        // handed over, no quad follows.
        if (model && !(e.flags & SPREXT_NOMODEL) && model->kind != MODEL_KIND_VOXEL) {
            glstate_enable(GL_CULL_FACE);
            // Models are culled on the opposite side from the rest of the scene, so the face is
            // swapped around the call.
            swapCullFace();
            luster_renderModel(&t);
            swapCullFace();
            glstate_disable(GL_CULL_FACE);
            return;
        }
    }

    // Moves the sprite along its angle or against it; with both flags set the steps cancel out.
    // This comes before the hash, so the moved position is what counts as a change.
    if (e.flags & (SPREXT_AWAY1 | SPREXT_AWAY2)) {
        const int32_t dx = sineTable[(t.ang + 512) & 2047] >> 13, dy = sineTable[t.ang & 2047] >> 13;
        if (e.flags & SPREXT_AWAY1) t.x += dx, t.y += dy;
        if (e.flags & SPREXT_AWAY2) t.x -= dx, t.y -= dy;
    }

    // HUD owners (16384 and more) have no record: their quad is built afresh every draw. Their position
    // arrives as float bit patterns, made whole map units here for the flat quad.
    const bool ownRecord = t.owner < MAXSPRITES;
    if (!ownRecord) {
        int32_t* fields[3] = {&t.x, &t.y, &t.z};
        for (int32_t* field : fields) {
            // The bytes are copied into a float instead of converting the integer's value. The
            // limits are the largest floats within 32-bit range, because converting a larger one
            // is undefined; NaN and infinity become 0.
            float value;
            memcpy(&value, field, 4);
            *field = std::isfinite(value) ? int32_t(std::clamp(value, -2147483520.0f, 2147483520.0f)) : 0;
        }
    }
    LusterPlane* plane = nullptr;
    if (r_pr_nullrender <= 2) {
        if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Updating sprite %i", index);
        if (ownRecord) {
            if (!lusterSprites[t.owner]) lusterSprites[t.owner] = makeRecord();
            LusterSprite* record = lusterSprites[t.owner];
            plane = &record->plane;
            bool rebuild = true;
            // Face sprites skip the hash and are rebuilt at each draw, since their quad depends on
            // the view as well as on the tsprite.
            if (t.cstat & 0x30) {
                if (!plane->vbo && r_pr_nullrender <= 1) {
                    gl.genBuffers(1, &plane->vbo);
                    glstate_bindBuffer(GL_ARRAY_BUFFER, plane->vbo);
                    gl.bufferData(GL_ARRAY_BUFFER, 4 * sizeof(LusterVertex), nullptr, GL_STREAM_DRAW);
                    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
                }
                // While picking, the stored hash is not consulted, so the pick colour reaches the
                // material even of an unchanged sprite.
                if (!picking()) {
                    // Covers the first 30 bytes of the tsprite. A match skips buildQuad and, with
                    // it, the relinking of lights.
                    const uint32_t h = uint32_t(XXH3_64bits(&t, 30));
                    if (h == uint32_t(record->hash))
                        rebuild = false;
                    else
                        record->hash = h;
                }
            }
            // buildQuad gets a copy that it may replace with kMustRebuild; whichever value results
            // is stored back.
            uint32_t hash = uint32_t(record->hash);
            if (rebuild) buildQuad(t, plane, true, &hash);
            record->hash = hash;
        } else {
            // The shared plane is set up from nothing, since the last HUD sprite left its state in
            // it. With vbo 0 the vertices are taken from memory, and the empty light list is
            // filled at draw time for a face sprite.
            plane = &state.hudPlane;
            plane->buffer = state.hudVertices;
            plane->vertcount = 4;
            plane->mapOffset = -1;
            plane->vbo = 0;
            plane->lightcount = 0;
            for (int16_t& l : plane->lights)
                l = -1;
            buildQuad(t, plane, false, nullptr);
        }
    } else if (ownRecord && lusterSprites[t.owner]) {
        // With updates switched off, the quad is drawn as last built; an owner without a record
        // and a flat HUD sprite draw nothing.
        plane = &lusterSprites[t.owner]->plane;
    }
    if (plane) drawQuad(t, plane);
}

// Builds the matrix of cofactors and divides it by the determinant: a uniform scale of 2 has
// determinant 8 and a first cofactor of 4, giving 0.5. Returns false and leaves `out` untouched
// when the determinant is 0 or not finite. `out` may be `m`, as the results are complete before
// anything is written.
bool luster_invertMatrix(const float m[16], float out[16]) {
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The first row of the cofactor matrix times the first column of m gives the determinant, so
    // four values already worked out are used again.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0 || !std::isfinite(det)) return false;
    for (int i = 0; i < 16; i++)
        out[i] = float(inv[i] / det);
    return true;
}

// Must run after the frame drawn in pick colours and before something else is drawn over it, with
// the view's matrices still loaded for a floor or ceiling pick. aimKind ends as the kind hit, or
// above 5 when nothing usable lies there.
void luster_pickObject() {
    // Window rows count from the bottom: the pointer's row y is row ydim - 1 - y, kept inside the frame.
    const int32_t px = std::clamp<int32_t>(aimPointX, 0, std::max<int32_t>(xdim - 1, 0));
    const int32_t py = std::clamp<int32_t>(ydim - 1 - aimPointY, 0, std::max<int32_t>(ydim - 1, 0));
    // Red starts at 255, so if the read delivers nothing the result is no pick instead of kind 0,
    // which is a wall.
    uint8_t rgb[4] = {255, 0, 0, 0};
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.readPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    const int kind = rgb[0];
    // Puts the number back together: 232 and 3 make 1000. Numbers from 32768 up turn negative and
    // fail the range checks below.
    const int32_t object = int16_t(uint16_t(rgb[1] | rgb[2] << 8));
    // Cleared before decoding, so each request is answered once whatever is found, and the next
    // luster_drawScene puts the normal program bits back.
    aimRequest = 0;
    aimKind = kind;
    if (kind > 5) return;

    switch (kind) {
    case LUSTER_PICK_UPPER:
    case LUSTER_PICK_MASK:
    case LUSTER_PICK_LOWER: {
        const int s = sectorofwall(object); // -1 for a wall outside the map
        if (!sectorInMap(s)) break;
        aimSector = int16_t(s);
        aimIndex = int16_t(object);
        // The lower part of a wall is reported with the same kind as the upper part.
        if (kind == LUSTER_PICK_LOWER) aimKind = 0;
        return;
    }
    case LUSTER_PICK_SPRITE:
        // A sprite with status MAXSTATUS is not in use, so its number counts as nothing picked.
        if (object < 0 || object >= MAXSPRITES || sprites[object].statnum == MAXSTATUS) break;
        if (sprites[object].sectnum < 0 || sprites[object].sectnum >= numsectors) break;
        aimSector = sprites[object].sectnum;
        aimIndex = int16_t(object);
        return;
    case LUSTER_PICK_CEILING:
    case LUSTER_PICK_FLOOR: {
        if (object < 0 || object >= numsectors) break;
        const sector& sec = sectors[object];
        aimSector = int16_t(object);
        // The sector's first wall is the answer that stands if one of the steps below gives up.
        aimIndex = sec.wallptr;
        const LusterSector* record = lusterSectors[object];
        if (!record) return;
        float modelview[16], projection[16];
        int32_t viewport[4];
        gl.getFloatv(GL_MODELVIEW_MATRIX, modelview);
        gl.getFloatv(GL_PROJECTION_MATRIX, projection);
        gl.getIntegerv(GL_VIEWPORT, viewport);
        float depth = 0;
        gl.readPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        // p0 is the pointer's point on the near plane and p1 the point at the depth read, so p1 -
        // p0 is the line of sight through the pixel.
        float p0[3], p1[3];
        if (!glstate_unproject(float(px), float(py), depth, modelview, projection, viewport, &p1[0], &p1[1],
                               &p1[2]) ||
            !glstate_unproject(float(px), float(py), 0.0f, modelview, projection, viewport, &p0[0], &p0[1],
                               &p0[2]))
            return;
        const double d[3] = {double(p1[0]) - p0[0], double(p1[1]) - p0[1], double(p1[2]) - p0[2]};
        const float* n = kind == LUSTER_PICK_CEILING ? record->ceil.plane : record->floor.plane;
        const double nd = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        const double horizontal = std::sqrt(d[0] * d[0] + d[2] * d[2]);
        // A ray parallel to the plane does not meet it, and a vertical one has no horizontal
        // direction in which to look for a wall.
        if (nd == 0 || horizontal == 0) return;
        // Solves n . (p0 + t d) + n[3] = 0. The hit comes from the sector's own plane, so the
        // rounding of the depth buffer affects only the ray's direction.
        const double t = -(n[0] * p0[0] + n[1] * p0[1] + n[2] * p0[2] + n[3]) / nd;
        const double hx = p0[0] + t * d[0], hz = p0[2] + t * d[2];
        // The horizontal unit vector at right angles to the ray. Distances along it tell on which
        // side of the ray a wall's end lies.
        const double mx = d[2] / horizontal, mz = -d[0] / horizontal;
        double best = 3.4e38;
        // Stays at the first wall if none is crossed ahead of the hit.
        int winner = 0;
        for (int k = 0; k < sec.wallnum; k++) {
            const int w = sec.wallptr + k;
            if (w < 0 || w >= numwalls) break;
            const int next = walls[w].point2;
            if (next < 0 || next >= numwalls) continue;
            // Wall ends are brought into the same axes as the hit: GL x is map y, and GL z is
            // minus map x.
            const double ax = walls[w].y, az = -double(walls[w].x);
            const double bx = walls[next].y, bz = -double(walls[next].x);
            const double sA = (ax - hx) * mx + (az - hz) * mz;
            const double sB = (bx - hx) * mx + (bz - hz) * mz;
            // Accepts walls that cross the ray's line from the positive to the negative side, the
            // direction that tells one side of a wall from the other. This also makes sA - sB
            // positive, so the division below cannot be by zero.
            if (!(sA > 0 && sB < 0)) continue;
            // The crossing's share of the way from the second end to the first: distances 3 and -1
            // give 1/4.
            const double f = -sB / (sA - sB);
            const double ix = bx + f * (ax - bx), iz = bz + f * (az - bz);
            const double vx = ix - hx, vz = iz - hz;
            // A crossing behind the hit point, back towards the camera, is not what the pointer
            // aims at.
            if (vx * d[0] + vz * d[2] < 0) continue;
            // Squared lengths are enough to find the nearest wall.
            const double length = vx * vx + vz * vz;
            if (length < best) {
                best = length;
                winner = k;
            }
        }
        aimIndex = int16_t(sec.wallptr + winner);
        return;
    }
    default:
        break;
    }
    // A decoded number that names nothing of the map: answered as nothing picked, the previous answer kept.
    aimKind = 255;
}

namespace {

// The model's buffers of this renderer: indices and every frame's lighting records filled now; the
// texture coordinates only once the surface's skin is loaded (the first skin may rescale them).
void makeModelBuffers(md3model* m) {
    const int32_t count = m->header.surfaceCount;
    uint32_t** lists[3] = {&m->lusterIndexBuffers, &m->lusterTexCoordBuffers, &m->lusterFrameBuffers};
    for (uint32_t** list : lists) {
        *list = static_cast<uint32_t*>(memory_calloc(size_t(count), sizeof(uint32_t)));
        gl.genBuffers(count, *list);
    }
    for (int k = 0; k < count; k++) {
        const Md3Surface& surface = m->surfaces[k];
        const Md3SurfaceHeader& h = surface.header;
        glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->lusterIndexBuffers[k]);
        // Three 32-bit indices make 12 bytes a triangle.
        gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(h.triangleCount) * 12, surface.triangles,
                      GL_STATIC_DRAW);
        glstate_bindBuffer(GL_ARRAY_BUFFER, m->lusterFrameBuffers[k]);
        // All frames lie one after another in the one buffer, so changing frame is a matter of the
        // offset in luster_renderModel, with no new upload.
        gl.bufferData(GL_ARRAY_BUFFER,
                      GLsizeiptr(m->head.frameCount) * h.vertexCount * LIGHTING_RECORD_FLOATS * sizeof(float),
                      surface.lighting, GL_STATIC_DRAW);
    }
    // With a buffer left bound, a later draw from memory would have its pointers read as offsets
    // into that buffer.
    glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
}

void fillTexCoords(md3model* m, int k) {
    const uint32_t buffer = m->lusterTexCoordBuffers[k];
    // The set remembers buffers by GL name, so each is filled once, at the first draw for which
    // its surface has a skin.
    if (!buffer || state.filledTexCoordBuffers.count(buffer)) return;
    const Md3Surface& surface = m->surfaces[k];
    glstate_bindBuffer(GL_ARRAY_BUFFER, buffer);
    gl.bufferData(GL_ARRAY_BUFFER, GLsizeiptr(surface.header.vertexCount) * 8, surface.texCoords,
                  GL_STATIC_DRAW);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    state.filledTexCoordBuffers.insert(buffer);
}

// Every surface has its lighting records; a model that has none yet gets them now (a mode set straight
// into render mode 4 never prepared them). False when they cannot be made.
bool lightingReady(int32_t id, md3model* m) {
    if (m->header.surfaceCount <= 0 || !m->surfaces) return false;
    const auto ready = [m] {
        for (int k = 0; k < m->header.surfaceCount; k++)
            if (!m->surfaces[k].lighting) return false;
        return true;
    };
    if (ready()) return true;
    model_prepareLightingFor(id);
    return ready();
}

} // namespace

// Needed when the models' buffers are deleted: GL may hand out the same names again, and a name
// still in the set would leave the new buffer unfilled.
void luster_forgetModelTexCoords() {
    state.filledTexCoordBuffers.clear();
}

// Builds the model matrix and its inverse, one material and one light list for the whole model,
// then draws each surface in one or more passes. The caller has set up culling and blending; the
// cull face and the model-view matrix are as they were on return.
void luster_renderModel(tsprite* tp) {
    if (!tp) return;
    tsprite& t = *tp;
    const bool hud = t.owner >= MAXSPRITES;
    // A map sprite chooses its model and animation by the palette of the sprite itself, while
    // skins and tints below follow the tsprite's palette, which may differ.
    const int32_t P = (!hud && t.owner >= 0) ? sprites[t.owner].pal : t.pal;
    const TileModel* entry = modelEntryFor(t.picnum, P);
    if (!entry || entry->modelId < 0) return;
    md3model* m = model_findMd3(entry->modelId);
    if (!m || m->head.kind != MODEL_KIND_MD3 || !lightingReady(entry->modelId, m)) return;
    model_advanceAnimation(m, &t, P);
    const int32_t frames = m->head.frameCount;
    // The animation's frame numbers index the frame table and the buffers, so both are kept within
    // the model's frames.
    const int32_t current = std::clamp<int32_t>(m->currentFrame, 0, std::max(frames - 1, 0));
    const int32_t next = std::clamp<int32_t>(m->nextFrame, 0, std::max(frames - 1, 0));
    const float interpolation = std::clamp(m->interpolation, 0.0f, 1.0f);

    if (!m->lusterIndexBuffers) makeModelBuffers(m);

    // Model matrix.
    const float s =
        m->head.baseScale * 0.25f * (r_pr_overridemodelscale != 0 ? r_pr_overridemodelscale : m->head.scale);
    SpriteExtension& e = extensionOf(t.owner);
    const bool floorAligned = (t.cstat & 0x20) != 0;
    const float tileHeight = float(tileSize[t.picnum].y);
    Mat4 mm;
    float px, py, pz, yaw;
    if (!hud) {
        px = float(t.y + e.positionOffsetY);
        py = -float(t.z + e.positionOffsetZ) / 16.0f;
        pz = -float(t.x + e.positionOffsetX);
        // Angle 512 is 90 degrees, which gives a yaw of 0; a floor-aligned model is turned a
        // further quarter.
        yaw = float(((e.angoff + t.ang) & 2047) * 0.17578125 - 90.0);
        if (floorAligned) yaw -= 90.0f;
    } else {
        // A HUD tsprite carries its position as float bit patterns.
        float hx, hy, hz;
        memcpy(&hx, &t.x, 4);
        memcpy(&hy, &t.y, 4);
        memcpy(&hz, &t.z, 4);
        if (!std::isfinite(hx) || !std::isfinite(hy) || !std::isfinite(hz)) hx = hy = hz = 0;
        // Taken relative to the camera, because the matrix below first moves to the camera and
        // turns with it.
        px = hy - viewPosYF;
        py = -(hz - viewPosZF) / 16.0f;
        pz = -(hx - viewPosXF);
        const int32_t viewAngle = lusterRooms.viewAngle >> 16;
        // Replaces the whole-unit view angle by the exact one, so the model follows the fraction
        // of the view's turn: for a sprite at 612 and a view at 100.25 the result is 612.25.
        const int32_t a =
            int32_t((int64_t(e.angoff + t.ang - viewAngle) * 65536 + lusterRooms.viewAngle) & 0x7ffffff);
        yaw = float(a / 65536.0 * 0.17578125 - 90.0);
        // The view angle in radians, at 2 pi / 2048 per unit, for the horizontal pitch and roll
        // axes. At angle 0 they are -x and +z.
        const double c = (lusterRooms.viewAngle & 0x7ffffff) / 65536.0 * 0.0030679617;
        const float cameraYaw = float((lusterRooms.viewAngle & 0x7ffffff) / 65536.0 * 0.17578125);
        mm.translate(viewPosYF, -viewPosZF / 16.0f, -viewPosXF);
        mm.rotate(lusterRooms.viewHorizonAngle, float(-std::cos(c)), 0, float(std::sin(c)));
        mm.rotate(float(e.roll * 0.17578125), float(std::sin(c)), 0, float(std::cos(c)));
        mm.rotate(-(cameraYaw - 90.0f), 0, 1, 0);
        // Stretches the HUD model sideways as the view sees it: the turns on either side line the
        // x axis up with the view and back. For HUD models pivotOffsetZ is this divisor, 65536 for
        // no change and 32768 for double width, with 0 counted as no change.
        mm.scale(e.pivotOffsetZ != 0 ? 65536.0f / float(e.pivotOffsetZ) : 1.0f, 1, 1);
        mm.rotate(cameraYaw - 90.0f, 0, 1, 0);
    }
    mm.translate(px, py, pz);
    mm.rotate(-yaw, 0, 1, 0);
    if (!floorAligned) {
        // Model data has z upwards, and this turn brings it to GL's y. The later moves along z are
        // therefore vertical for a model that is not floor-aligned.
        mm.rotate(-90, 1, 0, 0);
    } else {
        // yrepeat * tileHeight / 8 is half the height that spriteSizes gives a sprite of this
        // tile.
        mm.translate(0, 0, -(float(t.yrepeat) * tileHeight) / 8.0f);
        mm.rotate(90, 0, 0, 1);
    }
    if ((t.cstat & 0xa0) == 0x80) mm.translate(0, 0, -(float(t.yrepeat) * tileHeight) / 8.0f);
    mm.translate(0, 0, float(t.yrepeat) * m->head.yoffset * 64.0f * s);
    const bool xflip = (t.cstat & 0x4) != 0, yflip = (t.cstat & 0x8) != 0;
    // Moves up by the full sprite height and then mirrors, so the flipped model fills the same
    // space: a point at the bottom lands at the top and the other way round.
    if (yflip) {
        mm.translate(0, 0, float(t.yrepeat) * tileHeight / 4.0f);
        mm.scale(1, 1, -1);
    }
    if (xflip) mm.scale(1, -1, 1);
    // One mirroring reverses the triangles' winding and needs the other cull face; two cancel out.
    const bool oneFlip = xflip != yflip;
    if (oneFlip) swapCullFace();
    mm.scale(t.xrepeat * s, t.xrepeat * s, t.yrepeat * s);
    // Comes after the scale, so this shift is in the model's own units and grows with the sprite.
    mm.translate(0, 0, m->head.zadd * 64.0f);
    if (!hud && (e.pitch || e.roll)) {
        // The pivot is given in map units but applied inside the scale, so it is divided by the
        // scale. A scale of 0 takes 0 instead of dividing.
        const float q = t.xrepeat * s;
        const float vx = q != 0 ? e.pivotOffsetX / q : 0, vy = q != 0 ? e.pivotOffsetY / q : 0;
        const float vz = t.yrepeat * s != 0 ? -(e.pivotOffsetZ / 16.0f) / (t.yrepeat * s) : 0;
        mm.translate(vx, vy, vz);
        mm.rotate(float(e.pitch * 0.17578125), 0, 1, 0);
        mm.rotate(float(e.roll * 0.17578125), -1, 0, 0);
        mm.translate(-vx, -vy, -vz);
    }
    memcpy(lusterModelMatrix, mm.m, sizeof mm.m);
    if (!luster_invertMatrix(lusterModelMatrix, lusterInverseModelMatrix)) {
        if (oneFlip) swapCullFace();
        return; // a model scaled to nothing: nothing to draw
    }
    gl.matrixMode(GL_MODELVIEW);
    gl.pushMatrix();
    gl.multMatrixf(lusterModelMatrix);

    // Material.
    LusterMaterial material = {};
    // Without smoothing on the graphics card, this value stays and tells the material that there
    // is no second frame.
    material.nextFrameData = LUSTER_NO_FRAME;
    material.specMaterial[0] = 15.0f;
    material.specMaterial[1] = 1.0f;
    material.diffuseScale[0] = material.diffuseScale[1] = 1.0f;
    material.detailScale[0] = material.detailScale[1] = 1.0f;
    const int32_t n = std::max<int32_t>(shadeCount, 1);
    const int32_t k = std::clamp<int32_t>(int32_t(t.shade * r_shadescale) + m->head.shadeOffset, 0, n);
    // Brightness falls evenly with the shade: step 8 of 32 gives 255 * 24 / 32 = 191 for each
    // colour.
    int32_t r = 255 * (n - k) / n, g = r, b = r;
    const int basePalette = palette_currentBasePalette();
    // Stays null unless the option is on, the base palette is in range and this palette has a
    // lookup texture. With a table, the tints below are skipped, as the lookup does the
    // recolouring.
    const HighPalookupSlot* table = r_pr_highpalookups && basePalette >= 0 && basePalette < LUSTER_PALETTES &&
                                            highPalookups[basePalette] &&
                                            highPalookups[basePalette][t.pal].texture
                                        ? &highPalookups[basePalette][t.pal]
                                        : nullptr;
    if (!table) {
        const HightileTint& tint = hightileTints[t.pal];
        if (tint.flags & (0x04 | 0x40 | 0x80)) {
            // The skin texture carries the tint.
        } else if (m->head.flags & 1) {
            // Stays set while the skins are loaded below and is cleared at the end of the
            // function. In this case the tint is not multiplied into the colour.
            modelStoreState.drawingActive = 1;
        } else {
            r = r * tint.r / 255;
            g = g * tint.g / 255;
            b = b * tint.b / 255;
        }
        // Entry 255 is a tint on top of the palette's own, skipped when it is plain white.
        const HightileTint& global = hightileTints[255];
        if (!(global.r == 255 && global.g == 255 && global.b == 255)) {
            r = r * global.r / 255;
            g = g * global.g / 255;
            b = b * global.b / 255;
        }
    }
    const int base = (t.cstat & 0x2) ? ((t.cstat & 0x200) ? 85 : 170) : 255;
    const int alpha = int(std::clamp((1.0f - e.alpha) * base, 0.0f, 255.0f));
    const uint8_t colour[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(alpha)};
    memcpy(material.diffuseModulation, colour, 4);
    if (picking()) {
        const uint8_t pick[4] = {LUSTER_PICK_SPRITE, uint8_t(t.owner & 0xff), uint8_t(t.owner >> 8), 255};
        memcpy(material.diffuseModulation, pick, 4);
    }
    if (r_pr_gpusmoothing) material.frameProgress = interpolation;
    material.useModelTransform = 1;

    // Lights whose range reaches the model's bounding sphere.
    int16_t lights[LUSTER_PLANE_LIGHTS];
    int lightCount = 0;
    if (lusterLightCount != 0 && luster_viewPass()) { // no light active: no slot to look at
        const Md3Frame& f0 = m->frames[current];
        const Md3Frame& f1 = m->frames[next];
        // The bounding sphere is blended between the two frames in the same proportion as the
        // model's shape.
        float centre[3];
        for (int i = 0; i < 3; i++)
            centre[i] = f0.origin[i] * (1 - interpolation) + f1.origin[i] * interpolation;
        // The root model-view also divides by 1000, which is why the radius and the lights' ranges
        // are divided by 1000 before they are compared.
        Mat4 toView;
        memcpy(toView.m, lusterScene.rootModelview, sizeof toView.m);
        mm.apply(centre, centre);
        toView.apply(centre, centre);
        // The larger repeat covers a model stretched unevenly.
        const float radius = float(std::max(t.xrepeat, t.yrepeat)) * s *
                             (f0.radius * (1 - interpolation) + f1.radius * interpolation) / 1000.0f;
        for (int p = 0; p < r_pr_maxlightpriority; p++)
            for (int slot = 0; slot < LUSTER_MAX_LIGHTS && lightCount < kMaxPlaneLights; slot++) {
                const light& l = lusterLights[slot];
                if (!(l.flags & LIGHT_ACTIVE) || l.priority != p) continue;
                float at[3] = {float(l.y), -float(l.z) / 16.0f, -float(l.x)};
                toView.apply(at, at);
                const double dx = at[0] - centre[0], dy = at[1] - centre[1], dz = at[2] - centre[2];
                const double reach = l.range / 1000.0 + radius;
                if (dx * dx + dy * dy + dz * dz <= reach * reach) lights[lightCount++] = int16_t(slot);
            }
    }
    for (int i = lightCount; i < LUSTER_PLANE_LIGHTS; i++)
        lights[i] = -1;

    for (int surface = 0; surface < m->header.surfaceCount; surface++) {
        const Md3SurfaceHeader& h = m->surfaces[surface].header;
        const SkinMap* map = model_findSkinMap(m, entry->skin, t.pal, surface);
        if (map) {
            // A power of 1 counts as not set and becomes the default of 15.
            material.specMaterial[0] = map->specularPower != 1.0f ? map->specularPower : 15.0f;
            material.specMaterial[1] = map->specularFactor;
        }
        int32_t skinPalette = t.pal;
        material.highPalookupMap = 0;
        // Under base palette 0 a skin defined for this very palette wins over the lookup.
        // Otherwise the palette 0 skin is loaded and the lookup texture recolours it.
        if (table && (basePalette != 0 || !map)) {
            material.highPalookupMap = table->texture;
            skinPalette = 0;
        }
        material.diffuseMap = model_loadSkinTexture(m, entry->skin, skinPalette, surface);
        // A surface without a base skin is left out, and the others are still drawn.
        if (!material.diffuseMap) continue;
        fillTexCoords(m, surface);
        material.detailMap = material.specMap = material.normalMap = material.glowMap = 0;
        // Bit 1 of clipdist turns off the detail, specular, normal and glow maps for this sprite.
        if (!(t.clipdist & 0x1)) {
            if (const SkinMap* d = model_findSkinMap(m, entry->skin, 255, surface)) {
                material.detailMap = model_loadSkinTexture(m, entry->skin, 255, surface);
                material.detailScale[0] = material.detailScale[1] = d->parameter;
            }
            material.specMap = model_loadSkinTexture(m, entry->skin, 253, surface);
            if (const SkinMap* nm = model_findSkinMap(m, entry->skin, 252, surface)) {
                material.normalMap = model_loadSkinTexture(m, entry->skin, 252, surface);
                // For normal maps the two specular fields of the skin entry carry the bias values.
                material.normalBias[0] = nm->specularPower;
                material.normalBias[1] = nm->specularFactor;
            }
            material.glowMap = model_loadSkinTexture(m, entry->skin, 254, surface);
        }

        const intptr_t frameBytes =
            intptr_t(h.vertexCount) * LIGHTING_RECORD_FLOATS * intptr_t(sizeof(float));
        // With records of 60 bytes, frame 2 of a surface with 100 vertices starts at byte 12000.
        const intptr_t offset = intptr_t(current) * frameBytes;
        gl.enableClientState(GL_NORMAL_ARRAY);
        // GL ties each pointer to the buffer bound when the pointer is set, so the texture buffer
        // has to be bound before this call and the frame buffer before the next ones.
        glstate_bindBuffer(GL_ARRAY_BUFFER, m->lusterTexCoordBuffers[surface]);
        gl.texCoordPointer(2, GL_FLOAT, 0, nullptr);
        glstate_bindBuffer(GL_ARRAY_BUFFER, m->lusterFrameBuffers[surface]);
        gl.vertexPointer(3, GL_FLOAT, 60, reinterpret_cast<const void*>(offset));
        // Within a record the position takes bytes 0 to 11, the normal 12 to 23, and the data for
        // tbnData starts at 24.
        gl.normalPointer(GL_FLOAT, 60, reinterpret_cast<const void*>(offset + 12));
        material.tbnData = reinterpret_cast<const void*>(offset + 24);
        if (r_pr_gpusmoothing)
            material.nextFrameData = reinterpret_cast<const void*>(intptr_t(next) * frameBytes);
        glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, m->lusterIndexBuffers[surface]);

        // Draws at least once, so an unlit model still appears, and then once more for each
        // further light up to the pass limit. luster_applyMaterial reads the counter to know which
        // light is due.
        lusterCurLight = 0;
        do {
            const int bits = luster_applyMaterial(&material, lightCount ? lights : nullptr, lightCount);
            if (luster_materialDrawable())
                gl.drawElements(GL_TRIANGLES, h.triangleCount * 3, GL_UNSIGNED_INT, nullptr);
            // Undoes the state that luster_applyMaterial set for these bits, even when the
            // material could not be drawn.
            luster_releaseMaterial(bits);
            lusterCurLight++;
        } while (lusterCurLight < lightCount && lusterCurLight < lusterMaxLightPasses);

        glstate_bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
        gl.disableClientState(GL_NORMAL_ARRAY);
    }

    gl.popMatrix();
    if (oneFlip) swapCullFace();
    modelStoreState.drawingActive = 0;
}

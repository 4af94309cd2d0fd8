// The lit renderer's room traversal, the planes of a sector or wall, and the masked pass.
#include "engine/luster/luster_rooms.h"

#include "engine/art/defs_palette.h"
#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/luster/luster_state.h"
#include "engine/luster/luster_geometry.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_programs.h"
#include "engine/luster/luster_view.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"
#include "engine/map/spritelist.h"
#include "engine/map/spriteext.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_poly.h"
#include "engine/prism/prism_stream.h"
#include "engine/prism/prism_texcache.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

LusterRoomsState lusterRooms;

namespace {

void freeMaskedQueue() {
    delete[] lusterRooms.maskedSectors;
    delete lusterRooms.maskedSectorCount;
    lusterRooms.maskedSectors = nullptr;
    lusterRooms.maskedSectorCount = nullptr;
}

const TestResetHook resetHook([] {
    freeMaskedQueue();
    lusterRooms = {};
});

bool picking() {
    return aimRequest == 2;
}

bool visited(int s) {
    return lusterRooms.visited[s >> 3] & (1 << (s & 7));
}
void markVisited(int s) {
    lusterRooms.visited[s >> 3] |= uint8_t(1 << (s & 7));
}

// Fog of a surface: no shade of its own under the global "no fog shade" flag or its palette's tint flag.
int32_t fogShade(int32_t shade, uint8_t pal) {
    return ((globalflags & 0x4) || (hightileTints[pal].flags & 0x200)) ? 0 : shade;
}

// A wall faces the camera when its end lies at most half a turn counter-clockwise of its start, seen
// from the camera; a wall seen exactly edge-on counts as facing.
bool facesCamera(int w) {
    const wall& a = walls[w];
    const int p2 = wallPoint2(w);
    if (p2 < 0) return false;
    const wall& b = walls[p2];
    const uint32_t a1 = uint32_t(angleOfVectorQ16(a.x - viewPosX, a.y - viewPosY));
    const uint32_t a2 = uint32_t(angleOfVectorQ16(b.x - viewPosX, b.y - viewPosY));
    return ((a2 - a1) & 0x7ffffff) <= 0x4000000;
}

// An opening whose lower edge is nowhere below its upper edge lets nothing through.
bool openingClosed(const LusterPlane& mask) {
    return mask.vertcount == 4 && mask.buffer && mask.buffer[0].y >= mask.buffer[3].y &&
           mask.buffer[1].y >= mask.buffer[2].y;
}

void setSkyFrom(uint16_t stat, int16_t picnum, int8_t shade, uint8_t pal) {
    if (!(stat & 1) || lusterRooms.skyFound) return;
    lusterRooms.skyTile = picnum;
    lusterRooms.skyShade = shade;
    lusterRooms.skyPalette = pal;
    const ParallaxSky* sky = parallaxSkyForTile(picnum);
    const int32_t h = sky ? sky->horizfrac : 0;
    lusterRooms.artSkyAngleFactor = h == 0 ? 0.0f : h == 65536 ? 1.0f : 1.0f / 4.3027f;
    lusterRooms.skyFound = 1;
}

// A parallaxed floor or ceiling shows the sky, which was drawn behind everything; but like the sky of
// the other renderers it still hides whatever lies beyond it (a taller room behind a low wall, seen
// over the wall's top): its depth alone is drawn, straight away and not into a bucket, so that it is
// in the depth buffer before the buckets' planes are. A room-over-room portal stays open. The external view
// has no sky, so there the plane stays see-through; and a shadow map sees no sky, the light passes where the
// sky is.
void drawSkyPlaneDepth(LusterPlane* plane) {
    if (lusterScene.externalView) return;
    if (lusterDepth > 0 && (lusterDepth > LUSTER_MIRROR_STACK || !lusterMirrorStack[lusterDepth - 1].plane))
        return;
    const uint8_t canBucket = lusterCanBucket;
    lusterCanBucket = 0;
    gl.colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    luster_renderPlane(plane);
    gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    lusterCanBucket = canBucket;
}

// Whether a floor or ceiling of this stat is drawn in the pass of `masks`.
int32_t planeWanted(uint16_t stat, int32_t masks) {
    int32_t draw = masks;
    if (!(stat & 0x180)) draw = (stat & 0x400) ? 0 : 1;
    if (stat & 1) draw = 0;
    return draw;
}

void logTooMany(int32_t& loggedFrame, const char* what, int limit) {
    if (loggedFrame == lusterRooms.frame) return;
    loggedFrame = lusterRooms.frame;
    LOG_F(LOG_PR, "Luster: more than %d %s in one view; the rest are not drawn.", limit, what);
}

// The GL blend factor of a blend definition's factor code (0..9); ONE for anything else.
GLenum blendFactorOf(uint8_t code) {
    static const GLenum factors[GLBLEND_FACTOR_COUNT] = {GL_ZERO,      GL_ONE,
                                                         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                                         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                                         GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                                                         GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
    return code < GLBLEND_FACTOR_COUNT ? factors[code] : GL_ONE;
}

void multiply(const float a[16], const float b[16], float out[16]) {
    float r[16];
    for (int c = 0; c < 4; c++)
        for (int row = 0; row < 4; row++) {
            float sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a[k * 4 + row] * b[c * 4 + k];
            r[c * 4 + row] = sum;
        }
    memcpy(out, r, sizeof r);
}

} // namespace

void luster_setViewAngle(int32_t angleQ16) {
    viewAngle = int16_t(((angleQ16 + 32768) >> 16) & 2047);
    viewAngleQ16 = angleQ16 & 0x7ffffff;
    const double a = double(angleQ16) / 65536.0 * M_PI / 1024.0;
    viewCosF = float(std::cos(a) * 16384.0);
    viewSinF = float(std::sin(a) * 16384.0);
    viewCos = int32_t(viewCosF);
    viewSin = int32_t(viewSinF);
    viewCosRange = int32_t((int64_t(viewCos) * viewRange) >> 16);
    viewSinRange = int32_t((int64_t(viewSin) * viewRange) >> 16);
}

int32_t luster_skyPanels(const ParallaxSky* sky) {
    return int32_t(1) << std::clamp<int32_t>(sky ? sky->lognumtiles : 0, 0, 4);
}

LusterSkySide luster_skySide(const ParallaxSky* sky, int32_t side, int32_t tileHeight,
                             double rowsPerTangent) {
    const int32_t panels = luster_skyPanels(sky);
    // The turn from angle 0 to the side's first direction, and the side's width, in panels.
    const double first = double(side & (LUSTER_SKY_SIDES - 1)) * panels / LUSTER_SKY_SIDES;
    const double width = double(panels) / LUSTER_SKY_SIDES;
    const double whole = std::floor(first);
    LusterSkySide out;
    out.panel = int32_t(whole) & (panels - 1);
    out.u0 = float(first - whole);
    out.u1 = float(first - whole + width);
    const double h = tileHeight > 0 ? tileHeight : 1;
    const double centre = double(tileHeight / 2) + (sky ? sky->yoffset : 0);
    const double reach = double(LUSTER_SKY_HALF_HEIGHT) * rowsPerTangent;
    out.vTop = float((centre - reach) / h);
    out.vBottom = float((centre + reach) / h);
    return out;
}

double luster_skyRowsPerTangent(const ParallaxSky* sky) {
    const double yscale = sky && sky->yscale ? sky->yscale : 65536.0;
    // Rows per pixel of the software renderer's sky, and pixels per unit of tangent of the projection
    // (its vertical focal length), which the walls share with the software renderer.
    const double rowsPerPixel = double(viewXScaleInv) * viewRangeFloat / (yscale * 65536.0);
    const double height = viewWindowY2 - viewWindowY1 + 1;
    return rowsPerPixel * double(lusterProjection[5]) * height / 2.0;
}

bool luster_skyTileClamped(const ParallaxSky* sky, int32_t tileHeight) {
    const double yscale = sky && sky->yscale ? sky->yscale : 65536.0;
    return yscale * tileHeight / 65536.0 > 256.0;
}

uint8_t* luster_planeColour(LusterPlane* plane) {
    return plane->material.diffuseModulation;
}

void luster_setMirrorMap(LusterPlane* plane, uint32_t texture) {
    plane->material.mirrorMap = texture;
}

void luster_drawPicked(LusterPlane* plane, uint8_t kind, int32_t object) {
    uint8_t* colour = luster_planeColour(plane);
    uint8_t saved[4];
    memcpy(saved, colour, 4);
    colour[0] = kind;
    colour[1] = uint8_t(object & 0xff);
    colour[2] = uint8_t(object >> 8);
    colour[3] = 255;
    // The code must land unchanged: no blending with what the last blend function would mix in. Nor
    // may the plane go into its material's bucket, whose shared material knows no pick code: drawn
    // from there the plane would come out in the bucket's colour.
    glstate_disable(GL_BLEND);
    const uint8_t canBucket = lusterCanBucket;
    lusterCanBucket = 0;
    luster_renderPlane(plane);
    lusterCanBucket = canBucket;
    memcpy(colour, saved, 4);
}

void luster_drawSectorPlanes(int16_t s, int32_t masks) {
    if (s < 0 || s >= numsectors || !lusterSectors[s]) return;
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Drawing sector %i", s);
    sectorSeen[s >> 3] |= uint8_t(1 << (s & 7));
    const sector& sec = sectors[s];
    LusterSector* rec = lusterSectors[s];
    const int32_t floorDraw = planeWanted(sec.floorstat, masks);
    const int32_t ceilDraw = planeWanted(sec.ceilingstat, masks);
    setSkyFrom(sec.floorstat, sec.floorpicnum, sec.floorshade, sec.floorpal);
    setSkyFrom(sec.ceilingstat, sec.ceilingpicnum, sec.ceilingshade, sec.ceilingpal);

    int32_t cz = 0, fz = 0;
    sectorGetCeilFlorZ(s, viewPosX, viewPosY, &cz, &fz);
    bool queued = false;
    const auto queue = [&] {
        if (queued || !lusterRooms.maskedSectorCount || masks != 0) return;
        int16_t& count = *lusterRooms.maskedSectorCount;
        for (int i = 0; i < count; i++)
            if (lusterRooms.maskedSectors[i] == s) return;
        if (count < std::max<int>(numsectors, 8)) lusterRooms.maskedSectors[count++] = s;
        queued = true;
    };
    if (fz >= viewPosZ) {
        if (picking()) {
            luster_drawPicked(&rec->floor, LUSTER_PICK_FLOOR, s);
        } else if (floorDraw) {
            prism_applyFog(fogShade(sec.floorshade, sec.floorpal), sec.visibility,
                           sec.fogpal ? sec.fogpal : sec.floorpal);
            luster_renderPlane(&rec->floor);
        } else if (sec.floorstat & 0x180) {
            queue();
        } else if ((sec.floorstat & 0x401) == 1 && masks == 0) {
            drawSkyPlaneDepth(&rec->floor);
        }
    }
    if (cz <= viewPosZ) {
        if (picking()) {
            luster_drawPicked(&rec->ceil, LUSTER_PICK_CEILING, s);
        } else if (ceilDraw) {
            prism_applyFog(fogShade(sec.ceilingshade, sec.ceilingpal), sec.visibility,
                           sec.fogpal ? sec.fogpal : sec.ceilingpal);
            luster_renderPlane(&rec->ceil);
        } else if (sec.ceilingstat & 0x180) {
            queue();
        } else if ((sec.ceilingstat & 0x401) == 1 && masks == 0) {
            drawSkyPlaneDepth(&rec->ceil);
        }
    }
}

void luster_drawWallPlanes(int16_t s, int16_t w) {
    if (s < 0 || s >= numsectors || w < 0 || w >= numwalls || !lusterWalls[w]) return;
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Drawing wall %i", w);
    const sector& sec = sectors[s];
    const wall& wl = walls[w];
    LusterWall* rec = lusterWalls[w];
    const int ns = wl.nextsector;
    const bool hasNext = ns >= 0 && ns < numsectors;
    const bool lowerWanted = !((sec.floorstat & 1) && hasNext && (sectors[ns].floorstat & 1));
    const bool upperWanted = !((sec.ceilingstat & 1) && hasNext && (sectors[ns].ceilingstat & 1));
    prism_applyFog(fogShade(wl.shade, wl.pal), sec.visibility, sec.fogpal ? sec.fogpal : sec.floorpal);
    const bool pick = picking();
    const auto draw = [&](LusterPlane* plane, uint8_t kind) {
        if (pick)
            luster_drawPicked(plane, kind, w);
        else
            luster_renderPlane(plane);
    };
    if ((rec->parts & 1) && (lowerWanted || pick)) draw(&rec->wall, LUSTER_PICK_LOWER);
    if ((rec->parts & 2) && (upperWanted || pick)) draw(&rec->over, LUSTER_PICK_UPPER);
    if ((wl.cstat & 0x20) && hasNext) draw(&rec->mask, LUSTER_PICK_MASK);
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Finished drawing wall %i.", w);
}

namespace {

// Skybox vertices: 6 faces of 4 {x, y, z, u, v}.
constexpr float skyboxVertices[6 * 4 * 5] = {
    -.5f, -.5f, .5f,  0, 1, -.5f, -.5f, -.5f, 1, 1, -.5f, .5f,  -.5f, 1, 0, -.5f, .5f,  .5f,  0, 0,
    -.5f, -.5f, -.5f, 0, 1, .5f,  -.5f, -.5f, 1, 1, .5f,  .5f,  -.5f, 1, 0, -.5f, .5f,  -.5f, 0, 0,
    .5f,  -.5f, -.5f, 0, 1, .5f,  -.5f, .5f,  1, 1, .5f,  .5f,  .5f,  1, 0, .5f,  .5f,  -.5f, 0, 0,
    .5f,  -.5f, .5f,  0, 1, -.5f, -.5f, .5f,  1, 1, -.5f, .5f,  .5f,  1, 0, .5f,  .5f,  .5f,  0, 0,
    -.5f, .5f,  -.5f, 1, 1, .5f,  .5f,  -.5f, 1, 0, .5f,  .5f,  .5f,  0, 0, -.5f, .5f,  .5f,  0, 1,
    -.5f, -.5f, .5f,  0, 0, .5f,  -.5f, .5f,  0, 1, .5f,  -.5f, -.5f, 1, 1, -.5f, -.5f, -.5f, 1, 0,
};
static_assert(sizeof skyboxVertices == 480, "6 faces x 4 vertices x 20 bytes");

// The sky's colour: the shade's factor, tinted by the palette's tint record as any surface is.
void skyColour(const CachedTexture* texture, uint8_t pal, int8_t shade, float out[3]) {
    const float f = prism_shadeFactor(shade);
    out[0] = out[1] = out[2] = f;
    if (!texture) return;
    const HightileTint& t = hightileTints[pal];
    const HightileTint& t255 = hightileTints[255];
    const auto tint = [out](const HightileTint& by) {
        out[0] *= float(by.r) / 255.0f;
        out[1] *= float(by.g) / 255.0f;
        out[2] *= float(by.b) / 255.0f;
    };
    const bool replacement = texture->replacement != nullptr;
    const bool tint255 = !(t255.r == 255 && t255.g == 255 && t255.b == 255);
    if (t.flags & (0x04 | 0x40 | 0x80)) {
        if (replacement && tint255) tint(t255);
    } else if (!replacement) {
        if (t.flags & (0x08 | 0x100)) tint(t);
    } else {
        if (texture->palette != pal || (t.flags & 0x20) || (texture->effect & 0xC7)) tint(t);
        if (tint255) tint(t255);
    }
}

int animated(int tile) {
    return std::clamp(tile + tileAnimationOffset(tile), 0, MAXTILES - 1);
}

void drawSkybox() {
    if (!lusterState.skyVertexBuffer) {
        gl.genBuffers(1, &lusterState.skyVertexBuffer);
        gl.bindBuffer(GL_ARRAY_BUFFER, lusterState.skyVertexBuffer);
        gl.bufferData(GL_ARRAY_BUFFER, sizeof skyboxVertices, skyboxVertices, GL_STATIC_DRAW);
        gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    }
    glstate_bindBuffer(GL_ARRAY_BUFFER, lusterState.skyVertexBuffer);
    const int tile = animated(lusterRooms.skyTile);
    LusterMaterial material = {};
    drawingSkybox = 1;
    luster_makeTileMaterial(&material, int16_t(tile), lusterRooms.skyPalette, lusterRooms.skyShade, 0, 3);
    const int bits = luster_applyMaterial(&material, nullptr, 0);
    glstate_bindSampler(0, 7);
    for (int i = 0; i < 6; i++) {
        drawingSkybox = i + 1;
        const CachedTexture* face = texcache_getTexture(tile, lusterRooms.skyPalette, 0, 4);
        float c[3];
        skyColour(face, lusterRooms.skyPalette, lusterRooms.skyShade, c);
        gl.color4f(c[0], c[1], c[2], 1);
        glstate_enable(GL_TEXTURE_2D);
        glstate_bindTexture(GL_TEXTURE_2D, face ? face->texture : 0);
        gl.vertexPointer(3, GL_FLOAT, 20, reinterpret_cast<const void*>(intptr_t(80 * i)));
        gl.texCoordPointer(2, GL_FLOAT, 20, reinterpret_cast<const void*>(intptr_t(80 * i + 12)));
        gl.drawArrays(GL_QUADS, 0, 4);
        glstate_disable(GL_TEXTURE_2D);
    }
    drawingSkybox = 0;
    luster_releaseMaterial(bits);
    glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
}

void drawArtSky() {
    const ParallaxSky* record = parallaxSkyForTile(lusterRooms.skyTile);
    const int32_t panels = luster_skyPanels(record);
    const auto offsetOf = [record](int j) { return record ? record->panelOffset[j] : 0; };
    const double rowsPerTangent = luster_skyRowsPerTangent(record);
    float colours[16][3];
    for (int j = 0; j < panels; j++) {
        const int tile = animated(std::min(lusterRooms.skyTile + offsetOf(j), 30719));
        if (!tilePixels[tile]) tiles_loadTile(tile);
        skyColour(texcache_getTexture(tile, lusterRooms.skyPalette, 0, 0), lusterRooms.skyPalette,
                  lusterRooms.skyShade, colours[j]);
    }
    glstate_enable(GL_TEXTURE_2D);
    for (int i = 0; i < LUSTER_SKY_SIDES; i++) {
        const int j = luster_skySide(record, i, 1, 0).panel;
        const int picture = std::clamp(lusterRooms.skyTile + offsetOf(j), 0, MAXTILES - 1);
        const LusterSkySide side = luster_skySide(record, i, tileSize[picture].y, rowsPerTangent);
        // The rows repeat up and down as in the software renderer's sky (a tall tile shows its first and
        // last rows beyond its ends instead); across, a side never leaves its panel's tile.
        const bool clamped = luster_skyTileClamped(record, tileSize[picture].y);
        LusterMaterial material = {};
        luster_makeTileMaterial(&material, int16_t(picture), lusterRooms.skyPalette, lusterRooms.skyShade, 0,
                                clamped ? 4 : 0);
        const int bits = luster_applyMaterial(&material, nullptr, 0);
        if (bits & PR_BIT_ART_MAP)
            glstate_bindSampler(0, clamped ? 0x201 : 0x200);
        else
            glstate_bindSampler(0, clamped ? 3 : 0x8000);
        prism_bindStreamVertexLayout();
        gl.color4f(colours[j][0], colours[j][1], colours[j][2], 1);
        const int k = (i + 1) & (LUSTER_SKY_SIDES - 1);
        const float cx = lusterState.skyDirections[i][0], sx = lusterState.skyDirections[i][1];
        const float ck = lusterState.skyDirections[k][0], sk = lusterState.skyDirections[k][1];
        if (prism_streamReserve(4)) {
            prism_streamVertex(sx, LUSTER_SKY_HALF_HEIGHT, cx, side.u0, side.vTop);
            prism_streamVertex(sx, -LUSTER_SKY_HALF_HEIGHT, cx, side.u0, side.vBottom);
            prism_streamVertex(sk, -LUSTER_SKY_HALF_HEIGHT, ck, side.u1, side.vBottom);
            prism_streamVertex(sk, LUSTER_SKY_HALF_HEIGHT, ck, side.u1, side.vTop);
            prism_streamDraw(GL_QUADS);
        }
        luster_releaseMaterial(bits);
        glstate_bindBuffer(GL_ARRAY_BUFFER, 0);
    }
    glstate_resetSampler(0);
    glstate_disable(GL_TEXTURE_2D);
}

// The sky of the view, behind everything: it turns with the view but not with the camera's position.
void drawSky() {
    gl.matrixMode(GL_MODELVIEW);
    gl.pushMatrix();
    gl.loadMatrixf(lusterRooms.curSkyModelview);
    gl.translatef(viewPosYF, viewPosZF * -(1.0f / 16.0f), -viewPosXF);
    gl.scalef(1000, 1000, 1000);
    drawingSkybox = 1;
    const CachedTexture* probe = texcache_getTexture(lusterRooms.skyTile, 0, 0, 0);
    drawingSkybox = 0;
    if (probe && (probe->flags & TEXFLAG_SKYBOX))
        drawSkybox();
    else
        drawArtSky();
    gl.matrixMode(GL_MODELVIEW);
    gl.popMatrix();
}

struct Traversal {
    float frustum[5][4];
    std::vector<int16_t> sprites;
    std::vector<int16_t> maskedWalls;
    LusterMirror mirrors[LUSTER_MIRRORS];
    int mirrorCount = 0;
    int queueLength = 0;
    float skyModelview[16];
};

// Each sector enters the queue once: it holds every sector of the largest map.
static_assert(LUSTER_SECTOR_QUEUE >= MAXSECTORS);
void enqueue(Traversal& t, int s) {
    if (!sectorInMap(s) || visited(s)) return;
    markVisited(s);
    lusterRooms.sectorQueue[t.queueLength++] = int16_t(s);
}

void refresh(int s) {
    if (lusterSectors[s] && !(lusterSectors[s]->flags & LUSTER_UP_TO_DATE)) luster_refreshSector(int16_t(s));
    const sector& sec = sectors[s];
    for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum; w++) {
        if (w < 0 || w >= numwalls) break;
        const int ns = walls[w].nextsector;
        if (ns >= 0 && ns < numsectors && lusterSectors[ns] &&
            !(lusterSectors[ns]->flags & LUSTER_UP_TO_DATE))
            luster_refreshSector(int16_t(ns));
        if (lusterWalls[w] && !(lusterWalls[w]->flags & LUSTER_UP_TO_DATE)) luster_refreshWall(int16_t(w));
    }
}

void gatherSprites(Traversal& t, int s) {
    for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES; i = nextspritesect[i]) {
        const sprite& spr = sprites[i];
        if ((spr.cstat & 0x8000) || spr.xrepeat == 0 || spr.yrepeat == 0) continue;
        if (int(t.sprites.size()) >= LUSTER_TRAVERSAL_SPRITES) break;
        t.sprites.push_back(int16_t(i));
    }
}

// Portals of sector s: what the walls let through, with the queries of the openings issued.
void visitPortals(Traversal& t, int s, bool doQuery) {
    const sector& sec = sectors[s];
    for (int w = sec.wallptr + sec.wallnum - 1; w >= sec.wallptr; w--) {
        if (w < 0 || w >= numwalls) continue;
        const wall& wl = walls[w];
        const int ns = wl.nextsector;
        if (!sectorInMap(ns) || !lusterWalls[w]) continue;
        if (!facesCamera(w)) continue;
        LusterPlane& mask = lusterWalls[w]->mask;
        if (!luster_planeVisible(&mask, t.frustum)) continue;
        if (openingClosed(mask)) continue;
        if ((wl.cstat & 0x30) == 0x10 && wl.overpicnum >= 0 && wl.overpicnum < MAXTILES &&
            tileSize[wl.overpicnum].x > 0 && tileSize[wl.overpicnum].y > 0) {
            if (int(t.maskedWalls.size()) < LUSTER_MASKED_WALLS)
                t.maskedWalls.push_back(int16_t(w));
            else
                logTooMany(lusterRooms.maskedWallsLoggedFrame, "masked walls", LUSTER_MASKED_WALLS);
        }
        if (lusterDepth == 0 && (lusterState.overrideBits & 0x1000) && (wl.cstat & 0x20) &&
            wl.overpicnum == LUSTER_MIRROR_PICTURE) {
            if (t.mirrorCount < LUSTER_MIRRORS)
                t.mirrors[t.mirrorCount++] = {&mask, int16_t(s), int16_t(w)};
            else
                logTooMany(lusterRooms.mirrorsLoggedFrame, "mirrors", LUSTER_MIRRORS);
        }
        if (wl.cstat & 0x20) continue;
        if (!doQuery || visited(ns)) {
            lusterRooms.queryIds[w] = 0xffffffffu;
            continue;
        }
        const float d = mask.plane[0] * viewPosYF + mask.plane[1] * (viewPosZF * -(1.0f / 16.0f)) +
                        mask.plane[2] * -viewPosXF + mask.plane[3];
        if (d < 100) {
            lusterRooms.queryIds[w] = 0xffffffffu;
            continue;
        }
        gl.colorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        gl.depthMask(GL_FALSE);
        GLuint query = 0;
        gl.genQueries(1, &query);
        // A driver that hands out no name leaves the opening open.
        lusterRooms.queryIds[w] = query ? query : 0xffffffffu;
        if (query) gl.beginQuery(GL_SAMPLES_PASSED, query);
        const uint32_t savedBits = lusterState.overrideBits;
        lusterState.overrideBits = 0;
        luster_renderPlane(&mask);
        lusterState.overrideBits = savedBits;
        if (query) gl.endQuery(GL_SAMPLES_PASSED);
        gl.depthMask(GL_TRUE);
        gl.colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
}

void visitBunches(Traversal& t, int s) {
    const sector& sec = sectors[s];
    // The floor's bunch leads to the sectors below (their ceilings), the ceiling's to those above.
    if (sec.floorstat & 0x400) {
        const int bunch = sec.floorxpanning;
        for (int u = yaxBunchFirstSector[0][bunch]; u >= 0; u = yaxBunchNextSector[0][u])
            if (u < numsectors && !visited(u) && lusterSectors[u] &&
                luster_planeVisible(&lusterSectors[u]->ceil, t.frustum))
                enqueue(t, u);
    }
    if (sec.ceilingstat & 0x400) {
        const int bunch = sec.ceilingxpanning;
        for (int u = yaxBunchFirstSector[1][bunch]; u >= 0; u = yaxBunchNextSector[1][u])
            if (u < numsectors && !visited(u) && lusterSectors[u] &&
                luster_planeVisible(&lusterSectors[u]->floor, t.frustum))
                enqueue(t, u);
    }
}

void portalResults(Traversal& t, int s, bool doQuery) {
    const sector& sec = sectors[s];
    for (int w = sec.wallptr + sec.wallnum - 1; w >= sec.wallptr; w--) {
        if (w < 0 || w >= numwalls) continue;
        uint32_t& id = lusterRooms.queryIds[w];
        if (id == 0) continue;
        const int ns = walls[w].nextsector;
        const bool real = id != 0xffffffffu;
        if (!sectorInMap(ns) || visited(ns)) {
            if (real) gl.deleteQueries(1, &id);
            id = 0;
            continue;
        }
        bool open = true;
        if (doQuery && real) {
            GLuint samples = 0;
            gl.getQueryObjectuiv(id, GL_QUERY_RESULT, &samples);
            gl.deleteQueries(1, &id);
            open = samples != 0;
        }
        id = 0;
        if (open) enqueue(t, ns);
    }
}

void drawMirror(Traversal& t, const LusterMirror& m) {
    if (lusterState.fboCount < 1 || !lusterState.fbos) return;
    const LusterFbo& fbo = lusterState.fbos[0];
    gl.bindFramebuffer(GL_FRAMEBUFFER, fbo.framebuffer);
    gl.pushAttrib(GL_VIEWPORT_BIT);
    gl.viewport(viewWindowX1, ydim - viewWindowY2 - 1, viewWindowX2 - viewWindowX1 + 1,
                viewWindowY2 - viewWindowY1 + 1);
    gl.clear(GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);

    float savedSky[16];
    memcpy(savedSky, lusterRooms.curSkyModelview, sizeof savedSky);
    float sky[16];
    memcpy(sky, t.skyModelview, sizeof sky);

    const float* pl = m.plane->plane;
    const double a = pl[0], b = pl[1], c = pl[2], d = pl[3];
    gl.matrixMode(GL_MODELVIEW);
    gl.pushMatrix();
    const GLdouble equation[4] = {a, b, c, d};
    gl.clipPlane(GL_CLIP_PLANE0, equation);
    glstate_enable(GL_CLIP_PLANE0);
    const LusterVertex& p0 = m.plane->buffer[0];
    const double k = a * p0.x + b * p0.y + c * p0.z;
    const float reflection[16] = {float(1 - 2 * a * a), float(-2 * a * b),    float(-2 * a * c),    0,
                                  float(-2 * a * b),    float(1 - 2 * b * b), float(-2 * b * c),    0,
                                  float(-2 * a * c),    float(-2 * b * c),    float(1 - 2 * c * c), 0,
                                  float(2 * k * a),     float(2 * k * b),     float(2 * k * c),     1};
    gl.multMatrixf(reflection);
    multiply(sky, reflection, sky);
    memcpy(lusterRooms.curSkyModelview, sky, sizeof sky);

    lusterCullFace = lusterCullFace == GL_BACK ? GL_FRONT : GL_BACK;
    gl.cullFace(lusterCullFace);

    const int32_t savedX = viewPosX, savedY = viewPosY, savedZ = viewPosZ;
    const int32_t savedAngle = lusterRooms.viewAngle, savedAngleQ16 = viewAngleQ16;
    if (m.wall >= 0 && m.wall < numwalls) {
        int32_t rx = 0, ry = 0, rangle = lusterRooms.viewAngle;
        // Only the reflected angle is wanted: the software renderer's mirror pass, which the set-up also
        // begins, is never ended here and would send its next frames into the mirror scratch frame.
        const uint8_t savedMirrorPass = mirrorPass;
        prepareMirror(viewPosX, viewPosY, viewPosZ, viewAngleQ16, viewHorizonQ16, m.wall, &rx, &ry, &rangle);
        mirrorPass = savedMirrorPass;
        lusterRooms.viewAngle = rangle;
    }
    const double qx = viewPosY, qy = -std::trunc(viewPosZ / 16.0), qz = -double(viewPosX);
    const double nn = a * a + b * b + c * c;
    const double tt = nn > 0 ? -(a * qx + b * qy + c * qz + d) / nn : 0;
    viewPosY = int32_t(std::trunc(qx + 2 * tt * a));
    viewPosZ = -16 * int32_t(std::trunc(qy + 2 * tt * b));
    viewPosX = -int32_t(std::trunc(qz + 2 * tt * c));
    viewPosXF = float(viewPosX), viewPosYF = float(viewPosY), viewPosZF = float(viewPosZ);

    int16_t* queue = lusterRooms.maskedSectors;
    int16_t* count = lusterRooms.maskedSectorCount;
    lusterMirrorStack[lusterDepth] = m;
    lusterDepth++;
    luster_traverseRooms(m.sector);
    lusterDepth--;

    viewPosX = savedX, viewPosY = savedY, viewPosZ = savedZ;
    viewPosXF = float(viewPosX), viewPosYF = float(viewPosY), viewPosZF = float(viewPosZ);
    lusterRooms.viewAngle = savedAngle;
    luster_setViewAngle(savedAngleQ16);
    lusterRooms.maskedSectors = queue;
    lusterRooms.maskedSectorCount = count;
    memcpy(lusterRooms.curSkyModelview, savedSky, sizeof savedSky);
    glstate_disable(GL_CLIP_PLANE0);
    lusterCullFace = lusterCullFace == GL_BACK ? GL_FRONT : GL_BACK;
    gl.cullFace(lusterCullFace);
    gl.matrixMode(GL_MODELVIEW);
    gl.popMatrix();
    gl.popAttrib();
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);

    luster_setMirrorMap(m.plane, fbo.colour);
    luster_renderPlane(m.plane);
    luster_setMirrorMap(m.plane, 0);
}

} // namespace

void luster_traverseRooms(int16_t start) {
    Traversal t;
    float modelview[16], projection[16];
    gl.getFloatv(GL_MODELVIEW_MATRIX, modelview);
    gl.getFloatv(GL_PROJECTION_MATRIX, projection);
    memcpy(lusterCurModelview, modelview, sizeof modelview);
    luster_computeFrustum(modelview, projection, t.frustum);
    memcpy(t.skyModelview, lusterRooms.curSkyModelview, sizeof t.skyModelview);

    memset(lusterRooms.queryIds, 0, sizeof(uint32_t) * size_t(std::clamp<int>(numwalls, 0, MAXWALLS)));
    memset(lusterRooms.visited, 0, sizeof lusterRooms.visited);
    enqueue(t, start);

    // A queue the main view's masked pass never drained is dropped with the new frame. A nested pass (a
    // mirror's or a shadow map's) queues into a queue of its own, which its own masked pass below drains;
    // the queue of the traversal around it is set aside meanwhile and handed back at the end, so that
    // neither queue is lost.
    int16_t* const outerQueue = lusterDepth == 0 ? nullptr : lusterRooms.maskedSectors;
    int16_t* const outerQueueCount = lusterDepth == 0 ? nullptr : lusterRooms.maskedSectorCount;
    if (lusterDepth == 0) freeMaskedQueue();
    lusterRooms.maskedSectors = new int16_t[size_t(std::max<int>(numsectors, 8))];
    lusterRooms.maskedSectorCount = new int16_t(0);

    glstate_disable(GL_DEPTH_TEST);
    gl.color4f(1, 1, 1, 1);
    drawSky();
    glstate_enable(GL_DEPTH_TEST);

    lusterCanBucket = 1;
    lusterRooms.skyFound = 0;

    for (int qi = 0; qi < t.queueLength; qi++) {
        const int s = lusterRooms.sectorQueue[qi];
        refresh(s);
        luster_drawSectorPlanes(int16_t(s), 0);
        gatherSprites(t, s);
        const sector& sec = sectors[s];
        bool doQuery = false;
        if (!r_pr_buckets)
            for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum && w < numwalls; w++)
                if (w >= 0 && walls[w].nextsector < 0) doQuery = true;
        visitPortals(t, s, doQuery);
        for (int w = sec.wallptr + sec.wallnum - 1; w >= sec.wallptr; w--)
            if (w >= 0 && w < numwalls && facesCamera(w)) luster_drawWallPlanes(int16_t(s), int16_t(w));
        visitBunches(t, s);
        portalResults(t, s, doQuery);
    }

    luster_flushBuckets();

    // Buckets carry no lights: every plane once more, straight to GL with its light passes. A pick frame
    // drew each plane straight away in its code already; a second copy at the same depth would only
    // fight the first one there.
    if (r_pr_buckets && !picking()) {
        // A frame that keeps the flat colours keeps them here too, or the textured planes would
        // overdraw them.
        const uint32_t savedBits = lusterState.overrideBits;
        if (!lusterState.picking) lusterState.overrideBits = 0xffffffffu;
        for (int qi = 0; qi < t.queueLength; qi++) {
            const int s = lusterRooms.sectorQueue[qi];
            luster_drawSectorPlanes(int16_t(s), 0);
            const sector& sec = sectors[s];
            for (int w = sec.wallptr; w < sec.wallptr + sec.wallnum && w < numwalls; w++)
                if (w >= 0) luster_drawWallPlanes(int16_t(s), int16_t(w));
        }
        lusterState.overrideBits = savedBits;
    }

    for (int i = t.mirrorCount - 1; i >= 0; i--)
        drawMirror(t, t.mirrors[i]);

    tspriteCount = 0;
    for (int16_t i : t.sprites)
        tspriteAppend(i);
    maskedWallCount = int16_t(std::min<size_t>(t.maskedWalls.size(), MASKED_WALL_CAPACITY));
    if (maskedWallCount)
        memcpy(maskedWallList, t.maskedWalls.data(), sizeof(int16_t) * size_t(maskedWallCount));

    if (lusterDepth != 0) {
        luster_setViewAngle(lusterRooms.viewAngle);
        glstate_disable(GL_CULL_FACE);
        drawmasked();
        glstate_enable(GL_CULL_FACE);
        // Whatever this pass's masked pass left of its queue.
        freeMaskedQueue();
        lusterRooms.maskedSectors = outerQueue;
        lusterRooms.maskedSectorCount = outerQueueCount;
    }
}

void luster_drawMaskedWall(int16_t index) {
    if (r_pr_verbosity >= 3) LOG_F(LOG_PR, "Masked wall %i", index);
    // The engine's masked pass counts its list down and hands over the entry it has just taken off,
    // so the index lies at or past the count by then: only the list's bounds hold.
    if (index < 0 || index >= MASKED_WALL_CAPACITY) return;
    const int w = maskedWallList[index];
    if (w < 0 || w >= numwalls || !lusterWalls[w]) return;
    glstate_enable(GL_CULL_FACE);
    LusterPlane* mask = &lusterWalls[w]->mask;
    const wall& wl = walls[w];
    if (picking()) {
        luster_drawPicked(mask, LUSTER_PICK_MASK, w);
    } else {
        const int s = sectorofwall(w); // -1 for a wall no sector owns
        if (sectorInMap(s)) {
            const sector& sec = sectors[s];
            prism_applyFog(fogShade(wl.shade, wl.pal), sec.visibility,
                           sec.fogpal ? sec.fogpal : sec.floorpal);
        }
        if (wl.cstat & 0x80) {
            const GlBlendMode& b = glBlendModes[wallBlend[w]][(wl.cstat & 0x200) ? 1 : 0];
            gl.blendFunc(blendFactorOf(b.sourceFactor), blendFactorOf(b.destinationFactor));
        } else {
            gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        luster_renderPlane(mask);
        // The draws after this one find the plain alpha blend again.
        if (wl.cstat & 0x80) gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glstate_disable(GL_CULL_FACE);
}

void luster_drawMaskedSectors() {
    glstate_enable(GL_ALPHA_TEST);
    glstate_enable(GL_BLEND);
    glstate_enable(GL_CULL_FACE);
    if (lusterRooms.maskedSectorCount) {
        // Whatever the last sprite or masked wall left would otherwise blend these.
        gl.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        int16_t& count = *lusterRooms.maskedSectorCount;
        while (count != 0) {
            count--;
            luster_drawSectorPlanes(lusterRooms.maskedSectors[count], 1);
        }
        freeMaskedQueue();
    }
    glstate_disable(GL_CULL_FACE);
    glstate_disable(GL_BLEND);
    glstate_disable(GL_ALPHA_TEST);
}

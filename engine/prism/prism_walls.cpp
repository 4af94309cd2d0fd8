/*
 * Draws the walls of a bunch, and with each wall the strip of floor and ceiling that ends at it. A
 * wall is turned into view space, cut at depth 1 and projected; its floor, ceiling, steps and
 * solid part then go through prism_domost in that order, and the sector behind is gathered while a
 * span is open. Globals carry the draw values and the texture mapping, so they must be complete
 * before a part is drawn. The texMap planes give d, u and v over the screen, u and v already
 * multiplied by d, so adding a multiple of d shifts the texture.
 */
#include "engine/prism/prism_walls.h"
#include "engine/prism/prism_yax.h"

#include "engine/art/hightile.h"
#include "engine/art/tiles.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glstate.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/prism/prism_bunches.h"
#include "engine/prism/prism_span.h"
#include "engine/prism/prism_fog.h"
#include "engine/prism/prism_inputs.h"
#include "engine/prism/prism_shader.h"
#include "engine/prism/prism_sky.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_ror.h"
#include "engine/view3d/classic_scan.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>

PrismWallState prismWallState;

namespace {

void wallsReset() {
    prismWallState = {};
}
const TestResetHook resetHook(wallsReset);

constexpr float EPS = SPAN_EPSILON;

bool indexedColorDrawing() {
    return currentRendmode == 3 && r_useindexedcolortextures && r_texfilter == 0;
}

} // namespace

int32_t prism_shaderVisibility() {
    return int32_t(std::lround(double(viewGlobalVisibility2) * double(viewAspectRecip) * (1.25 / 65536)));
}

namespace {

// The slope term of a sector side at a point: heinum * (distance across the hinge wall) / 8, over the
// hinge wall's length (0 for a flat side or a hinge wall without length).
float slopeTerm(const sector& sec, int16_t heinum, float x, float y) {
    const wall& w = walls[sec.wallptr];
    const int p2 = w.point2;
    if (p2 < 0 || p2 >= numwalls) return 0;
    const int64_t dx = int64_t(walls[p2].x) - w.x, dy = int64_t(walls[p2].y) - w.y;
    // 64-bit length: a hinge wall of 46,341 units or more would wrap a 32-bit square.
    const int64_t length = int64_t(classicWallLength(dx, dy)) * 32;
    if (length == 0) return 0;
    // The bracket is the cross product of the hinge wall and the offset from its first point, so
    // its sign tells the side. For a hinge wall of length 1024 along x, heinum 4096 and a point
    // 512 further in y: 4096 * 524288 / 8 / 32768 = 8192.
    return float(heinum) * ((y - float(w.y)) * float(dx) - (x - float(w.x)) * float(dy)) * 0.125f /
           float(length);
}

// The offset is 0 for a tile out of range or without animation.
int animatedTile(int tile) {
    return tile + tileAnimationOffset(tile);
}

// drawVisibility and drawVisibilityShader from a view value and the sector's visibility byte, and the
// shader's visibility factor.
void setVisibility(const sector& sec, int32_t value, int32_t shaderValue) {
    const uint8_t v = sec.visibility;
    if (v != 0) {
        // The cast wraps the sum at 256: a byte of 16 gives 32/16, twice the visibility, while 248
        // gives 8/16, half of it, and 240 gives 0. A byte of 0 leaves both values as they came.
        const int32_t scale = int32_t(uint8_t(v + 16));
        value = int32_t((int64_t(scale) * value) >> 4);
        shaderValue = int32_t((int64_t(scale) * shaderValue) >> 4);
    }
    drawVisibility = value;
    drawVisibilityShader = shaderValue;
    // The setter scales it by the viewing range (and puts -16 in its place outside indexed drawing).
    prism_setUniformVisFactor(float(drawVisibilityShader));
}

// The drawing state of a sector's floor (or ceiling) before its plane goes through the spans: its hole
// records, tile, shade, palette, flags, visibility and the plane values the texture mapping reads.
void beginPlane(const sector& sec, bool floor) {
    const int side = floor ? 1 : 0;
    yaxHoleCount[side] = 0;
    yaxHoleSide = side;
    drawPicnum = int16_t(animatedTile(floor ? sec.floorpicnum : sec.ceilingpicnum));
    drawShade = floor ? sec.floorshade : sec.ceilingshade;
    drawPal = floor ? sec.floorpal : sec.ceilingpal;
    drawCstat = floor ? sec.floorstat : sec.ceilingstat;
    drawTsprFlags = 0;
    setVisibility(sec, viewPlaneVisibility, prism_shaderVisibility());
    prismWallState.cfFogPalette = sec.fogpal;
    prismWallState.cfShade = drawShade;
    prismWallState.cfPalette = drawPal;
    prismWallState.cfZ = floor ? sec.floorz : sec.ceilingz;
    prismWallState.cfXPanning = floor ? sec.floorxpanning : sec.ceilingxpanning;
    prismWallState.cfYPanning = floor ? sec.floorypanning : sec.ceilingypanning;
    prismWallState.cfHeinum = floor ? sec.floorheinum : sec.ceilingheinum;
    prismWallState.cfZAtFunction = floor ? prism_floorZAt : prism_ceilingZAt;
}

void applyFog(int shade, const sector& sec, int palette) {
    // The lookup uses drawPicnum, so setWallTile must run before this.
    if (indexedColorDrawing() && !hightile_findReplacement(drawPicnum, palette, 0)) return;
    // The sector's fog palette wins when it is not 0; otherwise the floor's palette decides, for
    // walls too.
    prism_applyFog(shade, sec.visibility, sec.fogpal ? sec.fogpal : sec.floorpal);
}

// The wall's own surface set-up: tile (animated, then its rotated copy), shade, palette, orientation.
void setWallTile(const wall& w, const wall& pictureWall, int16_t picnum) {
    int tile = animatedTile(picnum);
    if ((w.cstat & 0x1000) && tile >= 0 && tile < MAXTILES && tileRotatedCopy[tile].copy >= 0)
        tile = tileRotatedCopy[tile].copy;
    drawPicnum = int16_t(tile);
    // Shade and palette follow the picture's wall, while the orientation stays with the wall being
    // drawn; the two can differ only for a lower step that borrows its picture from the other
    // side.
    drawShade = pictureWall.shade;
    drawPal = pictureWall.pal;
    drawTsprFlags = 0;
    drawCstat = w.cstat;
}

void flipU(double k) {
    texMapX.u = k * texMapX.d - texMapX.u;
    texMapY.u = k * texMapY.d - texMapY.u;
    texMapOrigin.u = k * texMapOrigin.d - texMapOrigin.u;
}
// Mirrors v about 0, so it must follow prism_setWallVMapping, which writes v anew.
void negateV() {
    texMapX.v = -texMapX.v;
    texMapY.v = -texMapY.v;
    texMapOrigin.v = -texMapOrigin.v;
}

// Only while a pick was asked for this frame.
void setCandidate(int s, int w, int kind) {
    // Kinds are 1 for a ceiling, 2 for a floor, 0 for a wall part and 4 for a one-way wall. The
    // test stays on until aimTestOn is cleared, so the caller must do that after drawing the part.
    if (aimRequest != 2) return;
    aimCandidateSector = int16_t(s);
    aimCandidateIndex = int16_t(w);
    aimCandidateKind = kind;
    aimTestOn = 1;
}

struct Plane3 {
    double x, y, o;
};

// The plane a*x + b*y + c through three (x, y, value) points; false when the points are collinear.
bool solvePlane(const double px[3], const double py[3], const double value[3], Plane3* out) {
    // Cramer's rule on rows of (x, y, 1). The points (0,0), (1,0), (0,1) with values 5, 7, 9 have
    // determinant 1 and give 2x + 4y + 5.
    const double det = px[0] * (py[1] - py[2]) - py[0] * (px[1] - px[2]) + (px[1] * py[2] - px[2] * py[1]);
    // A zero determinant leaves the quotients below without a finite value, which the last test rejects.
    if (!std::isfinite(det)) return false;
    const double a =
        value[0] * (py[1] - py[2]) - py[0] * (value[1] - value[2]) + (value[1] * py[2] - value[2] * py[1]);
    const double b =
        px[0] * (value[1] - value[2]) - value[0] * (px[1] - px[2]) + (px[1] * value[2] - px[2] * value[1]);
    const double c = px[0] * (py[1] * value[2] - py[2] * value[1]) -
                     py[0] * (px[1] * value[2] - px[2] * value[1]) +
                     value[0] * (px[1] * py[2] - px[2] * py[1]);
    *out = {a / det, b / det, c / det};
    return std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->o);
}

double evalD(double x, double y) {
    return x * texMapX.d + y * texMapY.d + texMapOrigin.d;
}
double evalU(double x, double y) {
    return x * texMapX.u + y * texMapY.u + texMapOrigin.u;
}
double evalV(double x, double y) {
    return x * texMapX.v + y * texMapY.v + texMapOrigin.v;
}

// The room-over-room next wall of w on the side the current pass looks through (-1 none).
int islandWall(int w) {
    return yaxGetNextWall(w, yaxDrawSide == 0 ? 1 : 0);
}

} // namespace

float prism_ceilingZAt(const sector& sec, float x, float y) {
    if (!(sec.ceilingstat & 2)) return float(sec.ceilingz);
    return float(sec.ceilingz) + slopeTerm(sec, sec.ceilingheinum, x, y);
}

float prism_floorZAt(const sector& sec, float x, float y) {
    if (!(sec.floorstat & 2)) return float(sec.floorz);
    return float(sec.floorz) + slopeTerm(sec, sec.floorheinum, x, y);
}

void prism_sectorZsAt(const sector& sec, float x, float y, float* ceiling, float* floor) {
    *ceiling = float(sec.ceilingz);
    *floor = float(sec.floorz);
    if (!((sec.ceilingstat | sec.floorstat) & 2)) return;
    // Both sides slope about the same hinge wall and the term is linear in heinum, so it is worked
    // out once for heinum 1 and scaled for each.
    const float unit = slopeTerm(sec, 1, x, y);
    if (sec.ceilingstat & 2) *ceiling += float(sec.ceilingheinum) * unit;
    if (sec.floorstat & 2) *floor += float(sec.floorheinum) * unit;
}

// Needs the wall's d mapping, drawPicnum and x1 > x0 in place. It builds a v plane that is 0 along
// the projected line of height zref and grows down the screen, then adds the panning as a multiple
// of d.
void prism_setWallVMapping(int32_t zref, uint8_t ypanning, int32_t yrepeat, bool adjust, float ryp0,
                           float ryp1, float x0, float x1) {
    const float y0 = float(zref - viewPosZ) * ryp0 + prismHorizY;
    const float y1 = float(zref - viewPosZ) * ryp1 + prismHorizY;
    const float d0 = float(texMapX.d * x0 + texMapOrigin.d);
    double v = double(yrepeat) * d0 / (double(ryp0) * (double(x1) - x0) * 2048.0);

    const int tile = drawPicnum >= 0 && drawPicnum < MAXTILES ? drawPicnum : 0;
    const int h = tileSize[tile].y;
    const int p = 1 << (tileSizeBits[tile] >> 4);
    // Takes the next power of two when the one from the size bits falls short of the height: a
    // height of 48 with bits for 32 gives 64.
    const int P = p >= h ? p : 2 * p;
    int height = h;
    if (!(tileAnim[tile].extraFlags & 2)) {
        const bool npot = glInfo.features & GLFEATURE_NPOT;
        if (!npot || r_npotwallmode != 1 || r_hightile) {
            if (adjust && (!npot || r_npotwallmode != 2)) { // P is a power of two, at least 1
                // B is the unused part of the padded height in panning units. For height 48 in 64
                // it is 64, so a panning of 200, past 192, becomes 136 and skips the padding.
                const int B = int(std::lround(255.0 / P * (P - h)));
                if (256 - B < ypanning) ypanning = uint8_t(ypanning - B);
            }
            height = P;
        } else {
            v *= double(h) / P;
        }
    }
    const double o = double(height) * ypanning / 256.0;
    // A and B make the plane A * (x - x0) + B * (y - y0); at (x1, y1) the two products cancel,
    // which puts v = 0 on the whole reference line.
    const double A = (double(y0) - y1) * v, B = (double(x1) - x0) * v;
    texMapX.v = texMapX.d * o + A;
    texMapY.v = texMapY.d * o + B;
    texMapOrigin.v = texMapOrigin.d * o - A * x0 - y0 * B;
}

void prism_internal_nonparallaxed(PrismPoint n0, PrismPoint n1, float ryp0, float ryp1, float x0, float x1,
                                  float y0, float y1, int32_t sectnum) {
    glstate_debugMessage(
        3,
        "prism_internal_nonparallaxed(n0:{x:%f, y:%f}, n1:{x:%f, y:%f}, ryp0:%f, ryp1:%f, x0:%f, "
        "x1:%f, y0:%f, y1:%f, sectnum:%d)",
        double(n0.x), double(n0.y), double(n1.x), double(n1.y), double(ryp0), double(ryp1), double(x0),
        double(x1), double(y0), double(y1), sectnum);
    // The floor mark shares the number with the sector, so sector numbers must stay below 4096.
    const int s = sectnum & ~0x1000;
    const bool isFloor = sectnum & 0x1000;
    const sector& sec = sectors[s];
    int32_t F = drawCstat;

    double ox = viewPosX, oy = viewPosY;
    double c = viewCosF, n = viewSinF;
    // The texture is aligned to the sector's first wall: the view position and direction are
    // turned into a frame that has its origin at that wall's first point and its first axis along
    // the wall.
    if (F & 0x40) {
        const wall& w = walls[sec.wallptr];
        const int p2 = w.point2 >= 0 && w.point2 < numwalls ? w.point2 : sec.wallptr;
        const int64_t dx = walls[p2].x - w.x, dy = walls[p2].y - w.y; // map differences fit 32 bits
        const int32_t L = classicWallLength(dx, dy);
        double r;
        if (L == 0)
            r = 1.0 / 1024; // as the software renderer takes a hinge wall without length
        else if (F & 2)
            r = double(1.0f / float(L));
        else
            r = double((int64_t(1) << 20) / L) * (1.0 / 1048576.0);
        const double fx = double(dx) * r, fy = double(dy) * r;
        const double cx = double(viewPosX) - w.x, cy = double(viewPosY) - w.y;
        ox = cx * fx + cy * fy;
        oy = cy * fx - cx * fy;
        c = viewCosF * fx + viewSinF * fy;
        n = fx * viewSinF - fy * viewCosF;
        // Alignment also toggles a mirror bit, that of v or, when bit 4 swaps the axes, that of u,
        // so the axis turned round is the one made from oy in both cases. drawCstat takes the
        // change too.
        F ^= (F & 4) ? 0x10 : 0x20;
        drawCstat = F;
    }

    texMapX.d = 0;
    const double dz = double(prismWallState.cfZ) - viewPosZ;
    // A flat plane's d is 0 at the horizon row and changes by prismXyAspect / dz per row. A slope,
    // or an eye level with the plane, starts with a height difference of 1 instead; slopes are
    // corrected further down.
    texMapY.d = (!(F & 2) && dz != 0) ? prismXyAspect / dz : prismXyAspect;
    texMapOrigin.d = -double(prismHorizY) * texMapY.d;

    const double k = (F & 8) ? 1.0 / 8 : 1.0 / 16;
    const double m = (F & 8) ? 1.0 / 2097152.0 : 1.0 / 4194304.0;
    ox *= k;
    oy *= -k;
    const double PX = n * m * (-1.0 / 65536.0) * viewRange;
    const double PY = ox * texMapY.d;
    const double PO = (c * m - PX) * prismHalfX + ox * texMapOrigin.d;
    const double QX = c * m * (-1.0 / 65536.0) * viewRange;
    const double QY = oy * texMapY.d;
    const double QO = -(n * m + QX) * prismHalfX + oy * texMapOrigin.d;
    double uX, uY, uO, vX, vY, vO;
    if (F & 4) {
        uX = QX, uY = QY, uO = QO, vX = PX, vY = PY, vO = PO;
    } else {
        uX = PX, uY = PY, uO = PO, vX = QX, vY = QY, vO = QO;
    }
    if (F & 0x10) uX = -uX, uY = -uY, uO = -uO;
    if (F & 0x20) vX = -vX, vY = -vY, vO = -vO;
    texMapX.u = uX, texMapY.u = uY, texMapOrigin.u = uO;
    texMapX.v = vX, texMapY.v = vY, texMapOrigin.v = vO;

    const int tile = drawPicnum >= 0 && drawPicnum < MAXTILES ? drawPicnum : 0;
    // Panning runs in 256ths of a power-of-two size, taken from the low and high four bits of the
    // size byte: 64 on a width of 128 shifts by 32.
    double pu = double(1 << (tileSizeBits[tile] & 15)) * prismWallState.cfXPanning / 256.0;
    double pv = double(1 << (tileSizeBits[tile] >> 4)) * prismWallState.cfYPanning / 256.0;
    const double slopeStretch =
        std::sqrt(double(prismWallState.cfHeinum) / 4096.0 * (double(prismWallState.cfHeinum) / 4096.0) + 1);
    // The stretched axis is multiplied by slopeStretch once the slope is solved, so its panning is
    // divided first and comes out unchanged. A heinum of 4096 stretches by the square root of 2.
    if ((F & 0x40) && (F & 2)) {
        if (F & 4)
            pu /= slopeStretch;
        else
            pv /= slopeStretch;
    }
    texMapX.u += pu * texMapX.d, texMapY.u += pu * texMapY.d, texMapOrigin.u += pu * texMapOrigin.d;
    texMapX.v += pv * texMapX.d, texMapY.v += pv * texMapY.d, texMapOrigin.v += pv * texMapOrigin.d;

    if ((F & 2) && prismWallState.cfZAtFunction) {
        // Three points of the plane: the wall's ends and one 4096 units off the wall; the flat planes give
        // their d, u, v at the height difference 1, the sloped plane their true screen rows.
        const double lx = double(n1.x) - n0.x, ly = double(n1.y) - n0.y;
        const double len = std::sqrt(lx * lx + ly * ly);
        if (len > 0) {
            const double ppx = n0.x + 4096 * ly / len, ppy = n0.y - 4096 * lx / len;
            const double qx = ppx - viewPosX, qy = ppy - viewPosY;
            const double r = 1.0 / (qx * prismCosAngRange + qy * prismSinAngRange);
            const double xp = r * (prismCosAng * qy - prismSinAng * qx) * prismHalfX + prismHalfX;
            const double rypP = r * prismYxScale;
            const double sx[3] = {x0, x1, xp};
            const double flatY[3] = {double(ryp0) + prismHorizY, double(ryp1) + prismHorizY,
                                     rypP + prismHorizY};
            const double trueY[3] = {
                y0, y1,
                rypP * (double(prismWallState.cfZAtFunction(sec, float(ppx), float(ppy))) - viewPosZ) +
                    prismHorizY};
            double dv[3], uv[3], vv[3];
            for (int i = 0; i < 3; i++) {
                dv[i] = evalD(sx[i], flatY[i]);
                uv[i] = evalU(sx[i], flatY[i]);
                vv[i] = evalV(sx[i], flatY[i]);
            }
            Plane3 pd, pu3, pv3;
            // The three planes replace the mapping together or not at all; when one cannot be
            // solved, the mapping for height difference 1 stays.
            if (std::isfinite(r) && solvePlane(sx, trueY, dv, &pd) && solvePlane(sx, trueY, uv, &pu3) &&
                solvePlane(sx, trueY, vv, &pv3)) {
                texMapX = {pd.x, pu3.x, pv3.x};
                texMapY = {pd.y, pu3.y, pv3.y};
                texMapOrigin = {pd.o, pu3.o, pv3.o};
            }
        }
        if (F & 0x40) {
            if (F & 4)
                texMapX.u *= slopeStretch, texMapY.u *= slopeStretch, texMapOrigin.u *= slopeStretch;
            else
                texMapX.v *= slopeStretch, texMapY.v *= slopeStretch, texMapOrigin.v *= slopeStretch;
        }
    }

    prismDomostMethod = (F >> 7) & 3;
    drawpolyNpotSplit = 0;
    drawpolyAlpha = 0;
    drawpolyBlend = 0;

    if (!(indexedColorDrawing() && !hightile_findReplacement(drawPicnum, prismWallState.cfPalette, 0)))
        prism_applyFog(prismWallState.cfShade, sec.visibility,
                       prismWallState.cfFogPalette ? prismWallState.cfFogPalette : prismWallState.cfPalette);

    // A plane seen from its back goes in as method -1. The low bits of -1 are set as well, so
    // blending is on for that call too.
    if (isFloor ? getflorzofslope(s, viewPosX, viewPosY) < viewPosZ
                : viewPosZ < getceilzofslope(s, viewPosX, viewPosY))
        prismDomostMethod = -1;
    const bool blended = prismDomostMethod & 3;
    if (blended) glstate_enable(GL_BLEND);
    // The direction tells the side: floors run left to right and ceilings right to left.
    if (isFloor)
        prism_domost(x0, y0, x1, y1, 0, -1, 0, -1);
    else
        prism_domost(x1, y1, x0, y0, 0, -1, 0, -1);
    if (blended) glstate_disable(GL_BLEND);
    prismDomostMethod = 0;
}

// Tells whether an edge can still touch an open span, so that a hidden step is not sent to
// prism_domost. An answer of 1 only means perhaps: the cases at the top return it without looking
// at the spans.
int32_t prism_edgeMayShow(float x0, float y0, float x1, float y1) {
    if (x1 > x0 && yaxDrawLevel >= 8) return 1;
    if (x1 < x0 && yaxDrawLevel <= 8) return 1;
    if (x0 == x1) return 1;
    const int dir = x0 < x1;
    if (dir) {
        y0 -= EPS;
        y1 -= EPS;
    } else {
        std::swap(x0, x1);
        std::swap(y0, y1);
        y0 += EPS;
        y1 += EPS;
    }
    if (x1 < spanBoundLeft || x0 > spanBoundRight) return 1;
    PrismPoint m0, m1;
    const float slope = prism_extendEdge(x0, y0, x1, y1, &m0, &m1);
    if (m0.x < spanBoundLeft) m0.y += slope * (spanBoundLeft - m0.x), m0.x = spanBoundLeft;
    if (m1.x > spanBoundRight) m1.y += slope * (spanBoundRight - m1.x), m1.x = spanBoundRight;

    for (int i = spanNodes[0].next; i != 0;) {
        const int ni = spanNodes[i].next;
        if (ni == 0) break;
        const SpanNode& node = spanNodes[i];
        const float xl = node.x, xr = spanNodes[ni].x;
        // The nodes are in order of x, so the walk can stop at the first one past the edge; spans
        // with a ctag of 0 or less are passed over.
        if (xl >= m1.x) break;
        if (m0.x >= xr || node.ctag <= 0) {
            i = ni;
            continue;
        }
        const float dx = xr - xl;
        const float cy[2] = {node.cy[0], node.fy[0]};
        const float cv[2] = {node.cy[1] - node.cy[0], node.fy[1] - node.fy[0]};
        // The piece boundaries: the span's ends (tag -1) and the split points domost would make.
        float px[6] = {xl};
        // Six places are enough: the two ends of the span, at most two ends of the edge and one
        // crossing with each border. Tag 0 names a crossing with the upper border, tag 1 one with
        // the lower.
        int pt[6] = {-1};
        int count = 1;
        auto endTest = [&](const PrismPoint& m) {
            if (!(xl < m.x && m.x < xr)) return;
            const float t = (m.x - xl) * cv[dir] - (m.y - cy[dir]) * dx;
            if ((!dir && t < 0) || (dir && t > 0)) px[count] = m.x, pt[count++] = -1;
        };
        endTest(m0);
        // The crossings lie between the edge's ends; every piece end is tested on its own below, so their
        // order among themselves does not matter.
        for (int k = 0; k < 2; k++) {
            const float d = (m0.y - m1.y) * dx - (m0.x - m1.x) * cv[k];
            const float num = (m0.y - cy[k]) * dx - (m0.x - xl) * cv[k];
            // The crossing is at the fraction num / d along the edge. This test admits fractions
            // from 0 up to but not including 1 without dividing, and rules out d = 0.
            if (std::fabs(d) > std::fabs(num) && d * num >= 0) {
                const float xk = m0.x + num / d * (m1.x - m0.x);
                if (xl < xk && xk < xr) px[count] = xk, pt[count++] = k;
            }
        }
        endTest(m1);
        px[count] = xr, pt[count++] = -1;
        for (int z = 0; z + 1 < count; z++) {
            const float a = px[z], b = px[z + 1];
            if (m0.x > a || b > m1.x) continue;
            const float ya = (a - m0.x) * slope + m0.y, yb = (b - m0.x) * slope + m0.y;
            const float ta = (a - xl) / dx, tb = (b - xl) / dx;
            // Left to right, one piece end on or below the upper border is enough; right to left,
            // one on or above the lower border. EPS keeps an edge that merely touches the border
            // from counting.
            if (dir) {
                if (pt[z] == 0 || ya >= cv[0] * ta + cy[0] + EPS) return 1;
                if (pt[z + 1] == 0 || yb >= cv[0] * tb + cy[0] + EPS) return 1;
            } else {
                if (pt[z] == 1 || ya <= cv[1] * ta + cy[1] - EPS) return 1;
                if (pt[z + 1] == 1 || yb <= cv[1] * tb + cy[1] - EPS) return 1;
            }
        }
        i = ni;
    }
    return 0;
}

namespace {

// Draws one wall entry of bunch sector s: its floor and ceiling, its parts, the portal gathering.
void drawWallEntry(int z, int s) {
    const int w = scanWall[z];
    const wall& wal = walls[w];
    const int w2 = wallPoint2(w);
    if (w2 < 0) return;
    const int ns = wal.nextsector >= 0 && wal.nextsector < numsectors ? wal.nextsector : -1;
    const sector& sec = sectors[s];

    const double p1x = double(wal.x) - viewPosX, p1y = double(wal.y) - viewPosY;
    const double p2x = double(walls[w2].x) - viewPosX, p2y = double(walls[w2].y) - viewPosY;
    double ex1 = p1y * prismCosAng - p1x * prismSinAng, ey1 = p1x * prismCosAngRange + p1y * prismSinAngRange;
    double ex2 = p2y * prismCosAng - p2x * prismSinAng, ey2 = p2x * prismCosAngRange + p2y * prismSinAngRange;
    if (ey1 < 1 && ey2 < 1) return;
    const double ex1u = ex1, ey1u = ey1;
    double t0 = 0, t1 = 1;
    PrismPoint n0{float(wal.x), float(wal.y)}, n1{float(walls[w2].x), float(walls[w2].y)};
    const double wdx = double(walls[w2].x) - wal.x, wdy = double(walls[w2].y) - wal.y;
    if (ey1 < 1) {
        // The fraction of the wall where the depth reaches 1: depths -3 and 5 give 4 / 8 = 0.5.
        // The divisor cannot be 0, because the other end is at 1 or more. The same fraction moves
        // the map point and later the u mapping.
        t0 = (1 - ey1) / (ey2 - ey1);
        ex1 = ex1 + (ex2 - ex1) * t0;
        ey1 = 1;
        n0 = {float(wal.x + wdx * t0), float(wal.y + wdy * t0)};
    }
    if (ey2 < 1) {
        t1 = (1 - ey1u) / (ey2 - ey1u);
        ex2 = ex1u + (ex2 - ex1u) * t1;
        ey2 = 1;
        n1 = {float(wal.x + wdx * t1), float(wal.y + wdy * t1)};
    }
    float ryp0 = float(1 / ey1), ryp1 = float(1 / ey2);
    const float x0 = float(prismHalfX * ex1 * ryp0 + prismHalfX);
    const float x1 = float(prismHalfX * ex2 * ryp1 + prismHalfX);
    // Walls seen from behind or without width on screen stop here, before the drawn bit is set.
    if (!(x1 > x0)) return;
    if (prismWallDrawn[w >> 3] & (1 << (w & 7))) {
        LOG_F(LOG_WARNING, "Tried to draw wall %d twice in a frame", w);
        return;
    }
    prismWallDrawn[w >> 3] |= uint8_t(1 << (w & 7));

    // The scale comes after x0 and x1, which need the plain reciprocal of the depth.
    ryp0 *= prismYxScale;
    ryp1 *= prismYxScale;
    float cz0, fz0, cz1, fz1;
    prism_sectorZsAt(sec, n0.x, n0.y, &cz0, &fz0);
    prism_sectorZsAt(sec, n1.x, n1.y, &cz1, &fz1);
    const float cy0 = (cz0 - float(viewPosZ)) * ryp0 + prismHorizY,
                fy0 = (fz0 - float(viewPosZ)) * ryp0 + prismHorizY;
    const float cy1 = (cz1 - float(viewPosZ)) * ryp1 + prismHorizY,
                fy1 = (fz1 - float(viewPosZ)) * ryp1 + prismHorizY;

    // On a wall d depends on the column alone: it is ryp0 * prismXyAspect at x0 and ryp1 *
    // prismXyAspect at x1, with a straight line between.
    const double depthX = (double(ryp0) - ryp1) * prismXyAspect / (double(x0) - x1);
    const double depthO = double(ryp0) * prismXyAspect - x0 * depthX;
    skyDepthMapping[0] = {depthX, 0, 0};
    skyDepthMapping[1] = {0, 0, 0};
    skyDepthMapping[2] = {depthO, 0, 0};

    // Floor.
    if (yaxGetBunch(s, 1) < 0 || (sec.floorstat & 0x180) || yaxDrawLevel == 0 || yaxDrawLevel == 16)
        setCandidate(s, w, 2);
    beginPlane(sec, true);
    if (!(sec.floorstat & 1)) {
        // Heights grow downwards: a floor z smaller than the eye's is overhead, and the floor is
        // then seen from below.
        if (!(getflorzofslope(s, viewPosX, viewPosY) < viewPosZ))
            prism_internal_nonparallaxed(n0, n1, ryp0, ryp1, x0, x1, fy0, fy1, s | 0x1000);
        else if (prism_yaxSideMask(yaxGetBunch(s, 0), yaxGetBunch(s, 1)) & 2)
            prism_domost(x0, fy0, x1, fy1, 0, -1, 0, -1); // seen from below: its hole still counts
    } else if (!(ns >= 0 && (sectors[ns].floorstat & 1))) {
        // Where the sector behind has a parallaxed floor as well, this call is left out and the
        // strip stays open for that sector.
        prism_drawSky(s, true, x0, x1, fy0, fy1);
    }
    aimTestOn = 0;

    // Ceiling.
    if (yaxGetBunch(s, 0) < 0 || (sec.ceilingstat & 0x180) || yaxDrawLevel == 0 || yaxDrawLevel == 16)
        setCandidate(s, w, 1);
    beginPlane(sec, false);
    if (!(sec.ceilingstat & 1)) {
        if (!(getceilzofslope(s, viewPosX, viewPosY) > viewPosZ))
            prism_internal_nonparallaxed(n0, n1, ryp0, ryp1, x0, x1, cy0, cy1, s);
        else if (prism_yaxSideMask(yaxGetBunch(s, 0), yaxGetBunch(s, 1)) & 1)
            prism_domost(x1, cy1, x0, cy0, 0, -1, 0, -1);
    } else if (!(ns >= 0 && (sectors[ns].ceilingstat & 1))) {
        prism_drawSky(s, false, x0, x1, cy0, cy1);
    }
    aimTestOn = 0;
    prism_yaxProcessWall(s);

    // The wall's u mapping, shared by its parts.
    yaxHoleSide = -1;
    const double xyA = prismXyAspect;
    // Before panning, u times d is 8 * xrepeat * t * d at each end, so the cut ends keep their
    // place in the texture: a wall of xrepeat 8 cut at half its length starts at column 32.
    const double uSlope = double(wal.xrepeat) * (t0 * ryp0 - t1 * ryp1) * xyA * 8 / (double(x0) - x1);
    texMapX = {depthX, uSlope + wal.xpanning * depthX, 0};
    texMapY = {0, 0, 0};
    texMapOrigin = {depthO, wal.xpanning * depthO + wal.xrepeat * t0 * ryp0 * xyA * 8 - x0 * uSlope, 0};
    prismDomostMethod = 0x20;
    bool partsShown = true;
    if (yaxFirstMaskDraw) {
        const int rw = islandWall(w);
        // In the first mask pass a wall with such a partner leaves its steps out and asks for a
        // second draw; the solid part below is not held back.
        if (rw >= 0 && walls[rw].nextsector >= 0) {
            yaxSecondDrawNeeded = 1;
            partsShown = false;
        }
    }
    // Flipping and the neighbour's panning change u in place, so each part puts it back for the
    // next; v is built anew each time.
    const double savedU[3] = {texMapX.u, texMapY.u, texMapOrigin.u};
    auto restoreU = [&savedU] {
        texMapX.u = savedU[0];
        texMapY.u = savedU[1];
        texMapOrigin.u = savedU[2];
    };

    if (ns >= 0) {
        const sector& nsec = sectors[ns];
        float ocz0, ofz0, ocz1, ofz1;
        prism_sectorZsAt(nsec, n0.x, n0.y, &ocz0, &ofz0);
        prism_sectorZsAt(nsec, n1.x, n1.y, &ocz1, &ofz1);
        const float ocy0 = (ocz0 - float(viewPosZ)) * ryp0 + prismHorizY;
        const float ofy0 = (ofz0 - float(viewPosZ)) * ryp0 + prismHorizY;
        const float ocy1 = (ocz1 - float(viewPosZ)) * ryp1 + prismHorizY;
        const float ofy1 = (ofz1 - float(viewPosZ)) * ryp1 + prismHorizY;

        // Keeps the scan entry z and not the wall number. Walls that also have bit 0x20 are drawn
        // below instead, and entries past the capacity are dropped.
        if ((wal.cstat & 0x30) == 0x10 && maskedWallCount < MASKED_WALL_CAPACITY)
            maskedWallList[maskedWallCount++] = int16_t(z);

        // Rows grow downwards, so the step shows if the neighbour's ceiling is lower at either
        // end. Between two parallaxed ceilings there is none.
        if (partsShown && (cy0 < ocy0 || cy1 < ocy1) && !((sec.ceilingstat & 1) && (nsec.ceilingstat & 1))) {
            setCandidate(s, w, 0);
            // The tile comes first, since the v mapping and the fog read drawPicnum.
            setWallTile(wal, wal, wal.picnum);
            setVisibility(sec, viewGlobalVisibility, prism_shaderVisibility());
            prism_setWallVMapping((wal.cstat & 4) ? sec.ceilingz : nsec.ceilingz, wal.ypanning, wal.yrepeat,
                                  wal.cstat & 4, ryp0, ryp1, x0, x1);
            // With xrepeat 4 and panning 10, u runs from 10 to 42; k = 52 turns that into 42 to
            // 10, so the same columns are shown mirrored.
            if (wal.cstat & 8) flipU(8.0 * wal.xrepeat + 2.0 * wal.xpanning);
            if (wal.cstat & 0x100) negateV();
            applyFog(wal.shade, sec, wal.pal);
            drawpolyNpotSplit = 1;
            if (prism_edgeMayShow(x1, cy1, x0, cy0)) prism_domost(x1, ocy1, x0, ocy0, cy1, ocy1, cy0, ocy0);
            restoreU();
            aimTestOn = 0;
        }

        if (partsShown && (fy0 > ofy0 || fy1 > ofy1) && !((sec.floorstat & 1) && (nsec.floorstat & 1))) {
            setCandidate(s, w, 0);
            // Bit 2 gives the lower step the picture, shade, palette, panning and v mirror of the
            // wall on the other side; the repeats and the u mirror stay with this one.
            const bool swapped = (wal.cstat & 2) && wal.nextwall >= 0 && wal.nextwall < numwalls;
            const wall& pw = swapped ? walls[wal.nextwall] : wal;
            if (swapped) {
                // The u mapping already holds this wall's panning, so only the difference is
                // added.
                const double add = double(pw.xpanning) - wal.xpanning;
                texMapX.u += add * texMapX.d;
                texMapY.u += add * texMapY.d;
                texMapOrigin.u += add * texMapOrigin.d;
            }
            setWallTile(wal, pw, pw.picnum);
            setVisibility(sec, viewGlobalVisibility, prism_shaderVisibility());
            prism_setWallVMapping((wal.cstat & 4) ? sec.ceilingz : nsec.floorz, pw.ypanning, wal.yrepeat,
                                  !(wal.cstat & 4), ryp0, ryp1, x0, x1);
            if (wal.cstat & 8) flipU(8.0 * wal.xrepeat + 2.0 * pw.xpanning);
            if (pw.cstat & 0x100) negateV();
            applyFog(pw.shade, sec, pw.pal);
            drawpolyNpotSplit = 1;
            if (prism_edgeMayShow(x0, fy0, x1, fy1)) prism_domost(x0, ofy0, x1, ofy1, ofy0, fy0, ofy1, fy1);
            restoreU();
            aimTestOn = 0;
        }
    }

    if (ns < 0 || (wal.cstat & 0x20)) {
        bool hidden = false;
        if (ns >= 0) {
            // The one-way wall's nearest point to the camera, its products in 64 bits (map-range walls
            // overflow 32).
            const int64_t dx = walls[w2].x - wal.x, dy = walls[w2].y - wal.y; // map differences fit 32 bits
            const int64_t t = dx * (viewPosX - wal.x) + dy * (viewPosY - wal.y); // differences fit 32 bits
            const int64_t lengthSq = dx * dx + dy * dy;
            if (lengthSq > 0 && t >= 0 && t <= lengthSq) {
                // The position along the wall in 32768ths, 16384 being its middle; the product
                // with t can pass 64 bits when coordinates are very far apart.
                const int64_t f = int64_t((__int128(t) * 32768) / lengthSq);
                const int64_t px = wal.x + dx * f / 32768, py = wal.y + dy * f / 32768;
                // A one-way wall within 128 units of the camera, as the sum of the x and y
                // distances, is left out.
                hidden = std::llabs(int64_t(viewPosX) - px) + std::llabs(int64_t(viewPosY) - py) <= 128;
            }
        }
        if (!hidden) {
            setCandidate(s, w, ns < 0 ? 0 : 4);
            setWallTile(wal, wal, ns < 0 ? wal.picnum : wal.overpicnum);
            setVisibility(sec, viewGlobalVisibility, prism_shaderVisibility());
            // The height where v is 0 before panning. Bit 4 puts it at the floor of a solid wall
            // instead of the ceiling; on a one-way wall it moves from the neighbour's ceiling to
            // this sector's.
            int32_t zref;
            if (ns < 0)
                zref = (wal.cstat & 4) ? sec.floorz : sec.ceilingz;
            else
                zref = (wal.cstat & 4) ? sec.ceilingz : sectors[ns].ceilingz;
            prism_setWallVMapping(zref, wal.ypanning, wal.yrepeat, ns < 0 && !(wal.cstat & 4), ryp0, ryp1, x0,
                                  x1);
            if (wal.cstat & 8) flipU(8.0 * wal.xrepeat + 2.0 * wal.xpanning);
            if (wal.cstat & 0x100) negateV();
            applyFog(wal.shade, sec, wal.pal);
            drawpolyNpotSplit = 1;
            const int floorNext = yaxGetNextWall(w, 1);
            // From below the floor, with a partner wall there that opens to another sector, the
            // wall is sent along its floor line from right to left; otherwise along its ceiling
            // line from left to right.
            if (sec.floorz < viewPosZ && floorNext >= 0 && walls[floorNext].nextsector >= 0)
                prism_domost(x1, fy1, x0, fy0, cy1, fy1, cy0, fy0);
            else
                prism_domost(x0, cy0, x1, cy1, cy0, fy0, cy1, fy1);
            restoreU();
            aimTestOn = 0;
        }
    }

    prismDomostMethod = 0;
    // Comes after the wall's parts, because they may have closed the spans. A neighbour already
    // marked as seen is skipped; another is gathered only if a span with a ctag of 0 or more still
    // overlaps x0 to x1.
    if (ns >= 0 && !(sectorSeen[ns >> 3] & (1 << (ns & 7)))) {
        for (int i = spanNodes[0].next; i != 0;) {
            const int n = spanNodes[i].next;
            if (n == 0) break;
            if (x0 < spanNodes[n].x && spanNodes[i].x < x1 && spanNodes[i].ctag >= 0) {
                prism_collectSectorBunches(ns);
                break;
            }
            i = n;
        }
    }
}

} // namespace

void prism_drawalls(int bunch) {
    drawpolyAlpha = 0;
    drawpolyBlend = 0;
    glstate_debugMessage(3, "prism_drawalls(bunch:%d)", bunch);
    if (bunch < 0 || bunch >= bunchCount || bunchStart[bunch] < 0) return;
    const int s = scanSector[bunchStart[bunch]];
    // The guard ends the walk after SCAN_CAPACITY entries even if the links form a ring. The
    // sector of the first entry serves for the whole chain, so a bunch must hold walls of one
    // sector.
    for (int z = bunchStart[bunch], guard = 0; z >= 0 && guard < SCAN_CAPACITY; z = scanNext[z], guard++)
        drawWallEntry(z, s);
}

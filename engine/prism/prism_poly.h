#pragma once
// Prism's polygon submission: the one funnel through which a textured screen polygon reaches GL.
//
// Every drawer (walls, floors, ceilings, skies, masked walls, sprites, screen sprites) reduces its work to
// convex screen polygons and a texture mapping held in the globals below, then calls prism_drawpoly,
// which runs the editor's aim test, picks and binds the texture of drawPicnum / drawPal / drawShade,
// sets the per-polygon GL state, projects the points back into view space and streams them as a
// triangle fan.
//
// The mapping: three planes, each (d, u, v). For a screen point (x, y) the depth term is
// d = x * texMapX.d + y * texMapY.d + texMapOrigin.d (the reciprocal depth: larger is nearer), and u, v
// likewise; u/d and v/d are texel coordinates.
// The tile, shade and palette drawn are the software renderer's drawPicnum, drawShade and drawPal
// (engine/view3d/classic_state.h); yaxNoDraw set means a gathering pass that draws nothing.

#include <cstdint>

struct PrismPoint {
    float x, y;
};

struct TexPlane {
    double d, u, v;
};

// Texel rows a parallaxed sky's v mapping is moved by. A sky maps whole texel rows to whole screen rows,
// so every pixel centre samples a row boundary, and the rasteriser's rounding would pick the row above
// or the row below from one polygon to the next; the software renderer takes the row below (the
// boundary's own row).
constexpr double PRISM_SKY_ROW_BIAS = 1.0 / 256;

struct PrismPolyState {
    TexPlane texMapX = {}, texMapY = {}, texMapOrigin = {};
    int32_t drawCstat = 0;     // orientation bits of the wall, floor or sprite
    int32_t drawTsprFlags = 0; // render flags of the tsprite drawn, 0 for walls and planes
    float drawpolyAlpha = 0;   // 0 opaque .. 1 transparent
    uint8_t drawpolyBlend = 0; // blend definition
    uint8_t drawpolyRepeatS = 0, drawpolyRepeatT = 0;
    uint8_t drawpolyNpotSplit = 0; // 1: cut into one band per horizontal tile repeat without NPOT
    // Sky state (the sky drawing sets it).
    uint8_t skyPanelSplit = 0;
    int32_t skyClampHack = 0;
    int32_t skyDepthWanted = 0;
    TexPlane skyDepthMapping[3] = {}; // the current wall's depth planes, x / y / origin
    int32_t skyDepthPass = 0;
    int32_t fullbrightPass = 0; // 0 idle, 1 a fullbright pass is wanted, 2 it is being drawn
    // The colour last sent. It is the GL colour while the stream holds a batch, and for the rest of the
    // batching (prism_streamBeginBatch to prism_streamEndBatch) once colourKnown is set: in between only
    // this drawing sets the colour. Whoever begins the batching clears colourKnown.
    float batchColour[4] = {};
    bool colourKnown = false;
    // The editor's aim: the pointer carried into span space, the nearest depth so far, the test switch
    // and the candidate the drawer names.
    float aimX = 0, aimY = 0;
    float aimBestDepth = 0;
    uint8_t aimTestOn = 0;
    int16_t aimCandidateSector = 0, aimCandidateIndex = 0;
    int32_t aimCandidateKind = 0;
    // Drawing the "pth==NULL!" message mid-pass would change the projection under the view: the first
    // such message of a view is kept here and printed after it (prism_flushMissingTextureMessage).
    char missingTexture[64] = {};
};
extern PrismPolyState prismPolyState;

inline TexPlane& texMapX = prismPolyState.texMapX;
inline TexPlane& texMapY = prismPolyState.texMapY;
inline TexPlane& texMapOrigin = prismPolyState.texMapOrigin;
inline int32_t& drawCstat = prismPolyState.drawCstat;
inline int32_t& drawTsprFlags = prismPolyState.drawTsprFlags;
inline float& drawpolyAlpha = prismPolyState.drawpolyAlpha;
inline uint8_t& drawpolyBlend = prismPolyState.drawpolyBlend;
inline uint8_t& drawpolyRepeatS = prismPolyState.drawpolyRepeatS;
inline uint8_t& drawpolyRepeatT = prismPolyState.drawpolyRepeatT;
inline uint8_t& drawpolyNpotSplit = prismPolyState.drawpolyNpotSplit;
inline uint8_t& skyPanelSplit = prismPolyState.skyPanelSplit;
inline int32_t& skyClampHack = prismPolyState.skyClampHack;
inline int32_t& skyDepthWanted = prismPolyState.skyDepthWanted;
inline TexPlane (&skyDepthMapping)[3] = prismPolyState.skyDepthMapping;
inline int32_t& skyDepthPass = prismPolyState.skyDepthPass;
inline int32_t& fullbrightPass = prismPolyState.fullbrightPass;
// The aim point in span space (the int aimPointX / aimPointY of videomode.h are the pointer itself).
inline float& prismAimX = prismPolyState.aimX;
inline float& prismAimY = prismPolyState.aimY;
inline float& aimBestDepth = prismPolyState.aimBestDepth;
inline uint8_t& aimTestOn = prismPolyState.aimTestOn;
inline int16_t& aimCandidateSector = prismPolyState.aimCandidateSector;
inline int16_t& aimCandidateIndex = prismPolyState.aimCandidateIndex;
inline int32_t& aimCandidateKind = prismPolyState.aimCandidateKind;

constexpr int PRISM_MAX_TILE = 30719;

// The editor's aim test over a polygon: when bit 0 of aimTestOn is set, n > 2, the editor runs and the
// aim point lies inside the clockwise polygon, and its depth term there beats aimBestDepth, the candidate
// becomes the answer (aimRequest 1, aimSector, aimIndex, aimKind) and aimBestDepth that depth.
void prism_aimTest(const PrismPoint* points, int n);
// Whether (ax, ay) lies inside the clockwise convex polygon, its edges included, as its triangle fan from
// the first point covers it: two points a rounding error apart make no edge that shuts the point out.
// A NaN point lies in no polygon.
bool prism_aimInside(const PrismPoint* points, int n, float ax, float ay);

// Draws the polygon points[0 .. n-1] with the current mapping and drawing globals; method: bits 0-1
// opaque / masked / two translucency levels, 0x4 clamped, 0x20 wall texture, -1 nothing. The aim test
// runs first. Nothing is drawn for a tile outside 0..30719, in a gathering pass, for fewer than 3 points,
// a polygon not clockwise on screen or one with a point at or behind the camera (d <= 0).
// A polygon marked with skyPanelSplit (outside the sky depth pass) is a flat sky of tile drawPicnum: it
// is taken back to the screen through the view's pitch, cut into the sky's tile panels and each piece
// drawn with the sky's own mapping (one texel column per view angle, one depth), tile and the wall
// texture bit; skyPanelSplit, drawPicnum, drawTsprFlags, prismHorizY and u_clamp are as before after.
void prism_drawpoly(const PrismPoint* points, int n, int method);

// True when prism_drawpoly would refuse the polygon before looking at its texture (the tile, the pass,
// the method, the count and the winding).
bool prism_polygonRejected(const PrismPoint* points, int n, int method);

struct CachedTexture;
// Sends u_texturePosSize and u_halfTexelSize for the texture (its rectangle in its tile sheet, or the
// whole texture) and binds it on the active unit.
void prism_setTilesheetUniforms(const CachedTexture* texture);

// The brightness factor in [0, 1] of a shade (1 where the shader applies the shade itself).
float prism_shadeFactor(int32_t shade);

// Prints the view's missing-texture message (if any) now that the view is drawn, and forgets it.
void prism_flushMissingTextureMessage();

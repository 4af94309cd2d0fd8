#pragma once
// Prism's walls, floors and ceilings: prism_drawalls draws one bunch chosen by the scene driver. For every
// wall entry of the bunch it draws the sector's floor and ceiling over the wall's screen range, then the
// wall (the whole of a one-sided wall, the upper and lower parts of a portal), queues masked walls and
// gathers the sector behind a portal that still shows. Every piece goes to prism_domost as an edge; the
// span list decides what is still visible. A parallaxed floor or ceiling goes to the sky drawing
// (prism_sky.h), unless the neighbour across the wall is sky on the same side too.
//
// Each wall is drawn at most once per prism_drawrooms call (prismWallDrawn).

#include "engine/map/mapdata.h"
#include "engine/prism/prism_poly.h"

#include <cstdint>

struct PrismWallState {
    // The floor or ceiling being drawn.
    uint8_t cfFogPalette = 0;
    int32_t cfShade = 0;
    int32_t cfPalette = 0;
    int32_t cfZ = 0;
    float cfXPanning = 0, cfYPanning = 0;
    float cfHeinum = 0;
    float (*cfZAtFunction)(const sector& sec, float x, float y) = nullptr;
    int32_t drawVisibilityShader = 0;
};
extern PrismWallState prismWallState;

inline int32_t& drawVisibilityShader = prismWallState.drawVisibilityShader;

// The view's visibility for the shader's distance shading of walls, floors, ceilings, masked walls and
// face and wall sprites alike (before a sector's own visibility scales it): viewGlobalVisibility2 times
// viewAspectRecip * 1.25 / 65536, rounded, which is viewGlobalVisibility2 itself at the editor's y/x
// aspect of 1.25. viewGlobalVisibility2 is taken through viewXScale and so grows with the y/x aspect, as
// the software renderer's visibility does, whose shade divides the aspect out again through its column
// and row scales; the depth the shader multiplies it by carries no aspect. (The software renderer's
// planes take planeVisibility, this value with its integer truncations; its floor sprites are shaded
// four fifths as dark as a floor at their depth, and Prism's take viewPlaneVisibility2 for that.)
int32_t prism_shaderVisibility();

// The ceiling and floor height of a sector at a point, its slope applied.
float prism_ceilingZAt(const sector& sec, float x, float y);
float prism_floorZAt(const sector& sec, float x, float y);
void prism_sectorZsAt(const sector& sec, float x, float y, float* ceiling, float* floor);

// Draws bunch `bunch` of the current call (see the header comment).
void prism_drawalls(int bunch);

// A flat or sloped floor (sectnum | 0x1000) or ceiling over one wall's screen range x0 .. x1, whose edge on
// screen runs (x0, y0)-(x1, y1); n0, n1 are the clipped wall ends in the map, ryp0, ryp1 their scaled
// reciprocal depths. Uses drawPicnum, drawCstat and the cf values above.
void prism_internal_nonparallaxed(PrismPoint n0, PrismPoint n1, float ryp0, float ryp1, float x0, float x1,
                                  float y0, float y1, int32_t sectnum);

// The v terms of the three mapping planes for a wall part whose texture is anchored at height zref.
void prism_setWallVMapping(int32_t zref, uint8_t ypanning, int32_t yrepeat, bool adjust, float ryp0,
                           float ryp1, float x0, float x1);

// 0 when no part of the edge can show through the open spans, 1 otherwise. Changes nothing.
int32_t prism_edgeMayShow(float x0, float y0, float x1, float y1);

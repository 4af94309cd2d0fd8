#pragma once
// What the lit renderer draws of one view: the room traversal from a sector (a breadth-first flood
// through the portals and the room-over-room bunches, with occlusion queries on the openings where they
// pay off, then the mirrors, each a traversal of the reflected view), the planes of one sector or wall,
// and the masked pass's floors, ceilings and walls that the traversal only collected.
//
// Invariants:
// - A sector enters the queue at most once per traversal (the visited bitmap), so 4096 entries suffice.
// - lusterQueryIds[w] is 0 for every wall between traversals: a pending query is deleted in the same
//   sector step that issued it.
// - The masked-sector queue exists from the start of a traversal until luster_drawMaskedSectors drains
//   it; afterwards lusterMaskedSectors and lusterMaskedSectorCount are null.
// - At most LUSTER_MASKED_WALLS masked walls and LUSTER_MIRRORS mirrors are kept per traversal; the rest
//   are dropped, with one log line per frame.
// Main thread only, with the GL context current.

#include "engine/luster/luster_planes.h"
#include "engine/map/mapdata.h"

#include <cstdint>

struct ParallaxSky;

enum : int32_t {
    LUSTER_SECTOR_QUEUE = 4096,
    LUSTER_TRAVERSAL_SPRITES = 4096,
    LUSTER_MASKED_WALLS = 8192,
    LUSTER_MIRRORS = 10,
    LUSTER_MIRROR_PICTURE = 560, // a one-way wall of this over-picture is a mirror
};

// Pick kinds written into a plane's colour while picking.
enum : uint8_t {
    LUSTER_PICK_UPPER = 0,
    LUSTER_PICK_CEILING = 1,
    LUSTER_PICK_FLOOR = 2,
    LUSTER_PICK_MASK = 4,
    LUSTER_PICK_LOWER = 5,
};

struct LusterRoomsState {
    int16_t sectorQueue[LUSTER_SECTOR_QUEUE] = {};
    uint8_t visited[LUSTER_SECTOR_QUEUE / 8] = {};
    uint32_t queryIds[MAXWALLS] = {}; // 0 none, 0xffffffff open without query, else a GL query
    // Sky found by the latest traversal, read by the next frame's matrix set-up.
    int16_t skyTile = 0;
    uint8_t skyPalette = 0;
    int8_t skyShade = 0;
    uint8_t skyFound = 0;
    float artSkyAngleFactor = 1.0f;
    // The masked-sector queue of the traversal in progress (null when none).
    int16_t* maskedSectors = nullptr;
    int16_t* maskedSectorCount = nullptr;
    // Frame number of the latest "too many" log line of each list.
    int32_t maskedWallsLoggedFrame = -1, mirrorsLoggedFrame = -1;
    int32_t frame = 0; // raised by every luster_drawScene
    // The sky model-view of the view being drawn (column-major).
    float curSkyModelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float viewHorizonAngle = 0; // degrees
    int32_t viewAngle = 0;      // Q16 angle of the view being drawn
};
extern LusterRoomsState lusterRooms;

// Draws what is visible from `start` and hands the sprites and masked walls found to the engine's
// masked pass (run here inside a mirror or shadow-map pass).
void luster_traverseRooms(int16_t start);
// masks 0: the solid floor and ceiling drawn, masked or translucent ones queued; masks 1: every plane
// of the sector facing the camera that is not a room-over-room portal.
void luster_drawSectorPlanes(int16_t sectnum, int32_t masks);
// The lower and upper parts of the wall, and its mask when it is a one-way wall.
void luster_drawWallPlanes(int16_t sectnum, int16_t wallnum);
// The masked pass: one masked wall by its index in the engine's masked-wall list, and the queued
// masked floors and ceilings (the queue is drained and freed).
void luster_drawMaskedWall(int16_t index);
void luster_drawMaskedSectors();

// Sets the engine's view-angle globals from a Q16 angle (2048 << 16 per turn).
void luster_setViewAngle(int32_t angleQ16);

// Panels of an ART sky: 2^log2 of its record, 1 .. 16 (records asking for more than 16 panels, log2
// above 4, are drawn with 16).
int32_t luster_skyPanels(const ParallaxSky* sky);

// The ART sky is a cylinder of 16 flat sides around the camera, side i from direction i to i + 1 of
// the 16 (fewer sides would bend its rows visibly). Where a side takes its texels from: around the
// cylinder the panels follow each other as in the software renderer's sky, 2^log2 panels to the turn,
// panel 0 starting at angle 0, so with fewer than 16 panels a side shows part of a panel. Up and down, the
// tile's rows are spread as the software renderer spreads them: the row at half the tile's height plus the
// record's y offset lies on the horizon, and `rowsPerTangent` rows pass per unit of the elevation's tangent
// (the cylinder's corners lie at radius 1, its top and bottom at heights +-LUSTER_SKY_HALF_HEIGHT).
constexpr int32_t LUSTER_SKY_SIDES = 16;
constexpr float LUSTER_SKY_HALF_HEIGHT = 1.225f;
struct LusterSkySide {
    int32_t panel;       // 0 .. panels - 1
    float u0, u1;        // at the side's two directions, 0 .. 1 across the panel's tile
    float vTop, vBottom; // at the top and the bottom, in tile heights (outside 0 .. 1 the tile repeats)
};
LusterSkySide luster_skySide(const ParallaxSky* sky, int32_t side, int32_t tileHeight, double rowsPerTangent);
// The software renderer's vertical scale of a sky in the current view: tile rows per unit of the
// tangent of the elevation. It is the same at every screen size of one aspect.
double luster_skyRowsPerTangent(const ParallaxSky* sky);
// A sky tile taller than 256 rows (after its y scale) is not repeated up and down: beyond its first and
// last rows it shows those rows, as Prism's horizon band does.
bool luster_skyTileClamped(const ParallaxSky* sky, int32_t tileHeight);

// Draws a plane with the pick colour (kind, object) in place of its material's colour.
void luster_drawPicked(LusterPlane* plane, uint8_t kind, int32_t object);

// The 4 colour bytes (r, g, b, a) of the plane's material, and the mirror texture of its material.
uint8_t* luster_planeColour(LusterPlane* plane);
void luster_setMirrorMap(LusterPlane* plane, uint32_t texture);

#pragma once
// The 2D view's services that its loop and commands use every pass: the pointer's screen position as a
// map point, the wall point, sprite and wall line under the pointer, the point-in-sector test of the
// flat and the tilted (side) view, a sector filled with horizontal spans, the fade around what a
// question is about, boxed labels, sprite captions and lines between map points.
//
// Projection (the overhead map's own): a map point (x, y, z) lands at (view2dCenterX, view2dCenterY)
// plus draw2d_projectPoint(x - editorPos.x, y - editorPos.y, zoom); in the side view z adds
// draw2d_sideHeightToScreen(z - editorPos.z, zoom) rows. Walls are seen at their sector's floor height
// there, sprites at their own z.
//
// Distances are in map units (|dx| + |dy|, formed in 64 bits) in the flat view and in pixels from
// (aimPointX, aimPointY) in the side view. Outside the side view, what the room-over-room display greys
// out (yaxGraySectors, yaxGrayWalls) is never picked.
//
// Scratch: editor_pointInSector2D builds the tested sector in the spare sector slot 4097 and the spare
// wall slots from 16384 on. Main thread only.

#include <cstdint>

enum : int32_t {
    VIEW2D_ZOOM_START = 768,
    VIEW2D_SPRITE_BIT = 0x4000,      // a picked point that is a sprite: its index | this bit
    VIEW2D_SCRATCH_SECTOR = 4097,    // the spare sector slot of the side-view test
    VIEW2D_SCRATCH_WALL = 16384,     // its first wall slot
    VIEW2D_SIDE_TEST_MAX_WALLS = 512 // the spare wall slots: larger sectors are not testable there
};

// The 2D view's zoom: screen pixels = map units * zoom / 16384 (768 at start).
extern int32_t zoom;
// The point under the pointer (wall, or sprite | 0x4000) and the wall whose line is under it; -1 none.
extern int16_t pointHighlight;
extern int16_t lineHighlight;
// 1: the point and line under the pointer are kept, not picked again (0 at start).
extern int32_t selectionLock;

// The map point under screen point (sx, sy). editorPos x and y are first pulled into
// -editorgridextent .. editorgridextent, and so is the result.
void editor_screenToMap(int32_t sx, int32_t sy, int32_t* mx, int32_t* my);

// The wall point (wall index) or, at zoom 256 or more, sprite (index | 0x4000) nearest to (mx, my)
// within pointhighlightdist while a grid is shown (grid > 0), else exactly there; -1 for none or
// without walls. While the left mouse button is down or selectionLock is on, `current` comes back.
// Ties: a wall with a next wall (red) never replaces one without (white); otherwise the later wins;
// a sprite wins a tie only while highlighted.
int32_t editor_pickPoint(int32_t mx, int32_t my, int32_t current);

// The wall whose line is nearest to (mx, my) within linehighlightdist (in the side view:
// zoom * linehighlightdist >> 14 pixels from the pointer, over the walls' stored screen points), the
// later wall on a tie; -1 for none, without walls, or while a sprite is under the pointer and force is
// 0. While the left button is down or selectionLock is on, `current` comes back. Of a wall pair, the
// wall on the pointer's side is returned (the pair's other wall when the pointer lies on its side).
int32_t editor_pickLine(int32_t mx, int32_t my, int32_t current, int32_t force);

// The screen point where map point (x, y) at height z is drawn at the current zoom (the height counts
// in the side view only), each coordinate held to the int32 range.
void editor_projectToScreen2D(int32_t x, int32_t y, int32_t z, int32_t* sx, int32_t* sy);
// The screen point of map point (x, y) in this pass's view (flat view; the side view adds no height):
// editor_projectToScreen2D at the camera's height.
void editor_mapToScreen(int32_t x, int32_t y, int32_t* sx, int32_t* sy);

// Outside the side view: sectorContainsPoint(mx, my, sector). In the side view: whether screen point
// (sx, sy) lies in the sector's outline as drawn at `zoomLevel` (points at floor height); -1 for a
// sector of more than 512 walls or a number that is not a sector of the map.
int32_t editor_pointInSector2D(int32_t sx, int32_t sy, int32_t zoomLevel, int32_t mx, int32_t my,
                               int32_t sector);

// Fills the sector's inside with horizontal spans in palette index `colour` (-1: 2D colour 14 pulsing
// with the timer), translucent when `translucent` is set; only the map area below the open console.
// Sector -1 draws nothing. A sector reaching past the left edge is filled from column 0.
void editor_fillSector2D(int32_t sector, int32_t colour, int32_t translucent);

// Dims the map area (the rows above the 26-row status area) around what is to be kept: pixels of the
// kept palette index (keep < 256) or of any of keep's three low bytes (keep >= 256) stay; any other
// non-zero pixel becomes whiteColorIndex - 25, and a pixel of that index becomes 0. Presents the frame.
void editor_fadeFrame2D(int32_t keep);

// A boxed label centred on map point (x, y, z) in the small font: text in palette index fg on bg,
// framed in border. Not drawn at all when the box would leave the screen by more than
// (zoom * (4 * length + 2)) >> 8 pixels on any side (the bottom side being the map area's).
void drawlabel(const char* text, int32_t fg, int32_t bg, int32_t border, int32_t x, int32_t y, int32_t z);

// A line between two map points (x, y, z each) with the dash pattern, which is restored afterwards.
void editor_drawLine2D(const int32_t from[3], const int32_t to[3], int32_t colour, uint32_t pattern);

// The sprite's caption (the game's text for it; nothing when empty) as a label at the sprite, coloured
// by its tile's sprite colour, its blocking bit, the highlight and the pointer.
void editor_drawSpriteCaption(int32_t spriteNumber);

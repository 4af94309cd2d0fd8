#pragma once
// Highlighting in the 2D view: boxes of wall points and sprites, whole wall loops, boxes and clicks of
// sectors (optionally with their bunches), and the placement check that runs when a new sector
// selection starts while sectors are highlighted: highlighted sectors moved wholly inside another
// sector can be joined to it with an outer loop of red walls.
//
// The box corners are map points (the 2D loop turns the screen corners into map points and decides,
// from the mouse buttons, when a box ends); the modifiers come in as arguments. The operations touch no
// screen. Highlighted sectors stay detached from their neighbours (editor_detachHighlightedSectors)
// while they are highlighted; the placement check re-joins them where they meet walls again.

#include <cstdint>

// How a finished box changes the highlight: ' adds, ; alone removes, neither replaces.
enum SelectMode : int { SELECT_REPLACE = 0, SELECT_ADD = 1, SELECT_REMOVE = 2 };
SelectMode editor_selectMode(int apostrophe, int semicolon);

// How a box sees the map. The flat view (null members): the box corners are map points and a Ctrl pick
// tests sectorContainsPoint at the pointer's map point. The tilted side view: the corners are screen
// points and every point is tested where it is drawn (`project`: the screen point of map point (x, y) at
// height z; walls at their sector's floor height there, sprites at their own z), and `pointerIn` tells
// whether the pointer lies in a sector as drawn (1) or not.
struct SelectView {
    void (*project)(int32_t x, int32_t y, int32_t z, int32_t* sx, int32_t* sy) = nullptr;
    int32_t (*pointerIn)(int32_t sector) = nullptr;
};

// Highlights the wall points and sprites in the rectangle with corners (x1, y1), (x2, y2) (any order,
// edges included): walls not greyed out by their first point; sprites in use whose sector is not greyed
// out (any sprite with allSprites, the End key), a sprite without a sector never being added. While the
// room-over-room display greys sectors out, and in the side view, a point selects every wall point
// joined to it (through red walls and bunches). Rebuilds selWallSpriteList; returns selWallSpriteCount.
int editor_selectPointsInBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SelectMode mode, int allSprites,
                             const SelectView* view = nullptr);
// Ctrl+click on a line: highlights (or removes) every wall of the loop of `lineWall` and every other
// wall whose first point coincides with one of them. Rebuilds the list; returns selWallSpriteCount.
int editor_selectLoop(int lineWall, SelectMode mode);

// Highlights sectors: without byPointer those whose wall points all lie in the rectangle; with it (the
// Ctrl click) those that contain the point (x2, y2), in the side view those view->pointerIn takes. force
// (Shift) takes greyed-out sectors too; bunchSide 0 (Home) or 1 (End) takes instead every sector of the taken
// sector's ceiling or floor bunch (each bunch once), -1 neither. Rebuilds the list and detaches the
// highlighted sectors; returns selSectorCount. A sector dropped from the highlight by a replacing box is not
// re-joined here: while sectors are highlighted, the caller runs editor_placementCheck when the new selection
// starts.
int editor_selectSectors(int32_t x1, int32_t y1, int32_t x2, int32_t y2, SelectMode mode, int byPointer,
                         int force, int bunchSide, const SelectView* view = nullptr);

// The answer to a yes/no question: non-zero for yes. The 2D loop passes its editor_askYesNo (and dims
// the frame before asking).
using EditorAskYesNo = int (*)(const char* question);

// The placement check, run when a new sector selection starts while sectors are highlighted: re-joins
// the highlighted sectors' white walls where they meet walls again; when none did, no Ctrl is held
// (ctrl 0), no outline is drawn, no highlighted sector is extended and every point of theirs lies in
// another sector, asks "Insert outer loop and make red walls? (Y/N)" and on yes adds the group's outer
// boundary as an inner loop of the sector around it, joined with red walls ("Attached new inner loop
// to %s%ssector %d"). Returns 1 when a loop was added, 0 when not, -1 when it was refused. Ends with no
// outline drawn.
int editor_placementCheck(int ctrl, EditorAskYesNo ask);

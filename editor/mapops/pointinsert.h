#pragma once
// Putting new points into existing walls from the 2D view: one point where the pointer lies on a wall
// (I, Insert), an arc of evenly spaced points bending a wall through the pointer (the circle tool: C
// chooses the wall, keypad -/+ and the wheel the number of points, Space inserts), and a point in every
// wall that the path of the outline being drawn crosses (Enter while drawing).
//
// Every insertion goes through editor_insertPoint, which also splits the wall behind a two-sided wall
// and the walls tied to it above and below. An outline being drawn is set aside while points go in and
// put back behind the grown wall array afterwards (batch insertion uses it up instead). The limits are
// tested before anything changes.

#include "editor/services/command2d.h"

#include <cstdint>

// Points the circle tool inserts, 1 .. CIRCLE_POINTS_MAX (7 when the 2D loop starts and after every map
// load). The tool's wall is circleWall (wallblocks.h).
constexpr int CIRCLE_POINTS_MAX = 63;
extern int16_t circlePointCount;

// The circle tool's state as the 2D loop resets it on entry and when a map is loaded or made: off, 7
// points.
void editor_resetCircleTool();
// C when no sector, wall or sprite is highlighted: turns the tool off when it is on, else (top view only)
// chooses the wall under the pointer. Returns 1 when circleWall changed.
int editor_circleToggle(int lineHighlight);
// Keypad - / wheel down (delta -1) and keypad + / wheel up (+1) while the tool is on: one point fewer or
// more within 1 .. CIRCLE_POINTS_MAX. Returns 1 when the count changed (the wheel step is then used up).
int editor_circleCountStep(int delta);

// The arc the circle tool would insert with the pointer where it is: the centre of the circle through
// the wall's two points and the pointer, and the points from the wall's first point towards its second.
struct CircleArc {
    bool valid = false; // false: no tool, or the pointer lies on the wall's line
    int64_t centreX = 0, centreY = 0;
    int32_t count = 0; // the points in `points`
    int32_t points[CIRCLE_POINTS_MAX][2] = {};
};
// Computes the arc for the pointer (snapped) and circleWall. Products in 64 bits and wider, so a pointer
// nearly on the wall's line (a centre far outside the map) still gives points; each point is clamped to
// the grid's extent.
CircleArc editor_circleArc(const Command2D& command);
// One pass of the circle tool (every pass while circleWall >= 0): computes the arc and, when Space was
// pressed, inserts its points ("Circle points inserted."), then turns the tool off. Returns the arc for
// the preview.
CircleArc editor_circlePass(const Command2D& command, bool spacePressed);

// I or Insert with nothing highlighted: inserts one point into wall w (the wall the second pick mode
// found) at the pointer's projection onto it (in the side view, onto its screen image), snapped.
void editor_insertPointAtPointer(const Command2D& command, int w);
// Enter while drawing: inserts a point into every wall crossed by the drawn path, the path ending at the
// pointer; ends the drawing. Returns the number of points inserted.
int editor_batchInsertPoints(const Command2D& command);

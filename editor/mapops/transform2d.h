#pragma once
// Turning and reshaping what is highlighted in the 2D view: flips and mirrors of the highlighted
// sectors, step rotations of the highlighted sectors or of one sprite, and the interactive rotation or
// scaling of the highlighted wall points and sprites about the centre of their bounding rectangle.
//
// The operations take the pointer's map point, the modifiers and the grid level in effect as arguments
// and touch no screen: the 2D loop reads the keys and the mouse, draws the preview and calls them.
// Positions are rotated and scaled with 64-bit products, so any point of the map's coordinate range
// (+-524288) turns about any other; angles are reduced to 0 .. 2047 before a sine is looked up.
//
// A group of highlighted sectors that shares a room-over-room bunch with sectors outside it is neither
// flipped nor rotated (editor_highlightedBunchesComplete).

#include <cstdint>

// The sum, modulo 2048, of the step rotations applied to highlighted sectors; the 2D status line shows it.
extern int32_t sectorRotationTotal;

// v snapped to the nearest multiple of the grid's cell (2048 >> gridLevel units); v itself for a grid
// level outside 1 .. 8 (no grid, or grid locking off: the caller passes 0).
int32_t editor_snapToGrid(int32_t v, int gridLevel);

// Makes sure the highlighted sectors hold no link to a sector that is not highlighted (sectors moved
// while still joined would tear their neighbours' walls): detaches them, keeping the partners an
// earlier detach recorded.
void editor_ensureHighlightDetached();

// 1 when every bunch that holds the ceiling or the floor of a highlighted sector has all its sectors
// highlighted (and always while the map has no bunch), else 0. Reads selSectorList.
int editor_highlightedBunchesComplete();

// Flips the highlighted sectors about the average of their wall points (snapped to the grid for a grid
// level 1 .. 8) in x (inX non-zero) or in y, with their sprites; mirror non-zero also toggles the
// x-flip bit of their walls and of their wall and floor sprites. Each loop keeps its winding and its
// first wall; every wall keeps its own attributes on the mirrored copy of its own segment, and the
// links inside the group are renumbered. A wall outside the group joined to a wall of the group is
// unjoined on both sides first, and re-joined afterwards wherever it still meets a wall. Refuses with
// "To flip extended sectors, all sectors of a bunch must be selected" when a bunch would be torn; does
// nothing with no sector highlighted. Clears detachedNextWalls.
void editor_flipHighlightedSectors(int inX, int mirror, int gridLevel);

// Rotates (x, y) about (px, py) by the angle (reduced to 0 .. 2047), with 64-bit products.
void editor_rotatePoint(int32_t px, int32_t py, int32_t angle, int32_t* x, int32_t* y);

// The direction of a step rotation: -1 for the period key or the left button with the wheel up, +1 for
// the comma key or the left button with the wheel down, -1 when both apply, 0 for none.
int editor_stepRotationDirection(int period, int comma, int leftButtonWheelUp, int leftButtonWheelDown);

// Rotates every wall point of the highlighted sectors and every sprite in them by `angle` (any value; it
// is reduced to 0 .. 2047) about the average of the wall points, snapped to the grid for a grid level
// 1 .. 8; the sprites turn with them. Adds the angle to sectorRotationTotal. 0, or -1 with "To rotate
// ext. sectors, all sectors of a bunch must be selected" when a bunch would be torn (nothing changed);
// also -1, silently, with no sector highlighted.
int editor_rotateHighlightedSectors(int32_t angle, int gridLevel);

// The answer to a number prompt: the number entered (the prompt clamps it to lo .. hi), or `fallback`
// when it was cancelled. The 2D loop passes its getnumber16.
using EditorAskNumber = int32_t (*)(const char* prompt, int32_t fallback, int32_t lo, int32_t hi);

// The comma / period command on highlighted sectors, direction d (-1 or +1): with alt the angle is
// asked ("Rotation QUARN angle: "; 0 prints " " and changes nothing, else "Rotated highlighted
// sectors by %d QUARN degrees"); else a quarter turn d * 512, or one unit d with shift. The centre is
// snapped to the grid only for the plain quarter turn. Returns the angle applied (0 .. 2047), or -1
// when nothing turned.
int32_t editor_stepRotateHighlightedSectors(int d, int alt, int shift, int gridLevel, EditorAskNumber ask);

// The comma / period command on a sprite: its angle turns by -d units with shift, else by -128 * d (16
// steps a turn), modulo 2048. Nothing for a sprite that is not in use.
void editor_stepRotateSprite(int spritenum, int d, int shift);

// The interactive rotation (1) or scaling (0) of the highlighted walls and sprites.
extern uint8_t interactiveTransform; // 1 while one is under way
extern uint8_t interactiveRotate;    // 1 rotation, 0 scaling

// The state of an interactive transform: its pivot and grab point, the factors (16.16, 65536 = 1.0, at
// most 262144) and the angle (not reduced: it may be negative).
struct InteractiveTransformState {
    int32_t pivotX, pivotY;
    int32_t grabX, grabY;
    int32_t scaleX, scaleY;
    int32_t angle;
};
extern InteractiveTransformState interactiveTransformState;

// Starts an interactive rotation (rotate non-zero: only the right button is down) or scaling with the
// pointHighlight entry (wall, or sprite | 0x4000) as the grab point; the pivot is the centre of the
// bounding rectangle of every highlighted wall point and sprite. 0, or -1 (nothing started) with no
// highlighted wall or sprite or a grab entry that names none.
int editor_interactiveTransformBegin(int rotate, int pointHighlight);
// The target point of the pointer at map point (mx, my): with a grid level 1 .. 8, the nearest wall
// point that is not greyed out when one lies closer than 256 >> level (|dx| + |dy|), else the point
// snapped to the grid; the point itself with no grid.
void editor_interactiveTransformTarget(int32_t mx, int32_t my, int gridLevel, int32_t* tx, int32_t* ty);
// Takes the target point: the angle (grab to pivot against target to pivot), or the factors (1.0 where
// the grab point lies less than 8 units from the pivot on that axis, or the target or grab on the
// pivot; the larger of both with ctrl), and shows "rotate ang %d" or "scale x=%.3f y=%.3f".
void editor_interactiveTransformUpdate(int32_t tx, int32_t ty, int ctrl);
// Where the point (x, y) goes under the current angle or factors (the preview and the result).
void editor_interactiveTransformPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY);
// Ends the transform and applies it to every highlighted wall point and sprite (sprites also turn with a
// rotation): "Highlights rotated by %d QUARN degrees" or "Highlights scaled by x=%.3f y=%.3f"; with
// nothing to do (angle 0, factors 1.0) the status line is cleared with " " and nothing changes.
void editor_interactiveTransformApply();
// Ends the transform without changing anything: "Aborted interactive rotation." or "... scaling.".
void editor_interactiveTransformAbort();

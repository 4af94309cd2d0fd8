#pragma once
// The editor's 3D mode: the view drawn from the editor camera, the crosshair over it, and the 3D input
// that moves the camera, picks what lies under the crosshair and runs the 3D keys.
//
// One pass of the 3D loop draws the view (editor_draw3DView), then runs the game's per-frame key hook,
// which runs editor_input3D twice and then draws the crosshair. The velocities move only in the 120 Hz
// tick handler (editor_moveTimer); the input turns them into motion scaled by frameTicks3D. Main thread
// only.

#include <cstdint>

#include "engine/map/mapdata.h"

enum : int {
    EDITOR_OVERLAY_LINES = 64,  // notes held per pass
    EDITOR_OVERLAY_BYTES = 128, // bytes of a note, NUL included
};

// Timer ticks between the last two passes of the 3D loop, and the tick count at the last pass.
extern int32_t frameTicks3D;
extern int32_t lastFrameClock3D;
// The camera's vertical look (100 level, -99 .. 299).
extern int32_t editorHorizon;
// Velocities from the keys (turn -127..127, forward and strafe -255..255), changed only by the tick
// handler, and the vertical speed of the camera.
extern int32_t editorTurnVel, editorForwardVel, editorStrafeVel;
extern int32_t cameraZVel;
// Mouse state of the input call: buttons now and at the previous call, this call's scaled motion and
// the remainders carried to the next.
extern int16_t mouseButtonsNow, mouseButtonsPrev;
extern int32_t mouseStepX, mouseStepY, mouseStepRemX, mouseStepRemY;
// The aim point before this call's mouse motion.
extern int32_t aimPointPrevX, aimPointPrevY;
// Keeps the mouse captured (toggled by the 2D mode).
extern int32_t mouseLockedToWindow;
// 1 while the console is open (the console's shown/hidden callback stores it).
extern int32_t consoleShown;
// The sprite aimed at when the previous view was drawn, -1 when none.
extern int32_t lastAimedSprite;
// Notes drawn over the 3D view at the end of a pass; the count returns to 0 every pass.
extern char overlayLines[EDITOR_OVERLAY_LINES][EDITOR_OVERLAY_BYTES];
extern int32_t overlayLineCount;

// Draws the 3D view from the editor camera: the storeys seen through room-over-room bunches, the
// camera's storey, the game's pass over the view's sprites, then sprites and masked walls. Answers a
// pending pick (aimRequest 2) in aimKind, aimSector and aimIndex.
void editor_draw3DView();
// Moves the camera from the keys and the mouse, keeps it between ceiling and floor, asks the next view
// for a pick and runs the 3D keys (S, F5-F9, the 2D-mode key).
void editor_input3D();
// Draws the pulsing plus sign at the aim point (arms of 3 and tips at 4 at widths up to 640, else 7 and
// 8).
void editor_drawCrosshair3D();
// Clears, in the 8-bit frame, the pixels of the crosshair last drawn (once; nothing when none was drawn
// since the last call or the screen changed size); each pass of the 3D loop calls it before drawing the
// view. The crosshair follows the pointer, and a view that does not paint every pixel (a map whose art
// cannot be read paints none) would keep every place it was drawn at.
void editor_clearCrosshair3D();
// The tile the editor draws itself for the room-over-room marks (the last one), made at start-up.
constexpr int EDITOR_ROR_TILE = MAXTILES - 1;
// True when no tile but the editor's own has a size: every art file is missing or unreadable, and the
// view paints no pixel.
bool editor_viewHasNoArt();
// Clears the 8-bit frame's view window when the view has no art (else nothing); each pass of the 3D
// loop calls it before drawing the view. A view that paints no pixel would keep whatever the console,
// the overlays and the messages drew over the last frames for good.
void editor_clear3DViewWithoutArt();
// The colours of the crosshair's arms and of its tips and centre at timer tick `tick`, from the 2D
// colour 0 (`background`) and the palette's white.
void editor_crosshairColours(int32_t tick, uint8_t background, uint8_t white, uint8_t* arms, uint8_t* tips);
// The timer tick handler: turns the held movement keys into velocities. Returns 0.
int editor_moveTimer();
// Moves the camera by the velocities over frameTicks3D ticks (also used by the 2D mode).
void editor_applyKeyMovement();
// The sprites callback of the room-over-room passes: the game's pass over the view's sprites, then
// script event 1.
void editor_viewSpritesCallback(int32_t x, int32_t y, int32_t z, int angle, int smoothratio);
// Captures the mouse while it is locked to the window or a button (other than the wheel) is held in
// `buttons`, never while the console is open.
void editor_updateMouseCapture(int32_t buttons);
// Appends a note for this pass (at most EDITOR_OVERLAY_LINES are held).
void editor_addOverlayNote(const char* text);
// Draws this pass's notes at x 4, y 8, 16, ... (none in a view under 17 rows; a note after the first
// only above ydim - 8), in the small font at widths up to 640.
void editor_drawOverlayNotes();
// The grid snap of a sprite placed by S while gridLock is on and grid > 0: a hit on a wall or masked
// wall (aimKind 0 or 4) has its z rounded down to a multiple of 1024, any other hit its x and y moved to
// the nearest point of the grid (2048 >> grid apart, halves rounded up). Nothing otherwise.
void editor_snapToGrid(int32_t* x, int32_t* y, int32_t* z, int kind);
// The z component of the pick ray at the aim point (aimX, aimY) of an xdim x ydim view, from the
// horizon and the aspect values: 64-bit terms, truncated toward zero.
int32_t editor_rayZ(int32_t horizon, int32_t aimX, int32_t aimY, int32_t width, int32_t height, int32_t range,
                    int32_t aspect);

#pragma once
// The view-through display: the game stacks levels of a map without the engine's room-over-room links,
// marking a floor of the upper level and a ceiling of the level below with the see-through picture 341
// (342 where a surface connects to no other level) and pairing marker sprites (picture 2307) by lotag:
// hitag 110 in a sector whose ceiling looks up, 111 in one whose floor looks down, 120 and 121 the
// reference points of the lower and the upper level. Switched on (key "3"), the markers move to status
// list 60, the see-through pictures show as 2356 / 2357, and each 3D frame first draws the other level
// through the current sector's marked surface; key "4" moves the camera through it.
//
// The extra drawing changes the surfaces of the other level for one drawing only: each sector changed
// is recorded once (plane z, picture, slope and stat word) and put back exactly afterwards, so the map
// is the same before and after every frame. Main thread only.

#include <cstdint>

enum : int {
    VIEWTHRU_STATUS = 60,           // status list of the markers while the display is on
    VIEWTHRU_SURFACE = 341,         // the see-through picture
    VIEWTHRU_SURFACE_CLOSED = 342,  // the see-through picture of a surface that connects nowhere
    VIEWTHRU_SHOWN = 2356,          // 341 while the display is on
    VIEWTHRU_SHOWN_CLOSED = 2357,   // 342 while the display is on
    VIEWTHRU_HITAG_UP = 110,        // marker: this sector's ceiling looks into the level above
    VIEWTHRU_HITAG_DOWN = 111,      // marker: this sector's floor looks into the level below
    VIEWTHRU_HITAG_LOWER_REF = 120, // reference point of the lower level
    VIEWTHRU_HITAG_UPPER_REF = 121, // reference point of the upper level
    VIEWTHRU_UNUSED_ANGLE = 1536,   // a marker at this angle starts no drawing and no move
    VIEWTHRU_TABLE_SIZE = 400,      // sectors one link may change
    VIEWTHRU_SEARCH_STEPS = 1024,   // x - 1 retries of the sector search before it gives up
    VIEWTHRU_CAMERA_CLEARANCE = 5120,
    VIEWTHRU_LEVEL_STEP = 32768,
};

// One sector changed for an extra drawing: the changed plane as it was.
struct ViewThroughChange {
    int16_t sector;
    int32_t z;
    int16_t picnum;
    int16_t heinum;
    uint16_t stat;
    uint8_t ceiling; // 1: the ceiling was changed, 0: the floor
};

struct ViewThroughState {
    uint8_t on;     // the display is on
    uint8_t moving; // the camera move's search: no surface is changed
    int16_t savedAimSector, savedAimIndex;
    int32_t savedAimKind;
    ViewThroughChange changes[VIEWTHRU_TABLE_SIZE];
    int32_t changeCount;
};
extern ViewThroughState viewThrough;

// What the extra drawing draws with: drawrooms and drawmasked by default; tests put their own in (the
// reset restores them).
struct ViewThroughServices {
    void (*drawRooms)(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector);
    void (*drawMasked)();
};
extern ViewThroughServices viewThrough_services;

// Per drawn frame in both modes: the toggle key "3", the extra drawing and the camera move key "4"
// (those two in the 3D video mode only). While "'" or ";" is held, 3 and 4 are left to the tag keys.
void gameext_viewThroughKeys();
// Turns the pictures back (2356 -> 341, 2357 -> 342) and moves the markers back to status list 0. The
// on flag is left to the toggle.
void gameext_viewThroughOff();
// Start of the game's frame keys: an aim on a shown see-through ceiling or floor goes back to what the
// last extra drawing aimed at, so the keys act on what lies behind the surface.
void gameext_viewThroughAim();
// Finds the other level's sector under (x, y) for the link tag: sectors that contain the point and hold
// a list-60 marker with hitag 110..115 and that lotag. One candidate: both results; two: the upper is
// the one with the smaller floor z (on a tie the second found); three or more: the search moves to
// x - 1, at most VIEWTHRU_SEARCH_STEPS times, then gives up. -1 and -1 when nothing is found.
void gameext_viewThroughFindSector(int tag, int32_t x, int32_t y, int16_t* upper, int16_t* lower);
// Links the level above (hitag 111 sectors get the raised floor) or below (hitag 110 sectors get the
// lowered ceiling) for the tag: moves (x, y) by the two reference markers' offset and finds the other
// level's sector there. The found sector (also stored in *sector), or -1 with nothing changed when a
// reference marker is missing or no sector is found.
int gameext_viewThroughLinkUp(int tag, int32_t* x, int32_t* y, int32_t z, int16_t* sector);
int gameext_viewThroughLinkDown(int tag, int32_t* x, int32_t* y, int32_t z, int16_t* sector);
// Puts every recorded surface back and empties the change table.
void gameext_viewThroughRestore();

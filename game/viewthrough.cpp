// The view-through display.
#include "game/viewthrough.h"

#include "editor/services/editkeys.h"
#include "editor/views/editor3d.h"
#include "editor/services/editstate.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "game/gameops.h"

#include <cstdio>
#include <cstdarg>
#include <cstdlib>

// Lets the 3D editor view look and move through surfaces that link two levels of a map, using
// marker sprites paired by lotag. Switching it on moves the markers to their own status list and
// swaps the pictures of the linked surfaces; switching it off reverses both. While it is on, each
// 3D frame carries the camera position over to the linked level, opens the surfaces in the way,
// draws from there and restores them from the records in viewThrough. Moving the camera uses the
// same link but opens nothing. The aim saved after the extra drawing later replaces an aim that
// landed on a linked surface.
ViewThroughState viewThrough;
ViewThroughServices viewThrough_services;

namespace {

constexpr int KEY_TOGGLE = 0x04; // "3"
constexpr int KEY_MOVE = 0x05;   // "4"

void drawRoomsDefault(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector) {
    drawrooms(x, y, z, angleQ16, horizonQ16, sector);
}

void reset() {
    viewThrough = {};
    viewThrough_services = {drawRoomsDefault, drawmasked};
}
const TestResetHook resetHook(reset);
// The comma expression runs reset during static initialisation, so the drawing services are set
// before the first frame without depending on the hook.
const bool startState = (reset(), true);

bool validSector(int s) {
    return s >= 0 && s < numsectors;
}

// Calls `visit(spriteIndex)` for each sprite of a status list, in list order; a damaged list (a cycle,
// an index out of range) ends the walk.
template <typename Visit> void forStatus(int status, Visit visit) {
    // The step limit ends a cyclic list after MAXSPRITES visits. It also keeps the list arrays in
    // turnOn and gameext_viewThroughOff, which hold MAXSPRITES entries, from overflowing.
    int steps = 0;
    for (int i = headspritestat[status]; i >= 0 && i < MAXSPRITES && steps < MAXSPRITES; ++steps) {
        // Read before the visit, because the visitor may move the sprite to another list and so
        // change its link.
        const int next = nextspritestat[i];
        visit(i);
        i = next;
    }
}

// The first list-60 sprite with the hitag and lotag, -1 for none.
int findMarker(int hitag, int lotag) {
    // The walk cannot be stopped from inside the visitor, so the test on found keeps the first
    // match while the rest of the list passes.
    int found = -1;
    forStatus(VIEWTHRU_STATUS, [&](int i) {
        if (found < 0 && sprites[i].hitag == hitag && sprites[i].lotag == lotag) found = i;
    });
    return found;
}

// The first list-60 marker with the hitag in the sector that may start a drawing or a move.
int findStartMarker(int hitag, int sector) {
    // A marker at VIEWTHRU_UNUSED_ANGLE is passed over here only. findMarker and
    // gameext_viewThroughFindSector ignore the angle, so such a marker can still identify the far
    // side of a link.
    int found = -1;
    forStatus(VIEWTHRU_STATUS, [&](int i) {
        const sprite& s = sprites[i];
        if (found < 0 && s.hitag == hitag && s.sectnum == sector && s.ang != VIEWTHRU_UNUSED_ANGLE) found = i;
    });
    return found;
}

// Decides which sprites turnOn moves to the marker list. The later searches go by list, hitag and
// lotag and do not test the picture again.
bool isMarker(const sprite& s) {
    return s.picnum == GAMEEXT_MARKER_TILE &&
           ((s.hitag >= VIEWTHRU_HITAG_UP && s.hitag <= 115) || s.hitag == VIEWTHRU_HITAG_LOWER_REF ||
            s.hitag == VIEWTHRU_HITAG_UPPER_REF);
}

void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
void message(const char* format, ...) {
    // A longer text is cut to fit the buffer, its ending zero included.
    char text[GAMEEXT_MESSAGE_BYTES];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gameext_showGameMessage(text);
}

// Writes and counts only a real change. The comparison is made after conversion to the field's
// type: 70000 offered to an int16_t field that holds 4464 converts to 4464, so nothing is written
// or counted.
template <typename Field, typename Value> void setCounted(Field& field, Value value, uint32_t& counter) {
    if (field == Field(value)) return;
    field = Field(value);
    counter++;
}

void swapPicture(int16_t& picnum, int from, int to, uint32_t& counter) {
    if (picnum == from) setCounted(picnum, to, counter);
}

// Records the plane of the sector once; false when the table is full (the sector is then left alone).
bool record(int sector, bool ceiling) {
    // A second marker in the same sector must not record again, since the values read then would
    // be the opened ones. The sector number alone is enough to compare because one link opens
    // either floors or ceilings, never both, and starts with an empty table.
    for (int i = 0; i < viewThrough.changeCount; i++)
        if (viewThrough.changes[i].sector == sector) return true;
    if (viewThrough.changeCount >= VIEWTHRU_TABLE_SIZE) return false;
    const struct sector& s = sectors[sector];
    ViewThroughChange& c = viewThrough.changes[viewThrough.changeCount++];
    c.sector = int16_t(sector);
    c.ceiling = ceiling;
    c.z = ceiling ? s.ceilingz : s.floorz;
    c.picnum = ceiling ? s.ceilingpicnum : s.floorpicnum;
    c.heinum = ceiling ? s.ceilingheinum : s.floorheinum;
    // openSurfaces does not write the stat, but it is kept so that the restore puts back the
    // complete plane.
    c.stat = ceiling ? s.ceilingstat : s.floorstat;
    return true;
}

// Gives the sectors of the list-60 markers (lotag tag, the hitag) the plane z, picture 2357 and no slope.
void openSurfaces(int tag, int hitag, bool ceiling, int32_t z) {
    forStatus(VIEWTHRU_STATUS, [&](int i) {
        const sprite& m = sprites[i];
        if (m.lotag != tag || m.hitag != hitag || !validSector(m.sectnum)) return;
        // The record has to come before the writes below, or the restore would have no original
        // values to return to.
        if (!record(m.sectnum, ceiling)) return;
        sector& s = sectors[m.sectnum];
        uint32_t& counter = sectorChangeCount[m.sectnum];
        if (ceiling) {
            setCounted(s.ceilingz, z, counter);
            setCounted(s.ceilingpicnum, VIEWTHRU_SHOWN_CLOSED, counter);
            setCounted(s.ceilingheinum, 0, counter);
        } else {
            setCounted(s.floorz, z, counter);
            setCounted(s.floorpicnum, VIEWTHRU_SHOWN_CLOSED, counter);
            setCounted(s.floorheinum, 0, counter);
        }
    });
}

// The distance rounded down to whole level steps.
int64_t wholeSteps(int64_t a, int64_t b) {
    // Worked in 64 bits so that the difference of two distant heights cannot overflow. A distance
    // of two and a half level steps gives two steps.
    const int64_t d = llabs(a - b);
    return d - d % VIEWTHRU_LEVEL_STEP;
}

// The common part of both link directions. It returns the sector found on the other level, or -1
// with x, y and sector untouched. Unless viewThrough.moving is set, a successful call leaves map
// planes altered, and the caller must then call gameext_viewThroughRestore.
int link(int tag, int32_t* x, int32_t* y, int32_t z, int16_t* sector, bool up) {
    // Forgets earlier records, so surfaces opened by a previous link must already have been
    // restored at this point.
    viewThrough.changeCount = 0;
    const int fromHitag = up ? VIEWTHRU_HITAG_LOWER_REF : VIEWTHRU_HITAG_UPPER_REF;
    const int toHitag = up ? VIEWTHRU_HITAG_UPPER_REF : VIEWTHRU_HITAG_LOWER_REF;
    const int from = findMarker(fromHitag, tag);
    // The offset from this level's reference point is carried over to the other one. With x 1500
    // and reference points at 1000 and 9000, dx is 500 and the new x is 9500. If this level has no
    // reference point the offset is 0, and the view lands on the other point itself.
    const int64_t dx = from >= 0 ? int64_t(*x) - sprites[from].x : 0;
    const int64_t dy = from >= 0 ? int64_t(*y) - sprites[from].y : 0;
    // Without the other level's reference point there is nothing to place the view by.
    const int to = findMarker(toHitag, tag);
    if (to < 0 || !validSector(sprites[to].sectnum)) return -1;
    const int32_t nx = int32_t(sprites[to].x + dx), ny = int32_t(sprites[to].y + dy);
    int16_t upper, lower;
    gameext_viewThroughFindSector(tag, nx, ny, &upper, &lower);
    const int16_t found = up ? upper : lower;
    if (found < 0) return -1;
    *x = nx;
    *y = ny;
    *sector = found;
    // A camera move needs only the position and sector, so the surfaces stay closed and there is
    // nothing to restore.
    if (!viewThrough.moving) {
        const struct sector& ref = sectors[sprites[to].sectnum];
        if (up) {
            const int64_t f = ref.floorz;
            // Heights grow downward, so this pushes the upper level's floors below a camera that
            // stands under them. With the camera two and a half steps below f, the floor goes to f
            // plus three steps, half a step past the camera. The other branch mirrors this,
            // raising the lower level's ceilings above the camera.
            openSurfaces(tag, VIEWTHRU_HITAG_DOWN, false,
                         int32_t(f + wholeSteps(f, z) + VIEWTHRU_LEVEL_STEP));
        } else {
            const int64_t k = ref.ceilingz;
            openSurfaces(tag, VIEWTHRU_HITAG_UP, true, int32_t(k - wholeSteps(k, z) - VIEWTHRU_LEVEL_STEP));
        }
    }
    return found;
}

// Works in three passes: markers go to their list, then the sectors holding them get the shown
// pictures, then the walls. The second pass walks the list the first one fills, so their order
// matters.
void turnOn() {
    // Collected first: moving a sprite to list 60 unlinks it from the list being walked.
    int16_t list[MAXSPRITES];
    int count = 0;
    forStatus(0, [&](int i) { list[count++] = int16_t(i); });
    for (int k = 0; k < count; k++) {
        const int i = list[k];
        const sprite& s = sprites[i];
        if (s.picnum != GAMEEXT_MARKER_TILE) continue;
        // Checked before this sprite joins the list, so it cannot match itself. A duplicate is
        // only reported; it is still moved, and findMarker then uses whichever comes first in the
        // list.
        if (s.hitag == VIEWTHRU_HITAG_LOWER_REF || s.hitag == VIEWTHRU_HITAG_UPPER_REF)
            forStatus(VIEWTHRU_STATUS, [&](int j) {
                if (sprites[j].hitag == s.hitag && sprites[j].lotag == s.lotag)
                    message(
                        "Two VIEW_THRU_ tags with same match found on level\n1: x %d, y %d \n2: x %d, y %d",
                        s.x, s.y, sprites[j].x, sprites[j].y);
            });
        if (isMarker(s)) changespritestat(i, VIEWTHRU_STATUS);
    }
    // Sectors without a marker keep their pictures. A sector with several markers is visited
    // again, but its pictures no longer match by then, so neither the count nor the warning
    // repeats.
    forStatus(VIEWTHRU_STATUS, [&](int i) {
        const int n = sprites[i].sectnum;
        if (!validSector(n)) return;
        sector& s = sectors[n];
        uint32_t& counter = sectorChangeCount[n];
        // Warns about a sector without height, where floor and ceiling meet. The position given is
        // that of the sector's first wall, or 0, 0 if its wall index is out of range.
        const auto mirrorWarning = [&] {
            if (s.floorz != s.ceilingz) return;
            const int w = s.wallptr >= 0 && s.wallptr < numwalls ? s.wallptr : -1;
            message("Mirror used for non-connect area. Use tile 342. Sect %d, x %d, y %d\n", n,
                    w >= 0 ? walls[w].x : 0, w >= 0 ? walls[w].y : 0);
        };
        if (s.ceilingpicnum == VIEWTHRU_SURFACE) {
            setCounted(s.ceilingpicnum, VIEWTHRU_SHOWN, counter);
            mirrorWarning();
        }
        if (s.floorpicnum == VIEWTHRU_SURFACE) {
            setCounted(s.floorpicnum, VIEWTHRU_SHOWN, counter);
            mirrorWarning();
        }
        swapPicture(s.ceilingpicnum, VIEWTHRU_SURFACE_CLOSED, VIEWTHRU_SHOWN_CLOSED, counter);
        swapPicture(s.floorpicnum, VIEWTHRU_SURFACE_CLOSED, VIEWTHRU_SHOWN_CLOSED, counter);
    });
    // Walls are swapped throughout the map, whether or not their sector holds a marker.
    for (int w = 0; w < numwalls; w++) {
        swapPicture(walls[w].picnum, VIEWTHRU_SURFACE, VIEWTHRU_SHOWN, wallChangeCount[w]);
        swapPicture(walls[w].picnum, VIEWTHRU_SURFACE_CLOSED, VIEWTHRU_SHOWN_CLOSED, wallChangeCount[w]);
    }
}

// Draws the linked level as seen from the camera's sector, at most once per call. An upward marker
// is preferred; the downward one is considered only if there is no upward marker with a usable
// lotag, not when the upward link fails.
void extraDrawing() {
    const int16_t here = editorSector;
    viewThrough.changeCount = 0;
    if (validSector(here)) {
        int32_t x = editorPos.x, y = editorPos.y;
        int16_t sector = here;
        const int up = findStartMarker(VIEWTHRU_HITAG_UP, here);
        // Captures by reference, so it draws from the x, y and sector that the link has rewritten
        // by then. Height, angle and horizon stay the camera's own; the shifts turn whole units
        // into 16.16 fixed point.
        const auto draw = [&] {
            if (viewThrough_services.drawRooms)
                viewThrough_services.drawRooms(x, y, editorPos.z, int32_t(editorAngle) << 16,
                                               editorHorizon << 16, sector);
            if (viewThrough_services.drawMasked) viewThrough_services.drawMasked();
        };
        // A lotag of -1 counts as no tag, and such a marker starts no drawing.
        if (up >= 0 && sprites[up].lotag != -1) {
            if (gameext_viewThroughLinkUp(sprites[up].lotag, &x, &y, editorPos.z, &sector) < 0)
                message("COULD NOT FIND TAGGED LEVEL2 SECTOR FROM X %d, Y %d, SECTNUM %d.", editorPos.x,
                        editorPos.y, here);
            else
                draw();
        } else {
            const int down = findStartMarker(VIEWTHRU_HITAG_DOWN, here);
            if (down >= 0 && sprites[down].lotag != -1) {
                if (gameext_viewThroughLinkDown(sprites[down].lotag, &x, &y, editorPos.z, &sector) < 0)
                    message("COULD NOT FIND TAGGED LEVEL1 SECTOR FROM X %d, Y %d, SECTNUM %d.", editorPos.x,
                            editorPos.y, here);
                else
                    draw();
            }
        }
        // The opened planes may last only for the drawing just made. After a failed link the table
        // is empty and this does nothing.
        gameext_viewThroughRestore();
    }
    // Saved even if nothing was drawn, so that gameext_viewThroughAim finds values from this frame
    // and not from an older one.
    viewThrough.savedAimSector = aimSector;
    viewThrough.savedAimIndex = aimIndex;
    viewThrough.savedAimKind = aimKind;
    aimRequest = 2;
}

void cameraMove() {
    // Cleared ahead of the checks, so a press is used up even when no move follows and is not
    // acted on again in the next frame.
    editor_keyState(KEY_MOVE) = 0;
    const int16_t here = editorSector;
    if (!validSector(here)) return;
    // If both planes are shown surfaces the ceiling wins and the camera goes up. The closed
    // pictures do not count, so they cannot be passed through.
    const bool up = sectors[here].ceilingpicnum == VIEWTHRU_SHOWN;
    if (!up && sectors[here].floorpicnum != VIEWTHRU_SHOWN) return;
    const int start = findStartMarker(up ? VIEWTHRU_HITAG_UP : VIEWTHRU_HITAG_DOWN, here);
    const int tag = start >= 0 ? sprites[start].lotag : -1;
    int32_t x = editorPos.x, y = editorPos.y;
    int16_t sector = here;
    // Tells link to leave the surfaces alone. It is cleared straight after the call, before the
    // failure return, or later drawings would open nothing.
    viewThrough.moving = 1;
    const int found = up ? gameext_viewThroughLinkUp(tag, &x, &y, editorPos.z, &sector)
                         : gameext_viewThroughLinkDown(tag, &x, &y, editorPos.z, &sector);
    viewThrough.moving = 0;
    if (found < 0) {
        // The camera stays where it is rather than land outside every sector.
        message("COULD NOT FIND TAGGED LEVEL%d SECTOR FROM X %d, Y %d, SECTNUM %d.", up ? 2 : 1, editorPos.x,
                editorPos.y, here);
        return;
    }
    editorPos.x = x;
    editorPos.y = y;
    editorSector = sector;
    // The old height belongs to the other level, so the camera is placed next to the surface it
    // came through: just above the floor after going up, just below the ceiling after going down.
    editorPos.z = up ? sectors[sector].floorz - VIEWTHRU_CAMERA_CLEARANCE
                     : sectors[sector].ceilingz + VIEWTHRU_CAMERA_CLEARANCE;
}

} // namespace

// Finds the sectors at the point that hold a marker with this tag. Both results stay -1 if there
// are none, or if each search step still meets three or more.
void gameext_viewThroughFindSector(int tag, int32_t x, int32_t y, int16_t* upper, int16_t* lower) {
    *upper = *lower = -1;
    // Three or more hits leave the choice unclear, as where several sectors touch. The point then
    // moves by one unit: a search at x 1000 goes on at 999.
    for (int step = 0; step < VIEWTHRU_SEARCH_STEPS; step++, x--) {
        int16_t found[2] = {-1, -1};
        int count = 0;
        // A third marked sector already sends the search one unit further: the rest need not be tested.
        for (int s = numsectors - 1; s >= 0 && count < 3; s--) {
            if (!sectorContainsPoint(x, y, s)) continue;
            bool marked = false;
            int steps = 0;
            // Walks the sprites of the sector until one marker fits, with the same limit against
            // damaged lists as forStatus.
            for (int i = headspritesect[s]; i >= 0 && i < MAXSPRITES && steps < MAXSPRITES && !marked;
                 i = nextspritesect[i], ++steps) {
                const sprite& m = sprites[i];
                marked = m.statnum == VIEWTHRU_STATUS && m.hitag >= VIEWTHRU_HITAG_UP && m.hitag <= 115 &&
                         m.lotag == tag;
            }
            if (!marked) continue;
            if (count < 2) found[count] = int16_t(s);
            count++;
        }
        if (count == 0) return;
        // A single sector serves as both levels, so a link in either direction accepts it.
        if (count == 1) {
            *upper = *lower = found[0];
            return;
        }
        if (count == 2) {
            // The smaller z is the higher floor: with floors at -8192 and 4096 the first is upper.
            // On equal floors the first one found, which has the higher sector number, becomes
            // lower.
            const bool firstHigher = sectors[found[0]].floorz < sectors[found[1]].floorz;
            *upper = firstHigher ? found[0] : found[1];
            *lower = firstHigher ? found[1] : found[0];
            return;
        }
    }
}

int gameext_viewThroughLinkUp(int tag, int32_t* x, int32_t* y, int32_t z, int16_t* sector) {
    return link(tag, x, y, z, sector, true);
}

int gameext_viewThroughLinkDown(int tag, int32_t* x, int32_t* y, int32_t z, int16_t* sector) {
    return link(tag, x, y, z, sector, false);
}

// Puts back the recorded planes. The change counters go up again for the fields that differ
// instead of returning to their old values. Emptying the table at the end makes a second call
// harmless.
void gameext_viewThroughRestore() {
    for (int i = 0; i < viewThrough.changeCount; i++) {
        const ViewThroughChange& c = viewThrough.changes[i];
        sector& s = sectors[c.sector];
        uint32_t& counter = sectorChangeCount[c.sector];
        if (c.ceiling) {
            setCounted(s.ceilingz, c.z, counter);
            setCounted(s.ceilingpicnum, c.picnum, counter);
            setCounted(s.ceilingheinum, c.heinum, counter);
            setCounted(s.ceilingstat, c.stat, counter);
        } else {
            setCounted(s.floorz, c.z, counter);
            setCounted(s.floorpicnum, c.picnum, counter);
            setCounted(s.floorheinum, c.heinum, counter);
            setCounted(s.floorstat, c.stat, counter);
        }
    }
    viewThrough.changeCount = 0;
}

void gameext_viewThroughOff() {
    // The pictures must be swapped back while the markers are still in their list, because the
    // list is what leads to the sectors.
    forStatus(VIEWTHRU_STATUS, [&](int i) {
        const int n = sprites[i].sectnum;
        if (!validSector(n)) return;
        sector& s = sectors[n];
        uint32_t& counter = sectorChangeCount[n];
        swapPicture(s.ceilingpicnum, VIEWTHRU_SHOWN, VIEWTHRU_SURFACE, counter);
        swapPicture(s.floorpicnum, VIEWTHRU_SHOWN, VIEWTHRU_SURFACE, counter);
        swapPicture(s.ceilingpicnum, VIEWTHRU_SHOWN_CLOSED, VIEWTHRU_SURFACE_CLOSED, counter);
        swapPicture(s.floorpicnum, VIEWTHRU_SHOWN_CLOSED, VIEWTHRU_SURFACE_CLOSED, counter);
    });
    for (int w = 0; w < numwalls; w++) {
        swapPicture(walls[w].picnum, VIEWTHRU_SHOWN, VIEWTHRU_SURFACE, wallChangeCount[w]);
        swapPicture(walls[w].picnum, VIEWTHRU_SHOWN_CLOSED, VIEWTHRU_SURFACE_CLOSED, wallChangeCount[w]);
    }
    int16_t list[MAXSPRITES];
    int count = 0;
    // Collected before any move, since changespritestat relinks the sprites. Whatever is in the
    // marker list goes to status 0.
    forStatus(VIEWTHRU_STATUS, [&](int i) { list[count++] = int16_t(i); });
    for (int k = 0; k < count; k++)
        changespritestat(list[k], 0);
}

// When the aim rests on a shown floor or ceiling, the aim saved by extraDrawing takes its place,
// so it must run after that saving. An aim on a closed picture stays as it is.
void gameext_viewThroughAim() {
    if (!validSector(aimSector)) return;
    const sector& s = sectors[aimSector];
    if ((aimKind == 2 && s.floorpicnum == VIEWTHRU_SHOWN) ||
        (aimKind == 1 && s.ceilingpicnum == VIEWTHRU_SHOWN)) {
        aimSector = viewThrough.savedAimSector;
        aimIndex = viewThrough.savedAimIndex;
        aimKind = viewThrough.savedAimKind;
    }
}

void gameext_viewThroughKeys() {
    // "'" and ";" lead the tag keys: while one is held, 3 and 4 ask for a tag (' 3 a wall's x-panning,
    // ; 3 a boolean sprite tag) and must reach the tag keys, which run after this in the same frame.
    const bool tagKeyHeld = editor_keyDown(EKEY_APOSTROPHE) || editor_keyDown(EKEY_SEMICOLON);
    if (!tagKeyHeld && editor_keyDown(KEY_TOGGLE)) {
        // Clearing the key makes one press switch once, however long it is held.
        editor_keyState(KEY_TOGGLE) = 0;
        viewThrough.on = !viewThrough.on;
        if (viewThrough.on)
            turnOn();
        else
            gameext_viewThroughOff();
    }
    // The toggle above works in every video mode, but drawing and moving need the 3D one.
    if (!viewThrough.on || videoModeTag != VIDEO_MODE_TAG_3D) return;
    // Runs before the move, so in the frame of a move the extra drawing still shows the view from
    // the old position.
    extraDrawing();
    if (!tagKeyHeld && editor_keyDown(KEY_MOVE)) cameraMove();
}

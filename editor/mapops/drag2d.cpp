// Dragging points, sprites and highlighted sectors in 2D.
#include "editor/mapops/drag2d.h"

#include "editor/mapops/edit2d_local.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "editor/services/settings.h"
#include "editor/mapops/spriteops.h"
#include "editor/mapops/transform2d.h"
#include "editor/mapops/wallblocks.h"
#include "editor/mapops/wallpoints.h"
#include "engine/core/testreset.h"
#include "engine/map/connectivity.h"
#include "engine/map/dragpoint.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/sectorsearch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
// Lives from the start of a drag to its drop: the begin functions fill it, the moves update it and
// the drop uses it up.
struct DragState {
    // Point drag: the lengths of the walls ending and starting at the dragged wall point, and whether
    // the whole highlight moved.
    int32_t endingLength = 0, startingLength = 0;
    // Tells the drop to settle all highlighted sprites instead of just the one under the pointer.
    bool groupMoved = false;
    // Sector drag: the grab point, when something was grabbed.
    bool grabbed = false;
    // On the grid, and moved along with each completed step, so it holds the position reached so
    // far and not the start of the drag.
    int32_t grabX = 0, grabY = 0;
};
DragState state;
void drag2d_reset() {
    state = {};
}
const TestResetHook resetHook(drag2d_reset);

// Walls are listed as their index, which lies below the sprite entries when it is in the map.
static_assert(MAXWALLS <= 0x4000);
bool isWallEntry(int entry) {
    return wallInMap(entry);
}
bool isSpriteEntry(int entry) {
    // The low 14 bits are the sprite index, so 0x4005 is sprite 5. A sprite freed since it was
    // listed is rejected.
    return entry >= 0x4000 && entry < 0x8000 && edit2d_spriteInUse(entry & 0x3FFF);
}

bool entryHighlighted(int entry) {
    for (int k = 0; k < selWallSpriteCount; ++k)
        if (selWallSpriteList[k] == entry) return true;
    return false;
}

void moveSprite(int i, int32_t x, int32_t y) {
    // A full copy, since the attempt below may change the position and the sector.
    const sprite before = sprites[i];
    const int oldSector = before.sectnum;
    // A result of 0 means the sprite was placed.
    if (bsetspritez(i, vec3_t{x, y, before.z}) == 0) return;
    if (!sectorInMap(oldSector)) return;
    // No sector holds the point at the sprite's height: look again without the height.
    int16_t found = int16_t(oldSector);
    // The nearby sectors are tried first, and the outward search runs only when they do not hold
    // the point.
    if (updatesectorneighbor(x, y, &found, 256, 1536) < 0) sectorFindOutward(x, y, &found);
    if (found < 0) {
        // No sector was found even without the height, so the saved position is put back whole.
        spriteSet(i, &sprite::x, before.x);
        spriteSet(i, &sprite::y, before.y);
        spriteSet(i, &sprite::z, before.z);
        return;
    }
    changespritesect(i, found);
}

// The drop of a moved sprite: its sector is the one holding it, and a sprite with a sector keeps its z
// where it fits.
void settleSprite(int i) {
    // The position is unchanged; the call is made to find the sector anew.
    bsetsprite(i, vec3_t{sprites[i].x, sprites[i].y, sprites[i].z});
    if (!sectorInMap(sprites[i].sectnum)) return;
    int32_t top, bottom;
    editor_spriteZRange(i, &top, &bottom);
    // std::clamp needs its lower bound not above the upper one. Where the sprite is too tall for
    // its sector the range is inverted, and z is left alone.
    if (top <= bottom) spriteSet(i, &sprite::z, std::clamp(sprites[i].z, top, bottom));
}
} // namespace

// The lengths must be taken before the first move, because the drop compares them with the new
// ones. For a sprite they stay 0, which editor_keepTextureStretch ignores.
void editor_pointDragBegin(int pointHighlight) {
    state.endingLength = state.startingLength = 0;
    state.groupMoved = false;
    if (!isWallEntry(pointHighlight)) return;
    state.endingLength = editor_wallLength(lastwall(pointHighlight));
    state.startingLength = editor_wallLength(pointHighlight);
}

int editor_pointDragMove(int pointHighlight, int32_t mx, int32_t my, int gridLevel) {
    const int32_t tx = editor_snapToGrid(mx, gridLevel), ty = editor_snapToGrid(my, gridLevel);
    const bool wallPoint = isWallEntry(pointHighlight), spritePoint = isSpriteEntry(pointHighlight);
    if (!wallPoint && !spritePoint) return -1;
    if (entryHighlighted(pointHighlight)) {
        const int32_t fromX = wallPoint ? walls[pointHighlight].x : sprites[pointHighlight & 0x3FFF].x;
        const int32_t fromY = wallPoint ? walls[pointHighlight].y : sprites[pointHighlight & 0x3FFF].y;
        // Measured from where the grabbed point is now, so that point lands on the grid and the
        // others keep their distance to it. From 100 to 1024 the shift is 924 for the whole
        // highlight.
        const int32_t dx = tx - fromX, dy = ty - fromY;
        for (int k = 0; k < selWallSpriteCount; ++k) {
            const int entry = selWallSpriteList[k];
            if (isWallEntry(entry)) {
                wallSet(entry, &wall::x, walls[entry].x + dx);
                wallSet(entry, &wall::y, walls[entry].y + dy);
            } else if (isSpriteEntry(entry)) {
                const int i = entry & 0x3FFF;
                bsetspritez(i, vec3_t{sprites[i].x + dx, sprites[i].y + dy, sprites[i].z});
            }
        }
        state.groupMoved = true;
    } else if (wallPoint) {
        const int w = pointHighlight;
        // The outline's first point is stored at index numwalls. Dragging the map point it started
        // on would leave the outline behind.
        if (newnumwalls > numwalls && walls[w].x == walls[numwalls].x && walls[w].y == walls[numwalls].y) {
            printmessage16("Can't drag point where drawing started.");
            return -1;
        }
        dragpoint(w, tx, ty, DRAGPOINT_MARK_PREVIOUS);
        // Marks gather here during the drag; the drop clears them.
        highlightSetBit(wallMarks, lastwall(w), true);
    } else {
        moveSprite(pointHighlight & 0x3FFF, tx, ty);
    }
    mapChanged = 1;
    return 0;
}

// Scales xrepeat by new length over old length, for the wall, the walls linked to it through
// bunches and the partners across all of them. An old length of 0 gives no ratio, so nothing is
// changed.
void editor_keepTextureStretch(int wallnum, int32_t oldLength) {
    if (oldLength == 0 || !wallInMap(wallnum)) return;
    std::vector<int> stack{wallnum};
    // Follows the links on the ceiling side, then on the floor side. A wall seen before ends the
    // walk, so links that form a ring cannot loop forever.
    for (int cf = 0; cf < 2; ++cf)
        for (int w = yaxGetNextWall(wallnum, cf); w >= 0 && int(stack.size()) < numwalls;
             w = yaxGetNextWall(w, cf)) {
            if (std::find(stack.begin(), stack.end(), w) != stack.end()) break;
            stack.push_back(w);
        }
    // A wall can be reached both through the stack and as a partner. Fitting it twice would apply
    // the ratio twice, as the second run would start from the changed repeat.
    std::vector<int> fitted;
    auto fit = [&](int w) {
        if (!wallInMap(w) || std::find(fitted.begin(), fitted.end(), w) != fitted.end()) return;
        fitted.push_back(w);
        // Lengths reach 1.5 million units: shifted by 12 they need 64 bits.
        const int64_t now = editor_wallLength(w), repeat = walls[w].xrepeat;
        // For an old length of 1024 and a repeat of 8 the divisor is 524288; a new length of 2048
        // then gives 16. A repeat of 0 is treated as 1.
        const int64_t divisor = repeat ? (int64_t(oldLength) << 12) / repeat : int64_t(oldLength) << 12;
        int64_t x = divisor ? ((now << 12) | 2048) / divisor : 255;
        // The result is kept within 1 to 255.
        if (x == 0) x = 1;
        if (x > 254) x = 255;
        wallSet(w, &wall::xrepeat, x);
    };
    for (int w : stack) {
        fit(w);
        // A one-sided wall passes -1 here, which fit turns away.
        fit(walls[w].nextwall);
    }
}

// The order matters: sprites and texture repeats are handled while the wall numbers still hold,
// since editor_deletePoints may remove walls and renumber the rest.
int editor_pointDragDrop(int pointHighlight) {
    // The outline lies directly behind the map's walls, so it is set aside before walls can be
    // removed.
    const int code = editor_backupDrawnWalls(0);
    if (code != 0) {
        editor_message("Error backing up drawn walls (code %d)!", code);
        editor_backupDrawnWalls(1);
        return -1;
    }
    const bool wallPoint = isWallEntry(pointHighlight), spritePoint = isSpriteEntry(pointHighlight);
    if (state.groupMoved) {
        for (int k = 0; k < selWallSpriteCount; ++k)
            if (isSpriteEntry(selWallSpriteList[k])) settleSprite(selWallSpriteList[k] & 0x3FFF);
    } else if (spritePoint) {
        settleSprite(pointHighlight & 0x3FFF);
    }
    // Just the two walls meeting at the grabbed point are refitted, even when a whole highlight
    // moved, because only their lengths were recorded.
    if (wallPoint && keeptexturestretch) {
        const int ending = lastwall(pointHighlight);
        editor_keepTextureStretch(ending, state.endingLength);
        editor_keepTextureStretch(pointHighlight, state.startingLength);
    }
    state.groupMoved = false;
    for (int w = 0; w < numwalls; ++w)
        highlightSetBit(wallMarks, w, false);
    // The path that skips editor_deletePoints is the one that puts the outline back here.
    if (wallPoint)
        editor_deletePoints(walls[pointHighlight].x, walls[pointHighlight].y);
    else if (spritePoint)
        editor_deletePoints(sprites[pointHighlight & 0x3FFF].x, sprites[pointHighlight & 0x3FFF].y);
    else
        editor_backupDrawnWalls(1);
    // Walls that collapsed are gone and the walls meeting at the point joined anew.
    computeSectorConnectivity();
    return 0;
}

// Ends a drawing in progress even when nothing is grabbed. Where highlighted sectors overlap, the
// first one in list order that contains the pointer is taken.
int editor_sectorDragBegin(int32_t mx, int32_t my, int gridLevel) {
    newnumwalls = -1;
    state.grabbed = false;
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s) || sectorContainsPoint(mx, my, s) != 1) continue;
        // The moves shift the highlighted walls directly, so their links to sectors that stay
        // behind must be cut first.
        editor_ensureHighlightDetached();
        state.grabbed = true;
        // With both ends of a move snapped, sectors that lie off the grid keep their offset from
        // it.
        state.grabX = editor_snapToGrid(mx, gridLevel);
        state.grabY = editor_snapToGrid(my, gridLevel);
        return s;
    }
    return -1;
}

int editor_sectorDragMove(int32_t mx, int32_t my, int gridLevel) {
    if (!state.grabbed) return -1;
    const int32_t tx = editor_snapToGrid(mx, gridLevel), ty = editor_snapToGrid(my, gridLevel);
    const int32_t dx = tx - state.grabX, dy = ty - state.grabY;
    if (dx == 0 && dy == 0) return 0;
    // Moving part of a bunch would pull its ceilings and floors apart. The grab point stays where
    // it was on refusal.
    if (!editor_highlightedBunchesComplete()) {
        printmessage16("To drag extended sectors, all sectors of a bunch must be selected");
        return -1;
    }
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            wallSet(w, &wall::x, walls[w].x + dx);
            wallSet(w, &wall::y, walls[w].y + dy);
        }
        for (int i : edit2d_spritesOfSector(s)) {
            // The sprites travel with their sector, so their sector numbers need no new search.
            spriteSet(i, &sprite::x, sprites[i].x + dx);
            spriteSet(i, &sprite::y, sprites[i].y + dy);
        }
    }
    // The next move is measured from here: after a step from 1024 to 2048, a pointer that stays at
    // 2048 gives a shift of 0 instead of another 1024.
    state.grabX = tx;
    state.grabY = ty;
    mapChanged = 1;
    return 0;
}

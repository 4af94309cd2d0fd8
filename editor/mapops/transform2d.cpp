// Flips, mirrors, step rotations and the interactive rotation and scaling of highlighted parts.
#include "editor/mapops/transform2d.h"

#include "editor/mapops/edit2d_local.h"
#include "editor/services/editstate.h"
#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "engine/core/tables.h"
#include "engine/core/testreset.h"
#include "engine/map/connectivity.h"
#include "engine/map/geometry.h"
#include "engine/map/ror.h"
#include "engine/map/walllist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Rewrites the positions of highlighted walls and sprites in place, along two separate paths. The
// sector operations work from selSectorList: they refuse to tear a bunch, cut the links to sectors
// outside the group, and then move each wall range and its sprites about one averaged centre. The
// interactive path works from selWallSpriteList: a begin call fixes the pivot and grab point,
// updates recompute the angle or factors, and apply or abort ends it. Until apply, only the shared
// transform state changes, and apply moves points with the same function that serves the preview.
int32_t sectorRotationTotal;
uint8_t interactiveTransform;
uint8_t interactiveRotate;
InteractiveTransformState interactiveTransformState;

namespace {
// The table is set to the identity before each flip and then overwritten for reversed loops, so a
// wall that stayed in place maps to itself and a link can go through it without a test.
struct TransformState {
    // Where each wall went when the flip put its loop in reverse order.
    int16_t renumber[MAXWALLS] = {};
};
TransformState state;

void transform2d_reset() {
    state = {};
    sectorRotationTotal = 0;
    interactiveTransform = 0;
    interactiveRotate = 0;
    interactiveTransformState = {};
}
const TestResetHook resetHook(transform2d_reset);

// The mask also wraps negative angles: -512 becomes 1536. The cosine is the same table read a
// quarter turn, 512 units, ahead.
int32_t sine(int32_t angle) {
    return sineTable[angle & 2047];
}
int32_t cosine(int32_t angle) {
    return sineTable[(angle + 512) & 2047];
}

// The average of the wall points of the highlighted sectors, truncated towards zero, snapped to the grid.
bool highlightedWallCentre(int gridLevel, int32_t* cx, int32_t* cy) {
    // The sums need 64 bits: 4096 points at 524288 already reach 2 to the 31st.
    int64_t sumX = 0, sumY = 0, count = 0;
    for (int k = 0; k < selSectorCount; ++k) {
        if (!sectorInMap(selSectorList[k])) continue;
        const WallRange r = sectorWalls(selSectorList[k]);
        for (int w = r.first; w < r.end; ++w) {
            sumX += walls[w].x;
            sumY += walls[w].y;
            ++count;
        }
    }
    if (count == 0) return false;
    *cx = editor_snapToGrid(int32_t(sumX / count), gridLevel);
    *cy = editor_snapToGrid(int32_t(sumY / count), gridLevel);
    return true;
}

// The end of the loop that starts at `start` inside the wall range, or -1 when it does not close there.
int loopLastWall(int start, int end) {
    // The loop must be stored as consecutive walls whose last one points back to the start. Walls
    // 4, 5 and 6 with point2 5, 6 and 4 give 6 from start 4; a jump elsewhere, or a step past the
    // range, gives -1. Since w rises at each step, the walk ends even on damaged links.
    int w = start;
    while (walls[w].point2 != start) {
        if (walls[w].point2 != w + 1 || w + 1 >= end) return -1;
        ++w;
    }
    return w;
}

// The whole records are exchanged without the setter, so the change counts of both walls are
// raised by hand.
void swapWalls(int a, int b) {
    std::swap(walls[a], walls[b]);
    ++wallChangeCount[a];
    ++wallChangeCount[b];
}
} // namespace

int32_t editor_snapToGrid(int32_t v, int gridLevel) {
    if (gridLevel < 1 || gridLevel > 8) return v;
    // Adding half a cell and clearing the low bits rounds to the nearest multiple, with halves
    // going up. At level 4 the cell is 128, so 191 becomes 128 and 192 becomes 256; -64 becomes 0.
    return (v + (1024 >> gridLevel)) & (-1 << (11 - gridLevel));
}

void editor_ensureHighlightDetached() {
    bool linked = false;
    for (int k = 0; k < selSectorCount && !linked; ++k) {
        if (!sectorInMap(selSectorList[k])) continue;
        const WallRange r = sectorWalls(selSectorList[k]);
        // The scan stops at the first link that leaves the group, as one is enough to need the
        // detach.
        for (int w = r.first; w < r.end && !linked; ++w)
            linked = walls[w].nextwall >= 0 && !edit2d_sectorHighlighted(walls[w].nextsector);
    }
    if (!linked) return;
    std::vector<int16_t> earlier;
    // The earlier record is copied because the detach works on the same table. Afterwards a
    // partner recorded by the new detach wins, and the old one fills only entries that are still
    // negative.
    if (detachedNextWalls) earlier.assign(detachedNextWallTable, detachedNextWallTable + MAXWALLS);
    editor_detachHighlightedSectors(0);
    for (size_t w = 0; w < earlier.size(); ++w)
        if (detachedNextWallTable[w] < 0) detachedNextWallTable[w] = earlier[w];
    // The links between sectors have just changed, so the connectivity is computed again.
    computeSectorConnectivity();
}

int editor_highlightedBunchesComplete() {
    if (yaxBunchCount <= 0) return 1;
    // The first pass marks the bunches the group touches through a ceiling or a floor; the second
    // looks for a sector on a marked bunch that is not highlighted, and one such sector is enough
    // to refuse.
    bool used[MAXYAXBUNCHES] = {};
    for (int k = 0; k < selSectorCount; ++k)
        for (int cf = 0; cf < 2; ++cf) {
            const int b = yaxGetBunch(selSectorList[k], cf);
            if (b >= 0) used[b] = true;
        }
    for (int b = 0; b < MAXYAXBUNCHES; ++b) {
        if (!used[b]) continue;
        for (int s = 0; s < numsectors; ++s)
            if ((yaxGetBunch(s, 0) == b || yaxGetBunch(s, 1) == b) && !highlightBit(selSectors, s)) return 0;
    }
    return 1;
}

void editor_flipHighlightedSectors(int inX, int mirror, int gridLevel) {
    if (selSectorCount <= 0) return;
    if (!editor_highlightedBunchesComplete()) {
        printmessage16("To flip extended sectors, all sectors of a bunch must be selected");
        return;
    }
    // The recorded partners are kept by wall number, and the flip gives walls new numbers.
    detachedNextWalls = nullptr;

    // A wall outside the group keeps its nextwall while the group's walls change places, so it would
    // name another wall afterwards: unjoin such pairs on both sides now, and re-join what still meets
    // when the flip is done.
    std::vector<int> unjoinedOutside, unjoinedInside;
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            const int n = walls[w].nextwall;
            if (n < 0 || edit2d_sectorHighlighted(walls[w].nextsector)) continue;
            // The outside wall is cut only when it points back at w. A one-sided link is dropped
            // on the inner side alone, so a pair the neighbour has with some other wall survives.
            if (wallInMap(n) && walls[n].nextwall == w) {
                wallSet(n, &wall::nextwall, -1);
                wallSet(n, &wall::nextsector, -1);
                unjoinedOutside.push_back(n);
            }
            wallSet(w, &wall::nextwall, -1);
            wallSet(w, &wall::nextsector, -1);
            // The number noted here is the one from before the flip and has to go through renumber
            // before it is used again.
            unjoinedInside.push_back(w);
        }
    }

    int32_t cx, cy;
    // This fails only when the highlighted sectors have no walls, and then the loop above has cut
    // nothing.
    if (!highlightedWallCentre(gridLevel, &cx, &cy)) return;
    // Mirroring about c is 2c - v: with a centre of 1000, a point at 1300 goes to 700. The doubled
    // centre is kept in 64 bits.
    const int64_t twiceX = 2 * int64_t(cx), twiceY = 2 * int64_t(cy);
    for (int w = 0; w < numwalls; ++w)
        state.renumber[w] = int16_t(w);

    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int start = r.first; start < r.end;) {
            const int last = loopLastWall(start, r.end);
            if (last < 0) break; // a damaged loop is left alone
            // The first point is saved because the loop overwrites it before the last wall needs
            // it as its end point. Going upwards, each other wall reads its successor before that
            // one changes.
            const int32_t firstX = walls[start].x, firstY = walls[start].y;
            for (int w = start; w <= last; ++w) {
                // Each wall takes the mirrored end point of its own segment.
                const int32_t ex = w == last ? firstX : walls[w + 1].x;
                const int32_t ey = w == last ? firstY : walls[w + 1].y;
                wallSet(w, &wall::x, inX ? int32_t(twiceX - ex) : ex);
                wallSet(w, &wall::y, inX ? ey : int32_t(twiceY - ey));
                if (mirror) wallSet(w, &wall::cstat, walls[w].cstat ^ 8);
            }
            // The loop now runs the other way: keep its first wall, reverse the rest.
            for (int a = start + 1, b = last; a < b; ++a, --b)
                swapWalls(a, b);
            // Take walls 4 to 7 with points A, B, C, D. They first receive the mirrored B, C, D,
            // A; reversing 5 to 7 then gives B, A, D, C, so old wall 7, the segment from D to A,
            // is now wall 5 and runs from A to D. The table holds 5 to 7, 6 to 6 and 7 to 5.
            for (int w = start + 1; w <= last; ++w)
                state.renumber[w] = int16_t(start + 1 + last - w);
            // The swaps carried the old point2 values along with the records, so the chain is
            // written again in ascending order.
            for (int w = start; w <= last; ++w)
                wallSet(w, &wall::point2, w == last ? start : w + 1);
            start = last + 1;
        }
        for (int i : edit2d_spritesOfSector(s)) {
            // A flip in x turns angle 0 into 1024 and leaves 512 alone; a flip in y leaves 0 alone
            // and turns 512 into 1536.
            if (inX) {
                spriteSet(i, &sprite::x, int32_t(twiceX - sprites[i].x));
                spriteSet(i, &sprite::ang, (1024 - sprites[i].ang) & 2047);
            } else {
                spriteSet(i, &sprite::y, int32_t(twiceY - sprites[i].y));
                spriteSet(i, &sprite::ang, (-sprites[i].ang) & 2047);
            }
            // The test on 0x30 leaves out face sprites, whose alignment bits are 0.
            if (mirror && (sprites[i].cstat & 0x30)) spriteSet(i, &sprite::cstat, sprites[i].cstat ^ 4);
        }
    }

    // Links are renumbered in a second pass because a wall may be joined to a loop of a sector
    // that is flipped later. The nextsector values stay right, as no sector changes its number.
    for (int k = 0; k < selSectorCount; ++k) {
        if (!sectorInMap(selSectorList[k])) continue;
        const WallRange r = sectorWalls(selSectorList[k]);
        for (int w = r.first; w < r.end; ++w) {
            const int n = walls[w].nextwall;
            if (wallInMap(n)) wallSet(w, &wall::nextwall, state.renumber[n]);
            // The links between room-over-room levels also name walls by number and need the same
            // translation.
            for (int cf = 0; cf < 2; ++cf) {
                const int link = yaxGetNextWall(w, cf);
                if (link >= 0) yaxSetNextWall(w, cf, state.renumber[link]);
            }
        }
    }

    for (int w : unjoinedInside) {
        const int moved = state.renumber[w];
        // A wall may already have been joined as the partner of an earlier one in the list, so
        // only walls still without a partner are searched for.
        if (walls[moved].nextwall < 0) wallFindNextWall(moved, sectorofwall(moved));
    }
    // Walls outside the group kept their numbers, so these need no translation.
    for (int n : unjoinedOutside)
        if (walls[n].nextwall < 0) wallFindNextWall(n, sectorofwall(n));
    computeSectorConnectivity();

    printmessage16("Selected sector(s) flipped");
    mapChanged = 1;
}

void editor_rotatePoint(int32_t px, int32_t py, int32_t angle, int32_t* x, int32_t* y) {
    // The sine table carries 14 fraction bits, which the shifts take off again, rounding down to
    // whole units. Both offsets are read before the outputs are written because x and y are input
    // and output at once. Angle 512 takes an offset of (1000, 0) to about (0, 1000).
    const int64_t c = cosine(angle), s = sine(angle);
    const int64_t dx = int64_t(*x) - px, dy = int64_t(*y) - py;
    *x = int32_t(px + ((dx * c - dy * s) >> 14));
    *y = int32_t(py + ((dx * s + dy * c) >> 14));
}

int editor_stepRotationDirection(int period, int comma, int leftButtonWheelUp, int leftButtonWheelDown) {
    if (period || leftButtonWheelUp) return -1;
    if (comma || leftButtonWheelDown) return 1;
    return 0;
}

int editor_rotateHighlightedSectors(int32_t angle, int gridLevel) {
    if (selSectorCount <= 0) return -1;
    if (!editor_highlightedBunchesComplete()) {
        printmessage16("To rotate ext. sectors, all sectors of a bunch must be selected");
        return -1;
    }
    angle &= 2047;
    int32_t cx, cy;
    // The centre is settled before any link is cut, so a failure here leaves the map as it was.
    if (!highlightedWallCentre(gridLevel, &cx, &cy)) return -1;
    // Moving points while a neighbour outside the group is still joined would leave that link
    // between walls that no longer meet.
    editor_ensureHighlightDetached();
    for (int k = 0; k < selSectorCount; ++k) {
        const int s = selSectorList[k];
        if (!sectorInMap(s)) continue;
        const WallRange r = sectorWalls(s);
        for (int w = r.first; w < r.end; ++w) {
            int32_t x = walls[w].x, y = walls[w].y;
            editor_rotatePoint(cx, cy, angle, &x, &y);
            wallSet(w, &wall::x, x);
            wallSet(w, &wall::y, y);
        }
        for (int i : edit2d_spritesOfSector(s)) {
            int32_t x = sprites[i].x, y = sprites[i].y;
            editor_rotatePoint(cx, cy, angle, &x, &y);
            spriteSet(i, &sprite::x, x);
            spriteSet(i, &sprite::y, y);
            spriteSet(i, &sprite::ang, (sprites[i].ang + angle) & 2047);
        }
    }
    // The total wraps at a full turn: 1536 plus 1024 gives 512.
    sectorRotationTotal = (sectorRotationTotal + angle) & 2047;
    mapChanged = 1;
    return 0;
}

int32_t editor_stepRotateHighlightedSectors(int d, int alt, int shift, int gridLevel, EditorAskNumber ask) {
    if (d == 0 || selSectorCount <= 0) return -1;
    // The bunches are checked before the prompt, so no angle is asked for a turn that would be
    // refused.
    if (!editor_highlightedBunchesComplete()) {
        printmessage16("To rotate ext. sectors, all sectors of a bunch must be selected");
        return -1;
    }
    int32_t angle;
    // Zero switches off snapping of the centre; only the plain quarter turn replaces it with the
    // grid level.
    int snap = 0;
    if (alt) {
        // Without a prompt function the answer is 0, which is treated the same as a cancelled
        // prompt.
        const int32_t answer = ask ? ask("Rotation QUARN angle: ", 0, 0, 2047) : 0;
        if (answer == 0) {
            printmessage16(" ");
            return -1;
        }
        printmessage16("Rotated highlighted sectors by %d QUARN degrees", answer);
        // An answer of -100 becomes 1948, the same turn as a positive angle.
        angle = answer & 2047; // the prompt lets negative numbers through
    } else if (shift) {
        angle = d & 2047;
    } else {
        // A direction of -1 gives 1536, three quarter turns the other way.
        angle = (d * 512) & 2047;
        snap = gridLevel;
    }
    if (editor_rotateHighlightedSectors(angle, snap) < 0) return -1;
    return angle;
}

void editor_stepRotateSprite(int spritenum, int d, int shift) {
    if (!edit2d_spriteInUse(spritenum)) return;
    // The direction is subtracted here, while the sector command adds it. From angle 0, d = 1
    // without shift gives 1920.
    spriteSet(spritenum, &sprite::ang, (sprites[spritenum].ang - (shift ? d : 128 * d)) & 2047);
    mapChanged = 1;
}

int editor_interactiveTransformBegin(int rotate, int pointHighlight) {
    if (selWallSpriteCount <= 0) return -1;
    int32_t grabX, grabY;
    // Sprite entries carry 0x4000 above the sprite number, so the low 14 bits recover it. A
    // highlight that names neither a sprite in use nor a wall ends the call before any state is
    // touched.
    if (pointHighlight >= 0x4000 && edit2d_spriteInUse(pointHighlight & 0x3FFF)) {
        grabX = sprites[pointHighlight & 0x3FFF].x;
        grabY = sprites[pointHighlight & 0x3FFF].y;
    } else if (wallInMap(pointHighlight)) { // numwalls never passes 0x4000: no sprite number is a wall
        grabX = walls[pointHighlight].x;
        grabY = walls[pointHighlight].y;
    } else {
        return -1;
    }
    // The extremes start inverted so the first entry sets all four, and 64 bits keep the sums for
    // the centre from overflowing.
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (int k = 0; k < selWallSpriteCount; ++k) {
        const int entry = selWallSpriteList[k];
        int32_t x, y;
        if (entry & 0x4000) {
            x = sprites[entry & 0x3FFF].x;
            y = sprites[entry & 0x3FFF].y;
        } else {
            x = walls[entry].x;
            y = walls[entry].y;
        }
        minX = std::min<int64_t>(minX, x);
        maxX = std::max<int64_t>(maxX, x);
        minY = std::min<int64_t>(minY, y);
        maxY = std::max<int64_t>(maxY, y);
    }
    // The factors start at 1.0 and the angle at 0, so applying before any update changes nothing.
    interactiveTransformState = {
        int32_t((minX + maxX) / 2), int32_t((minY + maxY) / 2), grabX, grabY, 65536, 65536, 0};
    interactiveRotate = rotate ? 1 : 0;
    interactiveTransform = 1;
    return 0;
}

void editor_interactiveTransformTarget(int32_t mx, int32_t my, int gridLevel, int32_t* tx, int32_t* ty) {
    *tx = mx;
    *ty = my;
    if (gridLevel < 1 || gridLevel > 8) return;
    // At level 4 the reach is 16 units. The comparison is strict, so a point exactly 16 away is
    // not caught, and of equally near points the lowest wall number wins.
    int64_t best = 256 >> gridLevel;
    int nearest = -1;
    for (int w = 0; w < numwalls; ++w) {
        if (highlightBit(yaxGrayWalls, w)) continue;
        const int64_t d = std::llabs(int64_t(walls[w].x) - mx) + std::llabs(int64_t(walls[w].y) - my);
        if (d < best) {
            best = d;
            nearest = w;
        }
    }
    if (nearest >= 0) {
        *tx = walls[nearest].x;
        *ty = walls[nearest].y;
    } else {
        *tx = editor_snapToGrid(mx, gridLevel);
        *ty = editor_snapToGrid(my, gridLevel);
    }
}

namespace {
// The factor that takes the grab point's distance from the pivot to the target's, 16.16, at most 4.0.
int32_t scaleFactor(int32_t target, int32_t grab, int32_t pivot) {
    const int64_t grabDistance = int64_t(grab) - pivot;
    // A grab point on or close to the pivot would divide by zero or make tiny pointer moves scale
    // wildly, so that axis keeps 1.0.
    if (target == pivot || grab == pivot || std::llabs(grabDistance) < 8) return 65536;
    // With the pivot at 0, the grab at 100 and the target at 150, the factor is 98304, or 1.5. The
    // absolute value means that dragging past the pivot to -150 gives 1.5 as well and does not
    // mirror.
    const int64_t factor = std::llabs(((int64_t(target) - pivot) * 65536) / grabDistance);
    return int32_t(std::min<int64_t>(factor, 262144));
}
} // namespace

void editor_interactiveTransformUpdate(int32_t tx, int32_t ty, int ctrl) {
    InteractiveTransformState& t = interactiveTransformState;
    if (interactiveRotate) {
        // The difference may be negative: a target direction of 100 and a grab direction of 2000
        // give -1900, which the later masking treats as 148.
        t.angle = getangle(tx - t.pivotX, ty - t.pivotY) - getangle(t.grabX - t.pivotX, t.grabY - t.pivotY);
        printmessage16("rotate ang %d", t.angle);
        return;
    }
    t.scaleX = scaleFactor(tx, t.grabX, t.pivotX);
    t.scaleY = scaleFactor(ty, t.grabY, t.pivotY);
    // Using one factor for both axes keeps the proportions of the highlighted shape.
    if (ctrl) t.scaleX = t.scaleY = std::max(t.scaleX, t.scaleY);
    printmessage16("scale x=%.3f y=%.3f", t.scaleX / 65536.0, t.scaleY / 65536.0);
}

void editor_interactiveTransformPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
    // The outputs are loaded with the input point first because the rotation works in place. For
    // scaling, a point at 300 with the pivot at 100 and a factor of 1.5 goes to 400.
    const InteractiveTransformState& t = interactiveTransformState;
    *outX = x;
    *outY = y;
    if (interactiveRotate) {
        editor_rotatePoint(t.pivotX, t.pivotY, t.angle, outX, outY);
        return;
    }
    *outX = int32_t(t.pivotX + ((int64_t(t.scaleX) * (int64_t(x) - t.pivotX)) >> 16));
    *outY = int32_t(t.pivotY + ((int64_t(t.scaleY) * (int64_t(y) - t.pivotY)) >> 16));
}

void editor_interactiveTransformApply() {
    if (!interactiveTransform) return;
    // The flag is cleared before the test for an empty change, so the transform ends on either
    // path and a second call does nothing.
    interactiveTransform = 0;
    const InteractiveTransformState& t = interactiveTransformState;
    // The angle is masked for the test, so a whole turn also counts as no change.
    if (interactiveRotate ? (t.angle & 2047) == 0 : (t.scaleX == 65536 && t.scaleY == 65536)) {
        printmessage16(" ");
        return;
    }
    for (int k = 0; k < selWallSpriteCount; ++k) {
        const int entry = selWallSpriteList[k];
        int32_t x, y;
        if (entry & 0x4000) {
            const int i = entry & 0x3FFF;
            // Both new coordinates are computed before either is stored, since a rotation needs
            // the old x and the old y together.
            editor_interactiveTransformPoint(sprites[i].x, sprites[i].y, &x, &y);
            spriteSet(i, &sprite::x, x);
            spriteSet(i, &sprite::y, y);
            if (interactiveRotate) spriteSet(i, &sprite::ang, (sprites[i].ang + t.angle) & 2047);
        } else if (wallInMap(entry)) {
            editor_interactiveTransformPoint(walls[entry].x, walls[entry].y, &x, &y);
            wallSet(entry, &wall::x, x);
            wallSet(entry, &wall::y, y);
        }
    }
    if (interactiveRotate)
        editor_message("Highlights rotated by %d QUARN degrees", t.angle);
    else
        editor_message("Highlights scaled by x=%.3f y=%.3f", t.scaleX / 65536.0, t.scaleY / 65536.0);
    mapChanged = 1;
}

void editor_interactiveTransformAbort() {
    if (!interactiveTransform) return;
    // The walls and sprites have not been moved at this point, so there is nothing to restore. The
    // rotate flag keeps its value and still names the kind in the message.
    interactiveTransform = 0;
    printmessage16("Aborted interactive %s.", interactiveRotate ? "rotation" : "scaling");
}

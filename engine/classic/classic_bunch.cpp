/*
 * Draws a bunch, a chain of one sector's walls linked through scanNext, against a span of open
 * rows kept for each screen column. classicRenderBunch computes the ceiling and floor edge rows of
 * the whole chain, then draws the two planes or, in a no-draw pass, records their open rows, and
 * then hands each wall to drawWall. The walls narrow viewOpenTop and viewOpenBottom for what lies
 * behind, so the planes have to come first. openColumnCount drops as columns close, and drawing
 * stops once it is negative.
 */
#include "engine/classic/classic_bunch.h"

#include "engine/classic/classic_clip.h"
#include "engine/classic/engine.h"
#include "engine/classic/loops.h"
#include "engine/classic/videomode.h"
#include "engine/classic/classic_plane.h"
#include "engine/classic/classic_ror.h"
#include "engine/classic/classic_scan.h"
#include "engine/classic/classic_tiles.h"
#include "engine/classic/classic_view.h"
#include "engine/classic/classic_walls.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/core/testreset.h"
#include "engine/map/geometry.h"
#include "engine/map/mapdata.h"
#include "engine/map/ror.h"

#include <cstring>

int16_t spriteClipCount;
int16_t spriteClipWallSlot[SPRITE_CLIP_CAPACITY];
uint8_t spriteClipKind[SPRITE_CLIP_CAPACITY];
int32_t spriteClipStart[SPRITE_CLIP_CAPACITY];
int32_t spriteClipRowCount;
int16_t maskedWallList[MASKED_WALL_CAPACITY];
int16_t maskedWallCount;
int16_t aimSector, aimIndex;

namespace {

void classicBunchReset() {
    spriteClipCount = 0;
    spriteClipRowCount = 0;
    maskedWallCount = 0;
    aimSector = aimIndex = 0;
}
const TestResetHook resetHook(classicBunchReset);

void addClipRecord(int z, uint8_t kind, int32_t start) {
    // When the table is full the record is dropped silently.
    if (spriteClipCount >= SPRITE_CLIP_CAPACITY) return;
    spriteClipWallSlot[spriteClipCount] = int16_t(z);
    spriteClipKind[spriteClipCount] = kind;
    spriteClipStart[spriteClipCount] = start;
    spriteClipCount++;
}

// A record with the rows of `rows` over the entry's columns, when they fit.
void addClipRows(int z, uint8_t kind, const int16_t* rows) {
    const int x1 = scanX1[z], x2 = scanX2[z];
    // Both end columns count, so 10..14 needs 5 rows. Without room the whole record is left out,
    // so that no record refers to rows that were not stored.
    if (spriteClipRowCount + (x2 - x1 + 1) >= spriteClipRowCapacity) return;
    addClipRecord(z, kind, spriteClipRowCount);
    std::memcpy(spriteClipRows + spriteClipRowCount, rows + x1, size_t(x2 - x1 + 1) * sizeof(int16_t));
    spriteClipRowCount += x2 - x1 + 1;
}

// Moving aimRequest from 2 to 1 makes pickInRange fail from here on, which is what lets the first
// answer stand.
void answerPick(int kind, int s, int w) {
    aimKind = kind;
    aimSector = int16_t(s);
    aimIndex = int16_t(w);
    aimRequest = 1;
}

// Besides testing for a pending request, this guards the callers' use of aimPointX as an index
// into the row arrays.
bool pickInRange(int x1, int x2) {
    return aimRequest == 2 && aimPointX >= x1 && aimPointX <= x2;
}

// Equal top and bottom still count as open, in step with setTop and setBottom, which count a
// column as closed only when top passes bottom. anyOpen is stricter and wants top above bottom.
bool open(int x) {
    return viewOpenTop[x] <= viewOpenBottom[x];
}

// Sets a column's top, counting a column that closes.
void setTop(int x, int top) {
    // Callers test open(x) first; a column that is already closed would otherwise lower
    // openColumnCount a second time.
    viewOpenTop[x] = int16_t(top);
    if (top > viewOpenBottom[x]) openColumnCount--;
}
void setBottom(int x, int bottom) {
    viewOpenBottom[x] = int16_t(bottom);
    if (viewOpenTop[x] > bottom) openColumnCount--;
}

bool anyOpen(int x1, int x2) {
    if (viewOpenTop[x2] < viewOpenBottom[x2]) return true;
    for (int x = x1; x < x2; x++)
        if (viewOpenTop[x] < viewOpenBottom[x]) return true;
    return false;
}

int max3(int a, int b, int c) {
    const int m = a > b ? a : b;
    return m > c ? m : c;
}
int min3(int a, int b, int c) {
    const int m = a < b ? a : b;
    return m < c ? m : c;
}

// Entry 10 is bit 2 of byte 1.
bool inBitmap(const uint8_t* bits, int i) {
    return bits[i >> 3] & (1 << (i & 7));
}

// Widens the recorded row span of the bunches above and below the sector by the rows through which
// they show here. With rows 20..180 open, a ceiling edge at 60 adds 20..60 to the ceiling's bunch,
// and a floor edge at 150 adds 150..180 to the floor's.
void recordNoDrawSides(int s, int x1b, int x2b, bool ceilingHidden, bool floorHidden) {
    const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
    // Bit 0 is the ceiling, bit 1 the floor; level 8 takes both. Clearing the bit of a side
    // without a bunch also keeps a negative number from indexing the tables.
    int sides = yaxDrawLevel == 8 ? 3 : 1 << yaxDrawSide;
    if (cb < 0 || ceilingHidden) sides &= ~1;
    if (fb < 0 || floorHidden) sides &= ~2;
    if (!yaxColumnTops || !yaxColumnBottoms) return;
    for (int side = 0; side < 2; side++) {
        if (!(sides & (1 << side))) continue;
        const int k = side == 0 ? cb : fb;
        int16_t* tops = yaxColumnTops + int64_t(k) * viewWidth;
        int16_t* bottoms = yaxColumnBottoms + int64_t(k) * viewWidth;
        // The first use of a bunch sets an inverted span, top at viewHeight and bottom at 0, so
        // that the minimum and maximum below can only widen it.
        if (!inBitmap(yaxBunchRecorded, k)) {
            yaxBunchRecorded[k >> 3] |= uint8_t(1 << (k & 7));
            for (int x = 0; x < viewWidth; x++) {
                tops[x] = int16_t(viewHeight);
                bottoms[x] = 0;
            }
        }
        for (int x = x1b; x <= x2b; x++) {
            if (side == 0) {
                tops[x] = int16_t(tops[x] < viewOpenTop[x] ? tops[x] : viewOpenTop[x]);
                const int b = ceilingRows[x] < viewOpenBottom[x] ? ceilingRows[x] : viewOpenBottom[x];
                if (b > bottoms[x]) bottoms[x] = int16_t(b);
            } else {
                const int t = floorRows[x] > viewOpenTop[x] ? floorRows[x] : viewOpenTop[x];
                if (t < tops[x]) tops[x] = int16_t(t);
                if (viewOpenBottom[x] > bottoms[x]) bottoms[x] = viewOpenBottom[x];
            }
        }
    }
}

// The plane of one side (0 ceiling, 1 floor) over the bunch's columns. Sloped planes and skies are
// drawn by their own modules; without them such a plane is left undrawn.
void drawPlane(int s, int isFloor, int x1b, int x2b) {
    const int stat = isFloor ? sectors[s].floorstat : sectors[s].ceilingstat;
    if ((stat & 3) == 2) return; // sloped
    if (stat & 1) return;        // parallaxed sky
    classicDrawFlatPlane(s, isFloor, x1b, x2b);
}

void drawWall(int z, int s, bool& prepared) {
    const int x1 = scanX1[z], x2 = scanX2[z];
    const int w = scanWall[z];
    const wall& wal = walls[w];
    const sector& sec = sectors[s];
    // A nextsector out of range counts as none, so such a wall is drawn as one-sided.
    const int n = (wal.nextsector >= 0 && wal.nextsector < numsectors) ? wal.nextsector : -1;

    // The last column is a cheap first test before the whole range is searched. A wall with no
    // open column still leaves a record that hides its columns.
    if (viewOpenTop[x2] >= viewOpenBottom[x2] && !anyOpen(x1, x2)) {
        addClipRecord(z, 0, 0);
        return;
    }
    // Remembered so that the records this wall adds can be taken back if nothing behind it turns
    // out to be visible.
    const int16_t startCount = spriteClipCount;
    const int32_t startRows = spriteClipRowCount;
    const int ax = aimPointX, ay = aimPointY;

    // z grows downwards, so a ceiling can be picked only from at or below it and a floor only from
    // at or above it. A plane that has a bunch also needs one of its 0x180 bits set, or draw level
    // 0 or 16.
    if (pickInRange(x1, x2)) {
        const int cb = yaxGetBunch(s, 0), fb = yaxGetBunch(s, 1);
        const bool levelOk = yaxDrawLevel == 0 || yaxDrawLevel == 16;
        // The ceiling's rows end above its edge row, where the wall begins: the pick takes the same rows.
        if (ay < ceilingRows[ax] && ay >= viewOpenTop[ax] &&
            getceilzofslope(s, viewPosX, viewPosY) <= viewPosZ &&
            (cb < 0 || (sec.ceilingstat & 0x180) || levelOk))
            answerPick(1, s, w);
        else if (ay >= floorRows[ax] && ay < viewOpenBottom[ax] &&
                 getflorzofslope(s, viewPosX, viewPosY) >= viewPosZ &&
                 (fb < 0 || (sec.floorstat & 0x180) || levelOk))
            answerPick(2, s, w);
    }

    if (yaxFirstMaskDraw) {
        const int opposite = yaxDrawSide == 0 ? 1 : 0;
        const int rorWall = yaxGetNextWall(w, opposite);
        if (rorWall >= 0 && walls[rorWall].nextwall >= 0) yaxSecondDrawNeeded = 1;
        // In this pass a wall with a sector behind it draws nothing unless it is one-way (0x20).
        // The others go on to the whole-height part below.
        if (n >= 0 && !(wal.cstat & 0x20)) return;
    } else if (n >= 0) {
        const int p2 = wallPoint2(w);
        // Entries 0 and 1 are this sector at the wall's two ends, 2 and 3 the sector behind at the
        // same ends, and 4 the sector behind at the view position. A larger z is lower, so cz[2] >
        // cz[0] means that the ceiling behind is lower there.
        int32_t cz[5], fz[5];
        sectorGetCeilFlorZ(s, wal.x, wal.y, &cz[0], &fz[0]);
        sectorGetCeilFlorZ(s, walls[p2].x, walls[p2].y, &cz[1], &fz[1]);
        sectorGetCeilFlorZ(n, wal.x, wal.y, &cz[2], &fz[2]);
        sectorGetCeilFlorZ(n, walls[p2].x, walls[p2].y, &cz[3], &fz[3]);
        sectorGetCeilFlorZ(n, viewPosX, viewPosY, &cz[4], &fz[4]);
        const sector& nsec = sectors[n];
        // Only walls with 0x10 set and 0x20 clear are queued. The list holds scan entries, not
        // wall numbers.
        if ((wal.cstat & 0x30) == 0x10 && maskedWallCount < MASKED_WALL_CAPACITY)
            maskedWallList[maskedWallCount++] = int16_t(z);

        // Upper part.
        if (!((sec.ceilingstat & 1) && (nsec.ceilingstat & 1))) {
            // The ceiling behind is at least as high at both ends, so there is no upper part to
            // draw; the top only moves down to this sector's ceiling edge.
            if (cz[2] <= cz[0] && cz[3] <= cz[1]) {
                if (getceilzofslope(s, viewPosX, viewPosY) <= viewPosZ)
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && ceilingRows[x] > viewOpenTop[x]) setTop(x, ceilingRows[x]);
            } else {
                classicWallEdge(clipBottom, z, n, 0);
                // Where the ceiling behind lies below this sector's floor, the upper part is cut
                // at the floor edge so that it does not run past it.
                if (cz[2] > fz[0] || cz[3] > fz[1])
                    for (int x = x1; x <= x2; x++)
                        if (floorRows[x] < clipBottom[x]) clipBottom[x] = floorRows[x];
                if (pickInRange(x1, x2) && ceilingRows[ax] <= ay && ay < clipBottom[ax]) answerPick(0, s, w);
                classicSetupWallTile(w, wal.picnum);
                classicSetupWallTexY(w, sec.visibility, nsec.ceilingz, sec.ceilingz);
                classicPrepareWallColumns(z, w);
                prepared = true;
                classicWallScan(x1, x2, ceilingRows, clipBottom, colScale, colTexU);
                drawReplacementImage = nullptr;
                // For levels from 9 up: true when both edges of the upper part are at or past the
                // open bottom in every column. The top then follows the ceiling edge instead of
                // the lower edge of the part.
                bool wholeBelow = true;
                if (yaxDrawLevel >= 9)
                    for (int x = x1; x <= x2; x++)
                        if (clipBottom[x] < viewOpenBottom[x] || ceilingRows[x] < viewOpenBottom[x])
                            wholeBelow = false;
                if (yaxDrawLevel >= 9 && wholeBelow) {
                    if (getceilzofslope(s, viewPosX, viewPosY) <= viewPosZ)
                        for (int x = x1; x <= x2; x++)
                            if (open(x) && ceilingRows[x] > viewOpenTop[x]) setTop(x, ceilingRows[x]);
                } else if (cz[2] >= cz[0] && cz[3] >= cz[1]) {
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && clipBottom[x] > viewOpenTop[x]) setTop(x, clipBottom[x]);
                } else {
                    // The two ceilings cross along the wall, so neither edge is the lower one
                    // throughout. With an open top of 10, a ceiling edge at 40 and a part ending
                    // at 25, the new top is 40.
                    for (int x = x1; x <= x2; x++)
                        if (open(x)) {
                            const int top = max3(viewOpenTop[x], ceilingRows[x], clipBottom[x]);
                            if (top != viewOpenTop[x]) setTop(x, top);
                        }
                }
            }
            // Copied after the narrowing, so the record keeps the new tops as its bound.
            if (cz[2] < cz[0] || cz[3] < cz[1] || viewPosZ < cz[4]) addClipRows(z, 1, viewOpenTop);
        }

        // Lower part.
        if (!((sec.floorstat & 1) && (nsec.floorstat & 1))) {
            if (fz[2] >= fz[0] && fz[3] >= fz[1]) {
                if (getflorzofslope(s, viewPosX, viewPosY) >= viewPosZ)
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && floorRows[x] < viewOpenBottom[x]) setBottom(x, floorRows[x]);
            } else {
                classicWallEdge(clipTop, z, n, 1);
                if (fz[2] < cz[0] || fz[3] < cz[1])
                    for (int x = x1; x <= x2; x++)
                        if (ceilingRows[x] > clipTop[x]) clipTop[x] = ceilingRows[x];
                if (pickInRange(x1, x2) && clipTop[ax] <= ay && ay < floorRows[ax]) answerPick(0, s, w);
                // With cstat bit 2 the lower part shows the tile of the wall on the other side.
                // Only the tile changes: texture rows and columns still come from w.
                const int tileWall =
                    (wal.cstat & 2) && wal.nextwall >= 0 && wal.nextwall < numwalls ? wal.nextwall : w;
                classicSetupWallTile(tileWall, walls[tileWall].picnum);
                classicSetupWallTexY(w, sec.visibility, nsec.floorz, sec.ceilingz);
                // colScale and colTexU still hold this wall's columns if the upper part was drawn,
                // so they are computed once per wall.
                if (!prepared) classicPrepareWallColumns(z, w);
                prepared = true;
                classicWallScan(x1, x2, clipTop, floorRows, colScale, colTexU);
                drawReplacementImage = nullptr;
                // The mirror of wholeBelow, for levels up to 7: both edges at or above the open
                // top in every column.
                bool wholeAbove = true;
                if (yaxDrawLevel <= 7)
                    for (int x = x1; x <= x2; x++)
                        if (clipTop[x] > viewOpenTop[x] || floorRows[x] > viewOpenTop[x]) wholeAbove = false;
                if (yaxDrawLevel <= 7 && wholeAbove) {
                    if (getflorzofslope(s, viewPosX, viewPosY) >= viewPosZ)
                        for (int x = x1; x <= x2; x++)
                            if (open(x) && floorRows[x] < viewOpenBottom[x]) setBottom(x, floorRows[x]);
                } else if (fz[2] <= fz[0] && fz[3] <= fz[1]) {
                    for (int x = x1; x <= x2; x++)
                        if (open(x) && clipTop[x] < viewOpenBottom[x]) setBottom(x, clipTop[x]);
                } else {
                    // Crossing floors take the highest of the three rows: an open bottom of 180, a
                    // floor edge at 150 and a part starting at 165 give 150.
                    for (int x = x1; x <= x2; x++)
                        if (open(x)) {
                            const int bottom = min3(viewOpenBottom[x], floorRows[x], clipTop[x]);
                            if (bottom != viewOpenBottom[x]) setBottom(x, bottom);
                        }
                }
            }
            if (fz[2] > fz[0] || fz[3] > fz[1] || viewPosZ > fz[4]) addClipRows(z, 2, viewOpenBottom);
        }

        // A wall that is not one-way ends here. The sector behind is gathered if it has not been
        // seen and a column is still open.
        if (!(wal.cstat & 0x20)) {
            if (openColumnCount < 0) return;
            if (!inBitmap(sectorSeen, n)) {
                if (anyOpen(x1, x2)) {
                    classicGatherSector(int16_t(n));
                } else {
                    // Nothing behind can show, so the bounds just added are replaced by a single
                    // record that hides all the wall's columns.
                    spriteClipCount = startCount;
                    spriteClipRowCount = startRows;
                    addClipRecord(z, 0, 0);
                }
            }
            return;
        }
    }

    // One-sided or one-way wall: the whole height.
    const bool oneWay = n >= 0;
    classicSetupWallTile(w, oneWay ? wal.overpicnum : wal.picnum);
    classicSetupWallTexY(w, sec.visibility, oneWay ? sectors[n].ceilingz : sec.ceilingz,
                         oneWay ? sec.ceilingz : sec.floorz);
    if (!prepared) classicPrepareWallColumns(z, w);
    prepared = true;
    classicWallScan(x1, x2, ceilingRows, floorRows, colScale, colTexU);
    drawReplacementImage = nullptr;
    // Side 1 is the floor's link, side 0 the ceiling's.
    const int floorNext = yaxGetNextWall(w, 1), ceilingNext = yaxGetNextWall(w, 0);
    // Seen from below the floor, with a linked wall that has another side, the columns are not
    // closed outright: only the rows above the floor edge are taken away. The next branch does the
    // same from above the ceiling.
    if (viewPosZ > sec.floorz && floorNext >= 0 && walls[floorNext].nextwall >= 0) {
        for (int x = x1; x <= x2; x++)
            if (open(x) && floorRows[x] > viewOpenTop[x]) setTop(x, floorRows[x]);
    } else if (viewPosZ < sec.ceilingz && ceilingNext >= 0 && walls[ceilingNext].nextwall >= 0) {
        for (int x = x1; x <= x2; x++)
            if (open(x) && ceilingRows[x] < viewOpenBottom[x]) setBottom(x, ceilingRows[x]);
    } else {
        for (int x = x1; x <= x2; x++)
            if (open(x)) {
                // Top 1 with bottom 0 fails both open and anyOpen, so later walls skip the column.
                viewOpenTop[x] = 1;
                viewOpenBottom[x] = 0;
                openColumnCount--;
            }
    }
    addClipRecord(z, 0, 0);
    if (pickInRange(x1, x2) && ceilingRows[ax] <= ay && ay < floorRows[ax]) answerPick(oneWay ? 4 : 0, s, w);
}

} // namespace

void classicRenderBunch(int b) {
    const int first = bunchStart[b];
    const int s = scanSector[first];
    // The chain runs from left to right, so its columns reach from the first wall's left edge to
    // the last wall's right edge.
    const int x1b = scanX1[first], x2b = scanX2[bunchEnd[b]];

    // A bit survives only if every wall's edge returns it. Ceiling results of 3 and 1 leave 1, so
    // the ceiling is not hidden; it takes 3 from all the walls, and the floor likewise needs both
    // bits of 12.
    int ceilFlags = 0xFF, floorFlags = 0xFF;
    for (int z = first; z >= 0; z = scanNext[z]) {
        ceilFlags &= classicWallEdge(ceilingRows, z, s, 0);
        floorFlags &= classicWallEdge(floorRows, z, s, 1);
    }
    const bool ceilingHidden = (ceilFlags & 3) == 3, floorHidden = (floorFlags & 12) == 12;

    if (yaxNoDraw) {
        recordNoDrawSides(s, x1b, x2b, ceilingHidden, floorHidden);
    } else {
        const sector& sec = sectors[s];
        // In a sector marked in yaxFirstDrawSectors, the planes with stat bit 0x100 are skipped
        // here.
        const bool firstDrawn = r_ror_nomaskpass && yaxDrawLevel != 8 && yaxFirstMaskDraw != 1 &&
                                inBitmap(yaxFirstDrawSectors, s);
        if (!ceilingHidden && !(firstDrawn && (sec.ceilingstat & 0x100))) drawPlane(s, 0, x1b, x2b);
        if (!floorHidden && !(firstDrawn && (sec.floorstat & 0x100))) drawPlane(s, 1, x1b, x2b);
    }

    for (int z = first; z >= 0; z = scanNext[z]) {
        // Starts false for each wall, since the column arrays hold one wall at a time.
        bool prepared = false;
        drawWall(z, s, prepared);
        if (openColumnCount < 0) return;
    }
}

// The sky drawer. Each screen column gets a texture column from its view angle (one full turn spans
// 2^27 angle units, wrapped over the panels) and the same scale, so the sky looks infinitely far away;
// runs of columns that show one panel tile are handed to the wall column drawer together.
#include "engine/view3d/classic_sky.h"

#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_tiles.h"
#include "engine/view3d/classic_walls.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/core/divide.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"

namespace {

// A sky without any record (before the game made the default one) is one panel at the view's own
// horizon.
const ParallaxSky kNoRecord = {65536, 0, 0, {}, 65536};

// Sets the surface up for one sky tile: its replacement copy (or its own pixels), the panning scaled by
// the copy's x shift and the vertical mapping from its height. Returns the copy's y shift. Each panel
// tile is set up for itself, so a panel's size, pixels and rows all come from the same tile.
int setUpSkyTile(int tile, const ParallaxSky& sky, int32_t panU, int32_t panV) {
    drawReplacementImage = classicLoadHightileTile(tile);
    if (!drawReplacementImage && !tilePixels[tile]) tiles_loadTile(tile);
    const int xs = drawReplacementImage ? drawReplacementImage->xshift : 0;
    const int ys = drawReplacementImage ? drawReplacementImage->yshift : 0;
    drawPanU = int32_t(uint32_t(panU) << xs);
    const int64_t h = int64_t(tileSize[tile].y) << ys;
    int yb = (tileSizeBits[tile] >> 4) + ys;

    bool shiftPath;
    if (mapLoadedVersion > 9 || (tileAnim[tile].extraFlags & 2)) {
        shiftPath = h <= 512 && h == (int64_t(1) << yb);
    } else {
        if (h != (int64_t(1) << yb)) yb++;
        shiftPath = h <= 512;
    }
    int64_t E;
    const int64_t centre = int64_t(sky.yoffset) + (h >> 1);
    if (shiftPath) {
        drawColumnShift = int16_t(32 - yb);
        const int shift = ys + 13 - yb;
        E = shift >= 0 ? int64_t(8) << shift : int64_t(8) >> -shift;
        drawStartV = int64_t(uint64_t(centre) << (32 - yb)) + (int64_t(panV) << 24);
    } else {
        loopTexHeight = uint32_t(h);
        E = (int64_t(65536) << ys) / h;
        drawColumnShift = 0;
        drawStartV = divideS64Table(int64_t(uint64_t(centre) << 32), h) + (int64_t(panV) << 24);
    }
    // A vertical scale of 0 has no step: every row shows the horizon's texel row.
    drawStepV = sky.yscale != 0 ? int32_t(divideS64Table(E * 65536, sky.yscale)) : 0;
    return ys;
}

struct SkyDraw {
    int pic;
    int xbits;
    const ParallaxSky* sky;
    int32_t panU, panV; // the plane's panning, before any replacement copy's shift
    const int16_t* topRows;
    const int16_t* bottomRows;
    mutable int setUp; // the tile the surface is set up for

    // The panel of a column; past the record's 16 offsets (more than 16 panels, or a replacement image
    // that widens the sky) the last offset is used.
    int panelOf(int x) const {
        uint32_t index = uint32_t(skyColumnU[x]) >> xbits;
        return index > 15 ? 15 : int(index);
    }

    void drawPiece(int a, int b, int panel) const {
        const int tile = pic + sky->panelOffset[panel];
        if (!classicValidTile(tile) || tileSize[tile].y <= 0) return;
        if (tile != setUp) {
            setUpSkyTile(tile, *sky, panU, panV);
            setUp = tile;
        }
        drawPicnum = int16_t(tile);
        classicWallScan(a, b, topRows, bottomRows, skyColumnScale, skyColumnU);
    }

    void drawRun(int a, int b) const {
        if (a > b) return;
        int start = a, panel = panelOf(a);
        if (panel != panelOf(b)) {
            for (int x = a + 1; x <= b; x++) {
                const int next = panelOf(x);
                if (next != panel) {
                    drawPiece(start, x - 1, panel);
                    start = x;
                    panel = next;
                }
            }
        }
        drawPiece(start, b, panel);
        drawPicnum = int16_t(pic);
    }
};

} // namespace

void classicRenderParallax(int isFloor, int bunch) {
    if (bunch < 0 || bunch >= bunchCount) return;
    const int firstEntry = bunchStart[bunch];
    const int sectnum = scanSector[firstEntry];
    if (unsigned(sectnum) >= unsigned(numsectors) || !skyColumnU || !skyColumnScale) return;
    const sector& sec = sectors[sectnum];

    drawVisibility = sec.visibility != 0
                         ? int32_t((int64_t(parallaxVisibility) * ((sec.visibility + 16) & 255)) >> 4)
                         : parallaxVisibility;
    const int pal = isFloor ? sec.floorpal : sec.ceilingpal;
    drawPal = palookup[pal] ? pal : 0;
    drawShade = isFloor ? sec.floorshade : sec.ceilingshade;
    drawPanU = isFloor ? sec.floorxpanning : sec.ceilingxpanning;
    drawPanV = isFloor ? sec.floorypanning : sec.ceilingypanning;

    const int pic = classicAnimatedTile(isFloor ? sec.floorpicnum : sec.ceilingpicnum);
    drawPicnum = int16_t(pic);
    if (tileLock[pic] < 199) tileLock[pic] = 199;
    tileDrawnBits[pic >> 3] |= uint8_t(1 << (pic & 7));
    if (tileSize[pic].y <= 0) return;

    const ParallaxSky* found = parallaxSkyForTile(pic);
    const ParallaxSky& sky = found ? *found : kNoRecord;
    // The definition reader keeps lognumtiles small; a negative one would shift the angle by more
    // than its width.
    const int lognumtiles = sky.lognumtiles < 0 ? 0 : sky.lognumtiles;
    const int32_t panU = drawPanU, panV = drawPanV;
    const int ys = setUpSkyTile(pic, sky, panU, panV);

    const int32_t savedHorizonRow = viewHorizonRow;
    if (sky.horizfrac != 65536)
        viewHorizonRow =
            (viewHeight >> 1) + int32_t((int64_t(viewHorizonRow - (viewHeight >> 1)) * sky.horizfrac) >> 16);

    const int xbits = tileSizeBits[pic] & 15;
    int s = 27 - (lognumtiles + ys + xbits);
    s = s < 0 ? 0 : s > 31 ? 31 : s;
    const int64_t K = (viewWidthRecip * viewRange) >> 16;
    const int32_t columnScale = int32_t((int64_t(viewRange) * viewXScaleInv) >> 16);

    SkyDraw draw;
    draw.pic = pic;
    draw.xbits = xbits;
    draw.sky = &sky;
    draw.panU = panU;
    draw.panV = panV;
    draw.setUp = pic;
    draw.topRows = isFloor ? floorRows : viewOpenTop;
    draw.bottomRows = isFloor ? viewOpenBottom : ceilingRows;

    int runStart = -1, lastColumn = -1;
    for (int z = firstEntry; z >= 0; z = scanNext[z]) {
        const int x1 = scanX1[z] < 0 ? 0 : scanX1[z];
        const int x2 = scanX2[z] > viewWidth - 1 ? viewWidth - 1 : scanX2[z];
        lastColumn = x2;
        const wall& wal = walls[scanWall[z]];
        const int n = wal.nextsector;
        bool skyEntry = n < 0 || n >= numsectors || (wal.cstat & 0x20);
        if (!skyEntry) skyEntry = !((isFloor ? sectors[n].floorstat : sectors[n].ceilingstat) & 1);
        if (skyEntry) {
            for (int x = x1; x <= x2; x++) {
                const int64_t angle = (((int64_t(x - halfViewWidth) * K) >> 7) + viewAngleQ16) & 0x7FFFFFF;
                skyColumnU[x] = int32_t(angle >> s);
                skyColumnScale[x] = columnScale;
            }
            if (runStart < 0) runStart = x1;
        } else if (runStart >= 0) {
            draw.drawRun(runStart, x1 - 1);
            runStart = -1;
        }
    }
    if (runStart >= 0) draw.drawRun(runStart, lastColumn);

    viewHorizonRow = savedHorizonRow;
    drawReplacementImage = nullptr;
}

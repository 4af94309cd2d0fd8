/*
 * Draws a flat ceiling or floor by sweeping its columns from left to right, keeping the open rows
 * as y1 + 1 to y2 - 1. A row that opens stores its column in planeRowStart, and it is drawn when
 * it closes. The texture base moves along with the sweep, so a row has to be drawn at the moment
 * it closes.
 */
#include "engine/view3d/classic_plane.h"

#include "engine/art/palette.h"
#include "engine/video/engine.h"
#include "engine/view3d/loops.h"
#include "engine/video/videomode.h"
#include "engine/view3d/classic_state.h"
#include "engine/view3d/classic_walls.h"
#include "engine/map/mapdata.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/timer.h"

namespace {

int32_t rowFactor(int y) {
    int index = rowTableCentre - viewHorizonRow + y;
    // A horizon far outside the window would index past the table; its last entries are the farthest.
    index = index < 0 ? 0 : index > 4 * ydim - 1 ? 4 * ydim - 1 : index;
    return rowDistance[index];
}

void opaqueRow(int xr, int y) {
    const int xl = planeRowStart[y];
    // When the open rows jump upwards, the sweep gives some rows the start x and then closes them
    // at x - 1, so they are empty. Going from rows 50..59 to rows 20..29 does this to rows 30..49.
    if (xl > xr) return;
    const int64_t d = rowFactor(y);
    // Only bits 32..63 of the products are kept: an unsigned multiply wraps to the same bits without
    // overflowing.
    loopArgA = int64_t(uint64_t(int64_t(planeStepU)) * uint64_t(d << 26)) >> 32;
    loopArgB = int64_t(uint64_t(int64_t(planeStepV)) * uint64_t(d << 26)) >> 32;
    // The shifts add up to 30, so a product of 5 << 30 darkens drawShade by 5 steps.
    int32_t shade = (int32_t((int64_t(drawVisibility) * d) >> 22) >> 8) + drawShade;
    shade = shade < 0 ? 0 : shade >= shadeCount ? shadeCount - 1 : shade;
    const uint32_t u = uint32_t((int64_t(planeBaseU) * d) >> 6) + uint32_t(drawPanU);
    const uint32_t v = uint32_t((int64_t(planeBaseV) * d) >> 6) + uint32_t(drawPanV);
    // The span is handed over by its right-hand pixel and by one less than its width: columns 10
    // to 14 pass 4.
    classicSpan(xr - xl, 0, shade * 256, v, u, viewOrigin + frameRowOffsets[y] + xr);
}

} // namespace

void classicDrawFlatPlane(int sectnum, int isFloor, int x1b, int x2b) {
    const sector& sec = sectors[sectnum];
    const int result = isFloor ? classicSetupFlatPlane(sectnum, sec.floorpal, viewPosZ - sec.floorz,
                                                       sec.floorpicnum, sec.floorshade, sec.floorstat,
                                                       sec.floorxpanning, sec.floorypanning, x1b)
                               : classicSetupFlatPlane(sectnum, sec.ceilingpal, sec.ceilingz - viewPosZ,
                                                       sec.ceilingpicnum, sec.ceilingshade, sec.ceilingstat,
                                                       sec.ceilingxpanning, sec.ceilingypanning, x1b);
    if (result != 0) return;
    const int kind = drawOrientation & 0x180;
    if (kind == 0x100) palette_selectBlendTable(0, 0);
    if (kind == 0x180) palette_selectBlendTable(0, 1);
    auto row = [kind](int xr, int y) {
        if (kind == 0)
            opaqueRow(xr, y);
        else
            classicDrawMaskedPlaneRow(xr, y);
    };

    const PlaneArea area{isFloor != 0};
    int y1 = area.top(x1b), y2 = y1;
    bool finished = false;
    for (int x = x1b; x <= x2b; x++) {
        const int t = area.top(x), b = area.bottom(x);
        if (t < b) {
            if (y2 < t) {
                for (int y = y1 + 1; y < y2; y++)
                    row(x - 1, y);
                y1 = t - 1;
            } else {
                for (int y = y1 + 1; y < t; y++)
                    row(x - 1, y);
                for (int y = y1; y >= t; y--)
                    planeRowStart[y] = x;
                y1 = t - 1;
            }
            while (y2 > b) {
                y2--;
                row(x - 1, y2);
            }
            while (y2 < b) {
                planeRowStart[y2] = x;
                y2++;
            }
        } else {
            for (int y = y1 + 1; y < y2; y++)
                row(x - 1, y);
            // After an empty last column the rows are already drawn but y1 and y2 still describe
            // them; finished keeps the closing loop from drawing them twice.
            if (x == x2b) {
                finished = true;
            } else {
                // Starting again with y1 equal to y2 leaves no row open.
                y1 = y2 = area.top(x + 1);
            }
        }
        // Stepping comes after the column's rows are closed, so a row ending at xr sees xr - x1b +
        // 1 steps, both here and in the closing loop.
        planeBaseU += planeStepU;
        planeBaseV += planeStepV;
    }
    if (!finished)
        for (int y = y1 + 1; y < y2; y++)
            row(x2b, y);
    timer_update();
}

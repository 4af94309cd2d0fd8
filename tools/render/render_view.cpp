#include "tools/render/render_view.h"

#include "engine/art/palette.h"
#include "engine/art/tiles.h"
#include "engine/classic/classic_view.h"
#include "engine/classic/pngwriter.h"
#include "engine/classic/videomode.h"
#include "engine/core/divide.h"
#include "engine/core/memory.h"
#include "engine/core/tables.h"
#include "engine/files/vfs.h"
#include "engine/map/mapdata.h"
#include "engine/map/mapfile.h"
#include "engine/platform/baselayer_rows.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/softsurface.h"

#include <cstdio>
#include <cstring>

namespace {

struct HeadlessBuffers {
    void* block = nullptr;
    int width = 0;
    int height = 0;
};
HeadlessBuffers buffers;

template <typename T> T* carve(uint8_t*& cursor, int64_t count) {
    T* at = reinterpret_cast<T*>(cursor);
    cursor += (count * int64_t(sizeof(T)) + 15) & ~int64_t(15);
    return at;
}

void setAspect(int32_t range, int32_t aspect) {
    viewRange = range;
    viewRangeRecip = int32_t((int64_t(1) << 32) / range);
    viewAspect = aspect;
    viewAspectRecip = int32_t((int64_t(1) << 32) / aspect);
    viewXScale = int32_t(int64_t(aspect) * viewWidth / 320);
    viewXScaleInv = int32_t(int64_t(viewAspectRecip) * 320 / viewWidth);
}

} // namespace

int renderview_initEngine() {
    // Built on every call: a test's reset empties the tables.
    initDivisionTables();
    initLookupTables();
    initInverse24Table();
    mapdata_init();
    return 0;
}

int renderview_openFrame(int width, int height) {
    if (width < 64 || width > 8192 || height < 48 || height > 8192) return -1;
    renderview_closeFrame();
    if (swsurface_create(width, height, width, height) != 0) return -1;
    bpp = 8;
    sdlayer_noGl = 1;
    xdim = width;
    ydim = height;
    sdlayer_rowOffsetsDirty = 1;

    const int64_t w = width, h = height, rows = height < PLANE_MIN_ROWS ? PLANE_MIN_ROWS : height;
    const int64_t bytes = 8 * ((w + 16) * 2 + 15) + 4 * ((w + 16) * 4 + 15) +
                          (w * SPRITE_CLIP_ROWS_PER_COLUMN * 2 + 15) + (rows * 4 + 15) + (8 * h * 4 + 15) +
                          w * h + 64;
    buffers.block = memory_calloc(size_t(bytes), 1);
    buffers.width = width;
    buffers.height = height;
    uint8_t* cursor =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(buffers.block) + 15) & ~uintptr_t(15));
    viewOpenTop = carve<int16_t>(cursor, w + 16);
    viewOpenBottom = carve<int16_t>(cursor, w + 16);
    viewClipTop = carve<int16_t>(cursor, w + 16);
    viewClipBottom = carve<int16_t>(cursor, w + 16);
    ceilingRows = carve<int16_t>(cursor, w + 16);
    floorRows = carve<int16_t>(cursor, w + 16);
    clipTop = carve<int16_t>(cursor, w + 16);
    clipBottom = carve<int16_t>(cursor, w + 16);
    skyColumnU = carve<int32_t>(cursor, w + 16);
    skyColumnScale = carve<int32_t>(cursor, w + 16);
    colScale = carve<int32_t>(cursor, w + 16);
    colTexU = carve<int32_t>(cursor, w + 16);
    spriteClipRows = carve<int16_t>(cursor, w * SPRITE_CLIP_ROWS_PER_COLUMN);
    spriteClipRowCapacity = int32_t(w * SPRITE_CLIP_ROWS_PER_COLUMN);
    fillRowCapacity = int32_t((w * SPRITE_CLIP_ROWS_PER_COLUMN) / h);
    planeRowStart = carve<int32_t>(cursor, rows);
    rowInverse = carve<int32_t>(cursor, 8 * h);
    rowDistance = rowInverse + 4 * h;
    mirrorFrame = carve<uint8_t>(cursor, w * h);
    classicCachedView[0] = classicCachedView[1] = classicCachedView[2] = -1;
    currentRendmode = 0;
    renderview_setWindow(0, 0, width - 1, height - 1);
    return 0;
}

void renderview_setWindow(int x1, int y1, int x2, int y2) {
    viewWindowX1 = x1;
    viewWindowY1 = y1;
    viewWindowX2 = x2;
    viewWindowY2 = y2;
    viewWidth = x2 - x1 + 1;
    viewHeight = y2 - y1 + 1;
    halfViewWidth = viewWidth >> 1;
    for (int x = 0; x < xdim; x++) {
        const bool inside = x >= x1 && x <= x2;
        viewClipTop[x] = int16_t(inside ? y1 : 1);
        viewClipBottom[x] = int16_t(inside ? y2 + 1 : 0);
    }
    setAspect(65536, 65536);
}

void renderview_closeFrame() {
    if (!buffers.block) return;
    memory_free(buffers.block);
    buffers = {};
    viewOpenTop = viewOpenBottom = viewClipTop = viewClipBottom = nullptr;
    ceilingRows = floorRows = clipTop = clipBottom = nullptr;
    skyColumnU = skyColumnScale = colScale = colTexU = nullptr;
    spriteClipRows = nullptr;
    planeRowStart = rowInverse = rowDistance = nullptr;
    mirrorFrame = nullptr;
    swsurface_destroy();
}

uint8_t* renderview_frame() {
    return swsurface_getBuffer();
}
int renderview_width() {
    return buffers.width;
}
int renderview_height() {
    return buffers.height;
}

int renderview_loadArt(const std::string& folder) {
    if (vfs_addSearchDir(folder.c_str(), 0) != 0) return -1;
    tiles_loadArtFiles("tiles000.art", int64_t(64) << 20);
    palette_load();
    if (!(paletteLoadFlags & PALETTE_HAS_PALETTE) || !(paletteLoadFlags & PALETTE_HAS_SHADES)) return -1;
    return 0;
}

int renderview_loadMap(const std::string& path, int32_t* x, int32_t* y, int32_t* z, int16_t* angle,
                       int16_t* sector) {
    int32_t start[3] = {};
    int16_t a = 0, s = 0;
    // The path names a file as given, not a name to look for in the search folders.
    const int32_t oldMode = pathsearchmode;
    pathsearchmode = 1;
    const int result = engineReadMap(path.c_str(), MAPREAD_SKIP_LUSTER | MAPREAD_SKIP_EXTRAS, start, &a, &s);
    pathsearchmode = oldMode;
    if (result >= 0) {
        *x = start[0];
        *y = start[1];
        *z = start[2];
        *angle = a;
        *sector = s;
    }
    return result;
}

int renderview_draw(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector) {
    currentRendmode = 0;
    return drawrooms(x, y, z, angleQ16, horizonQ16, sector);
}

int renderview_writePng(const std::string& path) {
    const uint8_t* frame = renderview_frame();
    if (!frame) return -1;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return -1;
    pngwriter_setPalette(basePalettes[0] ? basePalettes[0] : defaultPalette, 256);
    const int result = pngwriter_write(file, buffers.width, buffers.height, PNG_COLOUR_PALETTE, frame);
    if (std::fclose(file) != 0 || result != 0) {
        std::remove(path.c_str());
        return -1;
    }
    return 0;
}

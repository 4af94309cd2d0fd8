#include "tools/render/render_view.h"

#include "engine/art/hightile.h"
#include "engine/art/palette.h"
#include "engine/art/parallaxsky.h"
#include "engine/art/tiles.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/view3d/classic_view.h"
#include "engine/video/pngwriter.h"
#include "engine/video/videomode.h"
#include "engine/core/divide.h"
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

struct HeadlessFrame {
    int width = 0;
    int height = 0;
};
HeadlessFrame frame;

} // namespace

int renderview_initEngine() {
    // Built on every call: a test's reset empties the tables.
    initDivisionTables();
    initLookupTables();
    initInverse24Table();
    mapdata_init();
    // Every palette's tint white, as the engine's start-up leaves them: the GL renderers multiply a
    // model's colour by its palette's tint and by palette 255's, so zeroed tints draw models black.
    // Kept when already set up, so that tints and replacements a DEF file made survive.
    if (hightileInitCount == 0) hightile_reset();
    // The default sky, as the game makes it at start-up: two panels, horizon an eighth of the way.
    if (parallaxSkyCount == 0) {
        ParallaxSky* sky = parallaxSkyFindOrAdd(-1);
        sky->lognumtiles = 1;
        sky->horizfrac = 8192;
    }
    return 0;
}

int renderview_openFrame(int width, int height) {
    if (width < 64 || width > 8192 || height < 48 || height > 8192) return -1;
    renderview_closeFrame();
    bpp = 8;
    sdlayer_noGl = 1;
    currentRendmode = 0;
    xdim = videoModeWidth = width;
    ydim = videoModeHeight = height;
    sdlayer_rowOffsetsDirty = 1;
    // The same buffers and 8-bit surface a software 3D mode gets, without a window.
    if (videomode_setUpBuffers(width, height) != 0 || !swsurface_getBuffer()) {
        renderview_closeFrame();
        return -1;
    }
    frame.width = width;
    frame.height = height;
    classicCachedView[0] = classicCachedView[1] = classicCachedView[2] = -1;
    renderview_setWindow(0, 0, width - 1, height - 1);
    return 0;
}

void renderview_setWindow(int x1, int y1, int x2, int y2) {
    videoSetViewWindow(x1, y1, x2, y2);
    // A fixed square aspect, whatever the settings say, so a frame depends on the pose alone.
    setaspect(65536, 65536);
}

void renderview_closeFrame() {
    videomode_freeBuffers();
    swsurface_destroy();
    frame = {};
}

uint8_t* renderview_frame() {
    return swsurface_getBuffer();
}
int renderview_width() {
    return frame.width;
}
int renderview_height() {
    return frame.height;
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

namespace {
void (*storeySpritePass)();
void storeySprites(int32_t, int32_t, int32_t, int, int) {
    if (storeySpritePass) storeySpritePass();
}
} // namespace

int renderview_drawView(int32_t x, int32_t y, int32_t z, int32_t angleQ16, int32_t horizonQ16, int16_t sector,
                        void (*spritePass)()) {
    currentRendmode = 0;
    // A frame as the 3D view draws it: the storeys beyond room-over-room bunches (nothing extra on maps
    // without them), the camera's own storey, then its sprites and masked walls far to near.
    storeySpritePass = spritePass;
    yaxPrepareDraw();
    const int result = drawrooms(x, y, z, angleQ16, horizonQ16, sector);
    yaxDrawRooms(spritePass ? storeySprites : nullptr, sector, 0, 0);
    if (spritePass) spritePass();
    drawmasked();
    return result;
}

int renderview_writePng(const std::string& path) {
    const uint8_t* pixels = renderview_frame();
    if (!pixels) return -1;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return -1;
    pngwriter_setPalette(basePalettes[0] ? basePalettes[0] : defaultPalette, 256);
    const int result = pngwriter_write(file, frame.width, frame.height, PNG_COLOUR_PALETTE, pixels);
    if (std::fclose(file) != 0 || result != 0) {
        std::remove(path.c_str());
        return -1;
    }
    return 0;
}

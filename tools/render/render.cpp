// ostravel-render: draws one frame of a map with the software renderer, headless, and writes it as PNG.
//
//   ostravel-render MAP ART-FOLDER X Y Z ANG HORIZ WIDTH HEIGHT OUT.png
//   ostravel-render --map=MAP --art=FOLDER --x=X --y=Y --z=Z --ang=ANG --horiz=HORIZ --width=W --height=H
//                   --out=OUT.png
//   --game-sprites (anywhere) runs the game's pass over the view's sprites as the editor's 3D view does
//   (item sizes, sector light, turning, voxels).
//
// ANG is in 2048 units per turn, HORIZ 100 for a level view. The camera is in the sector that holds
// X, Y and Z (its heights included, so the storey of a stacked map is found), else in the map's start
// sector. Named options may be given in any order and mixed with the positional form; a named option
// overrides its position.
//
//   --aspect=RANGE,YXASPECT   (named only) the viewing range and y/x aspect, 65536 = 1.0, instead of
//                             1.0 and 1.0: the editor's 3D view uses 65536 * 3 * WIDTH / (4 * HEIGHT)
//                             and 81920, so a 4:3 frame of the editor's is --aspect=65536,81920.
//                             In render mode 4 only RANGE acts: Luster's projection takes the frame's
//                             width / height as its aspect (r_pr_customaspect overrides) and ignores
//                             YXASPECT.
//   The view visibility (depth shading) is the editor's: the game's value kept in the map.
//   --rendermode=0|3|4        (named only) 0 the software renderer (the default); 3 Prism in a hidden
//                             32-bit OpenGL window (needs a display), read back with each pixel written
//                             as the palette entry of its colour; pixels of no palette colour are written
//                             as 0 and counted on stderr.
//   --rendermode=4            (named only) Luster, the lit renderer, in the same hidden window, read back
//                             and mapped to the palette as for 3.
//                             Two frames are drawn and the second is kept: shadow maps follow the lights
//                             seen in the frame before.
//   --mhk=FILE                (named only) applies the map hacks of FILE after the map is loaded (in
//                             render mode 4 once Luster has started): the sprites' model settings in
//                             every mode, the lights only where Luster draws.
//   --pick=X,Y                (named only) asks the renderer what lies under frame pixel (X, Y) (from the
//                             top-left corner) and prints "aimKind K aimSector S aimIndex I" on stdout;
//                             in render mode 4 the pick frame is decoded and the view drawn again.
//   --rgb                     (named only, render modes 3 and 4) writes the frame read back as an RGB
//                             image instead of palette indices (lit colours are no palette colours).
//   --set="CVAR VALUE"        (named only, repeatable) sets a console variable before drawing.
//   --def=FILE                (named only) reads a DEF file (models, skins, replacements) after the ART;
//                             its relative names are found through the file search, the ART folder
//                             and the DEF file's own folder included.
//                             Its voxels are meshed for Prism as a 3D mode set would.
#include "app/install.h"
#include "engine/art/defs.h"
#include "engine/art/palette_display.h"
#include "engine/art/voxel.h"
#include "engine/core/memory.h"
#include "engine/console/baselayer_cvars.h"
#include "engine/console/osd.h"
#include "engine/files/vfs.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/luster/maphack.h"
#include "engine/map/sectorsearch.h"
#include "engine/video/pngwriter.h"
#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/prism/prism_shader.h"
#include "engine/view3d/classic_rorpasses.h"
#include "engine/view3d/classic_tsprite.h"
#include "engine/core/upcalls.h"
#include "engine/view3d/classic_view.h"
#include "engine/video/engine.h"
#include "engine/video/videomode.h"
#include "game/gameext.h"
#include "engine/view3d/classic_state.h"
#include "tools/render/render_view.h"

#include <SDL.h>

#include <cstdio>
#include <map>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kNames[] = {"map", "art", "x", "y", "z", "ang", "horiz", "width", "height", "out"};
constexpr int kCount = 10;

int usage() {
    std::fprintf(stderr,
                 "usage: ostravel-render MAP ART-FOLDER X Y Z ANG HORIZ WIDTH HEIGHT OUT.png\n"
                 "   or: ostravel-render --map= --art= --x= --y= --z= --ang= --horiz= --width= --height= "
                 "--out=\n"
                 "   either with --aspect=RANGE,YXASPECT (65536 = 1.0; 1.0 and 1.0 without it; render\n"
                 "   mode 4 takes RANGE only, its aspect is the frame's width / height) and\n"
                 "   --game-sprites, --rendermode=0|3|4, --mhk=FILE, --def=FILE, --rgb, --pick=X,Y and\n"
                 "   --set=\"CVAR VALUE\" (repeatable)\n");
    return 2;
}

bool parseInt(const std::string& text, long min, long max, int32_t* out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || value < min || value > max) return false;
    *out = int32_t(value);
    return true;
}

// Applies a map-hack file, with a warning when it cannot be read. The file search finds names only: a
// path with a folder that is not found puts its folder into the search, as for the DEF file.
void loadMapHacks(const std::string& file) {
    if (maphack_load(file.c_str()) == 0) return;
    const size_t slash = file.find_last_of('/');
    if (slash != std::string::npos && vfs_addSearchDir(file.substr(0, slash + 1).c_str(), 1) == 0 &&
        maphack_load(file.substr(slash + 1).c_str()) == 0)
        return;
    std::fprintf(stderr, "ostravel-render: cannot read map hacks \"%s\"\n", file.c_str());
}

// Prism's frame of the pose in a hidden OpenGL window the size of the frame, turned into palette
// indices in the frame's buffer. The number of pixels of no palette colour, or -1 without a window.
int drawPrism(int32_t x, int32_t y, int32_t z, int32_t ang, int32_t horiz, int16_t sector, int width,
              int height, const std::vector<std::string>& settings, int mode, const std::string& mapHacks,
              std::vector<uint8_t>* rgbOut) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return -1;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window* window =
        SDL_CreateWindow("ostravel-render", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        if (window) SDL_DestroyWindow(window);
        return -1;
    }
    SDL_GL_MakeCurrent(window, context);
    glapi_resolve(nullptr);
    baselayer_detectGlInfo();
    // One frame gains nothing from the compressed texture cache, and the tool should leave no files
    // behind in the folder it runs in; --set="r_texcache 1" still turns it on.
    osd_dispatch("r_texcache 0", 1);
    for (const std::string& line : settings)
        osd_dispatch(line.c_str(), 1);
    currentRendmode = mode;
    bpp = 32;
    palette_setCurrent(0, 0, 0);
    prism_setupGL();
    if (mode == 4) {
        if (!lusterCalls.startup || !lusterCalls.startup()) {
            std::fprintf(stderr, "ostravel-render: the lit renderer cannot start on this driver\n");
            currentRendmode = 0;
            bpp = 8;
            SDL_GL_DeleteContext(context);
            SDL_DestroyWindow(window);
            return -2;
        }
    }
    if (!mapHacks.empty()) loadMapHacks(mapHacks);
    // The voxels the DEF file named, meshed as the mode set does.
    for (int slot = 0; slot < MAXVOXELS; slot++) {
        if (!voxelFileNames[slot] || !modelCalls.meshVoxelSlot) continue;
        modelCalls.meshVoxelSlot(slot, voxelFileNames[slot], float(voxelScale[slot]) / 65536.0f);
        memory_free(voxelFileNames[slot]);
        voxelFileNames[slot] = nullptr;
    }
    for (int pass = 0; pass < (mode == 4 ? 2 : 1); pass++) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Luster reaches the other storeys through the bunches itself.
        if (mode == 3) yaxPrepareDraw();
        drawrooms(x, y, z, ang, horiz, sector);
        if (mode == 3) yaxDrawRooms(nullptr, sector, 0, 0);
        drawmasked();
        // Luster answers a pick from the frame of code colours just drawn; that frame does not count.
        if (mode == 4 && aimRequest == 2 && lusterCalls.pickObject) {
            lusterCalls.pickObject();
            pass--;
        }
    }
    glFinish();
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (mode == 4 && lusterCalls.shutdown) lusterCalls.shutdown();
    bpp = 8;
    currentRendmode = 0;
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);

    if (rgbOut) {
        rgbOut->resize(size_t(width) * height * 3);
        for (int row = 0; row < height; row++)
            for (int col = 0; col < width; col++)
                for (int c = 0; c < 3; c++)
                    (*rgbOut)[(size_t(row) * width + col) * 3 + size_t(c)] =
                        rgba[(size_t(height - 1 - row) * width + col) * 4 + size_t(c)];
        return 0;
    }
    std::map<uint32_t, int> index;
    for (int i = 255; i >= 0; i--)
        index[palette_getColor(i) & 0xFFFFFF] = i;
    int offPalette = 0;
    uint8_t* frame = renderview_frame();
    for (int row = 0; row < height; row++)
        for (int col = 0; col < width; col++) {
            const uint8_t* p = &rgba[(size_t(height - 1 - row) * width + col) * 4];
            const auto it = index.find(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
            if (it == index.end()) offPalette++;
            frame[size_t(row) * width + col] = it == index.end() ? 0 : uint8_t(it->second);
        }
    return offPalette;
}

int writeRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return -1;
    const int result = pngwriter_write(file, width, height, PNG_COLOUR_RGB, rgb.data());
    if (std::fclose(file) != 0 || result != 0) {
        std::remove(path.c_str());
        return -1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> values(kCount);
    std::vector<bool> given(kCount, false);
    std::string aspect;
    std::vector<std::string> settings;
    std::string defFile;
    int32_t renderMode = 0;
    std::string mapHacks;
    bool rgb = false;
    int32_t pickX = -1, pickY = -1;
    bool pick = false;
    int position = 0;
    bool gameSprites = false;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg.rfind("--aspect=", 0) == 0) {
            aspect = arg.substr(9);
            continue;
        }
        if (arg.rfind("--rendermode=", 0) == 0) {
            if (!parseInt(arg.substr(13), 0, 4, &renderMode) || renderMode == 1 || renderMode == 2) {
                std::fprintf(stderr, "ostravel-render: --rendermode takes 0, 3 or 4\n");
                return usage();
            }
            continue;
        }
        if (arg.rfind("--pick=", 0) == 0) {
            const std::string xy = arg.substr(7);
            const size_t comma = xy.find(',');
            if (comma == std::string::npos || !parseInt(xy.substr(0, comma), 0, 65535, &pickX) ||
                !parseInt(xy.substr(comma + 1), 0, 65535, &pickY)) {
                std::fprintf(stderr, "ostravel-render: --pick takes X,Y\n");
                return usage();
            }
            pick = true;
            continue;
        }
        if (arg == "--rgb") {
            rgb = true;
            continue;
        }
        if (arg.rfind("--mhk=", 0) == 0) {
            mapHacks = arg.substr(6);
            continue;
        }
        if (arg.rfind("--set=", 0) == 0) {
            settings.push_back(arg.substr(6));
            continue;
        }
        if (arg.rfind("--def=", 0) == 0) {
            defFile = arg.substr(6);
            continue;
        }
        if (arg == "--game-sprites") {
            gameSprites = true;
            continue;
        }
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            int k = 0;
            while (k < kCount && name != kNames[k])
                k++;
            if (k == kCount || eq == std::string::npos) return usage();
            values[k] = arg.substr(eq + 1);
            given[k] = true;
        } else {
            while (position < kCount && given[position])
                position++;
            if (position >= kCount) return usage();
            values[position] = arg;
            given[position++] = true;
        }
    }
    for (int k = 0; k < kCount; k++)
        if (!given[k]) return usage();

    int32_t x, y, z, ang, horiz, width, height;
    if (!parseInt(values[2], -1048576, 1048576, &x) || !parseInt(values[3], -1048576, 1048576, &y) ||
        !parseInt(values[4], -16777216, 16777216, &z) || !parseInt(values[5], -32768, 32767, &ang) ||
        !parseInt(values[6], -1000, 1000, &horiz) || !parseInt(values[7], 64, 8192, &width) ||
        !parseInt(values[8], 48, 8192, &height)) {
        std::fprintf(stderr, "ostravel-render: a number is out of range\n");
        return usage();
    }

    int32_t range = 65536, yxAspect = 65536;
    if (!aspect.empty()) {
        const size_t comma = aspect.find(',');
        if (comma == std::string::npos || !parseInt(aspect.substr(0, comma), 1, 16777216, &range) ||
            !parseInt(aspect.substr(comma + 1), 1, 16777216, &yxAspect)) {
            std::fprintf(stderr, "ostravel-render: --aspect takes RANGE,YXASPECT, both 1..16777216\n");
            return usage();
        }
    }

    app_install();
    baselayer_registerCvars();
    renderview_initEngine();
    if (renderview_loadArt(values[1]) != 0) {
        std::fprintf(stderr, "ostravel-render: no palette.dat with shade tables in \"%s\"\n",
                     values[1].c_str());
        return 1;
    }
    if (!defFile.empty() && defs_loadFile(defFile.c_str()) != 0) {
        // A path with a folder: the folder joins the file search (for the files the DEF names as well).
        const size_t slash = defFile.find_last_of('/');
        if (slash != std::string::npos && vfs_addSearchDir(defFile.substr(0, slash + 1).c_str(), 1) == 0)
            defFile = defFile.substr(slash + 1);
    }
    if (!defFile.empty() && defs_loadFile(defFile.c_str()) != 0) {
        std::fprintf(stderr, "ostravel-render: cannot read the DEF file \"%s\"\n", defFile.c_str());
        return 1;
    }
    int32_t sx, sy, sz;
    int16_t sa, sector;
    const int loaded = renderview_loadMap(values[0], &sx, &sy, &sz, &sa, &sector);
    if (loaded < 0) {
        std::fprintf(stderr, "ostravel-render: cannot load map \"%s\" (%d)\n", values[0].c_str(), loaded);
        return 1;
    }
    // The editor's view visibility: the engine starts with 512 and the game takes the map's own value
    // after each load (sector 0's extra, else 2), so depth shading is the editor's.
    viewVisibility = gameext_visibilityOfMap();
    // The camera's sector, its height included: on a map of stacked storeys every storey's sector holds
    // the point in plan, and the start sector would put the camera in the wrong storey. A camera outside
    // every sector's heights keeps the start sector.
    if (int16_t inside = sector; updatesectorz(x, y, z, &inside) >= 0) sector = inside;
    if (renderview_openFrame(width, height) != 0) {
        std::fprintf(stderr, "ostravel-render: cannot make a %dx%d frame\n", width, height);
        return 1;
    }
    setaspect(range, yxAspect);
    std::memset(renderview_frame(), 0, size_t(width) * size_t(height));
    std::vector<uint8_t> rgbFrame;
    if (pick) {
        // Prism runs its aim test only for the editor (while the editor-status flag is up); the tool
        // asks in the editor's place.
        mapCalls.yaxInMap = [] { return 1; };
        aimPointX = pickX;
        aimPointY = pickY;
        aimRequest = 2;
        aimKind = -1;
        aimSector = -1;
        aimIndex = -1;
    }
    if (renderMode >= 3) {
        const int offPalette = drawPrism(x, y, z, ang << 16, horiz << 16, sector, width, height, settings,
                                         renderMode, mapHacks, rgb ? &rgbFrame : nullptr);
        if (offPalette == -2) {
            renderview_closeFrame();
            return 1;
        }
        if (offPalette < 0) {
            std::fprintf(stderr, "ostravel-render: no OpenGL window: %s\n", SDL_GetError());
            renderview_closeFrame();
            return 1;
        }
        if (!rgb) std::fprintf(stderr, "ostravel-render: %d pixels of no palette colour\n", offPalette);
    } else {
        for (const std::string& line : settings)
            osd_dispatch(line.c_str(), 1);
        if (!mapHacks.empty()) loadMapHacks(mapHacks);
        renderview_drawView(x, y, z, ang << 16, horiz << 16, sector,
                            gameSprites ? gameHooks.prepareViewSprites : nullptr);
    }
    if (pick)
        std::printf("aimKind %d aimSector %d aimIndex %d\n", int(aimKind), int(aimSector), int(aimIndex));
    const int written = rgb && renderMode >= 3 ? writeRgbPng(values[9], width, height, rgbFrame)
                                               : renderview_writePng(values[9]);
    renderview_closeFrame();
    if (written != 0) {
        std::fprintf(stderr, "ostravel-render: cannot write \"%s\"\n", values[9].c_str());
        return 1;
    }
    return 0;
}

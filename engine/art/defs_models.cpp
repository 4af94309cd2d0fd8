// The DEF statements for models and voxels. The model store is reached only through modelCalls; every
// call goes through a wrapper here that gives the store's "no such model" answer while its entry is
// empty. Tile, palette, skin and voxel numbers are compared unsigned, so negative numbers are refused
// with the large ones.
#include "engine/art/defs_models.h"

#include "engine/art/defs_check.h"
#include "engine/art/defs_local.h"
#include "engine/art/defs_read.h"

#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/core/log.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"

#include <cmath>
#include <cstdint>

// Turns model and voxel statements into calls on the model store and into entries of the voxel
// tables. Control enters at defs_modelStatement, which hands each statement to its handler. The
// single-line statements build on one another through defModelState: definemodel chooses the model
// that later frame, anim and skin lines extend, and definevoxel the slot that definevoxeltiles
// assigns. A model block uses the same state, but gathers its settings and errors in a ModelBlock
// and settles them at its end, by applying the settings or removing the model.
DefModelState defModelState;

namespace {

// The state outlives a load, so without this reset the current model and skin numbers of one test
// would reach the next.
const TestResetHook resetHook([] { defModelState = {}; });

// The render mode of the lit renderer, which needs per-vertex lighting data of every MD3 model.
constexpr int LIT_RENDER_MODE = 4;

// The map palettes of a tile's skin list (as for replacement images).
enum : int { SKIN_NORMAL = 252, SKIN_SPECULAR = 253, SKIN_GLOW = 254, SKIN_DETAIL = 255 };

// ---- the model store, through its table ----

int storeLoad(const char* file) {
    return modelCalls.loadModel ? modelCalls.loadModel(file) : -1;
}
void storeSetFields(int model, double scale, int32_t shade, double zadd, double yoffset, int32_t flags) {
    if (modelCalls.setModelFields)
        modelCalls.setModelFields(model, float(scale), shade, float(zadd), float(yoffset), flags);
}
int storeDefineFrame(int model, const char* name, int tile, int skin, int palette, float smooth) {
    // -1 is negative but is neither -2 nor -3, so callers stop their tile loops without logging a
    // message about the name or the tile.
    return modelCalls.defineFrame ? modelCalls.defineFrame(model, name, tile, skin, palette, smooth) : -1;
}
int storeDefineAnimation(int model, const char* start, const char* end, int32_t fps, int flags) {
    return modelCalls.defineAnimation ? modelCalls.defineAnimation(model, start, end, fps, flags) : -1;
}
int storeDefineSkin(int model, const char* file, int palette, int skin, int surface, int flags,
                    double parameter, double specpower, double specfactor) {
    if (!modelCalls.defineSkin) return -1;
    return modelCalls.defineSkin(model, file, palette, skin, surface, flags, float(parameter),
                                 float(specpower), float(specfactor));
}
int storeDefineHud(int model, int tile, double x, double y, double z, int32_t angle, int32_t flags,
                   int32_t fov) {
    if (!modelCalls.defineHud) return -1;
    // The three integers are narrowed to 16 bits: an angle of 66048 arrives as 512, while a field
    // of view of -1 stays -1.
    return modelCalls.defineHud(model, tile, float(x), float(y), float(z), int16_t(angle), int16_t(flags),
                                int16_t(fov));
}
void storePrepareLighting(int model) {
    // The && chain tests renderMode before calling it, so an empty video table simply means no
    // lighting is prepared.
    if (videoCalls.renderMode && videoCalls.renderMode() == LIT_RENDER_MODE &&
        modelCalls.prepareModelLighting)
        modelCalls.prepareModelLighting(model);
}

// ---- helpers ----

using defsread::lookup;
using defsread::openBlock;
using defsread::readDouble;
using defsread::readInt;
using defsread::readString;
using defsread::readSymbol;

// A number truncated toward zero to an int32, saturating (NaN gives 0), as a script may write any value.
int32_t truncateToInt32(double value) {
    // NaN has to go first: it fails both comparisons below and would reach the cast, which is
    // undefined for NaN and for values outside the int32 range.
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

// The skin number new skins are recorded under: a negative selection counts as skin 0.
int skinNumber() {
    // The negative value itself stays in the state; it is mapped to 0 at each use, here and
    // through frameSkinNumber.
    return defModelState.currentSkin < 0 ? 0 : defModelState.currentSkin;
}
// Frames keep only the low 8 bits of it.
int frameSkinNumber() {
    return skinNumber() & 0xff;
}
// A skin after frames starts the next skin number.
void skinStep() {
    // Skins in a row share a number until a frame has used it. After a restart, the order skin,
    // skin, frame, skin records the first two skins and the frame under 0 and the last skin under
    // 1. The step counts from lastSkin, not from the selected skin, so after "selectmodelskin 5"
    // and a frame the next skin gets lastSkin + 1, not 6.
    DefModelState& s = defModelState;
    if (!s.frameSeen) return;
    s.lastSkin++;
    s.currentSkin = s.lastSkin;
    s.frameSeen = false;
}
// Clearing frameSeen matters as much as the numbers: left set, it would make the first skin of the
// next model step to 1 at once.
void restartSkins() {
    defModelState.lastSkin = 0;
    defModelState.currentSkin = 0;
    defModelState.frameSeen = false;
}

// ---- the single-line model statements ----

void statementDefineModel(ScriptFile* script) {
    char* file;
    double scale;
    int32_t shade;
    // The reads stop at the first failure, before the state is touched, so an incomplete statement
    // leaves the former model current.
    if (!readString(script, &file) || !readDouble(script, &scale) || !readInt(script, &shade)) return;
    // The answer is stored even when negative. Frame, anim and skin lines that follow a failed
    // load are then refused instead of being added to the model before it.
    defModelState.currentModel = storeLoad(file);
    if (defModelState.currentModel < 0) {
        LOG_F(LOG_WARNING, "Failed loading MD2/MD3 model %s", file);
        return;
    }
    // This statement has no words for the offsets and flags, so they are set to zero; only scale
    // and shade come from the script.
    storeSetFields(defModelState.currentModel, scale, shade, 0.0, 0.0, 0);
    storePrepareLighting(defModelState.currentModel);
    restartSkins();
}

void statementDefineModelFrame(ScriptFile* script, const char* keyword) {
    char* name;
    int32_t first, last;
    if (!readString(script, &name) || !readSymbol(script, &first) || !readSymbol(script, &last)) return;
    // The range is checked ahead of the model, so a line wrong in both ways reports its range.
    if (defs_checkTileRange("definemodelframe", &first, &last, script, keyword)) return;
    const int32_t model = defModelState.currentModel;
    if (model < 0) {
        DEF_LOG(LOG_ERROR, script, keyword, "model: invalid model id for frame");
        return;
    }
    // The first refusal ends the loop, giving one message rather than one per tile. Tiles handled
    // before it keep their frame, since a single-line statement does not remove the model.
    for (int32_t tile = first; tile <= last; tile++) {
        const int result = storeDefineFrame(model, name, tile, frameSkinNumber(), 0, 0.0f);
        if (result == -3) DEF_LOG(LOG_ERROR, script, keyword, "definemodelframe: invalid frame name");
        if (result == -2) DEF_LOG(LOG_ERROR, script, keyword, "definemodelframe: invalid tile number");
        if (result < 0) break;
    }
    // Set even when the loop stopped early, so the next skin starts a new number either way.
    defModelState.frameSeen = true;
}

void statementDefineModelAnim(ScriptFile* script, const char* keyword) {
    char *start, *end;
    double fps;
    int32_t flags;
    if (!readString(script, &start) || !readString(script, &end) || !readDouble(script, &fps) ||
        !readInt(script, &flags))
        return;
    const int32_t model = defModelState.currentModel;
    if (model < 0) {
        DEF_LOG(LOG_ERROR, script, keyword, "model: invalid model id for anim");
        return;
    }
    // The rate is scaled and then truncated: 10 frames per second gives 655.36, stored as 655. The
    // saturating conversion keeps a huge rate from overflowing.
    const int result = storeDefineAnimation(model, start, end, truncateToInt32(fps * 65.536), flags);
    if (result == -3) DEF_LOG(LOG_ERROR, script, keyword, "definemodelanim: invalid end frame name");
    if (result == -2) DEF_LOG(LOG_ERROR, script, keyword, "definemodelanim: invalid start frame name");
}

void statementDefineModelSkin(ScriptFile* script, const char* keyword) {
    int32_t palette;
    char* file;
    if (!readSymbol(script, &palette) || !readString(script, &file)) return;
    // Stepping comes before the file test, so a skin whose file is missing still uses up its
    // number and later skins are numbered the same whether or not it exists.
    skinStep();
    if (common_checkFileExists(file) != 0) return;
    const int32_t model = defModelState.currentModel;
    if (model < 0) {
        DEF_LOG(LOG_ERROR, script, keyword, "model: invalid model id for skin");
        return;
    }
    // A negative palette is refused here with the large ones rather than handed to the store.
    const int result = uint32_t(palette) > 255u
                           ? -3
                           : storeDefineSkin(model, file, palette, skinNumber(), 0, 0, 0.0, 1.0, 1.0);
    // -3 comes either from the range test above or from the store, and both mean a bad palette, so
    // one message serves.
    if (result == -3)
        DEF_LOG(LOG_ERROR, script, keyword, "definemodelskin: invalid palette index %d", palette);
    if (result == -2) DEF_LOG(LOG_ERROR, script, keyword, "definemodelskin: invalid filename %s", file);
}

void clearTileModels(int32_t first, int32_t last) {
    // The entry is tested once for the whole range. The loop itself checks no bounds, so callers
    // must pass a range that has been through defs_checkTile or defs_checkTileRange.
    if (!modelCalls.clearTileModel) return;
    for (int32_t tile = first; tile <= last; tile++)
        modelCalls.clearTileModel(tile);
}

// ---- the model block ----

enum ModelKey : int32_t {
    MDL_SCALE,
    MDL_SHADE,
    MDL_ZADD,
    MDL_YOFFSET,
    MDL_FLAGS,
    MDL_FRAME,
    MDL_ANIM,
    // This key and the four after it all lead to skinBlock, which receives the key and derives the
    // palette from it.
    MDL_SKIN,
    MDL_DETAIL,
    MDL_GLOW,
    MDL_SPECULAR,
    MDL_NORMAL,
    MDL_HUD,
};
const DefToken modelTokens[] = {
    {"scale", MDL_SCALE},   {"shade", MDL_SHADE}, {"zadd", MDL_ZADD},         {"yoffset", MDL_YOFFSET},
    {"flags", MDL_FLAGS},   {"frame", MDL_FRAME}, {"anim", MDL_ANIM},         {"skin", MDL_SKIN},
    {"detail", MDL_DETAIL}, {"glow", MDL_GLOW},   {"specular", MDL_SPECULAR}, {"normal", MDL_NORMAL},
    {"hud", MDL_HUD},
};

enum FrameKey : int32_t { FRM_NAME, FRM_TILE, FRM_TILE0, FRM_TILE1, FRM_PAL, FRM_SMOOTH };
const DefToken frameTokens[] = {
    {"name", FRM_NAME},
    {"frame", FRM_NAME},
    {"tile", FRM_TILE},
    {"tile0", FRM_TILE0},
    {"tile1", FRM_TILE1},
    {"pal", FRM_PAL},
    {"smoothduration", FRM_SMOOTH},
};

enum AnimKey : int32_t { ANM_FRAME0, ANM_FRAME1, ANM_FPS, ANM_FLAGS };
const DefToken animTokens[] = {
    {"frame0", ANM_FRAME0}, {"frame1", ANM_FRAME1}, {"fps", ANM_FPS}, {"flags", ANM_FLAGS}};

enum SkinKey : int32_t {
    SKN_PAL,
    SKN_FILE,
    SKN_SURFACE,
    SKN_PARAMETER,
    SKN_SPECPOWER,
    SKN_SPECFACTOR,
    SKN_NOCOMPRESS,
    SKN_NODOWNSIZE,
    SKN_FORCEFILTER,
    SKN_ARTQUALITY,
};
// Words that share a key write the same variable, so the later one in a block wins: "specpower 2"
// followed by "parallaxscale 3" leaves 3.
const DefToken skinTokens[] = {
    {"pal", SKN_PAL},
    {"file", SKN_FILE},
    {"surf", SKN_SURFACE},
    {"surface", SKN_SURFACE},
    {"intensity", SKN_PARAMETER},
    {"scale", SKN_PARAMETER},
    {"detailscale", SKN_PARAMETER},
    {"specpower", SKN_SPECPOWER},
    {"specularpower", SKN_SPECPOWER},
    {"parallaxscale", SKN_SPECPOWER},
    {"specfactor", SKN_SPECFACTOR},
    {"specularfactor", SKN_SPECFACTOR},
    {"parallaxbias", SKN_SPECFACTOR},
    {"nocompress", SKN_NOCOMPRESS},
    {"nodownsize", SKN_NODOWNSIZE},
    {"forcefilter", SKN_FORCEFILTER},
    {"artquality", SKN_ARTQUALITY},
};

enum HudKey : int32_t {
    HUD_TILE,
    HUD_TILE0,
    HUD_TILE1,
    HUD_XADD,
    HUD_YADD,
    HUD_ZADD,
    HUD_ANGADD,
    HUD_FOV,
    HUD_HIDE,
    HUD_NOBOB,
    HUD_FLIPPED,
    HUD_NODEPTH,
};
const DefToken hudTokens[] = {
    {"tile", HUD_TILE}, {"tile0", HUD_TILE0}, {"tile1", HUD_TILE1},     {"xadd", HUD_XADD},
    {"yadd", HUD_YADD}, {"zadd", HUD_ZADD},   {"angadd", HUD_ANGADD},   {"fov", HUD_FOV},
    {"hide", HUD_HIDE}, {"nobob", HUD_NOBOB}, {"flipped", HUD_FLIPPED}, {"nodepth", HUD_NODEPTH},
};

// What a model block collects; `error` removes the model after the block.
struct ModelBlock {
    // The initial values are what the store receives for keys the block does not name.
    double scale = 1.0;
    int32_t shade = 0;
    double zadd = 0.0, yoffset = 0.0;
    int32_t flags = 0;
    int32_t framePalette = 0; // stays for the block's later frames
    // Sub-blocks raise this and nothing lowers it again. Reading goes on after an error, so one
    // pass can report several mistakes before the model is dropped.
    bool error = false;
};

void frameBlock(ScriptFile* script, ModelBlock* block) {
    // Taken before openBlock reads on, so messages logged after the loop give the line of the
    // sub-block's keyword rather than of its last token.
    const char* subKeyword = script->tokenStart;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    char* name = nullptr;
    // With no tile given, both ends stay -1, which the unsigned range check refuses. With only
    // "tile0 5", the range 5..-1 is swapped to -1..5 and refused as well.
    int32_t first = -1, last = -1;
    double smooth = 0.1;
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, frameTokens);
        if (id == -2) break;
        switch (id) {
        case FRM_NAME:
            readString(script, &name);
            break;
        case FRM_TILE:
            // "tile" sets both ends, so a later "tile1" can still widen it: tile 10 and then tile1
            // 12 covers 10..12.
            readSymbol(script, &first);
            last = first;
            break;
        case FRM_TILE0:
            readSymbol(script, &first);
            break;
        case FRM_TILE1:
            readSymbol(script, &last);
            break;
        case FRM_PAL:
            readSymbol(script, &block->framePalette);
            break;
        case FRM_SMOOTH:
            scriptfile_readDouble(script, &smooth);
            break;
        default:
            break;
        }
    }
    if (defs_checkTileRange("model: frame", &first, &last, script, subKeyword)) {
        block->error = true;
        return;
    }
    const int32_t model = defModelState.currentModel;
    if (model < 0) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid model id for frame");
        return;
    }
    // Palette variants are kept per palette number 0..255; anything else is no palette.
    if (uint32_t(block->framePalette) > 255u) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid palette index for frame");
        block->error = true;
        return;
    }
    // Too long a smoothing time is cut to 1 and costs a warning only; the frame is still defined
    // and the model kept.
    if (smooth > 1.0) {
        DEF_LOG(LOG_WARNING, script, subKeyword, "model: smoothduration value %.3f out of range", smooth);
        smooth = 1.0;
    }
    // If tile 11 of 10..12 is refused, tile 10 already has its frame. That is why any negative
    // answer marks the block as bad: removing the model afterwards also disposes of such half-done
    // ranges.
    for (int32_t tile = first; tile <= last; tile++) {
        const int result =
            storeDefineFrame(model, name, tile, frameSkinNumber(), block->framePalette, float(smooth));
        if (result == -3) DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid frame name");
        if (result == -2) DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid tile number");
        if (result < 0) {
            block->error = true;
            break;
        }
    }
    // Lets a skin sub-block placed after this frame start the next skin number.
    defModelState.frameSeen = true;
}

void animBlock(ScriptFile* script, ModelBlock* block) {
    const char* subKeyword = script->tokenStart;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    char *start = nullptr, *end = nullptr;
    // A block without "fps" runs at 1 frame per second, which reaches the store as 65.
    double fps = 1.0;
    int32_t flags = 0;
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, animTokens);
        if (id == -2) break;
        if (id == ANM_FRAME0)
            readString(script, &start);
        else if (id == ANM_FRAME1)
            readString(script, &end);
        else if (id == ANM_FPS)
            scriptfile_readDouble(script, &fps);
        else if (id == ANM_FLAGS)
            readSymbol(script, &flags);
    }
    // Tested separately so that a block lacking both names gets both messages before it is given
    // up.
    if (!start) DEF_LOG(LOG_ERROR, script, subKeyword, "model: missing start frame");
    if (!end) DEF_LOG(LOG_ERROR, script, subKeyword, "model: missing end frame");
    if (!start || !end) {
        block->error = true;
        return;
    }
    const int32_t model = defModelState.currentModel;
    if (model < 0) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid model id for anim");
        return;
    }
    const int result = storeDefineAnimation(model, start, end, truncateToInt32(fps * 65.536), flags);
    if (result == -3) DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid end frame name");
    if (result == -2) DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid start frame name");
    // Only the two named errors condemn the model. A plain -1, as given while the store's entry is
    // empty, leaves the block valid, unlike in frameBlock.
    if (result == -3 || result == -2) block->error = true;
}

// A "skin", "detail", "glow", "specular" or "normal" block; `kind` is the model-block key.
void skinBlock(ScriptFile* script, ModelBlock* block, int32_t kind) {
    const char* subKeyword = script->tokenStart;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    int32_t palette = 0, surface = 0;
    char* file = nullptr;
    // 1.0 is neutral for all three, and the first one stays 1.0 when a detail skin inverts it
    // below.
    double parameter = 1.0, specpower = 1.0, specfactor = 1.0;
    int flags = 0;
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, skinTokens);
        if (id == -2) break;
        switch (id) {
        case SKN_PAL:
            readSymbol(script, &palette);
            break;
        case SKN_FILE:
            readString(script, &file);
            break;
        case SKN_SURFACE:
            scriptfile_readInt(script, &surface);
            break;
        case SKN_PARAMETER:
            scriptfile_readDouble(script, &parameter);
            break;
        case SKN_SPECPOWER:
            scriptfile_readDouble(script, &specpower);
            break;
        case SKN_SPECFACTOR:
            scriptfile_readDouble(script, &specfactor);
            break;
        case SKN_NOCOMPRESS:
            // The words set separate bits and can be combined: "nocompress" with "artquality"
            // gives 0x21.
            flags |= 0x01;
            break;
        case SKN_NODOWNSIZE:
            flags |= 0x10;
            break;
        case SKN_FORCEFILTER:
            flags |= 0x02;
            break;
        case SKN_ARTQUALITY:
            flags |= 0x20;
            break;
        default:
            break;
        }
    }
    // Tested before skinStep, so a block that names no file does not use up a skin number.
    if (!file) {
        LOG_F(LOG_ERROR, "%s:%d model: skin filename missing", script->fileName,
              scriptfile_lineOf(script, subKeyword));
        block->error = true;
        return;
    }
    skinStep();
    // Runs after the loop because the kind outranks the script: a "pal 3" inside a glow block is
    // replaced by 254. For a plain skin the palette read from the block stands.
    switch (kind) {
    case MDL_DETAIL:
        palette = SKIN_DETAIL;
        // A detail skin's scale is handed over as its reciprocal: "detailscale 4" becomes 0.25.
        // Doing it after the loop inverts the final value once, however often the key was written.
        parameter = 1.0 / parameter;
        break;
    case MDL_GLOW:
        palette = SKIN_GLOW;
        break;
    case MDL_SPECULAR:
        palette = SKIN_SPECULAR;
        break;
    case MDL_NORMAL:
        palette = SKIN_NORMAL;
        break;
    default:
        break;
    }
    // A missing file is no error of the block: the model stays and merely lacks this skin, though
    // the skin number has been taken by then.
    if (common_checkFileExists(file) != 0) return;
    const int32_t model = defModelState.currentModel;
    if (model < 0) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid model id for skin");
        return;
    }
    // A negative palette is refused here with the large ones rather than handed to the store.
    const int result = uint32_t(palette) > 255u ? -3
                                                : storeDefineSkin(model, file, palette, skinNumber(), surface,
                                                                  flags, parameter, specpower, specfactor);
    if (result == -3) DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid palette index for skin");
    if (result == -2) DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid skin filename");
    if (result == -3 || result == -2) block->error = true;
}

void hudBlock(ScriptFile* script, ModelBlock* block) {
    const char* subKeyword = script->tokenStart;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    // The -1 tile ends make a block without tiles fail the range check. The field of view also
    // starts at -1 and is passed on as such when the block does not set it.
    int32_t first = -1, last = -1, angle = 0, fov = -1, flags = 0;
    double x = 0.0, y = 0.0, z = 0.0;
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, hudTokens);
        if (id == -2) break;
        switch (id) {
        case HUD_TILE:
            readSymbol(script, &first);
            last = first;
            break;
        case HUD_TILE0:
            readSymbol(script, &first);
            break;
        case HUD_TILE1:
            readSymbol(script, &last);
            break;
        case HUD_XADD:
            scriptfile_readDouble(script, &x);
            break;
        case HUD_YADD:
            scriptfile_readDouble(script, &y);
            break;
        case HUD_ZADD:
            scriptfile_readDouble(script, &z);
            break;
        case HUD_ANGADD:
            readSymbol(script, &angle);
            break;
        case HUD_FOV:
            readSymbol(script, &fov);
            break;
        case HUD_HIDE:
            // The display words add up as bits: "hide" with "nodepth" gives 0x9.
            flags |= 0x1;
            break;
        case HUD_NOBOB:
            flags |= 0x2;
            break;
        case HUD_FLIPPED:
            flags |= 0x4;
            break;
        case HUD_NODEPTH:
            flags |= 0x8;
            break;
        default:
            break;
        }
    }
    if (defs_checkTileRange("hud", &first, &last, script, subKeyword)) {
        block->error = true;
        return;
    }
    const int32_t model = defModelState.currentModel;
    if (model < 0) {
        DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid model id for hud");
        return;
    }
    // As with frames, the first refused tile stops the loop and condemns the model, including the
    // tiles already given an entry.
    for (int32_t tile = first; tile <= last; tile++) {
        const int result = storeDefineHud(model, tile, x, y, z, angle, flags, fov);
        if (result == -2) DEF_LOG(LOG_ERROR, script, subKeyword, "model: invalid tile number for hud");
        if (result < 0) {
            block->error = true;
            break;
        }
    }
}

void statementModel(ScriptFile* script) {
    char* file;
    if (!readString(script, &file)) return;
    ModelBlock block;
    // Numbering starts over for this model, so its first skin is 0 whatever earlier statements
    // selected.
    restartSkins();
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    // Loaded once the end of the block is known, because a failed load must be able to skip the
    // whole block.
    const int32_t model = storeLoad(file);
    // The sub-block readers take the model from the state, not as an argument, so it has to be
    // stored before the loop starts.
    defModelState.currentModel = model;
    if (model < 0) {
        LOG_F(LOG_ERROR, "Failed loading MD2/MD3 model %s", file);
        // Without this jump the caller would go on inside the braces and take the block's keys for
        // statements.
        defs_skipBlockEnd(script, blockEnd);
        return;
    }
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, modelTokens);
        if (id == -2) break;
        switch (id) {
        case MDL_SCALE:
            scriptfile_readDouble(script, &block.scale);
            break;
        case MDL_SHADE:
            scriptfile_readInt(script, &block.shade);
            break;
        case MDL_ZADD:
            scriptfile_readDouble(script, &block.zadd);
            break;
        case MDL_YOFFSET:
            scriptfile_readDouble(script, &block.yoffset);
            break;
        case MDL_FLAGS:
            scriptfile_readInt(script, &block.flags);
            break;
        case MDL_FRAME:
            frameBlock(script, &block);
            break;
        case MDL_ANIM:
            animBlock(script, &block);
            break;
        case MDL_SKIN:
        case MDL_DETAIL:
        case MDL_GLOW:
        case MDL_SPECULAR:
        case MDL_NORMAL:
            skinBlock(script, &block, id);
            break;
        case MDL_HUD:
            hudBlock(script, &block);
            break;
        default:
            break;
        }
    }
    if (block.error) {
        // No tile may refer to a half-defined model: the model this block loaded, the last of the
        // list, goes whole.
        LOG_F(LOG_ERROR, "Model %s (%d) removed due to errors in definition.", file, model);
        if (modelCalls.removeModel) modelCalls.removeModel(model);
        if (modelCalls.lowerCount) modelCalls.lowerCount();
        return;
    }
    // Applied after the loop, so the position of a key does not matter: a "scale" written below
    // the frames still counts for the whole model.
    storeSetFields(model, block.scale, block.shade, block.zadd, block.yoffset, block.flags);
    storePrepareLighting(model);
    // The model stays current after its block, so single-line skin statements that follow extend
    // it, starting again at skin 0.
    restartSkins();
}

// ---- voxels ----

// Loads the file into the next free slot: the slot, or -1 after the statement's message.
int loadVoxelSlot(const char* statement, const char* file) {
    // The slots count on from those the game's voxel list took (voxelSlotCount), so a definition never
    // loads over a listed voxel.
    DefModelState& s = defModelState;
    if (voxelSlotCount >= MAXVOXELS) {
        LOG_F(LOG_ERROR, "%s: maximum number of voxels (%d) already defined.", statement, MAXVOXELS);
        return -1;
    }
    // The count is raised only after a successful load, so a file that fails leaves its slot to
    // the next one.
    if (qloadkvx(voxelSlotCount, file) != 0) {
        LOG_F(LOG_ERROR, "%s: failed loading %s", statement, file);
        return -1;
    }
    // With 7 slots taken, the file goes into slot 7, lastVoxel becomes 7 and the count 8.
    s.lastVoxel = voxelSlotCount++;
    return s.lastVoxel;
}

void statementDefineVoxel(ScriptFile* script) {
    char* file;
    if (!readString(script, &file)) return;
    loadVoxelSlot("definevoxel", file);
}

// A null condition assigns the slot to the whole range. Earlier assignments of a tile are
// overwritten, so the last statement that matches it wins.
void setTileVoxels(int32_t first, int32_t last, int slot, const DefTileMatch* match) {
    for (int32_t tile = first; tile <= last; tile++)
        if (!match || defs_tileMatches(tile, *match)) tileToVoxel[tile] = int16_t(slot);
}

void statementDefineVoxelTiles(ScriptFile* script, const char* keyword) {
    int32_t first, last;
    if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
    if (defs_checkTileRange("definevoxeltiles", &first, &last, script, keyword)) return;
    // A voxel block leaves -1 here, which the unsigned test refuses, so this statement needs a
    // definevoxel after the last such block.
    const int32_t slot = defModelState.lastVoxel;
    if (uint32_t(slot) >= uint32_t(MAXVOXELS)) {
        LOG_F(LOG_ERROR, "definevoxeltiles: invalid voxel id %d", slot);
        return;
    }
    setTileVoxels(first, last, slot, nullptr);
}

enum VoxelKey : int32_t { VOX_IFMATCH, VOX_TILE, VOX_TILE0, VOX_TILE1, VOX_SCALE, VOX_NOTRANS };
const DefToken voxelTokens[] = {
    {"ifmatch", VOX_IFMATCH}, {"tile", VOX_TILE},   {"tile0", VOX_TILE0},
    {"tile1", VOX_TILE1},     {"scale", VOX_SCALE}, {"notrans", VOX_NOTRANS},
};

void statementVoxel(ScriptFile* script, const char* keyword) {
    char* file;
    if (!readString(script, &file)) return;
    char* blockEnd;
    if (!openBlock(script, &blockEnd)) return;
    const int slot = loadVoxelSlot("voxel", file);
    if (slot < 0) {
        defs_skipBlockEnd(script, blockEnd);
        return;
    }
    // Starts without conditions, so tiles named before the first "ifmatch" are assigned
    // unconditionally.
    DefTileMatch match = {};
    int32_t first = MAXTILES, last = -1;
    while (script->cursor < blockEnd) {
        const int32_t id = lookup(script, voxelTokens);
        if (id == -2) break;
        switch (id) {
        case VOX_IFMATCH:
            defs_parseIfMatch(&match, script);
            // Tiles are assigned as they are read, so a condition acts on those after it, not
            // before. Blocks add to the same condition: a second one giving only a size keeps the
            // CRC of the first.
            break;
        case VOX_TILE: {
            int32_t tile = -1;
            readSymbol(script, &tile);
            // A bad tile is reported and passed over; the voxel and the tiles assigned so far
            // stay, unlike in a model block.
            if (defs_checkTile("voxel", tile, script, keyword) == 0) setTileVoxels(tile, tile, slot, &match);
            break;
        }
        case VOX_TILE0:
            readSymbol(script, &first);
            break;
        case VOX_TILE1:
            readSymbol(script, &last);
            // The range is assigned the moment "tile1" is read, so "tile0" has to come before it.
            // One block may hold several such pairs, each acting on its own.
            if (defs_checkTileRange("voxel", &first, &last, script, keyword) == 0)
                setTileVoxels(first, last, slot, &match);
            break;
        case VOX_SCALE: {
            double scale;
            // A scale that cannot be read counts as 1.0 and is still written to the slot.
            if (!readDouble(script, &scale)) scale = 1.0;
            // Stored as 16.16 fixed point: 1.5 becomes 98304. A scale of 40000 exceeds the int32
            // range and saturates, while the model store below gets the value as a float.
            voxelScale[slot] = truncateToInt32(scale * 65536.0);
            if (modelCalls.setVoxelModelScale) modelCalls.setVoxelModelScale(slot, float(scale));
            break;
        }
        case VOX_NOTRANS:
            voxelFlags[slot] |= 0x1;
            break;
        default:
            break;
        }
    }
    // Closes the slot to definevoxeltiles, which would otherwise go on assigning tiles to this
    // block's voxel.
    defModelState.lastVoxel = -1;
}

} // namespace

void defs_modelStatement(int32_t statement, ScriptFile* script, const char* keyword) {
    // Neither has a starting value, so a case may use them only after readSymbol has succeeded;
    // hence the early returns.
    int32_t first, last;
    switch (statement) {
    case DEF_MODEL:
        statementModel(script);
        return;
    case DEF_DEFINEMODEL:
        statementDefineModel(script);
        return;
    case DEF_DEFINEMODELFRAME:
        statementDefineModelFrame(script, keyword);
        return;
    case DEF_DEFINEMODELANIM:
        statementDefineModelAnim(script, keyword);
        return;
    case DEF_DEFINEMODELSKIN:
        statementDefineModelSkin(script, keyword);
        return;
    case DEF_SELECTMODELSKIN:
        // Any number is taken, negative ones included, since skinNumber maps those to 0. lastSkin
        // is left alone, so the selection holds until a skin after a frame, or a new model, sets
        // the number again.
        if (readSymbol(script, &first)) defModelState.currentSkin = first;
        return;
    case DEF_UNDEFMODEL:
        if (!readSymbol(script, &first)) return;
        // A single tile goes through the range helper as a range of one, first to first.
        if (defs_checkTile("undefmodel", first, script, keyword) == 0) clearTileModels(first, first);
        return;
    case DEF_UNDEFMODELRANGE:
        if (!readSymbol(script, &first) || !readSymbol(script, &last)) return;
        if (defs_checkTileRange("undefmodelrange", &first, &last, script, keyword) == 0)
            clearTileModels(first, last);
        return;
    case DEF_UNDEFMODELOF:
        if (!readSymbol(script, &first)) return;
        if (defs_checkTile("undefmodelof", first, script, keyword) == 0)
            LOG_F(LOG_ERROR, "undefmodelof: not yet implemented.");
        return;
    case DEF_VOXEL:
        statementVoxel(script, keyword);
        return;
    case DEF_DEFINEVOXEL:
        statementDefineVoxel(script);
        return;
    case DEF_DEFINEVOXELTILES:
        statementDefineVoxelTiles(script, keyword);
        return;
    default:
        return;
    }
}

// The program's set-up: every call table of engine/core/upcalls.h, with the installer that fills it. Each
// table is read as an array of pointer-sized slots, and each row states how many slots its table has, so a
// table that gains an entry no longer compiles here until its row says who fills the new entry.

#include "app/install.h"
#include "engine/art/art_install.h"
#include "engine/draw2d/draw2d_install.h"
#include "engine/video/video_install.h"
#include "engine/view3d/view3d_install.h"
#include "editor/main/editor_install.h"
#include "engine/console/console_install.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/gl/gl_install.h"
#include "engine/prism/prism_install.h"
#include "engine/prism/prism_wallsprite.h"
#include "engine/luster/luster.h"
#include "engine/luster/luster_2d.h"
#include "engine/luster/luster_install.h"
#include "engine/luster/luster_material.h"
#include "engine/luster/luster_rooms.h"
#include "engine/luster/luster_scene.h"
#include "engine/luster/luster_view.h"
#include "engine/models/model.h"
#include "engine/models/models_install.h"
#include "engine/models/modelskin.h"
#include "engine/luster/maphack.h"
#include "engine/platform/platform_install.h"
#include "game/game_install.h"
#include "game/framehooks.h"
#include "game/gameext.h"
#include "game/viewsprites.h"
#include "script/script_install.h"
#include "editor/services/highlight.h"
#include "engine/art/mapinfo.h"
#include "engine/art/palette_display.h"
#include "engine/art/tiles.h"
#include "engine/art/voxel.h"
#include "engine/console/osd.h"
#include "engine/console/osd_input.h"
#include "engine/console/timer_cvar.h"
#include "engine/gl/glapi.h"
#include "engine/gl/glcvars.h"
#include "engine/gl/glframe.h"
#include "engine/platform/baselayer.h"
#include "tests/support/fixture.h"
#include "tests/support/testtools.h"

#include <cstddef>
#include <cstring>
#include <regex>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Who fills a table: one of the installers app_install runs, or nobody yet.
enum class Filler {
    PlatformInstall,
    ConsoleInstall,
    ArtInstall,
    VideoInstall,
    View3dInstall,
    Draw2dInstall,
    GlInstall,
    PrismInstall,
    ModelsInstall,
    LusterInstall,
    EditorInstall,
    ScriptInstall,
    GameInstall,
    NotBuilt, // the layer or module that fills it is not built yet: every entry stays empty
};

struct TableRow {
    const char* name;     // as declared in upcalls.h
    const char* filledBy; // the layer (and module) that fills it
    const unsigned char* bytes;
    size_t slots;
    Filler filler;
    std::set<size_t> laterSlots; // slots filled by a module of the filling layer that is not built yet
    std::set<size_t> intSlots;   // slots that hold an int rather than a pointer
    std::map<size_t, Filler> slotFillers; // slots another layer's installer fills
};

// `Slots` is the table's entry count: a table that grows or shrinks stops compiling here.
template <size_t Slots, typename Table>
TableRow row(const char* name, const Table& table, const char* filledBy, Filler filler,
             std::set<size_t> laterSlots = {}, std::set<size_t> intSlots = {},
             std::map<size_t, Filler> slotFillers = {}) {
    static_assert(sizeof(Table) == Slots * sizeof(void*), "the table's entries changed: update its row");
    return {name,     filledBy,   reinterpret_cast<const unsigned char*>(&table), Slots, filler, laterSlots,
            intSlots, slotFillers};
}

constexpr size_t slotOf(size_t offset) {
    return offset / sizeof(void*);
}

std::vector<TableRow> tableRows() {
    return {
        row<2>("fatalCalls", fatalCalls, "engine/platform (platform_install)", Filler::PlatformInstall),
        row<4>("consoleCalls", consoleCalls, "engine/console (console_install)", Filler::ConsoleInstall),
        row<7>("consoleInputCalls", consoleInputCalls, "engine/console (console_install)",
               Filler::ConsoleInstall),
        row<8>("glSurfaceCalls", glSurfaceCalls, "engine/gl (gl_install)", Filler::GlInstall),
        // The texture invalidation belongs to the GL texture cache, which is not built yet.
        row<11>("glCalls", glCalls, "engine/gl (gl_install); engine/prism (prism_install: texture records)",
                Filler::GlInstall, {}, {slotOf(offsetof(GlCalls, cvarCount))},
                {{slotOf(offsetof(GlCalls, invalidateTextures)), Filler::PrismInstall},
                 {slotOf(offsetof(GlCalls, invalidateNonIndexedTextures)), Filler::PrismInstall},
                 {slotOf(offsetof(GlCalls, refreshTileTextures)), Filler::PrismInstall}}),
        row<5>("editorCalls", editorCalls, "editor (editor_install)", Filler::EditorInstall),
        row<8>("editorViewCalls", editorViewCalls, "editor (editor_install)", Filler::EditorInstall),
        // Freeing the definitions file name: the game extension gives its name as a constant, so nothing
        // frees it until a hook hands out a copy.
        row<2>("gameCalls", gameCalls, "script (script_install); the game extension when it hands out a copy",
               Filler::ScriptInstall, {slotOf(offsetof(GameCalls, freeDefsFileName))}),
        // Every hook is the game's.
        row<22>("gameHooks", gameHooks, "game (game_install)", Filler::GameInstall),
        // Both are the editor's start-up state rather than its installation: editor_main fills them, so
        // before it runs the map model sees no editor and the render-mode switch makes no depth change.
        row<1>("mapCalls", mapCalls, "editor (editor_main at start-up)", Filler::NotBuilt),
        row<1>("editorVidmodeCalls", editorVidmodeCalls, "editor (editor_main at start-up)",
               Filler::NotBuilt),
        row<6>("artCalls", artCalls, "engine/art (art_install: tiles)", Filler::ArtInstall),
        // The software renderer's 8-bit copies of replacement images are its own (engine/view3d).
        row<3>("cacheOwnerCalls", cacheOwnerCalls, "engine/art (art_install); engine/view3d (view3d_install)",
               Filler::ArtInstall, {}, {},
               {{slotOf(offsetof(CacheOwnerCalls, hightileCopy)), Filler::View3dInstall}}),
        row<2>("tileRecordCalls", tileRecordCalls, "engine/art (art_install: voxels, replacement textures)",
               Filler::ArtInstall),
        // The fade over a GL frame is drawn through Prism's program.
        row<7>("paletteCalls", paletteCalls, "engine/art (art_install: palettes); engine/prism (the GL fade)",
               Filler::ArtInstall, {}, {},
               {{slotOf(offsetof(PaletteCalls, drawGlFade)), Filler::PrismInstall}}),
        row<2>("platformCalls", platformCalls, "engine/video (video_install: video modes)",
               Filler::VideoInstall),
        row<5>("videoCalls", videoCalls, "engine/video (video_install: video modes)", Filler::VideoInstall),
        // Text over the 3D view is the 2D drawing's, the mirror frame the video layer's, the surface
        // palette the 3D view's.
        row<3>("rendererCalls", rendererCalls,
               "engine/draw2d, engine/video and engine/view3d (draw2d_install, "
               "video_install, view3d_install)",
               Filler::Draw2dInstall, {}, {},
               {{slotOf(offsetof(RendererCalls, mirrorBuffer)), Filler::VideoInstall},
                {slotOf(offsetof(RendererCalls, resetPaletteState)), Filler::View3dInstall}}),
        row<2>("classicLoopCalls", classicLoopCalls, "engine/view3d (view3d_install)", Filler::View3dInstall),
        // The map-info look-up, the per-map ART and the side-record clearing are the art layer's, the
        // highlight clearing the editor's; the rest belong to layers not built yet.
        row<6>("mapFileCalls", mapFileCalls,
               "engine/art, editor and engine/draw2d (art_install, editor_install, draw2d_install); "
               "engine/prism (prism_install: the wall-sprite cache)",
               Filler::ArtInstall, {}, {},
               {{slotOf(offsetof(MapFileCalls, clearEditorBitmaps)), Filler::EditorInstall},
                {slotOf(offsetof(MapFileCalls, clearSpriteColourCache)), Filler::Draw2dInstall},
                {slotOf(offsetof(MapFileCalls, clearRendererSpriteCache)), Filler::PrismInstall}}),
        // Prism is built in stages: the slots of the stages still to come stay empty.
        row<22>("prismCalls", prismCalls, "engine/prism (prism_install)", Filler::PrismInstall, {}),
        row<2>("texcacheCalls", texcacheCalls, "engine/prism (prism_install: texture cache)",
               Filler::PrismInstall),
        row<22>("modelCalls", modelCalls, "engine/models (models_install)", Filler::ModelsInstall),
        // Every slot is filled.
        row<19>(
            "lusterCalls", lusterCalls,
            "engine/luster (luster_install: map hacks, lifecycle, view set-up, HUD tile materials, scene, "
            "masked pass, 2D drawing, sprites and models)",
            Filler::LusterInstall),
    };
}

bool slotFilled(const TableRow& table, size_t slot) {
    const unsigned char* at = table.bytes + slot * sizeof(void*);
    if (table.intSlots.count(slot)) {
        int value;
        memcpy(&value, at, sizeof value);
        return value != 0;
    }
    const void* value;
    memcpy(&value, at, sizeof value);
    return value != nullptr;
}

// Every slot of every table: filled where `filled(filler)` says its filler has run (apart from later
// slots), empty everywhere else.
template <typename Predicate> void expectTables(Predicate filled) {
    for (const TableRow& table : tableRows()) {
        for (size_t slot = 0; slot < table.slots; slot++) {
            const auto other = table.slotFillers.find(slot);
            const Filler filler = other != table.slotFillers.end() ? other->second : table.filler;
            const bool want = filled(filler) && !table.laterSlots.count(slot);
            EXPECT_EQ(slotFilled(table, slot), want)
                << table.name << " entry " << slot << ", filled by " << table.filledBy;
        }
    }
}

class InstallTest : public OstravelTest {};

TEST_F(InstallTest, EveryTableOfUpcallsHasARow) {
    const std::string header = readTextFile(OSTRAVEL_SOURCE_DIR "/engine/core/upcalls.h");
    ASSERT_FALSE(header.empty());
    std::set<std::string> declared;
    const std::regex declaration(R"(extern\s+\w+\s+(\w+)\s*;)");
    for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it)
        declared.insert((*it)[1]);
    std::set<std::string> listed;
    for (const TableRow& table : tableRows())
        EXPECT_TRUE(listed.insert(table.name).second) << table.name << " listed twice";
    EXPECT_EQ(declared, listed);
}

TEST_F(InstallTest, ResetLeavesEveryTableEmpty) {
    testreset_all();
    expectTables([](Filler) { return false; });
}

TEST_F(InstallTest, SetUpFillsEveryEntryOfTheBuiltLayersTables) {
    testreset_all();
    app_install();
    expectTables([](Filler filler) { return filler != Filler::NotBuilt; });
}

// Each installer alone fills exactly the tables its row names.
struct InstallerCase {
    const char* name;
    void (*install)();
    Filler fills;
};

const InstallerCase installerCases[] = {
    {"platform_install", platform_install, Filler::PlatformInstall},
    {"console_install", console_install, Filler::ConsoleInstall},
    {"art_install", art_install, Filler::ArtInstall},
    {"video_install", video_install, Filler::VideoInstall},
    {"view3d_install", view3d_install, Filler::View3dInstall},
    {"draw2d_install", draw2d_install, Filler::Draw2dInstall},
    {"gl_install", gl_install, Filler::GlInstall},
    {"prism_install", prism_install, Filler::PrismInstall},
    {"models_install", models_install, Filler::ModelsInstall},
    {"luster_install", luster_install, Filler::LusterInstall},
    {"editor_install", editor_install, Filler::EditorInstall},
    {"script_install", script_install, Filler::ScriptInstall},
    {"game_install", game_install, Filler::GameInstall},
};

TEST_F(InstallTest, EachInstallerFillsItsOwnTables) {
    for (const InstallerCase& installer : installerCases) {
        SCOPED_TRACE(installer.name);
        testreset_all();
        installer.install();
        expectTables([&](Filler filler) { return filler == installer.fills; });
    }
}

// A slot that holds a module's public function must hold that very function: swapped entries of one
// signature would pass every check of the table rows above.
TEST_F(InstallTest, EntriesAreTheModulesOwnFunctions) {
    testreset_all();
    app_install();
    const auto same = [](auto slot, auto function) {
        return reinterpret_cast<const void*>(slot) == reinterpret_cast<const void*>(function);
    };
    EXPECT_TRUE(same(fatalCalls.startupText, baselayer_startupPuts));
    EXPECT_TRUE(same(lusterCalls.removeMapHackLights, maphack_removeLights));
    EXPECT_TRUE(same(lusterCalls.startup, luster_startup));
    EXPECT_TRUE(same(lusterCalls.shutdown, luster_shutdown));
    EXPECT_TRUE(same(lusterCalls.prepareMap, luster_prepareMap));
    EXPECT_TRUE(same(lusterCalls.staleAllTextures, luster_staleAllTextures));
    EXPECT_TRUE(same(lusterCalls.recullActiveLights, luster_recullActiveLights));
    EXPECT_TRUE(same(lusterCalls.beginFrame, luster_beginFrame));
    EXPECT_TRUE(same(lusterCalls.followMapLayout, luster_followMapLayout));
    EXPECT_TRUE(same(lusterCalls.storeHighPalookup, luster_storeHighPalookup));
    EXPECT_TRUE(same(lusterCalls.beginHudTile, luster_beginHudTile));
    EXPECT_TRUE(same(lusterCalls.endHudTile, luster_endHudTile));
    EXPECT_TRUE(same(lusterCalls.fillPolygon, luster_fillPolygon));
    EXPECT_TRUE(same(lusterCalls.printText, luster_printText));
    EXPECT_TRUE(same(lusterCalls.drawScene, luster_drawScene));
    EXPECT_TRUE(same(lusterCalls.drawMaskedSectors, luster_drawMaskedSectors));
    EXPECT_TRUE(same(lusterCalls.drawMaskedWall, luster_drawMaskedWall));
    EXPECT_TRUE(same(modelCalls.setupStore, model_setupStore));
    EXPECT_TRUE(same(modelCalls.freeAll, model_freeAll));
    EXPECT_TRUE(same(modelCalls.loadModel, model_load));
    EXPECT_TRUE(same(modelCalls.defineFrame, model_defineFrame));
    EXPECT_TRUE(same(modelCalls.defineAnimation, model_defineAnimation));
    EXPECT_TRUE(same(modelCalls.defineSkin, model_defineSkin));
    EXPECT_TRUE(same(modelCalls.removeModel, model_remove));
    EXPECT_TRUE(same(modelCalls.lowerCount, model_lowerCount));
    EXPECT_TRUE(same(modelCalls.lightingPending, model_lightingPending));
    EXPECT_TRUE(same(modelCalls.prepareLighting, model_prepareAllLighting));
    EXPECT_TRUE(same(modelCalls.prepareModelLighting, model_prepareLightingFor));
    EXPECT_TRUE(same(modelCalls.drawingActive, model_drawingActive));
    EXPECT_TRUE(same(modelCalls.deleteSkinTextures, model_deleteSkinTextures));
    EXPECT_TRUE(same(modelCalls.freeBuffers, model_freeBuffers));
    EXPECT_TRUE(same(consoleCalls.registerFunction, osd_registerCommand));
    EXPECT_TRUE(same(consoleCalls.print, osd_print));
    EXPECT_TRUE(same(consoleCalls.errorPrefix, osd_errorPrefix));
    EXPECT_TRUE(same(consoleCalls.warningPrefix, osd_warningPrefix));
    EXPECT_TRUE(same(consoleInputCalls.handleKey, osd_handleKey));
    EXPECT_TRUE(same(consoleInputCalls.handleChar, osd_handleChar));
    EXPECT_TRUE(same(consoleInputCalls.toggleKey, osd_getToggleKey));
    EXPECT_TRUE(same(consoleInputCalls.takesInput, osd_takesInput));
    EXPECT_TRUE(same(consoleInputCalls.scrollWheel, osd_scrollWheel));
    EXPECT_TRUE(same(consoleInputCalls.pasteClipboard, osd_pasteClipboard));
    EXPECT_TRUE(same(consoleInputCalls.registerTimerCvar, timer_registerCvar));
    EXPECT_TRUE(same(glCalls.cvarSetter, prism_cvarSetter));
    EXPECT_TRUE(same(glSurfaceCalls.resolve, glapi_resolve));
    EXPECT_TRUE(same(glSurfaceCalls.destroy, glframe_destroy));
    EXPECT_TRUE(same(glSurfaceCalls.buffer, glframe_getBuffer));
    EXPECT_TRUE(same(glSurfaceCalls.setPalette, glframe_setPalette));
    EXPECT_TRUE(same(glSurfaceCalls.blit, glframe_blit));
    EXPECT_TRUE(same(glSurfaceCalls.rebindTexture, glframe_rebindTexture));
    EXPECT_TRUE(same(mapFileCalls.clearEditorBitmaps, editor_clearHighlightBitmaps));
    EXPECT_TRUE(same(mapFileCalls.mapinfoArt, mapinfo_artName));
    EXPECT_TRUE(same(mapFileCalls.loadMapArt, tiles_loadMapArt));
    EXPECT_TRUE(same(mapFileCalls.clearRendererSpriteCache, prism_clearWallSpriteCache));
    EXPECT_TRUE(same(cacheOwnerCalls.voxelMipLevels, voxel_tileMipLevels));
    EXPECT_TRUE(same(tileRecordCalls.freeVoxelSlot, engineFreeTileVoxel));
    EXPECT_TRUE(same(paletteCalls.setCurrent, palette_setCurrent));
    EXPECT_TRUE(same(paletteCalls.palookupEntry, palette_palookupEntry));
    EXPECT_TRUE(same(paletteCalls.currentRgba, palette_currentRgba));
    EXPECT_TRUE(same(paletteCalls.reapplyFade, palette_reapplyFade));
    EXPECT_TRUE(same(paletteCalls.fadeIntensity, palette_fadeIntensity));
    EXPECT_TRUE(same(gameHooks.onLaunch, gameext_onLaunch));
    EXPECT_TRUE(same(gameHooks.prepareData, gameext_prepareData));
    EXPECT_TRUE(same(gameHooks.startEngine, gameext_startEngine));
    EXPECT_TRUE(same(gameHooks.defFile, gameext_defFile));
    EXPECT_TRUE(same(gameHooks.afterEnginePostInit, gameext_afterEnginePostInit));
    EXPECT_TRUE(same(gameHooks.beforeFrame, gameext_beforeFrame));
    EXPECT_TRUE(same(gameHooks.prepareViewSprites, gameext_prepareViewSprites));
    EXPECT_TRUE(same(gameHooks.frameKeys, gameext_frameKeys));
    EXPECT_TRUE(same(gameHooks.beforeMapLoad, gameext_beforeMapLoad));
    EXPECT_TRUE(same(gameHooks.afterMapLoad, gameext_afterMapLoad));
    EXPECT_TRUE(same(gameHooks.beforeMapSave, gameext_beforeMapSave));
    EXPECT_TRUE(same(gameHooks.afterMapSave, gameext_afterMapSave));
    EXPECT_TRUE(same(gameHooks.fixupMap, gameext_fixupMap));
    EXPECT_TRUE(same(gameHooks.onExit, gameext_onExit));
    // The tile queries are small functions of their own: each answers from its own field.
    tileSize[9] = {7, 11};
    tileAnim[9].xOffset = -3;
    tileAnim[9].yOffset = 5;
    EXPECT_EQ(artCalls.tileWidth(9), 7);
    EXPECT_EQ(artCalls.tileHeight(9), 11);
    EXPECT_EQ(artCalls.tileXOffset(9), -3);
    EXPECT_EQ(artCalls.tileYOffset(9), 5);
    EXPECT_EQ(artCalls.tileHeight(-1), 0);
}

} // namespace

/*
 * Holds the single shared instance of each call table. As globals without initialisers they are
 * zeroed before any constructor runs, so a table reads as empty until a layer fills it.
 */
#include "engine/core/upcalls.h"

#include "engine/core/testreset.h"

EditorCalls editorCalls;
FatalCalls fatalCalls;
ArtCalls artCalls;
CacheOwnerCalls cacheOwnerCalls;
TileRecordCalls tileRecordCalls;
ConsoleCalls consoleCalls;
ConsoleInputCalls consoleInputCalls;
PlatformCalls platformCalls;
MapCalls mapCalls;
EditorVidmodeCalls editorVidmodeCalls;
VideoCalls videoCalls;
PaletteCalls paletteCalls;
RendererCalls rendererCalls;
ClassicLoopCalls classicLoopCalls;
GlCalls glCalls;
GlSurfaceCalls glSurfaceCalls;
ModelCalls modelCalls;
LusterCalls lusterCalls;
MapFileCalls mapFileCalls;
PrismCalls prismCalls;
TexcacheCalls texcacheCalls;
GameCalls gameCalls;
GameHookCalls gameHooks;
EditorViewCalls editorViewCalls;

namespace {
// Assigning a value-initialised struct nulls every pointer and also clears the data members, such
// as the cvar table and count in glCalls. A table added above needs a line here too, or entries
// set in one test would still be called in the next. Layers must fill their tables again
// afterwards.
void upcalls_reset() {
    editorCalls = EditorCalls{};
    gameHooks = GameHookCalls{};
    fatalCalls = FatalCalls{};
    artCalls = ArtCalls{};
    cacheOwnerCalls = CacheOwnerCalls{};
    tileRecordCalls = TileRecordCalls{};
    consoleCalls = ConsoleCalls{};
    consoleInputCalls = ConsoleInputCalls{};
    platformCalls = PlatformCalls{};
    mapCalls = MapCalls{};
    editorVidmodeCalls = EditorVidmodeCalls{};
    videoCalls = VideoCalls{};
    paletteCalls = PaletteCalls{};
    rendererCalls = RendererCalls{};
    classicLoopCalls = ClassicLoopCalls{};
    glCalls = GlCalls{};
    glSurfaceCalls = GlSurfaceCalls{};
    modelCalls = ModelCalls{};
    lusterCalls = LusterCalls{};
    mapFileCalls = MapFileCalls{};
    prismCalls = PrismCalls{};
    texcacheCalls = TexcacheCalls{};
    gameCalls = GameCalls{};
    editorViewCalls = EditorViewCalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

#include "engine/core/upcalls.h"

#include "engine/core/testreset.h"

EditorCalls editorCalls;
FatalCalls fatalCalls;
ArtCalls artCalls;
ConsoleCalls consoleCalls;
ConsoleInputCalls consoleInputCalls;
StartupWindowCalls startupWindowCalls;
PlatformCalls platformCalls;
MapCalls mapCalls;
EditorVidmodeCalls editorVidmodeCalls;
VideoCalls videoCalls;
PaletteCalls paletteCalls;
RendererCalls rendererCalls;
GlCalls glCalls;
GlSurfaceCalls glSurfaceCalls;
ModelCalls modelCalls;
LusterCalls lusterCalls;
InputCalls inputCalls;
MapFileCalls mapFileCalls;
VideoStateCalls videoStateCalls;
PrismCalls prismCalls;
TexcacheCalls texcacheCalls;
GameCalls gameCalls;
EditorViewCalls editorViewCalls;

namespace {
void upcalls_reset() {
    editorCalls = EditorCalls{};
    fatalCalls = FatalCalls{};
    artCalls = ArtCalls{};
    consoleCalls = ConsoleCalls{};
    consoleInputCalls = ConsoleInputCalls{};
    startupWindowCalls = StartupWindowCalls{};
    platformCalls = PlatformCalls{};
    mapCalls = MapCalls{};
    editorVidmodeCalls = EditorVidmodeCalls{};
    videoCalls = VideoCalls{};
    paletteCalls = PaletteCalls{};
    rendererCalls = RendererCalls{};
    glCalls = GlCalls{};
    glSurfaceCalls = GlSurfaceCalls{};
    modelCalls = ModelCalls{};
    lusterCalls = LusterCalls{};
    inputCalls = InputCalls{};
    mapFileCalls = MapFileCalls{};
    videoStateCalls = VideoStateCalls{};
    prismCalls = PrismCalls{};
    texcacheCalls = TexcacheCalls{};
    gameCalls = GameCalls{};
    editorViewCalls = EditorViewCalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

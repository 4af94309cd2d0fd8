/*
 * Holds the one instance of each upcall table and a reset that empties them all. As globals the
 * tables start out zeroed, so an entry reads as absent until its layer fills it in. The reset is
 * handed to a TestResetHook.
 */
#include "engine/base/upcalls.h"

#include "engine/base/testreset.h"

EditorCalls editorCalls;
ArtCalls artCalls;
ConsoleCalls consoleCalls;
StartupWindowCalls startupWindowCalls;
PlatformCalls platformCalls;
MapCalls mapCalls;
EditorVidmodeCalls editorVidmodeCalls;
VideoCalls videoCalls;
PaletteCalls paletteCalls;
RendererCalls rendererCalls;
GlCalls glCalls;
ModelCalls modelCalls;
LusterCalls lusterCalls;
InputCalls inputCalls;
MapFileCalls mapFileCalls;
VideoStateCalls videoStateCalls;
PrismCalls prismCalls;
TexcacheCalls texcacheCalls;

namespace {
void upcalls_reset() {
    // Assigning a fresh table clears its entries together, including fields added later. A new
    // table needs its own line here, or its pointers survive the reset.
    editorCalls = EditorCalls{};
    artCalls = ArtCalls{};
    consoleCalls = ConsoleCalls{};
    startupWindowCalls = StartupWindowCalls{};
    platformCalls = PlatformCalls{};
    mapCalls = MapCalls{};
    editorVidmodeCalls = EditorVidmodeCalls{};
    videoCalls = VideoCalls{};
    paletteCalls = PaletteCalls{};
    rendererCalls = RendererCalls{};
    glCalls = GlCalls{};
    modelCalls = ModelCalls{};
    lusterCalls = LusterCalls{};
    inputCalls = InputCalls{};
    mapFileCalls = MapFileCalls{};
    videoStateCalls = VideoStateCalls{};
    prismCalls = PrismCalls{};
    texcacheCalls = TexcacheCalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

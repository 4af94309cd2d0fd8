#include "engine/base/upcalls.h"

#include "engine/base/testreset.h"

EditorCalls editorCalls;
ArtCalls artCalls;
ConsoleCalls consoleCalls;
StartupWindowCalls startupWindowCalls;
PlatformCalls platformCalls;
MapCalls mapCalls;
VideoStateCalls videoStateCalls;

namespace {
void upcalls_reset() {
    editorCalls = EditorCalls{};
    artCalls = ArtCalls{};
    consoleCalls = ConsoleCalls{};
    startupWindowCalls = StartupWindowCalls{};
    platformCalls = PlatformCalls{};
    mapCalls = MapCalls{};
    videoStateCalls = VideoStateCalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

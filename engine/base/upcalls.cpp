#include "engine/base/upcalls.h"

#include "engine/base/testreset.h"

EditorCalls editorCalls;
ConsoleCalls consoleCalls;
StartupWindowCalls startupWindowCalls;
PlatformCalls platformCalls;
MapCalls mapCalls;

namespace {
void upcalls_reset() {
    editorCalls = EditorCalls{};
    consoleCalls = ConsoleCalls{};
    startupWindowCalls = StartupWindowCalls{};
    platformCalls = PlatformCalls{};
    mapCalls = MapCalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

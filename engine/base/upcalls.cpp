#include "engine/base/upcalls.h"

#include "engine/base/testreset.h"

EditorCalls editorCalls;
MapCalls mapCalls;

namespace {
void upcalls_reset() {
    editorCalls = EditorCalls{};
    mapCalls = MapCalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

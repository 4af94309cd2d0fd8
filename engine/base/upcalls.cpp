#include "engine/base/upcalls.h"

#include "engine/base/testreset.h"

EditorCalls editorCalls;
ArtCalls artCalls;

namespace {
void upcalls_reset() {
    editorCalls = EditorCalls{};
    artCalls = ArtCalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

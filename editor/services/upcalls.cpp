// The editor's table of calls upward.
#include "editor/services/upcalls.h"

#include "engine/core/testreset.h"

EditorUpcalls editorUpcalls;

namespace {
void upcalls_reset() {
    editorUpcalls = EditorUpcalls{};
}
const TestResetHook resetHook(upcalls_reset);
} // namespace

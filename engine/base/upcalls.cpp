#include "engine/base/upcalls.h"

#include "engine/base/testreset.h"

EditorCalls editorCalls;

namespace {
void upcalls_reset() { editorCalls = EditorCalls{}; }
const TestResetHook resetHook(upcalls_reset);
} // namespace

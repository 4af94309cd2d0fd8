#include "engine/core/fatal.h"
#include "engine/core/memory.h"
#include "engine/core/upcalls.h"
#include "tests/support/fixture.h"

#include <cstdio>
#include <cstring>

namespace {

class FatalDeathTest : public OstravelTest {};

// Stand-ins for the start-up window and the message box: each writes what it was given to stderr, and
// whether the pool heap was still there at that moment.
void recordStartupText(const char* text) {
    fprintf(stderr, "[startup window, heap %s] %s", memory_heapActive() ? "held" : "released", text);
}
void recordMessageBox(const char* title, const char* text) {
    fprintf(stderr, "[message box, heap %s] %s: %s\n", memory_heapActive() ? "held" : "released", title,
            text);
}

TEST_F(FatalDeathTest, StartupWindowGetsTheLineThenTheHeapIsReleasedBeforeTheMessageBox) {
    EXPECT_EXIT(
        {
            memory_createHeap();
            fatalCalls.startupText = recordStartupText;
            fatalCalls.messageBox = recordMessageBox;
            // The message lives in the heap that is released on the way: it must still be shown whole.
            char* message = memory_strdup("Out of tiles!");
            fatal_exit(message, "tiles.cpp", 77, "tiles_load");
        },
        ::testing::ExitedWithCode(1),
        "\\[startup window, heap held\\] fatal_exit\\(Out of tiles!\\) at tiles\\.cpp:77 in "
        "tiles_load\\(\\)\n"
        "\\[message box, heap released\\] Fatal Error: Out of tiles!\n");
}

TEST_F(FatalDeathTest, WithoutAWindowTheLineStillReachesStderr) {
    EXPECT_EXIT(fatal_exit(nullptr, nullptr, 0, nullptr), ::testing::ExitedWithCode(1),
                "^fatal_exit\\(\\) at :0 in \\(\\)\n$");
}

} // namespace

#pragma once
// The one table through which the editor's lower parts reach its higher ones (the file commands reach
// the 2D loop and the program's exit), filled by editor_install. The tables are empty at start and after
// a reset; an empty entry does nothing, as it would in a program without the higher part.
#include <cstdint>

struct EditorUpcalls {
    // editor_resetLoop2DState: the 2D loop's per-call state after a map load or a new board.
    void (*resetLoop2DState)(int32_t newMapZ);
    // editor_exitSequence: the game's exit hook (or the group files closed and the settings written), the
    // engine shut down. The caller ends the process.
    void (*exitSequence)();
};
extern EditorUpcalls editorUpcalls;

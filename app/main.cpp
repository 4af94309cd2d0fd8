// The ostravel executable: the engine's entry point runs the editor through the editor's call table.
#include "engine/base/upcalls.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (editorCalls.main)
        return editorCalls.main(argc, argv);
    std::puts("Ostravel: the editor is not built yet.");
    return 0;
}

// The ostravel executable: every layer fills its call tables, then the platform layer's entry
// prepares the process and runs the editor (or, while there is none, starts and stops the engine).
#include "app/install.h"
#include "engine/core/upcalls.h"
#include "engine/platform/sdlayer.h"

int main(int argc, char** argv) {
    app_install();
    if (!editorCalls.main) editorCalls.main = app_engineOnlyMain;
    return sdlayer_main(argc, argv);
}

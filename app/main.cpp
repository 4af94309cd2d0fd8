// The ostravel executable: every layer fills its call tables, then the platform layer's entry
// prepares the process and runs the editor.
#include "app/install.h"
#include "engine/platform/sdlayer.h"

int main(int argc, char** argv) {
    app_install();
    return sdlayer_main(argc, argv);
}

// The ostravel executable: the platform layer's entry prepares the process and runs the editor.
#include "engine/base/sdlayer.h"

int main(int argc, char** argv) {
    return sdlayer_main(argc, argv);
}

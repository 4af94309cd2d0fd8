#include "engine/prism/prism_install.h"

#include "engine/core/upcalls.h"
#include "engine/prism/prism_scene.h"

void prism_install() {
    prismCalls.drawrooms = prism_drawrooms;
    prismCalls.clearDepthBuffer = prism_clearDepthBuffer;
}

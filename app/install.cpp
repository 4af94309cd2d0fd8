/*
 * Calls thirteen layers' install functions one after another, taking and returning nothing, so the
 * order of the lines in app_install alone decides when each layer is set up. The includes above
 * follow a different order, which has no effect on it.
 */
#include "app/install.h"

#include "engine/art/art_install.h"
#include "engine/draw2d/draw2d_install.h"
#include "engine/video/video_install.h"
#include "engine/view3d/view3d_install.h"
#include "editor/main/editor_install.h"
#include "engine/console/console_install.h"
#include "engine/gl/gl_install.h"
#include "engine/luster/luster_install.h"
#include "engine/models/models_install.h"
#include "engine/platform/platform_install.h"
#include "engine/prism/prism_install.h"
#include "game/game_install.h"
#include "script/script_install.h"

void app_install() {
    platform_install();
    console_install();
    art_install();
    video_install();
    view3d_install();
    draw2d_install();
    gl_install();
    prism_install();
    models_install();
    luster_install();
    editor_install();
    script_install();
    game_install();
}

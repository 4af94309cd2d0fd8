/*
 * Joins the fatal exit to the platform layer by storing two function pointers in fatalCalls.
 */
#include "engine/platform/platform_install.h"

#include "engine/core/upcalls.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/sdlayer.h"

void platform_install() {
    fatalCalls.startupText = baselayer_startupPuts;
    fatalCalls.messageBox = [](const char* title, const char* text) {
        // The "%s" keeps a percent sign in the text from being read as a format.
        sdlayer_messageBox(title, "%s", text);
    };
}

// The file commands' services and the start-up folder.
#include "editor/files/fileservices.h"

#include "editor/services/upcalls.h"

#include "engine/core/testreset.h"
#include "engine/platform/sdlayer_input.h"
#include "engine/video/videomode.h"

#include <cstdlib>
#include <cstring>

// Holds the start-up folder's buffer and fills the file menu's service table, whose exit entry
// runs the editor's exit sequence before ending the process.
char startupDirectory[EDITOR_DIRECTORY_BYTES];
FileMenuServices filemenu_services;

namespace {

[[noreturn]] void exitProgram() {
    if (editorUpcalls.exitSequence) editorUpcalls.exitSequence();
    exit(0);
}

void fileservices_reset() {
    memset(startupDirectory, 0, sizeof startupDirectory);
    filemenu_services = {videoShowFrame, sdlayer_waitForEvent, exitProgram};
}
const TestResetHook resetHook(fileservices_reset);
// Also run at start-up, because the services' pointers are otherwise zero-initialised to null.
const bool startState = (fileservices_reset(), true);

} // namespace

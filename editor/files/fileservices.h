#pragma once
// What the file menu and the map browser share: the services they reach outside the editor through, and
// the folder the editor started in, which relative names are resolved against. Main thread only.

#include <cstdint>

enum : int {
    EDITOR_DIRECTORY_BYTES = 256,
};

// The working directory when the editor started, empty when it could not be read (set by editor_main).
extern char startupDirectory[EDITOR_DIRECTORY_BYTES];

// What the menu reaches outside the editor: presenting the frame, waiting for input and ending the
// process after Quit. The defaults are videoShowFrame, sdlayer_waitForEvent and the editor's exit
// sequence followed by exit(0); tests may count or replace them (the reset restores the defaults).
struct FileMenuServices {
    void (*present)(int flags);
    int (*waitForEvent)(int32_t timeoutMs);
    void (*exitProgram)(); // does not return
};
extern FileMenuServices filemenu_services;

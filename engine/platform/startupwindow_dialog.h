#pragma once
// Making the start-up window (startupwindow.h) and running its configuration dialog: the banner, the
// Configuration page with the video-mode list, the buttons and their handlers.
//
// startupwindow_open makes the window showing the Messages page; startupwindow_run shows the
// Configuration page and runs the dialog until Start, Cancel or close. Closing the window with its
// title-bar button while the dialog is not running only raises input_quitRequested. Main thread only.

#include <cstdint>

// The dialog's working copy of the settings.
struct StartupSettings {
    int fullscreen;
    int width;
    int height;
    int bitsPerPixel;
    int alwaysShow;           // the editor's "forcesetup"
    int workingDirectoryOnly; // the editor's "usecwd"
};

enum : int {
    STARTUPWINDOW_BANNER_WIDTH = 90,
    STARTUPWINDOW_BANNER_HEIGHT = 280,
    STARTUPWINDOW_BANNER_ROWSTRIDE = 272,
};

extern uint8_t startupwindow_running; // the configuration dialog is running
extern int startupwindow_result;      // 1 after Start, 0 after Cancel or close
extern StartupSettings startupwindow_settings;

// Makes the window (title sdlayer_appTitle, centred, not resizable, dialog type) showing the Messages
// page with the configuration insensitive. 0 when made (and without GTK), 1 when already open, -1 when
// GTK cannot make it.
int startupwindow_open();
// Runs the configuration dialog until Start, Cancel or close. 1 after Start (the working copy is copied
// back into the settings), or when there is no GTK or no window; 0 after Cancel or close (the settings
// are left alone).
int startupwindow_run();
// Fills the video-mode combo box from the mode list for the working copy (see startupwindow_dialog.cpp)
// and sets the check buttons from it. Nothing while the window is not open.
void startupwindow_fillModeList();

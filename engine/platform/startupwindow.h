#pragma once
// The start-up window: a small GTK 2 window shown before the SDL window exists, with a banner and two
// pages, "Configuration" (video mode, fullscreen, two start-up options, Start and Cancel) and
// "Messages" (start-up and log text). Everything here does nothing while GTK is not ready
// (gtkloader_ready 0): the program then runs without the window.
//
// The window is made by startupwindow_open, runs its configuration dialog inside startupwindow_run,
// and is destroyed by startupwindow_close (the first video-mode set, or the end of the process).
// Closing it with its title-bar button while the dialog is not running only raises
// input_quitRequested. Main thread only.

#include <cstdint>

struct GtkWidget;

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

// Widgets, for tests and the handlers (null while the window is not open).
struct StartupWindowWidgets {
    GtkWidget* window;
    GtkWidget* notebook;
    GtkWidget* configTable;
    GtkWidget* modeCombo;
    void* modeStore; // GtkListStore: display text, VideoMode row index
    GtkWidget* fullscreenCheck;
    GtkWidget* alwaysShowCheck;
    GtkWidget* workingDirCheck;
    GtkWidget* startButton;
    GtkWidget* cancelButton;
    GtkWidget* messagesView;
};
extern StartupWindowWidgets startupwindow_widgets;

// Fills the platform layer's start-up window call table from this module (and the GTK loader). Run at
// process start, and again by anything that starts the window after the tables were emptied.
void startupwindow_registerCalls();

// Makes the window (title sdlayer_appTitle, centred, not resizable, dialog type) showing the Messages
// page with the configuration insensitive. 0 when made (and without GTK), 1 when already open, -1 when
// GTK cannot make it.
int startupwindow_open();
// Runs the configuration dialog until Start, Cancel or close. 1 after Start (the working copy is copied
// back into the settings), or when there is no GTK or no window; 0 after Cancel or close (the settings
// are left alone).
int startupwindow_run();
// Destroys the window. 0 when closed (or without GTK), 1 when it was not open.
int startupwindow_close();
// Appends text to the Messages page; a backspace character (8) removes the character before it and is
// not shown; bytes that are not UTF-8 are shown as '?'. Scrolls to the end. 0 when appended (or no text,
// or no GTK), 1 when the window is not open, -1 when it has no text view.
int startupwindow_appendText(const char* text);
// Sets the window's title. 0, or 1 when not open.
int startupwindow_setTitle(const char* title);
// One non-blocking GTK main-loop iteration when GTK is ready. Returns 0.
int startupwindow_pumpEvents();
// Non-zero when GTK is ready and the window exists.
int startupwindow_isOpen();
// Fills the video-mode combo box from the mode list for the working copy (see startupwindow.cpp) and
// sets the check buttons from it. Nothing while the window is not open.
void startupwindow_fillModeList();
// Shows a modal information box through GTK, then handles the events left over. Nothing without GTK.
void startupwindow_messageBox(const char* title, const char* text);

/*
 * Drives the GTK start-up window on a real X server and checks what it shows and what it writes
 * back to the engine's settings. The fixture loads and initialises GTK, points the editor's
 * setting hooks at two local variables and closes the window after each test. Tests that run the
 * dialog start an xdotool command first, because the run blocks until the dialog is answered; the
 * others call the window's functions directly and read its widgets. Mode lists are written
 * straight into the engine's global table, so they must be in place before the list is filled.
 */
#include "engine/core/log.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer.h"
#include "engine/platform/gtkloader.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/startupwindow.h"
#include "engine/platform/startupwindow_dialog.h"
#include "tests/display/display_testutil.h"
#include "tests/support/fixture.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <string>
#include <vector>

namespace {

// GTK, GDK and Xlib calls only the tests make, looked up in the library the program loaded.
template <typename Function> Function lookup(const char* name) {
    // RTLD_DEFAULT searches the libraries already loaded with global visibility, so GTK must be
    // loaded first. The function type is the caller's word: a wrong signature goes unnoticed here.
    void* address = dlsym(RTLD_DEFAULT, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<Function>(address);
}

int forceSetup, useCwd;

class StartupWindowDisplayTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        // Skipping here also skips the test body, but TearDown still runs, which is why it checks
        // `gtkloader_ready` before closing the window.
        if (!haveDisplay()) GTEST_SKIP() << "needs an X server";
        ASSERT_GE(gtkloader_load(), 0);
        gtkloader_ready = gtkloader_initCheck(nullptr, nullptr);
        ASSERT_TRUE(gtkloader_ready);
        // Both live outside the tests, so a value copied back by one test would otherwise carry
        // into the next.
        forceSetup = useCwd = 0;
        // The hooks hand out addresses, so the window reads and writes these variables directly.
        // The lambdas can do without captures because the variables are at namespace scope.
        editorCalls.forceSetupSetting = [] { return &forceSetup; };
        editorCalls.useCwdSetting = [] { return &useCwd; };
        // A safety net: a dialog nobody answers ends after 30 s.
        using TimeoutAdd = unsigned (*)(unsigned, int (*)(void*), void*);
        lookup<TimeoutAdd>("g_timeout_add")(
            30000,
            [](void*) {
                // Quits only when the dialog's loop is running; returning 0 makes GLib drop the
                // timer after this one call.
                if (startupwindow_running) gtkloader_gtk_main_quit();
                return 0;
            },
            nullptr);
    }
    void TearDown() override {
        if (gtkloader_ready) startupwindow_close();
        OstravelTest::TearDown();
    }

    static void setModes(const std::vector<VideoMode>& modes) {
        videoModeCount = int(modes.size());
        for (size_t i = 0; i < modes.size(); i++)
            videoModes[i] = modes[i];
        // Marks the list as current, so the modes just copied in are the ones used.
        sdlayer_modeListValid = 1;
    }

    // The rows of the mode list: display text, and which one is active.
    static std::vector<std::string> modeRows(int* active) {
        using IterFirst = int (*)(GtkTreeModel*, GtkTreeIter*);
        using IterNext = int (*)(GtkTreeModel*, GtkTreeIter*);
        GtkTreeModel* model = gtkloader_gtk_combo_box_get_model(startupwindow_widgets.modeCombo);
        std::vector<std::string> rows;
        GtkTreeIter iter;
        // Both iterator calls return 0 when there is no row, so an empty list gives an empty
        // vector.
        for (int more = lookup<IterFirst>("gtk_tree_model_get_iter_first")(model, &iter); more;
             more = lookup<IterNext>("gtk_tree_model_iter_next")(model, &iter)) {
            char* text = nullptr;
            // GTK returns a string column as a fresh copy, which has to be freed once it is in
            // `rows`. The -1 ends the argument list.
            gtkloader_gtk_tree_model_get(model, &iter, 0, &text, -1);
            rows.emplace_back(text ? text : "");
            gtkloader_g_free(text);
        }
        *active = gtkloader_gtk_combo_box_get_active(startupwindow_widgets.modeCombo);
        return rows;
    }

    static std::string messagesText() {
        using GetStart = void (*)(GtkTextBuffer*, GtkTextIter*);
        using GetText = char* (*)(GtkTextBuffer*, const GtkTextIter*, const GtkTextIter*, int);
        GtkTextBuffer* buffer = gtkloader_gtk_text_view_get_buffer(startupwindow_widgets.messagesView);
        GtkTextIter start, end;
        lookup<GetStart>("gtk_text_buffer_get_start_iter")(buffer, &start);
        gtkloader_gtk_text_buffer_get_end_iter(buffer, &end);
        // The text comes back as an allocated copy that the caller frees, hence the std::string
        // made before the free.
        char* text = lookup<GetText>("gtk_text_buffer_get_text")(buffer, &start, &end, 0);
        std::string copy = text ? text : "";
        gtkloader_g_free(text);
        return copy;
    }

    // Handles pending events in steps of about 10 ms without blocking on an empty queue. Anything
    // below 10 does nothing at all.
    static void pumpFor(int milliseconds) {
        for (int i = 0; i < milliseconds / 10; i++) {
            while (gtkloader_gtk_events_pending())
                gtkloader_gtk_main_iteration_do(0);
            usleep(10000);
        }
    }

    // Keys typed into the start-up window by xdotool once it is on screen.
    static std::string keysCommand(const std::string& keys, const std::string& before = "") {
        // The first search waits for the window, then `before` runs, then the window gets the
        // focus and the keys. `before` is pasted in as it is and has to bring its own separator,
        // such as the "; " after the screenshot command.
        return "xdotool search --sync --onlyvisible --name '^Quarn Engine$' > /dev/null && " + before +
               "xdotool search --sync --onlyvisible --name '^Quarn Engine$' windowfocus --sync && "
               "xdotool key --delay 80 " +
               keys;
    }
};

// Width, height, bits per pixel and fullscreen. 1024x768 is there both ways, 800x600 only
// windowed, and none has 32 bits.
const std::vector<VideoMode> sampleModes = {
    {1920, 1080, 8, 1}, {1024, 768, 8, 1}, {1024, 768, 8, 0}, {800, 600, 8, 0}, {640, 480, 8, 0},
};

TEST_F(StartupWindowDisplayTest, EscapeCancelsAndLeavesTheSettings) {
    setModes(sampleModes);
    xdim = 800, ydim = 600, bpp = 8, fullscreen = 0;
    ASSERT_EQ(startupwindow_open(), 0);
    // Opening again while the window is up returns 1, not 0.
    EXPECT_EQ(startupwindow_open(), 1);
    startupwindow_appendText("Starting up.\n");
    const std::string shot = std::string(OSTRAVEL_BINARY_DIR) + "/startupwindow.png";
    // Started before the run, which does not return until the dialog is answered. The command
    // waits for the window on its own.
    const pid_t keys =
        startCommand(keysCommand("alt+a space Escape", "import-im6.q16 -window root '" + shot + "'; "));
    EXPECT_EQ(startupwindow_run(), 0);
    EXPECT_EQ(waitCommand(keys), 0);
    EXPECT_EQ(startupwindow_result, 0);
    EXPECT_EQ(forceSetup, 0);
    EXPECT_EQ(xdim, 800);
    EXPECT_EQ(startupwindow_running, 0);
    EXPECT_EQ(access(shot.c_str(), F_OK), 0) << "screenshot kept in the build folder";
}

TEST_F(StartupWindowDisplayTest, ReturnStartsAndCopiesTheSettingsBack) {
    setModes(sampleModes);
    // There is no fullscreen 800x600, so turning fullscreen on needs another mode: 1024 is 224
    // columns away and 1920 is 1120.
    xdim = 800, ydim = 600, bpp = 8, fullscreen = 0;
    ASSERT_EQ(startupwindow_open(), 0);
    const pid_t keys = startCommand(keysCommand("alt+f alt+a alt+w Return"));
    EXPECT_EQ(startupwindow_run(), 1);
    EXPECT_EQ(waitCommand(keys), 0);
    EXPECT_EQ(fullscreen, 1);
    EXPECT_EQ(xdim, 1024); // the closest fullscreen mode
    EXPECT_EQ(ydim, 768);
    EXPECT_EQ(bpp, 8);
    EXPECT_EQ(forceSetup, 1);
    EXPECT_EQ(useCwd, 1);
}

TEST_F(StartupWindowDisplayTest, ModeListRefillsWithItsRows) {
    setModes(sampleModes);
    ASSERT_EQ(startupwindow_open(), 0);
    // Asks for a windowed 1000x700 in 32 bits, which the list does not have.
    startupwindow_settings = StartupSettings{0, 1000, 700, 32, 0, 0};
    startupwindow_fillModeList();
    int active = -1;
    // No 32-bit mode: the 8-bit ("software") modes, with the closest selected.
    EXPECT_EQ(modeRows(&active),
              (std::vector<std::string>{"1024x768 software", "800x600 software", "640x480 software"}));
    EXPECT_EQ(active, 0);
    // Filling the list also writes the choice back into the settings: 32 bits become 8, and width
    // 1000 becomes 1024.
    EXPECT_EQ(startupwindow_settings.bitsPerPixel, 8);
    EXPECT_EQ(startupwindow_settings.width, 1024);

    // Two windowed modes of different depths and one fullscreen mode, so the rows show that the
    // list follows the fullscreen setting.
    setModes({{1280, 1024, 32, 0}, {1024, 768, 8, 0}, {800, 600, 8, 1}});
    startupwindow_settings = StartupSettings{0, 1280, 1024, 32, 0, 0};
    startupwindow_fillModeList();
    EXPECT_EQ(modeRows(&active), (std::vector<std::string>{"1280x1024 OpenGL", "1024x768 software"}));
    EXPECT_EQ(active, 0);

    // GTK emits the toggled signal inside this call, so the setting and the list have already
    // changed when it returns.
    gtkloader_gtk_toggle_button_set_active(startupwindow_widgets.fullscreenCheck, 1);
    EXPECT_EQ(startupwindow_settings.fullscreen, 1);
    EXPECT_EQ(modeRows(&active), (std::vector<std::string>{"800x600 software"}));
    EXPECT_EQ(active, 0);
    // The only fullscreen mode has 8 bits, so the depth falls from 32 along with the new list.
    EXPECT_EQ(startupwindow_settings.bitsPerPixel, 8);
}

TEST_F(StartupWindowDisplayTest, AppendedBackspaceRemovesTheCharacterBeforeIt) {
    ASSERT_EQ(startupwindow_open(), 0);
    // With nothing before it to remove, a backspace has no effect and still counts as success.
    EXPECT_EQ(startupwindow_appendText("\b"), 0);
    EXPECT_EQ(messagesText(), "");
    EXPECT_EQ(startupwindow_appendText("abc\b"), 0);
    EXPECT_EQ(messagesText(), "ab");
    // "ab" loses its b and gains z. The byte 0xff is not valid UTF-8, which GTK text has to be, so
    // it appears as a question mark.
    EXPECT_EQ(startupwindow_appendText("\bz\xff"), 0);
    EXPECT_EQ(messagesText(), "az?");
    startupwindow_close();
    EXPECT_EQ(startupwindow_appendText("late"), 1);
}

TEST_F(StartupWindowDisplayTest, ClosingBeforeTheRunRaisesTheQuitRequest) {
    ASSERT_EQ(startupwindow_open(), 0);
    // On screen first: the close request goes to the mapped window.
    using GetMapped = int (*)(GtkWidget*);
    // Up to 3000 waits of 10 ms, about 30 s, with events handled in between so that the mapping
    // can take place.
    for (int i = 0; i < 3000 && !lookup<GetMapped>("gtk_widget_get_mapped")(startupwindow_widgets.window);
         i++)
        pumpFor(10);
    using GetWindow = void* (*)(GtkWidget*);
    using GetXid = unsigned long (*)(void*);
    using GetDisplay = Display* (*)();
    void* gdkWindow = lookup<GetWindow>("gtk_widget_get_window")(startupwindow_widgets.window);
    ASSERT_NE(gdkWindow, nullptr);
    const Window xid = lookup<GetXid>("gdk_x11_drawable_get_xid")(gdkWindow);
    Display* display = lookup<GetDisplay>("gdk_x11_get_default_xdisplay")();

    // What a window manager sends for the title bar's close button.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    // The last argument 0 has the atom created if it does not exist yet.
    event.xclient.message_type =
        lookup<Atom (*)(Display*, const char*, int)>("XInternAtom")(display, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        long(lookup<Atom (*)(Display*, const char*, int)>("XInternAtom")(display, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = 0; // CurrentTime
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is this program.
    lookup<int (*)(Display*, Window, int, long, XEvent*)>("XSendEvent")(display, xid, 0, NoEventMask, &event);
    // Xlib buffers requests; the flush sends the event off before the wait begins.
    lookup<int (*)(Display*)>("XFlush")(display);
    for (int i = 0; i < 3000 && !input_quitRequested; i++)
        pumpFor(10);
    EXPECT_EQ(input_quitRequested, 1);
    EXPECT_TRUE(startupwindow_isOpen()); // the close itself never destroys the window
}

TEST_F(StartupWindowDisplayTest, TitleFollowsTheApplicationTitle) {
    ASSERT_EQ(startupwindow_open(), 0);
    sdlayer_setWindowTitle("Ostravel map editor");
    using GetTitle = const char* (*)(GtkWidget*);
    EXPECT_STREQ(lookup<GetTitle>("gtk_window_get_title")(startupwindow_widgets.window),
                 "Ostravel map editor");
}

// Start-up text and log lines reach the Messages page, each ending in one line feed.
TEST_F(StartupWindowDisplayTest, StartupTextAndLogLinesReachTheMessages) {
    // Text printed before the window opens does not appear in the messages expected at the end.
    baselayer_startupPuts("before the window");
    ASSERT_EQ(startupwindow_open(), 0);
    baselayer_startupPuts("ends with a line feed\n");
    baselayer_startupPuts("does not");
    // The result is the length of the formatted text, 10 for "printed-42"; the added line feed is
    // not counted.
    EXPECT_EQ(baselayer_startupPrintf("%s-%d", "printed", 42), 10);
    // Empty text returns 0 but still adds its line feed, which is the blank line before "bad".
    EXPECT_EQ(baselayer_startupPrintf("%s", ""), 0);
    log_addCallback("engine", baselayer_logSink, nullptr, LOG_MAX);
    LOG_F(LOG_ERROR, "bad");
    baselayer_logToConsole = 0; // the console writing its own text: not copied anywhere
    LOG_F(LOG_INFO, "console text");
    // Removed again so that the sink does not stay registered for later tests.
    log_removeCallback("engine");
    EXPECT_EQ(messagesText(), "ends with a line feed\ndoes not\nprinted-42\n\nbad\n");
}

// At namespace scope because GTK's timer takes a plain function pointer, so the lambda cannot
// capture locals.
std::string boxTitle, boxText;

// While GTK is ready a message box is GTK's, with its tabs kept; this answers it once it is shown.
TEST_F(StartupWindowDisplayTest, MessageBoxGoesThroughGtk) {
    using TimeoutAdd = unsigned (*)(unsigned, int (*)(void*), void*);
    boxTitle = boxText = "(not shown)";
    // The timer is set before the box is opened, since sdlayer_messageBox returns only after an
    // answer. The box's own loop fires it every 50 ms until it returns 0.
    lookup<TimeoutAdd>("g_timeout_add")(
        50,
        [](void*) {
            // Follows the layout of GLib's list node, so the order of the fields must stay data,
            // next, prev.
            struct GList {
                void* data;
                GList* next;
                GList* prev;
            };
            GList* windows = lookup<GList* (*)()>("gtk_window_list_toplevels")();
            GtkWidget* box = nullptr;
            for (GList* item = windows; item; item = item->next) {
                GtkWidget* window = static_cast<GtkWidget*>(item->data);
                const char* title = lookup<const char* (*)(GtkWidget*)>("gtk_window_get_title")(window);
                if (title && std::string(title) == "Notice") box = window;
            }
            // Frees only the list nodes; the windows belong to GTK.
            lookup<void (*)(GList*)>("g_list_free")(windows);
            if (!box) return 1; // not shown yet: look again
            char* text = nullptr;
            // A string property comes back as a copy to be freed, and the null pointer ends the
            // argument list.
            lookup<void (*)(void*, const char*, ...)>("g_object_get")(box, "text", &text, nullptr);
            boxTitle = "Notice";
            boxText = text ? text : "";
            gtkloader_g_free(text);
            lookup<void (*)(GtkWidget*, int)>("gtk_dialog_response")(box, -5); // GTK_RESPONSE_OK
            return 0;
        },
        nullptr);
    const std::string longText(2000, 'm');
    EXPECT_EQ(sdlayer_messageBox("Notice", "a\tb %s", longText.c_str()), 0);
    EXPECT_EQ(boxTitle, "Notice");
    // The full text has 4 + 2000 characters. The box shows the first 1535, so the tab survives and
    // 1531 of the letters remain.
    EXPECT_EQ(boxText, ("a\tb " + longText).substr(0, 1535));
}

} // namespace

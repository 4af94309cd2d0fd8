// Making the GTK start-up window: banner, configuration page, messages page, and the configuration
// dialog.
#include "engine/platform/startupwindow_dialog.h"

#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/gtkloader.h"
#include "engine/platform/input.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"
#include "engine/platform/sdlayer_window.h"
#include "engine/platform/startupwindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Builds the GTK start-up window and runs its settings dialog as a nested GTK main loop.
// startupwindow_open creates the widgets, records them in startupwindow_widgets and connects the
// handlers; startupwindow_run copies the live video settings into startupwindow_settings, fills
// the page and blocks. The combo box and check button handlers change only that working copy,
// while Start, Cancel and close leave an answer in startupwindow_result and end the loop. The live
// settings are written after the loop, and only for Start. startupwindow_running tells the
// handling shared by Cancel and close whether there is a loop to end.
uint8_t startupwindow_running;
int startupwindow_result;
StartupSettings startupwindow_settings;

namespace {

// A row is 272 bytes: 90 pixels of 3 bytes (270) and 2 bytes of padding, so the buffer holds 272 *
// 280 = 76160 bytes. Pixel addresses must be built from the row stride, not from width * 3.
constexpr int bannerBytes = STARTUPWINDOW_BANNER_ROWSTRIDE * STARTUPWINDOW_BANNER_HEIGHT;
// Filled by each startupwindow_open; the banner's pixbuf shows these bytes without copying them.
uint8_t bannerPixels[bannerBytes];
GdkPixdata bannerPixdata;

// Clears the dialog's own state only; an open window and its widgets are left as they are.
void startupwindow_dialog_reset() {
    startupwindow_running = 0;
    startupwindow_result = 0;
    startupwindow_settings = {};
}
const TestResetHook resetHook(startupwindow_dialog_reset);

// startupwindow_open makes no GTK call unless both the ready flag and the library handle are set.
bool gtkUsable() {
    return gtkloader_ready && gtkloader_handle;
}

// The banner: a dusk gradient with the grid of the 2D view and a sector outline across it.
void makeBanner() {
    constexpr int width = STARTUPWINDOW_BANNER_WIDTH, height = STARTUPWINDOW_BANNER_HEIGHT;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            uint8_t* pixel = bannerPixels + y * STARTUPWINDOW_BANNER_ROWSTRIDE + x * 3;
            // The added part grows with y and stays below its factor. Red runs from 20 at the top
            // to 20 + 279 * 48 / 280 = 67 at the bottom; the grid adds 16 more, so no channel
            // leaves the range of a byte.
            pixel[0] = uint8_t(0x14 + y * 0x30 / height);
            pixel[1] = uint8_t(0x1C + y * 0x18 / height);
            pixel[2] = uint8_t(0x30 + y * 0x20 / height);
            // Grid lines fall on columns and rows 5, 21, 37 and so on. One condition covers both
            // directions, so a crossing is brightened once and not twice.
            if (x % 16 == 5 || y % 16 == 5) pixel[0] += 0x10, pixel[1] += 0x14, pixel[2] += 0x1C;
        }
    // Corners as x, y. Nothing below clips, so x may be at most 88 (the stroke is 2 pixels wide)
    // and y at most 279. Neighbouring corners must differ, or steps would be 0 and the division
    // would fail.
    constexpr int corners[][2] = {{14, 40}, {70, 24}, {80, 120}, {52, 200}, {20, 250}, {10, 150}};
    constexpr int count = sizeof corners / sizeof corners[0];
    for (int i = 0; i < count; i++) {
        // The modulo joins the last corner to the first, which closes the outline.
        int x0 = corners[i][0], y0 = corners[i][1], x1 = corners[(i + 1) % count][0],
            y1 = corners[(i + 1) % count][1];
        // One step per pixel along the longer axis leaves no gaps. From (14, 40) to (70, 24) there
        // are 56 steps, and step 28 lands on x = 42, y = 32.
        int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 0; s <= steps; s++) {
            int x = x0 + (x1 - x0) * s / steps, y = y0 + (y1 - y0) * s / steps;
            for (int dx = 0; dx < 2; dx++) {
                uint8_t* pixel = bannerPixels + y * STARTUPWINDOW_BANNER_ROWSTRIDE + (x + dx) * 3;
                pixel[0] = 0xF2, pixel[1] = 0xA5, pixel[2] = 0x2A;
            }
        }
    }
    bannerPixdata.magic = GDK_PIXDATA_MAGIC;
    // The length counts the header as well as the pixel bytes.
    bannerPixdata.length = int32_t(GDK_PIXDATA_HEADER_LENGTH + bannerBytes);
    bannerPixdata.pixdataType =
        GDK_PIXDATA_COLOR_TYPE_RGB | GDK_PIXDATA_SAMPLE_WIDTH_8 | GDK_PIXDATA_ENCODING_RAW;
    bannerPixdata.rowstride = STARTUPWINDOW_BANNER_ROWSTRIDE;
    bannerPixdata.width = width;
    bannerPixdata.height = height;
    bannerPixdata.pixelData = bannerPixels;
}

// Handlers get no user data; they reach the widgets and the working copy through the globals.
void connect(GtkWidget* widget, const char* signal, GCallback handler) {
    gtkloader_g_signal_connect_data(widget, signal, handler, nullptr, nullptr, 0);
}

// Configuration widgets and the Start button are usable only while the dialog runs.
void setConfigSensitive(bool sensitive) {
    StartupWindowWidgets& w = startupwindow_widgets;
    gtkloader_gtk_widget_set_sensitive(w.startButton, sensitive);
    // The callback has one pointer for its data, so the flag travels as a pointer: the table
    // stands for true, null for false, and it is only compared, not followed. The Cancel button is
    // not touched here and so stays usable while the Messages page is shown.
    gtkloader_gtk_container_foreach(
        w.configTable,
        [](GtkWidget* child, gpointer data) { gtkloader_gtk_widget_set_sensitive(child, data != nullptr); },
        sensitive ? w.configTable : nullptr);
}

// Shared by the Cancel button, its Escape key and the window's close button. While the dialog
// runs, this ends its loop with the answer 0. At other times there is no dialog loop to quit, so
// the request is counted in input_quitRequested for the rest of the program to act on.
void cancelOrClose() {
    if (startupwindow_running) {
        startupwindow_result = 0;
        gtkloader_gtk_main_quit();
    } else {
        input_quitRequested++;
    }
}

gboolean onDelete(GtkWidget*, void*, gpointer) {
    cancelOrClose();
    return 1; // the close itself never destroys the window
}
void onCancel(GtkWidget*, gpointer) {
    cancelOrClose();
}
// Needs no check of startupwindow_running: the Start button is insensitive except while the dialog
// runs, so a click means that there is a loop to quit.
void onStart(GtkWidget*, gpointer) {
    startupwindow_result = 1;
    gtkloader_gtk_main_quit();
}
void onModeChanged(GtkWidget* combo, gpointer) {
    GtkTreeIter iter;
    // There may be no active row, for instance once the list has been cleared; the working copy
    // then keeps its mode.
    if (!gtkloader_gtk_combo_box_get_active_iter(combo, &iter)) return;
    int index = -1;
    // Column 1 holds the row's index in videoModes, and the last -1 ends the argument list. The
    // range check below covers an index that was not filled in and one past the end of the present
    // mode list.
    gtkloader_gtk_tree_model_get(gtkloader_gtk_combo_box_get_model(combo), &iter, 1, &index, -1);
    if (index < 0 || index >= videoModeCount) return;
    startupwindow_settings.width = videoModes[index].width;
    startupwindow_settings.height = videoModes[index].height;
    startupwindow_settings.bitsPerPixel = videoModes[index].bpp;
}
void onFullscreenToggled(GtkWidget* button, gpointer) {
    startupwindow_settings.fullscreen = gtkloader_gtk_toggle_button_get_active(button) ? 1 : 0;
    // The list shows only modes of the current fullscreen state, so a change of state needs a new
    // list and a new closest mode.
    startupwindow_fillModeList();
}
void onAlwaysShowToggled(GtkWidget* button, gpointer) {
    startupwindow_settings.alwaysShow = gtkloader_gtk_toggle_button_get_active(button) ? 1 : 0;
}
void onWorkingDirToggled(GtkWidget* button, gpointer) {
    startupwindow_settings.workingDirectoryOnly = gtkloader_gtk_toggle_button_get_active(button) ? 1 : 0;
}

// A button showing a stock icon and a mnemonic label.
GtkWidget* makeButton(const char* mnemonic, const char* stockIcon) {
    GtkWidget* button = gtkloader_gtk_button_new();
    // With a scale of 0 the alignment keeps icon and label together at their natural size,
    // centred, when the button is wider than they are.
    GtkWidget* alignment = gtkloader_gtk_alignment_new(0.5f, 0.5f, 0.0f, 0.0f);
    gtkloader_gtk_container_add(button, alignment);
    GtkWidget* box = gtkloader_gtk_hbox_new(0, 2);
    gtkloader_gtk_container_add(alignment, box);
    gtkloader_gtk_box_pack_start(box, gtkloader_gtk_image_new_from_stock(stockIcon, GTK_ICON_SIZE_BUTTON), 0,
                                 0, 0);
    GtkWidget* label = gtkloader_gtk_label_new_with_mnemonic(mnemonic);
    // The label is a child of the button, so its mnemonic key has to be pointed at the button
    // explicitly.
    gtkloader_gtk_label_set_mnemonic_widget(label, button);
    gtkloader_gtk_box_pack_start(box, label, 0, 0, 0);
    return button;
}

} // namespace

int startupwindow_open() {
    if (!gtkUsable()) return 0;
    // A second call leaves the existing window and its widgets alone.
    if (startupwindow_widgets.window) return 1;
    StartupWindowWidgets& w = startupwindow_widgets;

    GtkAccelGroup* accel = gtkloader_gtk_accel_group_new();
    w.window = gtkloader_gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!w.window) return -1;
    gtkloader_gtk_window_set_title(w.window, sdlayer_appTitle);
    gtkloader_gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
    gtkloader_gtk_window_set_resizable(w.window, 0);
    gtkloader_gtk_window_set_type_hint(w.window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtkloader_gtk_window_add_accel_group(w.window, accel);

    GtkWidget* outer = gtkloader_gtk_vbox_new(0, 0);
    gtkloader_gtk_container_add(w.window, outer);
    GtkWidget* top = gtkloader_gtk_hbox_new(0, 0);
    gtkloader_gtk_box_pack_start(outer, top, 1, 1, 0);

    // Left: the banner, at the top.
    makeBanner();
    GtkWidget* bannerAlign = gtkloader_gtk_alignment_new(0.5f, 0.0f, 1.0f, 0.0f);
    // The 0 asks for no copy, so the image reads bannerPixels for as long as it exists, which is
    // why that buffer is static. The image takes its own reference and ours is dropped. If no
    // pixbuf can be made, the window simply opens without a banner.
    if (GdkPixbuf* banner = gtkloader_gdk_pixbuf_from_pixdata(&bannerPixdata, 0, nullptr)) {
        gtkloader_gtk_container_add(bannerAlign, gtkloader_gtk_image_new_from_pixbuf(banner));
        gtkloader_g_object_unref(banner);
    }
    gtkloader_gtk_box_pack_start(top, bannerAlign, 0, 0, 0);

    // Right: the notebook.
    w.notebook = gtkloader_gtk_notebook_new();
    gtkloader_gtk_container_set_border_width(w.notebook, 4);
    gtkloader_gtk_box_pack_start(top, w.notebook, 1, 1, 0);

    // Four rows by three columns. The check buttons span columns 0 to 3 in rows 0, 2 and 3; row 1
    // has the label in column 0 and the combo box in column 1. This table must be added to the
    // notebook before the messages, because page numbers 0 and 1 are used as constants here and in
    // startupwindow_run.
    w.configTable = gtkloader_gtk_table_new(4, 3, 0);
    gtkloader_gtk_container_add(w.notebook, w.configTable);
    gtkloader_gtk_notebook_set_tab_label(w.notebook, gtkloader_gtk_notebook_get_nth_page(w.notebook, 0),
                                         gtkloader_gtk_label_new("Configuration"));
    const int fill = GTK_FILL, expandFill = GTK_EXPAND | GTK_FILL;
    w.fullscreenCheck = gtkloader_gtk_check_button_new_with_mnemonic("_Fullscreen");
    gtkloader_gtk_table_attach(w.configTable, w.fullscreenCheck, 0, 3, 0, 1, expandFill, 0, 4, 2);
    GtkWidget* modeLabel = gtkloader_gtk_label_new_with_mnemonic("_Video mode:");
    gtkloader_gtk_misc_set_alignment(modeLabel, 0.3f, 0.5f);
    gtkloader_gtk_table_attach(w.configTable, modeLabel, 0, 1, 1, 2, fill, 0, 4, 2);
    // Column 0 is the text shown, column 1 the videoModes index that onModeChanged reads back.
    GtkListStore* store = gtkloader_gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_INT);
    w.modeStore = store;
    w.modeCombo = gtkloader_gtk_combo_box_new_with_model(store);
    gtkloader_g_object_unref(store); // the combo box holds it
    gpointer cell = gtkloader_gtk_cell_renderer_text_new();
    gtkloader_gtk_cell_layout_pack_start(w.modeCombo, cell, 0);
    // Binds the renderer's text to column 0; the index column stays invisible to the user.
    gtkloader_gtk_cell_layout_set_attributes(w.modeCombo, cell, "text", 0, nullptr);
    gtkloader_gtk_label_set_mnemonic_widget(modeLabel, w.modeCombo);
    gtkloader_gtk_table_attach(w.configTable, w.modeCombo, 1, 2, 1, 2, expandFill, 0, 4, 2);
    w.alwaysShowCheck = gtkloader_gtk_check_button_new_with_mnemonic("_Always show configuration on start");
    gtkloader_gtk_table_attach(w.configTable, w.alwaysShowCheck, 0, 3, 2, 3, expandFill, 0, 4, 2);
    w.workingDirCheck = gtkloader_gtk_check_button_new_with_mnemonic("_Working directory only");
    gtkloader_gtk_table_attach(w.configTable, w.workingDirCheck, 0, 3, 3, 4, expandFill, 0, 4, 2);
    // With the Alt modifier these letters move the focus to a widget without changing its value.
    // Further down, Escape and Return without a modifier click Cancel and Start.
    gtkloader_gtk_widget_add_accelerator(w.fullscreenCheck, "grab_focus", accel, 'f', GDK_MOD1_MASK,
                                         GTK_ACCEL_VISIBLE);
    gtkloader_gtk_widget_add_accelerator(w.modeCombo, "grab_focus", accel, 'v', GDK_MOD1_MASK,
                                         GTK_ACCEL_VISIBLE);
    gtkloader_gtk_widget_add_accelerator(w.alwaysShowCheck, "grab_focus", accel, 'a', GDK_MOD1_MASK,
                                         GTK_ACCEL_VISIBLE);
    gtkloader_gtk_widget_add_accelerator(w.workingDirCheck, "grab_focus", accel, 'w', GDK_MOD1_MASK,
                                         GTK_ACCEL_VISIBLE);

    GtkWidget* scrolled = gtkloader_gtk_scrolled_window_new(nullptr, nullptr);
    gtkloader_gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_ALWAYS);
    gtkloader_gtk_scrolled_window_set_shadow_type(scrolled, GTK_SHADOW_IN);
    w.messagesView = gtkloader_gtk_text_view_new();
    gtkloader_gtk_text_view_set_editable(w.messagesView, 0);
    gtkloader_gtk_text_view_set_wrap_mode(w.messagesView, GTK_WRAP_WORD);
    gtkloader_gtk_text_view_set_cursor_visible(w.messagesView, 0);
    gtkloader_gtk_text_view_set_left_margin(w.messagesView, 2);
    gtkloader_gtk_text_view_set_right_margin(w.messagesView, 2);
    gtkloader_gtk_container_add(scrolled, w.messagesView);
    // The window is not resizable and so takes the size its contents ask for; this request keeps
    // the text view from shrinking to almost nothing.
    gtkloader_gtk_widget_set_size_request(scrolled, 420, 260);
    gtkloader_gtk_container_add(w.notebook, scrolled);
    gtkloader_gtk_notebook_set_tab_label(w.notebook, gtkloader_gtk_notebook_get_nth_page(w.notebook, 1),
                                         gtkloader_gtk_label_new("Messages"));

    // Below: Cancel and Start at the end of a button box.
    GtkWidget* buttons = gtkloader_gtk_hbutton_box_new();
    gtkloader_gtk_container_set_border_width(buttons, 3);
    gtkloader_gtk_button_box_set_layout(buttons, GTK_BUTTONBOX_END);
    gtkloader_gtk_box_pack_start(outer, buttons, 0, 0, 0);
    w.cancelButton = makeButton("_Cancel", "gtk-cancel");
    gtkloader_gtk_container_add(buttons, w.cancelButton);
    gtkloader_gtk_widget_add_accelerator(w.cancelButton, "grab_focus", accel, 'c', GDK_MOD1_MASK,
                                         GTK_ACCEL_VISIBLE);
    gtkloader_gtk_widget_add_accelerator(w.cancelButton, "clicked", accel, GDK_KEY_Escape, 0,
                                         GTK_ACCEL_VISIBLE);
    w.startButton = makeButton("_Start", "gtk-execute");
    gtkloader_gtk_container_add(buttons, w.startButton);
    gtkloader_gtk_widget_add_accelerator(w.startButton, "grab_focus", accel, 's', GDK_MOD1_MASK,
                                         GTK_ACCEL_VISIBLE);
    gtkloader_gtk_widget_add_accelerator(w.startButton, "clicked", accel, GDK_KEY_Return, 0,
                                         GTK_ACCEL_VISIBLE);

    connect(w.window, "delete_event", reinterpret_cast<GCallback>(onDelete));
    connect(w.modeCombo, "changed", reinterpret_cast<GCallback>(onModeChanged));
    connect(w.fullscreenCheck, "toggled", reinterpret_cast<GCallback>(onFullscreenToggled));
    connect(w.alwaysShowCheck, "toggled", reinterpret_cast<GCallback>(onAlwaysShowToggled));
    connect(w.workingDirCheck, "toggled", reinterpret_cast<GCallback>(onWorkingDirToggled));
    connect(w.cancelButton, "clicked", reinterpret_cast<GCallback>(onCancel));
    connect(w.startButton, "clicked", reinterpret_cast<GCallback>(onStart));

    gtkloader_gtk_widget_show_all(w.window);
    // Must follow show_all, because a GTK notebook refuses to switch to a page whose child is not
    // visible.
    gtkloader_gtk_notebook_set_current_page(w.notebook, 1);
    setConfigSensitive(false);
    // One non-blocking iteration lets GTK begin to handle the new window's events; no main loop is
    // running yet.
    gtkloader_gtk_main_iteration_do(0);
    return 0;
}

void startupwindow_fillModeList() {
    if (!startupwindow_isOpen()) return;
    StartupWindowWidgets& w = startupwindow_widgets;
    StartupSettings& s = startupwindow_settings;

    // Lists the modes first if the list is out of date, then moves the working copy's size to the
    // closest mode. With force set the result is a row index or -1, so windowed modes are matched
    // to a row as well.
    int found = sdlayer_findClosestMode(&s.width, &s.height, s.bitsPerPixel, s.fullscreen, 1);
    if (found < 0) {
        // Try the other depths below the requested one, largest first.
        constexpr int depths[] = {32, 24, 16, 15, 8};
        // Without OpenGL, a request for 32 bits fails, as do 24, 16 and 15; depth 8 then matches
        // and the working copy becomes a software mode. If no depth matches, the depth is
        // unchanged and no row is made active.
        for (int depth : depths) {
            if (depth >= s.bitsPerPixel) continue;
            found = sdlayer_findClosestMode(&s.width, &s.height, depth, s.fullscreen, 1);
            if (found >= 0) {
                s.bitsPerPixel = depth;
                break;
            }
        }
    }

    GtkListStore* store = static_cast<GtkListStore*>(w.modeStore);
    gtkloader_gtk_list_store_clear(store);
    GtkTreeIter active{};
    bool haveActive = false;
    for (int i = 0; i < videoModeCount; i++) {
        // Rows of the other fullscreen state are skipped, so a row's position in the combo box
        // differs from its videoModes index. That is why the index is stored with the row.
        if (videoModes[i].fullscreen != (s.fullscreen & 1)) continue;
        char text[64];
        snprintf(text, sizeof text, "%dx%d %s", videoModes[i].width, videoModes[i].height,
                 videoModes[i].bpp == 8 ? "software" : "OpenGL");
        GtkTreeIter iter;
        gtkloader_gtk_list_store_append(store, &iter);
        gtkloader_gtk_list_store_set(store, &iter, 0, text, 1, i, -1);
        if (i == found) active = iter, haveActive = true;
    }
    if (haveActive) {
        // The working copy already holds this mode, so onModeChanged is blocked while the row is
        // selected from code. The block must be paired with the unblock, or later choices by the
        // user would be ignored.
        gtkloader_g_signal_handlers_block_matched(w.modeCombo, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                  reinterpret_cast<gpointer>(onModeChanged), nullptr);
        gtkloader_gtk_combo_box_set_active_iter(w.modeCombo, &active);
        gtkloader_g_signal_handlers_unblock_matched(w.modeCombo, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                                    reinterpret_cast<gpointer>(onModeChanged), nullptr);
    }

    // Setting a check button runs its handler, which stores the same value again (and, for fullscreen,
    // refills the list only when the state actually changes).
    gtkloader_gtk_toggle_button_set_active(w.fullscreenCheck, s.fullscreen & 1);
    gtkloader_gtk_toggle_button_set_active(w.alwaysShowCheck, s.alwaysShow != 0);
    gtkloader_gtk_toggle_button_set_active(w.workingDirCheck, s.workingDirectoryOnly != 0);
}

int startupwindow_run() {
    if (!startupwindow_isOpen()) return 1;
    StartupWindowWidgets& w = startupwindow_widgets;
    // Set before the loop starts, so that Cancel or close ends the dialog and does not raise a
    // quit request.
    startupwindow_running = 1;
    gtkloader_gtk_notebook_set_current_page(w.notebook, 0);
    setConfigSensitive(true);

    // Either setting may be missing. The pointers are kept across the dialog because Start writes
    // through them.
    int* forceSetup = editorCalls.forceSetupSetting ? editorCalls.forceSetupSetting() : nullptr;
    int* useCwd = editorCalls.useCwdSetting ? editorCalls.useCwdSetting() : nullptr;
    StartupSettings& s = startupwindow_settings;
    s.fullscreen = fullscreen;
    s.width = xdim;
    s.height = ydim;
    s.bitsPerPixel = bpp;
    s.alwaysShow = forceSetup ? *forceSetup : 0;
    s.workingDirectoryOnly = useCwd ? *useCwd : 0;

    // The answer starts as 0, so the live settings change only if onStart ran.
    startupwindow_result = 0;
    startupwindow_fillModeList();
    // Blocks here, with the handlers running inside, until onStart or cancelOrClose quits the
    // loop.
    gtkloader_gtk_main();

    // The widgets are touched only if the window still exists after the loop; the flag is cleared
    // in either case.
    if (w.window) {
        startupwindow_running = 0;
        gtkloader_gtk_notebook_set_current_page(w.notebook, 1);
        setConfigSensitive(false);
    }
    startupwindow_running = 0;
    if (startupwindow_result != 1) return 0;
    // The size and depth may differ from those at the start even if the user changed nothing,
    // since startupwindow_fillModeList moves them to a listed mode.
    fullscreen = s.fullscreen;
    xdim = s.width;
    ydim = s.height;
    bpp = s.bitsPerPixel;
    if (forceSetup) *forceSetup = s.alwaysShow;
    if (useCwd) *useCwd = s.workingDirectoryOnly;
    return 1;
}

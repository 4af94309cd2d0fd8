/*
 * Declares a hand-written slice of the GTK 2 ABI and one function pointer for each name in a
 * single list, so the program can use GTK without its headers. That list is expanded here into
 * pointer types and declarations, and in gtkloader.cpp into the definitions, the name table, the
 * clearing and the dlsym calls, which keeps them in step. Callers load the library, run
 * gtkloader_initCheck, record the result in gtkloader_ready and may then make the icon. Unloading
 * releases the icon first, because that needs a resolved g_object_unref, and then sets the
 * pointers to null.
 */
#pragma once
// GTK 2, loaded at run time. The program is not linked against GTK: gtkloader_load opens
// "libgtk-x11-2.0.so.0" and resolves every entry point below by name. While the library is not loaded
// every pointer is null, and a caller that finds gtkloader_handle null does nothing with GTK.
//
// The GTK types are opaque here (no GTK headers are used); the few record layouts and constant values
// the start-up window needs are written out below from the GTK 2 ABI.

#include <cstddef>
#include <cstdint>

// ---- opaque GLib/GTK types and the handful of ABI values we use ----
using gboolean = int;
using gpointer = void*;
using GType = size_t;
using GCallback = void (*)();
// Stands for widgets of whatever class: windows, boxes, labels and combo boxes are all passed as
// this type. The compiler therefore cannot tell a notebook from a button, and passing the wrong
// kind shows up only when GTK checks it at run time.
struct GtkWidget;
// A reference-counted image. Whoever makes one gives its reference back with g_object_unref, as
// gtkloader_releaseIcon does for the default icon.
struct GdkPixbuf;
// The text behind a text view. gtk_text_view_get_buffer returns the view's own buffer without
// adding a reference, so the caller must not unref it.
struct GtkTextBuffer;
// A position in a text buffer that survives edits, whereas a GtkTextIter becomes invalid when the
// text changes. A mark belongs to its buffer and is removed with gtk_text_buffer_delete_mark.
struct GtkTextMark;
// The interface through which a combo box hands out its rows. C++ sees no relation between this
// type and GtkListStore, although a list store implements it, so going from one to the other takes
// a cast.
struct GtkTreeModel;
// Row storage for a combo box. gtk_list_store_new takes the column count followed by that many
// GType values, and gtk_list_store_set takes pairs of column and value ended by -1. A combo box
// made from a store takes its own reference, so the creator still holds the first one.
struct GtkListStore;
// A set of keyboard shortcuts. Its accelerators work in a window once the group has been added
// there with gtk_window_add_accel_group.
struct GtkAccelGroup;

// GtkTextIter: a stack record of 14 pointer-sized fields in GTK 2.
struct GtkTextIter {
    // Storage that GTK writes through a pointer, so it must not be smaller than the library's own
    // record. With 8-byte pointers it takes 14 * 8 = 112 bytes. The contents belong to GTK and are
    // not meant to be read here.
    void* fields[14];
};
// Names one row of a tree model. GTK fills it in through a pointer, so the order and types of the
// fields are part of the ABI: with 8-byte pointers, 4 bytes of padding follow `stamp` and the
// record takes 32 bytes.
struct GtkTreeIter {
    // Set by the model so that it can recognise its own iterators; an iterator from one store must
    // not be used with another.
    int stamp;
    // This and the next two are private to the model that filled the iterator. Copying the whole
    // record is fine, while changing a field makes it invalid.
    void* userData;
    void* userData2;
    void* userData3;
};
// The uncompressed in-memory form of an image (GdkPixdata).
struct GdkPixdata {
    // Must hold GDK_PIXDATA_MAGIC, or GdkPixbuf rejects the record.
    uint32_t magic;       // 'GdkP'
    // For raw pixels that is 24 + rowstride * height. A 4 by 2 RGB image with 12 bytes per row
    // gives 24 + 24 = 48.
    int32_t length;       // header (24) + pixel bytes
    // One value from each of the three groups, combined with |. RGB, 8 bits and raw together make
    // 0x01 | 0x10000 | 0x1000000 = 0x1010001.
    uint32_t pixdataType; // colour type | sample width | encoding
    // Bytes from the start of one row to the next, not pixels: at least width * 3 for RGB with 8
    // bits per channel, and more when the rows are padded.
    uint32_t rowstride;
    // In pixels, like the height.
    uint32_t width;
    uint32_t height;
    // Not owned by the record. When gdk_pixbuf_from_pixdata is told not to copy raw pixels, the
    // pixbuf goes on reading from here, so the bytes must outlive it.
    const uint8_t* pixelData;
};

// Unsigned 32-bit like the fields they go into, so the type bits can be combined and stored
// without a cast.
enum : uint32_t {
    GDK_PIXDATA_MAGIC = 0x47646b50,
    // The six 4-byte fields before the pixel pointer: 6 * 4 = 24. It is not sizeof(GdkPixdata),
    // which also counts the pointer and is 32 with 8-byte pointers.
    GDK_PIXDATA_HEADER_LENGTH = 24,
    // Three bytes per pixel without alpha, which determines the smallest valid rowstride.
    GDK_PIXDATA_COLOR_TYPE_RGB = 0x01,
    // The colour type sits in the low byte, this group starts at bit 16 and the encoding at bit
    // 24, so one value from each can be combined without overlapping.
    GDK_PIXDATA_SAMPLE_WIDTH_8 = 0x01 << 16,
    // The pixels are stored plainly, row after row. Run-length encoded data has another code, and
    // GdkPixbuf would misread it under this one.
    GDK_PIXDATA_ENCODING_RAW = 0x01 << 24,
};

// Values from many separate GTK enumerations in one int enum, so they pass to the int parameters
// below without casts. Equal numbers are therefore normal, and the compiler does not notice a
// constant given to the wrong function. As GTK reads the bare numbers, changing one changes
// behaviour without a compile error.
enum : int {
    // For gtk_window_new: an ordinary window that the window manager decorates, as opposed to a
    // popup.
    GTK_WINDOW_TOPLEVEL = 0,
    // For gtk_window_set_position. It shares the value 1 with the type hint below, which belongs
    // to gtk_window_set_type_hint.
    GTK_WIN_POS_CENTER = 1,
    GDK_WINDOW_TYPE_HINT_DIALOG = 1,
    // gtk_scrolled_window_set_policy takes two of these, for the horizontal bar first and then the
    // vertical one.
    GTK_POLICY_ALWAYS = 0,
    // 2 and not 1, because GTK's automatic policy lies between the two.
    GTK_POLICY_NEVER = 2,
    GTK_SHADOW_IN = 1,
    // Lines break between words, so a single word wider than the view is not split.
    GTK_WRAP_WORD = 2,
    // Packs the buttons at the end of the box, which is the right side of a horizontal one in
    // left-to-right layouts.
    GTK_BUTTONBOX_END = 4,
    // This and the next two are bits for the two option arguments of gtk_table_attach, horizontal
    // before vertical. GTK_EXPAND | GTK_FILL is 1 | 4 = 5: the cell takes spare room and the
    // widget grows to fill it.
    GTK_EXPAND = 1,
    GTK_SHRINK = 2,
    GTK_FILL = 4,
    // The size argument of gtk_image_new_from_stock. It names a themed size, not a number of
    // pixels.
    GTK_ICON_SIZE_BUTTON = 4,
    // A bit in the modifier mask of gtk_widget_add_accelerator; 1 << 3 is 8.
    GDK_MOD1_MASK = 1 << 3, // Alt
    // Lets the shortcut appear in the widget's label where the widget can show it. It goes in the
    // last argument of gtk_widget_add_accelerator, after the modifiers.
    GTK_ACCEL_VISIBLE = 1,
    // A key symbol, not a hardware key code. The Enter key of the numeric keypad has a symbol of
    // its own, so an accelerator on this one does not cover it.
    GDK_KEY_Return = 0xff0d,
    GDK_KEY_Escape = 0xff1b,
    // The colour space gtkloader_makeIcon passes for its RGBA pixels. Alpha is a separate argument
    // there, and a row is width * 4 bytes, so 128 for a 32-pixel icon.
    GDK_COLORSPACE_RGB = 0,
    // A bit for the flags of gtk_message_dialog_new. Together with the next one it gives 1 | 2 =
    // 3: the dialog blocks the other windows of the program and goes away with its parent.
    GTK_DIALOG_MODAL = 1,
    GTK_DIALOG_DESTROY_WITH_PARENT = 2,
    // Message kind and button set are separate arguments of gtk_message_dialog_new, in that order
    // after the flags. Both are plain ints here, so swapping them would still compile.
    GTK_MESSAGE_INFO = 0,
    GTK_BUTTONS_OK = 1,
    // Tells the two *_matched functions which of their later arguments to compare. With this and
    // the next one combined, 8 | 16 = 24, a handler matches when both its function and its user
    // data are equal. Arguments whose bit is missing are ignored.
    G_SIGNAL_MATCH_FUNC = 1 << 3,
    G_SIGNAL_MATCH_DATA = 1 << 4,
};
// Fundamental GLib types: their number shifted left by two.
constexpr GType G_TYPE_INT = 6 << 2;
// 16 << 2 is 64, and G_TYPE_INT is 6 << 2 = 24. The GType type matters as much as the value:
// gtk_list_store_new reads its column types from a variable argument list as pointer-sized
// numbers, and a plain int passed there would have the wrong size.
constexpr GType G_TYPE_STRING = 16 << 2;

// Entry points that this program calls have their real signatures; the others (which must still be
// present in the library) are declared as taking and returning nothing.

// X(name, result, parameters): every entry point, in the order they are resolved.
#define GTKLOADER_ENTRY_POINTS(X)                                                                            \
    X(g_free, void, (gpointer))                                                                              \
    X(g_object_get_data, gpointer, (gpointer, const char*))                                                  \
    X(g_object_set_data, void, (gpointer, const char*, gpointer))                                            \
    X(g_object_set_data_full, void, ())                                                                      \
    X(g_object_unref, void, (gpointer))                                                                      \
    X(g_signal_connect_data, unsigned long, (gpointer, const char*, GCallback, gpointer, gpointer, int))     \
    X(g_signal_handlers_block_matched, unsigned,                                                             \
      (gpointer, int, unsigned, unsigned, gpointer, gpointer, gpointer))                                     \
    X(g_signal_handlers_unblock_matched, unsigned,                                                           \
      (gpointer, int, unsigned, unsigned, gpointer, gpointer, gpointer))                                     \
    X(g_type_check_instance_cast, void, ())                                                                  \
    X(gdk_pixbuf_from_pixdata, GdkPixbuf*, (const GdkPixdata*, gboolean, void**))                            \
    X(gdk_pixbuf_new_from_data, GdkPixbuf*,                                                                  \
      (const uint8_t*, int, gboolean, int, int, int, int, gpointer, gpointer))                               \
    X(gtk_accel_group_new, GtkAccelGroup*, ())                                                               \
    X(gtk_alignment_new, GtkWidget*, (float, float, float, float))                                           \
    X(gtk_box_get_type, void, ())                                                                            \
    X(gtk_box_pack_start, void, (GtkWidget*, GtkWidget*, gboolean, gboolean, unsigned))                      \
    X(gtk_button_box_get_type, void, ())                                                                     \
    X(gtk_button_box_set_layout, void, (GtkWidget*, int))                                                    \
    X(gtk_button_new, GtkWidget*, ())                                                                        \
    X(gtk_cell_layout_get_type, void, ())                                                                    \
    X(gtk_cell_layout_pack_start, void, (GtkWidget*, gpointer, gboolean))                                    \
    X(gtk_cell_layout_set_attributes, void, (GtkWidget*, gpointer, ...))                                     \
    X(gtk_cell_renderer_text_new, gpointer, ())                                                              \
    X(gtk_check_button_new_with_mnemonic, GtkWidget*, (const char*))                                         \
    X(gtk_combo_box_get_active, int, (GtkWidget*))                                                           \
    X(gtk_combo_box_get_active_iter, gboolean, (GtkWidget*, GtkTreeIter*))                                   \
    X(gtk_combo_box_get_active_text, void, ())                                                               \
    X(gtk_combo_box_get_model, GtkTreeModel*, (GtkWidget*))                                                  \
    X(gtk_combo_box_get_type, void, ())                                                                      \
    X(gtk_combo_box_new_text, void, ())                                                                      \
    X(gtk_combo_box_new_with_model, GtkWidget*, (GtkListStore*))                                             \
    X(gtk_combo_box_set_active, void, (GtkWidget*, int))                                                     \
    X(gtk_combo_box_set_active_iter, void, (GtkWidget*, GtkTreeIter*))                                       \
    X(gtk_container_add, void, (GtkWidget*, GtkWidget*))                                                     \
    X(gtk_container_foreach, void, (GtkWidget*, void (*)(GtkWidget*, gpointer), gpointer))                   \
    X(gtk_container_get_type, void, ())                                                                      \
    X(gtk_container_set_border_width, void, (GtkWidget*, unsigned))                                          \
    X(gtk_dialog_get_type, void, ())                                                                         \
    X(gtk_dialog_run, int, (GtkWidget*))                                                                     \
    X(gtk_fixed_get_type, void, ())                                                                          \
    X(gtk_fixed_new, void, ())                                                                               \
    X(gtk_fixed_put, void, ())                                                                               \
    X(gtk_hbox_new, GtkWidget*, (gboolean, int))                                                             \
    X(gtk_hbutton_box_new, GtkWidget*, ())                                                                   \
    X(gtk_image_new_from_pixbuf, GtkWidget*, (GdkPixbuf*))                                                   \
    X(gtk_image_new_from_stock, GtkWidget*, (const char*, int))                                              \
    X(gtk_init_check, gboolean, (int*, char***))                                                             \
    X(gtk_label_get_type, void, ())                                                                          \
    X(gtk_label_new, GtkWidget*, (const char*))                                                              \
    X(gtk_label_new_with_mnemonic, GtkWidget*, (const char*))                                                \
    X(gtk_label_set_mnemonic_widget, void, (GtkWidget*, GtkWidget*))                                         \
    X(gtk_list_store_append, void, (GtkListStore*, GtkTreeIter*))                                            \
    X(gtk_list_store_clear, void, (GtkListStore*))                                                           \
    X(gtk_list_store_get_type, void, ())                                                                     \
    X(gtk_list_store_new, GtkListStore*, (int, ...))                                                         \
    X(gtk_list_store_set, void, (GtkListStore*, GtkTreeIter*, ...))                                          \
    X(gtk_events_pending, gboolean, ())                                                                      \
    X(gtk_main, void, ())                                                                                    \
    X(gtk_main_iteration_do, gboolean, (gboolean))                                                           \
    X(gtk_main_quit, void, ())                                                                               \
    X(gtk_message_dialog_new, GtkWidget*, (GtkWidget*, int, int, int, const char*, ...))                     \
    X(gtk_misc_get_type, void, ())                                                                           \
    X(gtk_misc_set_alignment, void, (GtkWidget*, float, float))                                              \
    X(gtk_notebook_get_nth_page, GtkWidget*, (GtkWidget*, int))                                              \
    X(gtk_notebook_get_type, void, ())                                                                       \
    X(gtk_notebook_new, GtkWidget*, ())                                                                      \
    X(gtk_notebook_set_current_page, void, (GtkWidget*, int))                                                \
    X(gtk_notebook_set_tab_label, void, (GtkWidget*, GtkWidget*, GtkWidget*))                                \
    X(gtk_object_get_type, void, ())                                                                         \
    X(gtk_scrolled_window_get_type, void, ())                                                                \
    X(gtk_scrolled_window_new, GtkWidget*, (gpointer, gpointer))                                             \
    X(gtk_scrolled_window_set_policy, void, (GtkWidget*, int, int))                                          \
    X(gtk_scrolled_window_set_shadow_type, void, (GtkWidget*, int))                                          \
    X(gtk_table_get_type, void, ())                                                                          \
    X(gtk_table_new, GtkWidget*, (unsigned, unsigned, gboolean))                                             \
    X(gtk_table_attach, void,                                                                                \
      (GtkWidget*, GtkWidget*, unsigned, unsigned, unsigned, unsigned, int, int, unsigned, unsigned))        \
    X(gtk_text_buffer_backspace, gboolean, (GtkTextBuffer*, GtkTextIter*, gboolean, gboolean))               \
    X(gtk_text_buffer_create_mark, GtkTextMark*,                                                             \
      (GtkTextBuffer*, const char*, const GtkTextIter*, gboolean))                                           \
    X(gtk_text_buffer_delete_mark, void, (GtkTextBuffer*, GtkTextMark*))                                     \
    X(gtk_text_buffer_get_end_iter, void, (GtkTextBuffer*, GtkTextIter*))                                    \
    X(gtk_text_buffer_insert, void, (GtkTextBuffer*, GtkTextIter*, const char*, int))                        \
    X(gtk_text_iter_backward_cursor_position, void, ())                                                      \
    X(gtk_text_iter_equal, void, ())                                                                         \
    X(gtk_text_buffer_delete_interactive, void, ())                                                          \
    X(gtk_text_view_get_buffer, GtkTextBuffer*, (GtkWidget*))                                                \
    X(gtk_text_view_get_type, void, ())                                                                      \
    X(gtk_text_view_new, GtkWidget*, ())                                                                     \
    X(gtk_text_view_scroll_to_mark, void, (GtkWidget*, GtkTextMark*, double, gboolean, double, double))      \
    X(gtk_text_view_set_cursor_visible, void, (GtkWidget*, gboolean))                                        \
    X(gtk_text_view_set_editable, void, (GtkWidget*, gboolean))                                              \
    X(gtk_text_view_set_left_margin, void, (GtkWidget*, int))                                                \
    X(gtk_text_view_set_right_margin, void, (GtkWidget*, int))                                               \
    X(gtk_text_view_set_wrap_mode, void, (GtkWidget*, int))                                                  \
    X(gtk_toggle_button_get_active, gboolean, (GtkWidget*))                                                  \
    X(gtk_toggle_button_get_type, void, ())                                                                  \
    X(gtk_toggle_button_set_active, void, (GtkWidget*, gboolean))                                            \
    X(gtk_tree_model_get, void, (GtkTreeModel*, GtkTreeIter*, ...))                                          \
    X(gtk_tree_model_get_iter, void, ())                                                                     \
    X(gtk_tree_model_get_path, void, ())                                                                     \
    X(gtk_tree_model_get_type, void, ())                                                                     \
    X(gtk_tree_path_get_indices, void, ())                                                                   \
    X(gtk_tree_path_new_from_indices, void, ())                                                              \
    X(gtk_tree_selection_get_selected, void, ())                                                             \
    X(gtk_tree_selection_select_iter, void, ())                                                              \
    X(gtk_tree_selection_set_mode, void, ())                                                                 \
    X(gtk_tree_sortable_get_type, void, ())                                                                  \
    X(gtk_tree_sortable_set_sort_column_id, void, ())                                                        \
    X(gtk_tree_sortable_set_sort_func, void, ())                                                             \
    X(gtk_tree_view_append_column, void, ())                                                                 \
    X(gtk_tree_view_column_new_with_attributes, void, ())                                                    \
    X(gtk_tree_view_column_set_expand, void, ())                                                             \
    X(gtk_tree_view_column_set_min_width, void, ())                                                          \
    X(gtk_tree_view_get_model, void, ())                                                                     \
    X(gtk_tree_view_get_selection, void, ())                                                                 \
    X(gtk_tree_view_get_type, void, ())                                                                      \
    X(gtk_tree_view_new_with_model, void, ())                                                                \
    X(gtk_tree_view_set_enable_search, void, ())                                                             \
    X(gtk_tree_view_set_headers_visible, void, ())                                                           \
    X(gtk_vbox_new, GtkWidget*, (gboolean, int))                                                             \
    X(gtk_widget_add_accelerator, void, (GtkWidget*, const char*, GtkAccelGroup*, unsigned, int, int))       \
    X(gtk_widget_destroy, void, (GtkWidget*))                                                                \
    X(gtk_widget_ref, void, ())                                                                              \
    X(gtk_widget_set_sensitive, void, (GtkWidget*, gboolean))                                                \
    X(gtk_widget_set_size_request, void, (GtkWidget*, int, int))                                             \
    X(gtk_widget_show_all, void, (GtkWidget*))                                                               \
    X(gtk_widget_show, void, (GtkWidget*))                                                                   \
    X(gtk_widget_unref, void, ())                                                                            \
    X(gtk_window_add_accel_group, void, (GtkWidget*, GtkAccelGroup*))                                        \
    X(gtk_window_get_type, void, ())                                                                         \
    X(gtk_window_new, GtkWidget*, (int))                                                                     \
    X(gtk_window_set_default_icon, void, (GdkPixbuf*))                                                       \
    X(gtk_window_set_position, void, (GtkWidget*, int))                                                      \
    X(gtk_window_set_resizable, void, (GtkWidget*, gboolean))                                                \
    X(gtk_window_set_title, void, (GtkWidget*, const char*))                                                 \
    X(gtk_window_set_type_hint, void, (GtkWidget*, int))                                                     \
    X(gtk_window_set_default, void, ())                                                                      \
    X(g_utf8_collate, void, ())

// One pointer type and one pointer per entry point, named gtkloader_<entry point>.
#define GTKLOADER_DECLARE(name, result, parameters)                                                          \
    using GtkFn_##name = result(*) parameters;                                                               \
    extern GtkFn_##name gtkloader_##name;
// For g_free this yields the type GtkFn_g_free, a void (*)(gpointer), and the pointer
// gtkloader_g_free. The loader casts each dlsym address to the type declared here, so nothing
// compares a signature with the library; a wrong one compiles and fails when called. An entry
// declared as void with no parameters needs its real signature before it can be used. Adding or
// removing an entry also means changing the count below.
GTKLOADER_ENTRY_POINTS(GTKLOADER_DECLARE)
#undef GTKLOADER_DECLARE

enum : int {
    // Written as a number, and a static_assert in gtkloader.cpp compares it with the length of the
    // name table, so a list changed without it does not compile. gtkloader_entryPointName uses it
    // as its bound: index 135 gives the last name and 136 gives null.
    GTKLOADER_ENTRY_POINT_COUNT = 136,
};

// The handle of the loaded library; null while GTK is not loaded.
extern void* gtkloader_handle;
// Non-zero while GTK is loaded and initialised (gtk_init_check found a display): the program's own
// switch for everything GTK shows. The process entry sets it after gtkloader_initCheck.
extern int gtkloader_ready;
// The default window icon made by gtkloader_makeIcon (null when none).
extern GdkPixbuf* gtkloader_icon;

// Opens the GTK library and resolves every entry point, in the order of the list above. Returns 0 when
// loaded now, 1 when it was already loaded, -1 when the library or any entry point is missing (the
// library is then closed again; the points resolved before the missing one stay set until the next
// gtkloader_unload).
int gtkloader_load();
// Closes the library (when open) and clears every entry point.
void gtkloader_unload();
// The name of entry point `index` (0 .. GTKLOADER_ENTRY_POINT_COUNT - 1) in resolving order, or null.
const char* gtkloader_entryPointName(int index);
// Runs gtk_init_check; non-zero when GTK can run (a display is there). 0 when not loaded.
int gtkloader_initCheck(int* argc, char*** argv);
// Makes the default window icon from RGBA pixels (which must outlive the icon) and installs it.
// Nothing unless GTK is ready.
void gtkloader_makeIcon(const unsigned char* rgbaPixels, int width, int height);
// Releases the default window icon (when made).
void gtkloader_releaseIcon();

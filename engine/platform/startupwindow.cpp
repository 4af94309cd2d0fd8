// The GTK start-up window once made: its messages page, title, event iteration, message boxes and
// closing it.
#include "engine/platform/startupwindow.h"

#include "engine/core/testreset.h"
#include "engine/platform/gtkloader.h"

#include <cstring>
#include <string>

// Runs the GTK start-up window through the functions of gtkloader.h, with startupwindow_widgets as
// the shared record of what is open. The public functions check that GTK is usable before calling
// it, and a null window in the record means closed. Text is cleaned to valid UTF-8 before it
// reaches the messages view. GTK's events run only when a function here iterates them, so the
// window stays responsive only while startupwindow_pumpEvents is called regularly.
StartupWindowWidgets startupwindow_widgets;

namespace {

void startupwindow_reset() {
    // A window left over from a test is destroyed while GTK is still usable.
    if (startupwindow_widgets.window && gtkloader_handle)
        gtkloader_gtk_widget_destroy(startupwindow_widgets.window);
    startupwindow_widgets = {};
}
const TestResetHook resetHook(startupwindow_reset);

bool gtkUsable() {
    return gtkloader_ready && gtkloader_handle;
}

// The length of the valid UTF-8 sequence starting at text (at most `available` bytes), or 0.
int utf8SequenceLength(const unsigned char* text, size_t available) {
    unsigned char lead = text[0];
    // A stray continuation byte such as 0x80 matches none of the patterns and gives 0.
    int length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (length == 0 || size_t(length) > available) return 0;
    // Leads 0xC0 and 0xC1 could only encode values below 0x80, which must take one byte.
    if (length == 2 && lead < 0xC2) return 0;
    for (int i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80) return 0;
    if (length == 3) {
        unsigned code = (lead & 0x0Fu) << 12 | (text[1] & 0x3Fu) << 6 | (text[2] & 0x3Fu);
        // Rejects overlong forms and surrogates: E0 80 80 decodes to 0 and ED A0 80 to 0xD800,
        // while E2 82 AC gives 0x20AC and passes.
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    }
    if (length == 4) {
        unsigned code =
            (lead & 0x07u) << 18 | (text[1] & 0x3Fu) << 12 | (text[2] & 0x3Fu) << 6 | (text[3] & 0x3Fu);
        if (code < 0x10000 || code > 0x10FFFF) return 0;
    }
    return length;
}

} // namespace

int startupwindow_isOpen() {
    return gtkUsable() && startupwindow_widgets.window != nullptr;
}

int startupwindow_close() {
    if (!gtkUsable()) return 0;
    if (!startupwindow_widgets.window) return 1;
    gtkloader_gtk_widget_destroy(startupwindow_widgets.window);
    // Cleared before the events run, so that code called from the loop finds the window closed
    // instead of using a destroyed widget.
    startupwindow_widgets = StartupWindowWidgets{};
    // Let GTK take the window off the screen now.
    while (gtkloader_gtk_events_pending())
        gtkloader_gtk_main_iteration_do(0);
    return 0;
}

int startupwindow_setTitle(const char* title) {
    if (!startupwindow_isOpen()) return 1;
    gtkloader_gtk_window_set_title(startupwindow_widgets.window, title ? title : "");
    return 0;
}

int startupwindow_appendText(const char* text) {
    if (!text || !gtkUsable()) return 0;
    if (!startupwindow_widgets.window) return 1;
    if (!startupwindow_widgets.messagesView) return -1;
    GtkTextBuffer* buffer = gtkloader_gtk_text_view_get_buffer(startupwindow_widgets.messagesView);
    GtkTextIter end;

    // Runs of text between backspaces are inserted whole; GTK takes only valid UTF-8, so other bytes
    // become '?'.
    std::string run;
    // The end is fetched anew for each insertion because changing the buffer invalidates older
    // iterators.
    auto flush = [&] {
        if (run.empty()) return;
        gtkloader_gtk_text_buffer_get_end_iter(buffer, &end);
        gtkloader_gtk_text_buffer_insert(buffer, &end, run.data(), int(run.size()));
        run.clear();
    };
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t length = strlen(text);
    for (size_t i = 0; i < length;) {
        if (bytes[i] == 8) {
            // Pending text must be in the buffer first, or the backspace would delete an older
            // character: "ab", backspace, "c" leaves "ac".
            flush();
            gtkloader_gtk_text_buffer_get_end_iter(buffer, &end);
            gtkloader_gtk_text_buffer_backspace(buffer, &end, 0, 1);
            i++;
            continue;
        }
        int sequence = utf8SequenceLength(bytes + i, length - i);
        if (sequence == 0) {
            run.push_back('?');
            i++;
        } else {
            run.append(text + i, size_t(sequence));
            i += size_t(sequence);
        }
    }
    flush();

    gtkloader_gtk_text_buffer_get_end_iter(buffer, &end);
    // Scrolling goes through a mark because line heights after an insertion may not be computed
    // yet, and GTK then delays the scroll. The mark is unnamed and deleted below, otherwise each
    // call would leave one in the buffer.
    GtkTextMark* mark = gtkloader_gtk_text_buffer_create_mark(buffer, nullptr, &end, 1);
    gtkloader_gtk_text_view_scroll_to_mark(startupwindow_widgets.messagesView, mark, 0.0, 1, 0.0, 1.0);
    gtkloader_gtk_text_buffer_delete_mark(buffer, mark);
    return 0;
}

int startupwindow_pumpEvents() {
    // Passing 0 makes the iteration return at once when no event is waiting.
    if (gtkUsable()) gtkloader_gtk_main_iteration_do(0);
    return 0;
}

void startupwindow_messageBox(const char* title, const char* text) {
    if (!gtkUsable()) return;
    // The text goes through "%s" so that percent signs in it are not read as format codes. The
    // parent may be null, so the box also works without a start-up window.
    GtkWidget* dialog = gtkloader_gtk_message_dialog_new(
        startupwindow_widgets.window, GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO,
        GTK_BUTTONS_OK, "%s", text ? text : "");
    if (!dialog) return;
    gtkloader_gtk_window_set_title(dialog, title ? title : "");
    // Blocks until the user answers, running GTK's events meanwhile; it does not destroy the
    // dialog, so that follows.
    gtkloader_gtk_dialog_run(dialog);
    gtkloader_gtk_widget_destroy(dialog);
    while (gtkloader_gtk_events_pending())
        gtkloader_gtk_main_iteration_do(0);
}

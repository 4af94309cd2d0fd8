#pragma once
// Small services the editing operations share: the message call through which they report to the user,
// the search for the next free tag number through the script machine's link-tag question, and the undo
// history with its revision number.
//
// No operation records a revision in this editor, so the undo history is always empty: undo and redo
// find nothing to step to, and undoRevision stays 1 until a reset sets it to 1 again.

#include "engine/map/mapdata.h"

#include <cstdint>

// Messages are cut to this many characters.
constexpr int EDITOR_MESSAGE_MAX = 255;

// The revision number of the map being edited: 1 at start-up and after every reset of the history.
extern int32_t undoRevision;

// Formats the text (cut to its first EDITOR_MESSAGE_MAX characters) and prints it on the console with a
// line end; the console also writes it to the log. Colour codes ("^10" .. "^14", "^O") are the console's.
void editor_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A failure the user has to see: the text goes to the console as editor_message sends it, and, without
// its colour codes, to where the user looks: the 3D message line (editor_show3DMessage, statusline.h)
// while the 3D view's mode is set, the 2D status line (printmessage16) in any other video mode. Before
// the first video mode it reaches the console, and is held for editor_showHeldReport.
void editor_reportFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A notice the user has to see that is no failure (a map's other names keep the old map; a file left by a
// save that did not finish): shown as editor_reportFailure shows a failure, but logged as a warning,
// without the console's error colour deciding that it is an error, and held on the screen until the user
// acts (editor_holdNotice, statusline.h; before the first video mode, from editor_showHeldReport on).
// While the start-up window is open, its messages get the logged text too.
void editor_reportNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with two texts, as editor_reportResultAs takes them: `logged` for the console and the log,
// `shown` (a shorter form that the narrowest line holds) for the line of the mode.
void editor_reportNoticeAs(const char* logged, const char* shown);
// The last failure, notice or result reported while no video mode was set (at start-up, the first map's
// notices), which reached only the console: shown once on the 2D status line (`twoD`) or on the 3D
// message line, then dropped. Nothing when there is none.
void editor_showHeldReport(bool twoD);
// A failure whose line must not pass unread (a save that failed: the map on disk is not what the user
// sees): reported as editor_reportFailure reports it, then held on the line of the mode until the user
// acts, as a notice is (before the first video mode, from editor_showHeldReport on).
void editor_reportLastingFailure(const char* format, ...) __attribute__((format(printf, 1, 2)));
// An outcome the user asked for and has to see (a save's "Saved board to NAME."): shown exactly as
// editor_reportFailure shows a failure.
void editor_reportResult(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with two texts: `logged` for the console and the log, `shown` (a shorter form of it, such as
// one naming a file without its folders, which a 62-column line can hold) for the line of the mode.
void editor_reportResultAs(const char* logged, const char* shown);
// The text of the 2D status line: what printmessage16 last put there (at most STATUS_LINE_MAX
// characters), empty at start-up.
constexpr int STATUS_LINE_MAX = 146;
extern char statusLineText[STATUS_LINE_MAX + 1];
// The timer tick of the last status-line message (0 at start-up); a caller sets it before a message so
// that the message stays visible for its full time.
extern int32_t editorMessageTime;
// The timer tick at which printmessage16 last wrote the status line.
extern int32_t statusLineTime;
// Formats the text into a 160-byte buffer (at most 159 characters), keeps its first STATUS_LINE_MAX
// characters as the status line's text and draws the status line (editor_drawStatusLine, statusline.h)
// into the 8-bit frame without presenting it.
void printmessage16(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Passing information on the 2D status line (the greeting of the first seconds, the pointer's map point
// while left Shift is held): formatted and kept as printmessage16 keeps a message, but only while the line
// holds no message (editor_statusLineHoldsMessage), and taken for none itself, so that it never covers a
// message and a message always covers it. Returns 1 when the text was put on the line, else 0.
int editor_showStatusInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether the status line holds a message the user has yet to read: one printmessage16 wrote less than
// STATUS_MESSAGE_TICKS ticks ago (passing information does not count), or a held notice.
bool editor_statusLineHoldsMessage();
// Formats the text the same way and shows it nowhere.
void editor_messageSilent(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Link-tag kind bits: the fields through which a sprite (or a wall: bits 1 and 2 only) links by tag.
enum : int32_t {
    LINKTAG_LOTAG = 0x1,
    LINKTAG_HITAG = 0x2,
    LINKTAG_EXTRA = 0x4,
    LINKTAG_XVEL = 0x8,
    LINKTAG_YVEL = 0x10,
    LINKTAG_ZVEL = 0x20,
    LINKTAG_EXTRA2 = 0x40, // extra again
};

// The link-tag kind bits the script machine gives for sprite `spriteNumber` when `flag` is non-zero,
// for no sprite (-1) when it is 0: 0 while no script answers.
int32_t editor_spriteLinkType(int32_t flag, int spriteNumber);

// The value of the link field that one kind bit (LINKTAG_LOTAG .. LINKTAG_EXTRA2) selects in sprite s.
int32_t editor_spriteLinkField(const sprite& s, int32_t bit);
// The next free tag: one above the highest tag found in a link field of a used sprite or of a wall, or
// 1 when there is none; 0 when that would be 32768 or more. `holder` (may be null) receives the object
// holding the highest tag: a wall's number, sprite number + 0x8000, or -1 when none.
int32_t editor_nextFreeTag(int32_t* holder);

// Steps the undo history back (direction 0) or forward (1): 0 when a revision was restored, 1 when
// there was none (always, here: nothing changes).
int editor_undoStep(int direction);
// Empties the history and sets undoRevision to 1.
void editor_undoReset();

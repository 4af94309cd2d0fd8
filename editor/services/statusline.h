#pragma once
// The status line of the 2D screen (its bottom 26 rows, text at y = ydim - 16), the blank band under the
// 2D map's info panels, and the message line over the 3D view. printmessage16 (messages.h) keeps its
// text in statusLineText and draws it here, so a frame that repaints the status area redraws the same
// text with editor_drawStatusLine(statusLineText). Drawing needs the 8-bit frame; without one only the text
// over it is attempted (and the text printers draw nothing there either). Main thread only.

#include <cstdint>

enum : int {
    STATUS_BAR_ROWS = 26,       // the status area below the 2D map
    STATUS_TEXT_OFFSET = 16,    // text rows start this far above the screen's bottom
    STATUS_PANEL_ROWS = 96,     // the band editor_clear2DStatusBar blanks: rows ydim - 119 .. ydim - 24
    MESSAGE256_COLUMNS = 62,    // the 3D message line's width
    MESSAGE3D_TICKS = 360,      // a message holds the 3D message line this long (3 s)
    STATUS_MESSAGE_TICKS = 360, // a message holds the 2D status line this long (3 s)
    // The 3D message line starts right of the game's frame-rate figure, which takes the view's top-left
    // corner (up to five characters of the 4-pixel font, a minus sign among them, from x = -1 on).
    MESSAGE3D_LEFT = 24,
};

// The message the 3D loop keeps on the line at the top of its view (empty: none) and the timer tick it
// was set at.
extern char message3DText[MESSAGE256_COLUMNS + 1];
extern int32_t message3DTime;

// Paints the status area as a band that darkens downwards in steps of two rows, starting from 2D
// colour 25 (pairs below index 2 are black), then, on screens at least 800 wide, the program's name and
// revision right-aligned with a shadow.
void editor_clearStatusLine();
// Clears the status area and draws the text at (8, ydim - 16) in the palette's white.
void editor_drawStatusLine(const char* text);
// Blanks the 96 rows ydim - 119 .. ydim - 24 to palette index 0. A held band (below) is let go: what it
// showed is gone.
void editor_clear2DStatusBar();

// A screen drawn into the band (the game's item counts, search criteria, sprite attributes, menu
// reports, the wall panel) must stay until the user has read it, though the 2D loop draws the map over
// the band on every pass. editor_holdStatusBar keeps what the band's rows above the status line
// (ydim - 119 .. ydim - 27) show now, with the keys and mouse buttons down at that moment; the 2D loop
// then puts those rows back over every frame it draws (editor_drawHeldStatusBar) until
// editor_updateStatusBarHold sees the user act. Without the 8-bit frame nothing is held.
void editor_holdStatusBar();
// Whether a band is held.
bool editor_statusBarHeld();
// Called by the 2D loop once per pass after the events are pumped, with the pass's mouse buttons: a key
// going down or a mouse button pressed that was not down when the band was held (one held then counts
// again once released), or a change of the screen's size, lets the band go. The screenshot key (F12) and
// the modifier keys (Shift, Ctrl, Alt) do not: a screenshot shows the band. A held notice (below) is
// updated too. Returns editor_statusBarHeld().
bool editor_updateStatusBarHold(int32_t mouseButtons);
// Copies the held rows into the frame (nothing when no band is held).
void editor_drawHeldStatusBar();
// Lets the band go; the next frame draws the map there again.
void editor_releaseStatusBar();
// A notice the user must read (a file kept from a save that did not finish) stays on the line it was put
// on, the 3D message line or the 2D status line, until the user acts: editor_holdNotice keeps the line's
// present text there (the 3D line does not age, the 2D loop does not take its line back) with the keys
// and mouse buttons down at that moment; editor_updateNoticeHold, once per pass of either loop after the
// events are pumped, lets it go when a key goes down or a mouse button is pressed that was not down then
// (one down then counts again once released). A new message on either line lets it go too.
void editor_holdNotice();
// Whether a notice is held.
bool editor_noticeHeld();
void editor_releaseNotice();
// See editor_holdNotice; returns editor_noticeHeld().
bool editor_updateNoticeHold(int32_t mouseButtons);
// The text (cut or padded with blanks to 62 characters) at (x, y) in the palette's white over a black
// copy at (x + 2, y + 2), in the 8x8 font without background.
void printmessage256(int32_t x, int32_t y, const char* text);
// Puts the text (its first 62 characters) on the 3D message line for the next MESSAGE3D_TICKS ticks
// (until the user acts, once editor_holdNotice holds it); a held notice is let go.
void editor_show3DMessage(const char* text);
// Draws the 3D message line's text at (MESSAGE3D_LEFT, 0) with printmessage256 while it is young enough
// (or held); each pass of the 3D loop calls it after drawing the view.
void editor_draw3DMessage();
// Clears, in the 8-bit frame, the band the 3D message line was last drawn over (its text and shadow, 62
// columns wide), once; each pass of the 3D loop calls it before drawing the view. The view paints over
// the band where it draws, but not every view paints every pixel (a map whose art cannot be read paints
// none): there a message that ended, or a shorter one in its place, would leave the old letters on the
// screen. Does nothing when the line was not drawn since the last call or the screen changed size.
void editor_clear3DMessageBand();

#pragma once
// The editor's modal prompts: a yes/no question, a question answered by one of a few keys, a number
// prompt for the 2D screen (on the status line) and one for the 3D view (on its top line, over a live
// view), the label or tile-name entry a number prompt opens when a letter is typed, and the sector
// question that fades the screen around the sector it asks about.
//
// Each prompt is an event loop of its own: it pumps events (a window close is dropped, except where
// editor_askYesNo is told to take it as yes), takes at most one typed character per turn from the
// character queue and reads Esc from the key state. It draws and presents only when what it shows
// changed (the line, the value, the blinking cursor's phase; the 3D view at most once per timer tick);
// otherwise it sleeps until the next event or the cursor's next blink edge, so a waiting prompt costs
// no processor time. Characters are taken in the order typed; a held Esc ends the number prompts.
//
// The cursor is shown while bit 5 of timer_tickCount is set (32 ticks on, 32 off). The key state is
// cleared on return as each prompt says, so the key that ended it does not act on the caller too; a key
// still held then is held over (input_clearKeysHoldingOver), so its auto-repeat does not either.
// Main thread only.

#include <cstdint>

enum : int32_t {
    PROMPT_ALLOW_NEGATIVE = 0x1, // the minus key negates; negative values may be entered
    PROMPT_TILE_NAMES = 0x2,     // a letter opens the tile-name entry
    PROMPT_TAG_LABELS = 0x4,     // a letter opens the tag-label entry (with PROMPT_TILE_NAMES: neither)
    PROMPT_ESC_NO_VALUE = 0x8,   // Esc returns PROMPT_CANCELLED instead of the starting value
    PROMPT_NO_3D_REDRAW = 0x10,  // getnumber256: the 3D view is not redrawn nor the game's keys run
};
constexpr int32_t PROMPT_CANCELLED = INT32_MIN; // 0x80000000

enum : int32_t {
    PROMPT2D_COLUMNS = 62,     // the prompt text shown by getnumber16
    PROMPT3D_COLUMNS = 66,     // and by getnumber256
    PROMPT_LINE_PAD = 62,      // the 3D lines are padded with blanks to this width
    LABEL_EDIT_BYTES = 128,    // the label entry's line
    LABEL_TILE_NAME_MAX = 24,  // characters typed in the tile-name entry
    LABEL_TAG_LABEL_MAX = 39,  // and in the tag-label entry
    LABEL_CANDIDATE_WIDTH = 14 // a completion candidate's shown continuation
};

// The text a number prompt shows beside the value (a tile's name, a tag's label); null for none.
using PromptNameFunction = const char* (*)(int32_t value);

// What the prompts reach outside the editor: presenting the frame, the wait for the next event, the 3D
// view behind getnumber256 and the game's per-frame keys. The defaults are videoShowFrame,
// sdlayer_waitForEvent, editor_draw3DView and the game hook table's frameKeys; tests put counting
// wrappers in (the reset restores the defaults).
struct PromptServices {
    void (*present)(int flags);
    int (*waitForEvent)(int32_t timeoutMs);
    void (*draw3DView)();
    void (*frameKeys)();
};
extern PromptServices prompt_services;

// The label entry's line: the prompt, the typed text and the cursor (shared by every label entry).
extern char labelEditLine[LABEL_EDIT_BYTES];

// Asks the question on the status line (null: "Are you sure?"): 1 for 'y'/'Y', 0 for 'n'/'N', Enter,
// Space, or a held Esc or C. A window close answers 1 at once with flag bit 0, else it is dropped.
// Flags 2 and more leave the key state as it is; 0 and 1 clear it. Only a key pressed while the question
// is shown types its answer: a key held from before and its auto-repeat answer nothing.
int32_t editor_askYesNo(const char* question, int32_t flags);
// Asks the question on the status line until one of the first `count` characters of `keys` is typed
// (either case, by a key pressed while the question is shown): its index; -1 when Esc or C is held
// first. Clears the key state.
int32_t editor_promptText(const char* question, const char* keys, int32_t count);
// The 2D number prompt on the status line: "prompt value" (the prompt cut to 62 characters, the value
// in 2D colour 11) with the name function's text behind it. Digits append while the value stays within
// -maximum .. maximum (negative only with PROMPT_ALLOW_NEGATIVE), Backspace and Delete drop the last
// digit, '-' negates (with PROMPT_ALLOW_NEGATIVE), Enter accepts, Esc returns the starting value (or
// PROMPT_CANCELLED with PROMPT_ESC_NO_VALUE). A letter may open a label entry (PROMPT_TILE_NAMES,
// PROMPT_TAG_LABELS) whose value is accepted at once. An accepted value other than the starting one
// sets mapChanged. Raises script event 18 with the value on every refresh. Clears the key state.
int32_t getnumber16(const char* prompt, int32_t startValue, int32_t maximum, int32_t flags,
                    PromptNameFunction nameFunction);
// The same over the 3D view's top line (the prompt cut to 66 characters): unless PROMPT_NO_3D_REDRAW,
// the view behind it is redrawn and the game's per-frame keys run with the key state and mouse buttons
// cleared and the aim point held. The time spent is not counted as 3D frame time afterwards.
int32_t getnumber256(const char* prompt, int32_t startValue, int32_t maximum, int32_t flags,
                     PromptNameFunction nameFunction);
// The label entry a number prompt opens with the letter `firstChar`: mode 1 a tile name (stores the
// first tile of that name), mode 2 a tag label (stores its tag; an unknown label is given to the tag in
// *value when that is 1 .. 32767, or to the next free tag when *value is 0). Tab completes; Enter ends;
// Esc gives up. 1 when a value was stored, else 0 (also at once for another mode, a character that is
// not a letter, or a negative value in mode 2).
int32_t editor_enterTagLabel(const char* prompt, int32_t firstChar, int32_t* value, int32_t mode);
// A copy of the 8-bit frame kept across the questions of one command, with the size of the screen it was
// taken from: a window resized while a question waits changes xdim and ydim under it, and a copy is
// only ever put back onto a screen of its own size.
struct SavedScreen {
    uint8_t* pixels = nullptr; // memory_alloc'd, `pitch` bytes a row; null while nothing is kept
    int32_t width = 0, height = 0, pitch = 0;
};
// Gives the copy back (memory_free) and leaves the record empty; nothing for an empty one.
void editor_freeSavedScreen(SavedScreen* screen);
// Fills the sector in 2D colour 9 and fades the rest of the map area around it, then asks the question
// with editor_askYesNo (flags 0). The screen as it was first is kept in *savedScreen (taken here on the
// first call; the caller frees it with editor_freeSavedScreen) and put back on later calls. When the
// screen's size changed since the copy was taken, the copy is dropped and one of the screen as it is
// now is taken instead: the question is drawn on the current frame. A null savedScreen keeps nothing.
int32_t editor_askAboutSector(SavedScreen* savedScreen, int32_t sector, const char* question);

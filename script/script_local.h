#pragma once
// What the script machine's own files share: run-time error reporting, bounded word fetches, the
// keyword handler table and the helpers several keyword families use.

#include "script/scriptvm.h"

#include <cstdint>

// Logs "Line <g_errorLineNum>, <keyword name>: " followed by the formatted text at error level,
// attributed to `module` ("ctexec", "ctvars", "ctstructures"), and sets SCRIPT_VMFLAG_ERROR.
void script_error(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline bool script_failed() {
    return scriptVm.flags & SCRIPT_VMFLAG_ERROR;
}

// Instructions the running event handler may still execute (INT64_MAX outside any handler) and the
// event it runs for (-1 outside any handler); Script_RunEvent sets both, the instruction loop counts
// the first down.
extern int64_t script_eventInstructionsLeft;
extern int32_t script_runningEvent;
// The run-time error of a handler that used up its instruction budget, naming its event.
void script_eventBudgetSpent();

// The word at `index` into *word; false (a run-time error, *word 0) when the index is outside the code.
bool script_wordAt(int64_t index, int32_t* word);
// The word at scriptPc, which then moves on by one; 0 after a run-time error (outside the code).
inline int32_t script_nextWord() {
    const int32_t at = scriptPc++;
    if (static_cast<uint32_t>(at) < static_cast<uint32_t>(scriptSize) && scriptCode) return scriptCode[at];
    int32_t word;
    script_wordAt(at, &word);
    return 0;
}
// Gv_GetVarX and Gv_SetVarX with the common case, a plain game variable, done in line.
inline int32_t script_read(int32_t code) {
    if ((code & ~0x3FF) == 0 && code != SCRIPT_CODE_CURRENT_SPRITE && scriptGameVars[code].flags == 0)
        return static_cast<int32_t>(scriptGameVars[code].value);
    return Gv_GetVarX(code);
}
inline void script_write(int32_t code, int32_t value) {
    if ((code & ~0x3FF) == 0 && scriptGameVars[code].flags == 0)
        scriptGameVars[code].value = value;
    else
        Gv_SetVarX(code, value);
}

// The next word read as a value operand; 0 when the word itself could not be read.
inline int32_t script_nextValue() {
    const int32_t at = scriptPc++;
    if (static_cast<uint32_t>(at) < static_cast<uint32_t>(scriptSize) && scriptCode)
        return script_read(scriptCode[at]);
    int32_t word;
    script_wordAt(at, &word);
    return 0;
}
// Moves scriptPc to `target`; false (a run-time error, scriptPc unchanged) when it is outside the code.
bool script_jumpTo(int64_t target);

// A keyword's handler, entered with scriptPc on the keyword word. A handler stops the run it is in by
// setting a flag of scriptVm (an error, break or return) or, to end the block it closes, through
// script_endBlock.
using ScriptHandler = void (*)();
// Ends the run of the block the current keyword is in (the innermost Script_Execute).
void script_endBlock();
// The table the instruction loop dispatches through (scriptexec.cpp). The loop calls no family by name:
// each family's file fills its own entries, and script_install calls every family's register function.
// A family reaches the machine only through this header (operands, the loop, events, what the
// families share below); never through another family.
extern ScriptHandler scriptHandlers[SCRIPT_KEYWORD_COUNT];
void script_registerControl();
void script_registerArithmetic();
void script_registerArrays();
void script_registerIteration();
void script_registerSprites();
void script_registerGeometry();
void script_registerText();
void script_registerInput();
void script_registerDrawing();

// ---- what several families share (scriptcommon.cpp) ----
// The next draw of the machine's random generator (scriptRandomSeed, advanced).
uint32_t script_randomDraw();
// The signed turn from angle v to angle w, -1024 .. 1024 (getincangle).
int32_t script_incAngle(int32_t v, int32_t w);

// The palette index of a 2D colour operand: editor colour c & 255 for c >= 0, palette index -c for
// -255 <= c < 0, and index 0 for a negated index beyond the palette.
int32_t script_editorColour(int32_t colour);

// ---- the current sprite ----
// A live sprite: an index below MAXSPRITES whose statnum is not MAXSTATUS (free).
inline bool script_liveSprite(int32_t i) {
    return static_cast<uint32_t>(i) < uint32_t(MAXSPRITES) && sprites[i].statnum != MAXSTATUS;
}
// Makes sprite i (below MAXSPRITES) the current sprite.
inline void script_makeCurrent(int32_t i) {
    scriptVm.currentSprite = i;
    scriptVm.currentSpritePtr = &sprites[i];
}
// The record the keywords that act on the current sprite work on: the current record, or at top level
// while the 3D view aims at a sprite, that sprite (made current). Null after the run-time error "Current
// sprite invalid!".
sprite* script_currentRecord();
// The current sprite's index, with the same fallback; -1 after "Current sprite index invalid!".
int32_t script_currentIndex();
// Counts a change of the record when it is a sprite of the map (not a tsprite or a scratch copy).
void script_recordChanged(const sprite* record);
// The sector of a sprite record when it lies in the map; -1 after "Invalid sector index %d!".
int32_t script_recordSector(const sprite* record);
// The camera distance of a point: the octagonal approximation over |dx|, |dy| and |dz| >> 4.
int32_t script_cameraDistance(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2);

// The handler of keywords that must not reach the machine (declarations and keywords without one):
// dumps the state, prints the notice on the console, flushes the output streams and ends the run with
// the error flag set.
void script_unknownKeyword();

// Element `index` of array `array` (validated by the caller: 0 .. SCRIPT_MAX_GAMEARRAYS-1) as an element
// position at `data`: the index, doubled for double-index arrays; -1 when the index is outside the
// array's size or the position outside its allocation. *size receives the array's size.
int64_t script_arrayPosition(int array, int64_t index, int32_t* size);
// Reads / writes the element at a position that script_arrayPosition returned; false when the array's
// element type is invalid.
bool script_arrayLoad(const ScriptGameArray& array, int64_t position, int32_t* value);
bool script_arrayStore(ScriptGameArray& array, int64_t position, int32_t value);
// The array's size: its size field, or the value of the variable it names.
int32_t script_arraySize(const ScriptGameArray& array);
// Gives the array `size` elements (doubled for double-index arrays) in storage of its own, keeping the
// elements that fit and zeroing the new ones.
void script_arrayResize(int array, int32_t size);
// Forgets the storage resizearray made.
void script_arraysReset();

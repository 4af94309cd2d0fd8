#pragma once
// What the script machine's own files share: run-time error reporting, bounded word fetches and the
// keyword handler table.

#include "script/scriptvm.h"

#include <cstdint>

// Logs "Line <g_errorLineNum>, <keyword name>: " followed by the formatted text at error level,
// attributed to `module` ("ctexec", "ctvars", "ctstructures"), and sets SCRIPT_VMFLAG_ERROR.
void script_error(const char* module, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline bool script_failed() {
    return scriptVm.flags & SCRIPT_VMFLAG_ERROR;
}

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

// A keyword's handler, entered with scriptPc on the keyword word. Returns true when the keyword ends
// the run of the block it is in.
using ScriptHandler = bool (*)();
extern ScriptHandler scriptHandlers[SCRIPT_KEYWORD_COUNT];
// Each family's file fills its entries.
void script_registerControl();
void script_registerArithmetic();
void script_registerArrays();

// The handler of keywords that must not reach the machine (declarations and keywords without one):
// dumps the state, prints the notice on the console, flushes the output streams and ends the run with
// the error flag set.
bool script_unknownKeyword();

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

#pragma once
// The editor's script machine: compiled bytecode whose handlers run when the editor raises one of its
// events. This header holds the machine's memory (bytecode, game variables, game arrays, locals, states,
// events, quotes, registers), the operand code every instruction reads and writes through, the member
// access of map objects, and the run of events and instructions.
//
// Nothing in the program loads bytecode: every table here stays empty unless a caller (a test, a
// future loader) fills it, so every event returns at once. Whoever fills the tables provides:
// - scriptCode / scriptSize: the bytecode words. Bits 0-11 of an instruction word are the keyword
//   (below SCRIPT_KEYWORD_COUNT), bits 12-31 the source line (signed).
// - scriptEventOffset / scriptEventEnabled / scriptEventLocals / scriptEventNames per event.
// - scriptStates / scriptStateCount.
// - scriptGameVars (with per-block arrays of SCRIPT_BLOCK_FIRST_STATE + scriptStateCount elements and
//   reference pointers that stay valid), scriptGameArrays (with `allocated` elements at `data`) and
//   scriptGameArrayCount, scriptQuotes (128-byte buffers).
//
// The machine trusts none of the bytecode: every word it fetches lies in [0, scriptSize), every state,
// local slot, array number and element it addresses lies inside its table or allocation; anything else
// is a run-time error. A run-time error logs a line "Line %d, %s: ..." at error level, attributed to
// the module of the failing code ("ctexec" instructions, "ctvars" operands, "ctstructures" members),
// sets SCRIPT_VMFLAG_ERROR, which ends every nested level of the run, and the event that ran is then
// disabled. The map keeps every change made before the error.

#include "engine/map/mapdata.h"

#include <cstdint>

constexpr int SCRIPT_KEYWORD_COUNT = 244;
constexpr int SCRIPT_MAX_GAMEVARS = 1024;
constexpr int SCRIPT_MAX_GAMEARRAYS = 256;
constexpr int SCRIPT_MAX_LOCALS = 64;
constexpr int SCRIPT_MAX_EVENTS = 20;
constexpr int SCRIPT_MAX_QUOTES = 16384;
constexpr int SCRIPT_QUOTE_SIZE = 128;
constexpr int SCRIPT_EVENT_NAME_SIZE = 32;
// Nesting levels of runs (blocks, branches, loop bodies, states, events raised from inside a run);
// deeper nesting is a run-time error instead of a stack overflow.
constexpr int SCRIPT_MAX_DEPTH = 256;

// Current block numbers: 0 top level, 1 + event, SCRIPT_BLOCK_FIRST_STATE + state.
constexpr int SCRIPT_BLOCK_FIRST_STATE = 21;

// The operand code that reads as the current sprite (and writes game variable 5).
constexpr int32_t SCRIPT_CODE_CURRENT_SPRITE = 5;

// Game variable flags (only the bits of SCRIPT_VAR_FLAG_MASK count; exactly one of these values, or 0
// for a plain variable, must result).
enum : int32_t {
    SCRIPT_VAR_PER_BLOCK = 0x1,
    SCRIPT_VAR_INT32_REF = 0x2000,
    SCRIPT_VAR_FLOAT_REF = 0x4000,
    SCRIPT_VAR_INT16_REF = 0x8000,
    SCRIPT_VAR_UINT8_REF = 0x10000,
    SCRIPT_VAR_FLAG_MASK = 0x1E001,
};

// Game array flags.
enum : int32_t {
    SCRIPT_ARRAY_INT32 = 0, // element type in bits 0-2: 0 or 4 int32, 1 uint8, 2 int16; others invalid
    SCRIPT_ARRAY_UINT8 = 1,
    SCRIPT_ARRAY_INT16 = 2,
    SCRIPT_ARRAY_TYPE_MASK = 7,
    SCRIPT_ARRAY_SIZE_IN_VAR = 0x20,  // `size` is a game-variable code whose value is the size
    SCRIPT_ARRAY_DOUBLE_INDEX = 0x40, // element operands address element 2 x index
    SCRIPT_ARRAY_READONLY = 0x1000,   // setarray, resizearray and copy refuse it
};

// scriptVm.flags and scriptVm.updateFlags.
enum : uint32_t {
    SCRIPT_VMFLAG_RETURN = 1,
    SCRIPT_VMFLAG_BREAK = 2,
    SCRIPT_VMFLAG_ERROR = 4,
    SCRIPT_UPDATE_HIGHLIGHT = 1,
    SCRIPT_UPDATE_HIGHLIGHTSECTOR = 2,
};

struct ScriptGameVar {
    // Flags 0: the value (writes store the int32 sign-extended, reads take the low 32 bits). Any other
    // flag: a pointer (per block: to an int32 array indexed by block; references: to the variable).
    int64_t value;
    int64_t spare;    // not read by the machine
    const char* name; // null prints as "???"
    int32_t flags;
};

struct ScriptGameArray {
    const char* name; // null prints as "???"
    void* data;       // the elements (array 0: the locals frame of the running handler)
    int32_t flags;
    int32_t size; // element count, or with SCRIPT_ARRAY_SIZE_IN_VAR a game-variable code
    // Elements allocated at `data`: no element at or past it is ever read or written, whatever `size`
    // (or the size variable) says.
    int32_t allocated;
};

struct ScriptState {
    int32_t offset;  // code offset in words
    int32_t spare;   // not read by the machine
    uint16_t locals; // declared locals, at most SCRIPT_MAX_LOCALS
};

struct ScriptVmState {
    int32_t currentSprite; // -1 for none
    int32_t currentBlock;  // 0 top level, event + 1, state + SCRIPT_BLOCK_FIRST_STATE
    sprite* currentSpritePtr;
    uint32_t flags;
    uint32_t updateFlags;
};

// The bytecode and the index of the word being run (an index into scriptCode, not a pointer, so that
// no address outside the code is ever formed).
extern int32_t* scriptCode;
extern int32_t scriptSize;
extern int32_t scriptPc;

extern ScriptGameVar scriptGameVars[SCRIPT_MAX_GAMEVARS];
extern ScriptGameArray scriptGameArrays[SCRIPT_MAX_GAMEARRAYS];
extern int32_t scriptGameArrayCount; // array numbers the array keywords accept: 0 .. count-1

extern ScriptState* scriptStates;
extern int32_t scriptStateCount;

extern int32_t scriptEventOffset[SCRIPT_MAX_EVENTS]; // negative: no handler
extern uint8_t scriptEventEnabled[SCRIPT_MAX_EVENTS];
extern uint16_t scriptEventLocals[SCRIPT_MAX_EVENTS];
extern char scriptEventNames[SCRIPT_MAX_EVENTS][SCRIPT_EVENT_NAME_SIZE];

extern char* scriptQuotes[SCRIPT_MAX_QUOTES]; // null or a SCRIPT_QUOTE_SIZE-byte buffer

extern ScriptVmState scriptVm;
extern int32_t g_errorLineNum; // source line of the instruction being run
extern int32_t g_tw;           // its keyword number

extern uint32_t scriptRandomSeed; // the machine's own random generator
extern int32_t scriptReturnValue; // handed into and out of events 10, 11 and 18

// Names of keywords 0 .. SCRIPT_KEYWORD_COUNT-1, then "<null>".
extern const char* const scriptKeywordNames[SCRIPT_KEYWORD_COUNT + 1];
// The keyword's name, "<null>" for a number outside 0 .. SCRIPT_KEYWORD_COUNT-1.
const char* script_keywordName(int32_t keyword);

// Test support: instructions a run may still execute before it is stopped with a run-time error; -1
// (the start value) for no limit. Counts down across runs.
extern int64_t scriptInstructionBudget;

// The most instructions one run of an event handler executes: past it the handler is stopped with a
// run-time error naming the event (and so disabled), so that a loop that never ends cannot freeze the
// editor. Events a handler raises (prompts, link-tag questions) run on a budget of their own, and what
// they execute is then charged to the handler that raised them, so one event raised by the editor
// runs a bounded number of instructions at every nesting depth. The console cvar
// script_maxinstructions; SCRIPT_DEFAULT_MAX_INSTRUCTIONS (far more than any real handler needs, a
// fraction of a second's work) at start.
constexpr int32_t SCRIPT_DEFAULT_MAX_INSTRUCTIONS = 50000000;
constexpr int32_t SCRIPT_MIN_MAX_INSTRUCTIONS = 1000;
extern int32_t script_maxinstructions;
// Registers script_maxinstructions (SCRIPT_MIN_MAX_INSTRUCTIONS .. INT32_MAX) with the console.
void Script_RegisterCvars();

// Operands.
// Reads a plain variable code: 5 the current sprite, a local, or a game variable (a float one as its
// raw bits); bit 11 is ignored. Element and member codes are an error (-1).
int32_t Gv_GetVarN(int32_t code);
// Reads any operand code, negated when bit 11 is set. -1 (negated when asked) after an error.
int32_t Gv_GetVarX(int32_t code);
// Writes through any operand code (bit 11 ignored; code 5 writes game variable 5). Nothing is stored
// after an error.
void Gv_SetVarX(int32_t code, int32_t value);

// Member access. Each takes (write flag, object index, member id, value) and returns the member's value
// on a read, 0 after a write, -1 after an error or for an unknown member id.
int32_t Script_SpriteMember(int write, int32_t index, int32_t member, int32_t value);
int32_t Script_SectorMember(int write, int32_t index, int32_t member, int32_t value);
int32_t Script_WallMember(int write, int32_t index, int32_t member, int32_t value);
// Ids 0-22 address tsprites of the frame, ids 23-39 lights.
int32_t Script_TspriteLightMember(int write, int32_t index, int32_t member, int32_t value);

// A member table row; each table ends with a row of id -1.
struct ScriptMemberLabel {
    const char* label;
    int16_t id;
    uint16_t flags;   // bit 0: read-only
    int32_t min, max; // the clamp of written values when either is non-zero
};
extern const ScriptMemberLabel scriptSectorLabels[];
extern const ScriptMemberLabel scriptWallLabels[];
extern const ScriptMemberLabel scriptSpriteLabels[];
extern const ScriptMemberLabel scriptLightLabels[];

// Events and runs.
// Runs the handler of `event` (0 .. SCRIPT_MAX_EVENTS-1) for the sprite (-1: none) when it has one and
// it is enabled; the registers, the locals frame and scriptPc are as before afterwards. A handler that
// fails is disabled and reported with "ERROR executing %s. Event disabled.".
void Script_RunEvent(int32_t event, int32_t sprite);
// Runs instructions from scriptPc: one (a block keyword runs its whole block) when `once` is non-zero,
// else until a keyword leaves the block or a flag is set.
void Script_Execute(int once);
// The conditional step of the if keywords, with scriptPc on the word before the offset word (the last
// operand word, or the keyword of a condition without operands): runs the then-instruction after the
// offset word when `condition` holds, else continues at the offset's target, running the instruction
// of an else keyword found there.
void Script_Branch(int condition);
// A quote text: code -1 takes the inline string at scriptPc (words of four characters up to an all-zero
// word, which scriptPc is left after); any other code is an operand whose value is a quote number. Null
// after an error.
const char* Script_GetQuote(int32_t code);
// Prints the machine's position (the words around scriptPc, the current sprite, the line and keyword)
// line by line on the start-up window.
void Script_DumpState();
// The same lines, each handed to `emit` without its line feed.
void Script_DumpStateLines(void (*emit)(void* user, const char* line), void* user);

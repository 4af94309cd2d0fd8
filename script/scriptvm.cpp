// The script machine's memory, its reset, the keyword names and run-time error reporting.
#include "script/script_local.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

// Holds the script machine's shared state as plain globals and gives the guarded ways to work with
// it: a checked read of a code word, a checked jump and a single error report. The reset puts
// these globals into their start state once at program start and again through the test hook. Code
// that executes a script is expected to keep g_errorLineNum and g_tw current, because script_error
// builds its message from them. An error does not unwind anything: it is logged, a flag is set in
// scriptVm.flags, and the code that called must stop by itself.
int32_t* scriptCode;
// Counts int32 words, not bytes, so the valid indexes into scriptCode run from 0 to scriptSize -
// 1. It must change together with scriptCode, since both bounds checks below rely on the pair.
int32_t scriptSize;
// An index into scriptCode rather than a pointer. script_jumpTo checks a target before storing it
// here; code that moves the position directly has to keep the range itself.
int32_t scriptPc;
// Operand codes name a variable with 10 bits. Depending on its flags, a variable holds its number
// directly or the address of the memory it stands for.
ScriptGameVar scriptGameVars[SCRIPT_MAX_GAMEVARS];
// Entry 0 has a second role: its data is the frame in which the operand code finds the script's
// locals. The data of other entries may belong to the operand code's own buffers, so a record does
// not own what it points to.
ScriptGameArray scriptGameArrays[SCRIPT_MAX_GAMEARRAYS];
// Operand codes refuse array numbers at or above this count, even though the table itself has room
// for SCRIPT_MAX_GAMEARRAYS. An array therefore has to be counted here before code can reach its
// elements.
int32_t scriptGameArrayCount;
// A bare pointer: the reset drops it without freeing, so the memory stays the business of whoever
// allocated it. The count below must go to zero together with it.
ScriptState* scriptStates;
int32_t scriptStateCount;
// The tables from here to scriptEventNames run in parallel: one event number indexes all four, and
// it must lie below SCRIPT_MAX_EVENTS. An offset of -1 is the start state.
int32_t scriptEventOffset[SCRIPT_MAX_EVENTS];
uint8_t scriptEventEnabled[SCRIPT_MAX_EVENTS];
uint16_t scriptEventLocals[SCRIPT_MAX_EVENTS];
// Each name has a fixed room of SCRIPT_EVENT_NAME_SIZE characters including the closing zero, so
// at most one character less fits.
char scriptEventNames[SCRIPT_MAX_EVENTS][SCRIPT_EVENT_NAME_SIZE];
// Pointers only, null at the start. The reset forgets them without releasing the text.
char* scriptQuotes[SCRIPT_MAX_QUOTES];
// The operand code reads the current sprite and block from here, and script_error raises its error
// bit in the flags. As this is one shared object, code that switches to another sprite or block
// has to put the earlier values back if the surrounding script still needs them.
ScriptVmState scriptVm;
// This and g_tw are read only when an error is reported, so a stale value does no harm to
// execution but makes the message point at the wrong place.
int32_t g_errorLineNum;
// A keyword number, that is, a position in scriptKeywordNames: 28 stands for "setvar". Numbers out
// of range are allowed, as the name lookup catches them.
int32_t g_tw;
uint32_t scriptRandomSeed;
int32_t scriptReturnValue;
// The start value -1 is one that no real count of instructions can have, which keeps it distinct
// from a budget of 0.
int64_t scriptInstructionBudget;
// Starts at INT64_MAX, so that counting it down one instruction at a time does not reach zero in
// practice unless a smaller value has been put in.
int64_t script_eventInstructionsLeft;
// The start value -1 lies outside the event tables, since 0 is itself a usable event number. Check
// for it before using this as an index.
int32_t script_runningEvent;

// Keyword order is the bytecode's: each name's position is its keyword number.
const char* const scriptKeywordNames[SCRIPT_KEYWORD_COUNT + 1] = {"nullop",
                                                                  "define",
                                                                  "include",
                                                                  "includeoptional",
                                                                  "defstate",
                                                                  "ends",
                                                                  "state",
                                                                  "onevent",
                                                                  "endevent",
                                                                  "gamevar",
                                                                  "else",
                                                                  "return",
                                                                  "break",
                                                                  "switch",
                                                                  "case",
                                                                  "default",
                                                                  "endswitch",
                                                                  "getcurraddress",
                                                                  "jump",
                                                                  "{",
                                                                  "}",
                                                                  "gamearray",
                                                                  "setarray",
                                                                  "getarraysize",
                                                                  "resizearray",
                                                                  "copy",
                                                                  "randvar",
                                                                  "displayrandvar",
                                                                  "setvar",
                                                                  "addvar",
                                                                  "subvar",
                                                                  "mulvar",
                                                                  "divvar",
                                                                  "modvar",
                                                                  "andvar",
                                                                  "orvar",
                                                                  "xorvar",
                                                                  "shiftvarl",
                                                                  "shiftvarr",
                                                                  "randvarvar",
                                                                  "displayrandvarvar",
                                                                  "setvarvar",
                                                                  "addvarvar",
                                                                  "subvarvar",
                                                                  "mulvarvar",
                                                                  "divvarvar",
                                                                  "modvarvar",
                                                                  "andvarvar",
                                                                  "orvarvar",
                                                                  "xorvarvar",
                                                                  "shiftvarvarl",
                                                                  "shiftvarvarr",
                                                                  "sin",
                                                                  "cos",
                                                                  "displayrand",
                                                                  "itof",
                                                                  "ftoi",
                                                                  "clamp",
                                                                  "inv",
                                                                  "sqrt",
                                                                  "mulscale",
                                                                  "divscale",
                                                                  "scalevar",
                                                                  "dist",
                                                                  "ldist",
                                                                  "calchypotenuse",
                                                                  "getangle",
                                                                  "getincangle",
                                                                  "a2xy",
                                                                  "ah2xyz",
                                                                  "collectsectors",
                                                                  "sort",
                                                                  "for",
                                                                  "ifvarl",
                                                                  "ifvarle",
                                                                  "ifvarg",
                                                                  "ifvarge",
                                                                  "ifvara",
                                                                  "ifvarae",
                                                                  "ifvarb",
                                                                  "ifvarbe",
                                                                  "ifvare",
                                                                  "ifvarn",
                                                                  "ifvarand",
                                                                  "ifvaror",
                                                                  "ifvarxor",
                                                                  "ifvareither",
                                                                  "ifvarboth",
                                                                  "whilevare",
                                                                  "whilevarn",
                                                                  "whilevarl",
                                                                  "ifvarvarl",
                                                                  "ifvarvarle",
                                                                  "ifvarvarg",
                                                                  "ifvarvarge",
                                                                  "ifvarvara",
                                                                  "ifvarvarae",
                                                                  "ifvarvarb",
                                                                  "ifvarvarbe",
                                                                  "ifvarvare",
                                                                  "ifvarvarn",
                                                                  "ifvarvarand",
                                                                  "ifvarvaror",
                                                                  "ifvarvarxor",
                                                                  "ifvarvareither",
                                                                  "ifvarvarboth",
                                                                  "whilevarvare",
                                                                  "whilevarvarn",
                                                                  "whilevarvarl",
                                                                  "ifhitkey",
                                                                  "ifholdkey",
                                                                  "ifrnd",
                                                                  "ifangdiffl",
                                                                  "ifspritepal",
                                                                  "ifhighlighted",
                                                                  "ifactor",
                                                                  "ifsound",
                                                                  "ifpdistl",
                                                                  "ifpdistg",
                                                                  "ifinside",
                                                                  "ifeitheralt",
                                                                  "ifeitherctrl",
                                                                  "ifeithershift",
                                                                  "ifawayfromwall",
                                                                  "ifcansee",
                                                                  "ifonwater",
                                                                  "ifinwater",
                                                                  "ifoutside",
                                                                  "ifnosounds",
                                                                  "ifin3dmode",
                                                                  "ifin2d3dmode",
                                                                  "ifaimingsprite",
                                                                  "ifaimingwall",
                                                                  "ifaimingsector",
                                                                  "ifinteractive",
                                                                  "resetkey",
                                                                  "setkey",
                                                                  "insertsprite",
                                                                  "dupsprite",
                                                                  "tdupsprite",
                                                                  "deletesprite",
                                                                  "getspritelinktype",
                                                                  "lastwall",
                                                                  "updatecursectnum",
                                                                  "updatesector",
                                                                  "updatesectorz",
                                                                  "updatesectorneighbor",
                                                                  "updatesectorneighborz",
                                                                  "getzrange",
                                                                  "clipmove",
                                                                  "lineintersect",
                                                                  "rayintersect",
                                                                  "hitscan",
                                                                  "cansee",
                                                                  "canseespr",
                                                                  "neartag",
                                                                  "rotatepoint",
                                                                  "dragpoint",
                                                                  "getceilzofslope",
                                                                  "getflorzofslope",
                                                                  "alignceilslope",
                                                                  "alignflorslope",
                                                                  "bsetsprite",
                                                                  "setfirstwall",
                                                                  "changespritestat",
                                                                  "changespritesect",
                                                                  "headspritestat",
                                                                  "prevspritestat",
                                                                  "nextspritestat",
                                                                  "headspritesect",
                                                                  "prevspritesect",
                                                                  "nextspritesect",
                                                                  "sectorofwall",
                                                                  "fixrepeats",
                                                                  "getclosestcol",
                                                                  "updatehighlight",
                                                                  "updatehighlightsector",
                                                                  "sethighlight",
                                                                  "sethighlightsector",
                                                                  "xfliphighlightedsectors",
                                                                  "yfliphighlightedsectors",
                                                                  "xmirrorhighlightedsectors",
                                                                  "ymirrorhighlightedsectors",
                                                                  "addlogvar",
                                                                  "addlog",
                                                                  "debug",
                                                                  "definequote",
                                                                  "redefinequote",
                                                                  "print",
                                                                  "quote",
                                                                  "error",
                                                                  "printmessage16",
                                                                  "printmessage256",
                                                                  "printext256",
                                                                  "printext16",
                                                                  "drawlabel",
                                                                  "getnumber16",
                                                                  "getnumber256",
                                                                  "getnumberfromuser",
                                                                  "qsprintf",
                                                                  "qstrcat",
                                                                  "qstrcpy",
                                                                  "qstrlen",
                                                                  "qstrncat",
                                                                  "qsubstr",
                                                                  "findnearsprite",
                                                                  "findnearspritevar",
                                                                  "findnearsprite3d",
                                                                  "findnearsprite3dvar",
                                                                  "findnearspritez",
                                                                  "findnearspritezvar",
                                                                  "getticks",
                                                                  "gettimedate",
                                                                  "setaspect",
                                                                  "seti",
                                                                  "sizeat",
                                                                  "cstat",
                                                                  "cstator",
                                                                  "clipdist",
                                                                  "spritepal",
                                                                  "cactor",
                                                                  "spgetlotag",
                                                                  "spgethitag",
                                                                  "sectgetlotag",
                                                                  "sectgethitag",
                                                                  "gettexturefloor",
                                                                  "gettextureceiling",
                                                                  "sound",
                                                                  "soundonce",
                                                                  "stopallsounds",
                                                                  "stopsound",
                                                                  "globalsound",
                                                                  "getsoundflags",
                                                                  "drawline16",
                                                                  "drawline16b",
                                                                  "drawline16z",
                                                                  "drawline256",
                                                                  "drawcircle16",
                                                                  "drawcircle16b",
                                                                  "drawcircle16z",
                                                                  "rotatespritea",
                                                                  "rotatesprite16",
                                                                  "rotatesprite",
                                                                  "setgamepalette",
                                                                  "<null>"};

// The result points into the constant table, so it needs no freeing and stays valid. The table
// must hold exactly SCRIPT_KEYWORD_COUNT names before the last entry: with too few, the entries
// left over would be null pointers, and an unknown keyword would yield null instead of a printable
// name. A name inserted in the middle shifts the number of each name behind it. The cast does the
// work of a lower bound: -1 becomes 4294967295, and the minimum brings that down to
// SCRIPT_KEYWORD_COUNT.
const char* script_keywordName(int32_t keyword) {
    // Every number outside the keywords, negative ones included, names the "<null>" entry behind them.
    return scriptKeywordNames[std::min(uint32_t(keyword), uint32_t(SCRIPT_KEYWORD_COUNT))];
}

namespace {
// Sets each variable defined above, so a new global of the machine needs a line here too, or its
// value would leak from one test into the next. It only forgets pointers and releases nothing,
// which means that memory still needed or still to be freed must be reachable from somewhere else.
void scriptvm_reset() {
    // With the code pointer null, script_wordAt and script_jumpTo refuse any index, so nothing can
    // be fetched until a script has been put in place.
    scriptCode = nullptr;
    scriptSize = 0;
    scriptPc = 0;
    for (ScriptGameVar& var : scriptGameVars)
        var = {};
    // Clearing the records also removes pointers into the buffers of resized arrays, which the
    // operand code frees in a reset of its own. Neither reset looks at what the other one clears,
    // so the two can run in either order. Entry 0 loses its data as well, and an access to a local
    // reports an error until a new frame is set.
    for (ScriptGameArray& array : scriptGameArrays)
        array = {};
    scriptGameArrayCount = 0;
    scriptStates = nullptr;
    scriptStateCount = 0;
    // Zero would not do as the empty mark, because it is a valid index into scriptCode.
    std::fill(std::begin(scriptEventOffset), std::end(scriptEventOffset), -1);
    // The sizeof in these lines covers the whole table only because the names are true arrays. If
    // one became a pointer, just the first few bytes would be cleared.
    memset(scriptEventEnabled, 0, sizeof scriptEventEnabled);
    memset(scriptEventLocals, 0, sizeof scriptEventLocals);
    // Zeroing all the bytes turns each name into an empty string with its terminator in place.
    memset(scriptEventNames, 0, sizeof scriptEventNames);
    memset(scriptQuotes, 0, sizeof scriptQuotes);
    // The values follow the order in which ScriptVmState declares its members. A member added or
    // moved there shifts their meaning here, and the compiler need not notice if the types still
    // fit.
    scriptVm = {-1, 0, nullptr, 0, 0};
    g_errorLineNum = 0;
    g_tw = 0;
    // The fixed seed gives each test the same starting point, whatever ran before it.
    scriptRandomSeed = 0;
    scriptReturnValue = 0;
    scriptInstructionBudget = -1;
    // These two belong to the running of an event and go back to their idle values together, so
    // that an event broken off in one test leaves no limit or event number behind for the next.
    script_eventInstructionsLeft = INT64_MAX;
    script_runningEvent = -1;
}
// Hands the reset to the test hook. The object has to live as long as the program, hence the
// namespace scope.
const TestResetHook resetHook(scriptvm_reset);
// Exists for its side effect: the comma expression runs the reset during static initialisation,
// and the true is only there to initialise something. Without it the globals would start as plain
// zeros, with event offsets of 0 instead of -1 and no instructions left for an event. It stands
// below the globals because initialisers within one file run from top to bottom. Between files the
// order is not fixed, so static initialisers elsewhere must not count on this state.
const bool startState = (scriptvm_reset(), true);
} // namespace

// Takes a printf-style format, whose arguments must match it in type, as the compiler may not
// check them here. It returns normally, so the caller has to leave its own work afterwards,
// usually by returning a failure value. Several errors in a row are each logged, while the flag
// simply stays set.
void script_error(const char* module, const char* format, ...) {
    // A fixed buffer avoids allocating while reporting. vsnprintf cuts the message to 511
    // characters plus the terminator, so a long name or quote shortens the text but cannot run
    // past the end.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    log_write(LOG_ERROR, module, 0, "Line %d, %s: %s", g_errorLineNum, script_keywordName(g_tw), text);
    // The or leaves the other flags as they were. The bit is set after logging, and nothing in
    // this function clears it.
    scriptVm.flags |= SCRIPT_VMFLAG_ERROR;
}

// Reads one word of the script without moving scriptPc. The index is 64 bits wide so that a caller
// can add an offset to a position and have the true sum checked, rather than one that has wrapped
// around to a valid value.
bool script_wordAt(int64_t index, int32_t* word) {
    // With a scriptSize of 100, index 99 is the last one accepted; 100 and -1 both fail. A missing
    // script fails at the first test, before the size is considered.
    if (scriptCode && index >= 0 && index < scriptSize) {
        *word = scriptCode[index];
        return true;
    }
    *word = 0;
    // By now the word has been set to 0, so a caller that looks at it despite the false result
    // finds a defined value. The cast makes the argument fit %lld on platforms where int64_t is a
    // long.
    script_error("ctexec", "script index out of bounds (%lld)", static_cast<long long>(index));
    return false;
}

// Moves execution to an absolute index, not to a distance from the present position. When it
// fails, scriptPc keeps its old value, so a caller that ignored the result would carry on from the
// place it was at.
bool script_jumpTo(int64_t target) {
    // A target equal to scriptSize is refused too: the position must be that of a real word, not
    // the one just behind the last.
    if (!scriptCode || target < 0 || target >= scriptSize) {
        script_error("ctexec", "script index out of bounds (%lld)", static_cast<long long>(target));
        return false;
    }
    // Narrowing loses nothing here, because the target has been shown to lie between 0 and
    // scriptSize, which is an int32 itself.
    scriptPc = static_cast<int32_t>(target);
    return true;
}

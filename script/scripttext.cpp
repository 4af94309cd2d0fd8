// Text keywords: printing on the console, the message line, the 2D status line and the screens;
// composing and editing quote texts; and the diagnostic log lines.
#include "script/script_local.h"

#include "editor/services/messages.h"
#include "editor/views/prompts.h"
#include "editor/services/statusline.h"
#include "editor/views/view2d.h"
#include "engine/art/palette.h"
#include "engine/draw2d/text.h"
#include "engine/video/videomode.h"
#include "engine/console/osd.h"
#include "engine/core/log.h"
#include "engine/platform/timer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Text keywords take their text through readText, from either a numbered quote or a string inline
// in the script. Output handlers pass it on to the console, the status line or the screen; editing
// handlers write it back through storeQuote, or through a separate buffer for qsprintf. Operands
// are read before the video mode is tested, so a keyword that draws nothing in the present mode
// still leaves scriptPc past its operands.
constexpr const char* MODULE = "ctexec";
// One less than the buffer, which leaves the last byte for the terminator.
constexpr int QUOTE_MAX_CHARS = SCRIPT_QUOTE_SIZE - 1;
// qsprintf takes at most this many arguments before its closing -1.
constexpr int QSPRINTF_MAX_ARGS = 32;

enum : int32_t {
    KW_ADDLOGVAR = 183,
    KW_ADDLOG = 184,
    KW_DEBUG = 185,
    KW_REDEFINEQUOTE = 187,
    KW_PRINT = 188,
    KW_QUOTE = 189,
    KW_ERROR = 190,
    KW_PRINTMESSAGE16 = 191,
    KW_PRINTMESSAGE256 = 192,
    KW_PRINTEXT256 = 193,
    KW_PRINTEXT16 = 194,
    KW_DRAWLABEL = 195,
    KW_GETNUMBER16 = 196,
    KW_GETNUMBER256 = 197,
    KW_GETNUMBERFROMUSER = 198,
    KW_QSPRINTF = 199,
    KW_QSTRCAT = 200,
    KW_QSTRCPY = 201,
    KW_QSTRLEN = 202,
    KW_QSTRNCAT = 203,
    KW_QSUBSTR = 204,
};

// The handlers ask for the mode here, so the tag value is compared in a single place.
bool in3dMode() {
    return videoModeTag == 200;
}

// A quote operand's text and length: an inline string is as long as it is, a quote buffer holds at most
// QUOTE_MAX_CHARS characters whatever its last byte holds. `chars` is always terminated: a quote's text
// is copied out with its own terminator, since the buffer's last byte may be any character and nothing
// past the buffer's SCRIPT_QUOTE_SIZE bytes belongs to it.
struct Text {
    const char* chars = nullptr;
    size_t length = 0;
    char quoteCopy[SCRIPT_QUOTE_SIZE];

    Text() = default;
    // Copying is forbidden because chars may point into the object's own quoteCopy; a copied
    // object would keep pointing into the first one.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};
// Reads one text operand and fills the Text. On false the Text must not be used, and the handlers
// return at once.
bool readText(Text* text) {
    const int32_t code = script_nextWord();
    if (script_failed()) return false;
    const char* chars = Script_GetQuote(code);
    if (!chars) return false;
    // The operand word -1 marks an inline string; any other word that Script_GetQuote accepts is a
    // quote.
    if (code == -1) {
        // An inline string ends at the zero word Script_GetQuote found.
        text->chars = chars;
        text->length = strlen(chars);
        return true;
    }
    // Bounded, because a quote buffer may be filled to its last byte and strlen could run past it.
    text->length = strnlen(chars, QUOTE_MAX_CHARS);
    memcpy(text->quoteCopy, chars, text->length);
    text->quoteCopy[text->length] = 0;
    text->chars = text->quoteCopy;
    return true;
}

// The buffer of a quote that is written; null after "Invalid quote number" or "Null quote".
char* writableQuote(int32_t number) {
    if (number < 0 || number >= SCRIPT_MAX_QUOTES) {
        script_error(MODULE, "Invalid quote number %d!", number);
        return nullptr;
    }
    if (!scriptQuotes[number]) {
        script_error(MODULE, "Null quote %d!", number);
        return nullptr;
    }
    return scriptQuotes[number];
}

// Stores `length` characters (cut to QUOTE_MAX_CHARS) as the quote's text. The source may lie inside
// the quote itself.
void storeQuote(char* quote, const char* chars, size_t length) {
    length = std::min(length, size_t(QUOTE_MAX_CHARS));
    // memmove and not memcpy, since source and destination may overlap, for instance when a quote
    // is redefined as itself.
    memmove(quote, chars, length);
    quote[length] = 0;
    // The last byte is cleared even after a short text, so that a stored quote ends inside its
    // buffer in every case.
    quote[QUOTE_MAX_CHARS] = 0;
}

// ---- output ----

enum Output { PRINT, QUOTE, ERROR };

// Three keywords that differ in where the text goes. The text is passed as an argument to "%s", so
// per cent signs in a quote are printed and not taken as directives.
template <Output O> void kwPrint() {
    scriptPc++;
    Text text;
    if (!readText(&text)) return;
    if (O == QUOTE)
        editor_message("%s", text.chars);
    else
        osd_printf("%s\n", text.chars);
    // The error flag is raised after the message is out; the handler itself does not stop the
    // script.
    if (O == ERROR) scriptVm.flags |= SCRIPT_VMFLAG_ERROR;
}

void kwPrintmessage16() {
    scriptPc++;
    Text text;
    if (!readText(&text)) return;
    // Shown in the 2D modes only. The test comes after the text operand has been read, so the
    // script continues at the right word in 3D too.
    if (in3dMode()) return;
    editorMessageTime = timer_tickCount;
    printmessage16("%s", text.chars);
}

void kwPrintmessage256() {
    scriptPc++;
    Text text;
    if (!readText(&text)) return;
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    if (script_failed()) return;
    if (in3dMode()) printmessage256(x, y, text.chars);
}

void kwPrintext256() {
    scriptPc++;
    Text text;
    if (!readText(&text)) return;
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    const int32_t col = script_nextValue();
    const int32_t bcol = script_nextValue();
    const int32_t small = script_nextValue();
    if (script_failed()) return;
    // A palette index as it stands, or an editor colour given negated; anything beyond the palette
    // either way draws in index 0.
    const int32_t c = col > 255 || col < -255 ? 0 : col < 0 ? editorColorIndex[-col] : col;
    // A background outside the palette, negative or too large, becomes -1; unlike the foreground,
    // it has no negated form.
    const int32_t b = bcol >= 0 && bcol <= 255 ? bcol : -1;
    printext256(x, y, static_cast<int16_t>(c), static_cast<int16_t>(b), text.chars,
                static_cast<uint8_t>(small & 255));
}

void kwPrintext16() {
    scriptPc++;
    Text text;
    if (!readText(&text)) return;
    const int32_t x = script_nextValue();
    const int32_t y = script_nextValue();
    const int32_t col = script_nextValue();
    const int32_t bcol = script_nextValue();
    const int32_t font = script_nextValue();
    if (script_failed() || in3dMode()) return;
    const int32_t c = script_editorColour(col);
    // Here the background is an editor colour number, not a palette index as in kwPrintext256.
    // Negative gives -1, and larger numbers wrap at 256, so 260 means colour 4.
    const int32_t b = bcol < 0 ? -1 : editorColorIndex[bcol & 255];
    printext16(x, y, c, static_cast<int16_t>(b), text.chars, font & 255);
}

void kwDrawlabel() {
    scriptPc++;
    Text text;
    if (!readText(&text)) return;
    // The script gives three values that go to the end of the drawlabel call, then the colour,
    // then the background. The loop reads them in that order, and the call below rearranges them.
    int32_t v[5];
    for (int32_t& value : v)
        value = script_nextValue();
    if (script_failed() || in3dMode()) return;
    const int32_t bcol = v[4];
    // A negative background selects palette index 255 instead of an editor colour.
    const int32_t background = bcol < 0 ? 255 : editorColorIndex[bcol & 255];
    drawlabel(text.chars, editorColorIndex[v[3] & 255], background, editorColorIndex[bcol & 255] - 3, v[0],
              v[1], v[2]);
}

// ---- prompts ----

enum Prompt { PROMPT_2D, PROMPT_3D, PROMPT_EITHER };

// The prompt's maximum: |max|, and the largest int32 for 0 or for a max whose magnitude has none.
int32_t promptMaximum(int32_t max) {
    // INT32_MIN is singled out because negating it would overflow.
    if (max == 0 || max == INT32_MIN) return INT32_MAX;
    return max < 0 ? -max : max;
}

// Asks the user for a number, offering the target variable's current value, and stores the answer
// in the same variable. The first two variants always use their own prompt; the third picks one by
// the video mode and takes an extra operand for the flags.
template <Prompt P> void kwGetnumber() {
    scriptPc++;
    const int32_t target = script_nextWord();
    Text prompt;
    if (script_failed() || !readText(&prompt)) return;
    const int32_t max = script_nextValue();
    const int32_t given = P == PROMPT_EITHER ? script_nextValue() : 0;
    if (script_failed()) return;
    // The prompt may run other handlers (event 18), which may change the quote: it is copied first.
    const std::string text(prompt.chars, prompt.length);
    // Read before the prompt opens, so a target that cannot be read stops the keyword before the
    // user is asked anything.
    const int32_t current = Gv_GetVarX(target);
    if (script_failed()) return;
    // In the first two variants the sign of max carries the flag: 50 allows up to 50 and no
    // negatives, -100 allows a magnitude up to 100 with negatives, and 0 allows negatives with the
    // largest int32 as maximum. The third variant uses the low eight bits of its own operand.
    const int32_t flags = P == PROMPT_EITHER ? (given & 255) : (max <= 0 ? PROMPT_ALLOW_NEGATIVE : 0);
    const bool in3d = P == PROMPT_3D || (P == PROMPT_EITHER && in3dMode());
    const int32_t answer = in3d ? getnumber256(text.c_str(), current, promptMaximum(max), flags, nullptr)
                                : getnumber16(text.c_str(), current, promptMaximum(max), flags, nullptr);
    Gv_SetVarX(target, answer);
}

// ---- quotes ----

void kwRedefinequote() {
    scriptPc++;
    // Both quote numbers are raw words, so they are fixed in the script and cannot come from a
    // variable.
    const int32_t a = script_nextWord();
    const int32_t b = script_nextWord();
    if (script_failed()) return;
    char* to = writableQuote(a);
    if (!to) return;
    // The source goes through the same check as the destination, as it too must be an existing
    // numbered quote; an inline string is not accepted here.
    const char* from = writableQuote(b);
    if (!from) return;
    storeQuote(to, from, strnlen(from, QUOTE_MAX_CHARS));
}

// The output of qsprintf: at most SCRIPT_QUOTE_SIZE characters.
struct Output128 {
    char chars[SCRIPT_QUOTE_SIZE];
    int length = 0;
    bool full() const { return length >= SCRIPT_QUOTE_SIZE; }
    // Characters beyond the buffer are dropped without an error. The text carries no terminator,
    // because a full buffer has no room for one; users must go by length.
    void put(char c) {
        if (!full()) chars[length++] = c;
    }
    void put(const char* text, size_t count) {
        for (size_t k = 0; k < count && !full(); k++)
            chars[length++] = text[k];
    }
    void put(const char* text) { put(text, strlen(text)); }
};

// Expands the format into out, taking arguments in order as directives use them. It knows %d, %ld,
// %f and %s, without widths or precisions, and stops at the end of the format or when out is full.
void formatQuote(Output128& out, const Text& format, const int32_t* args, int argc) {
    int next = 0;
    char number[64];
    const char* f = format.chars;
    const size_t n = format.length;
    size_t i = 0;
    while (i < n && !out.full()) {
        if (f[i] != '%') {
            out.put(f[i++]);
            continue;
        }
        // The format is terminated: past its last character the directive character reads as 0.
        const char d = f[i + 1];
        if (next < argc) {
            // The third character is looked at only after an 'l', so the read never passes the
            // terminator. Both forms print the same 32-bit integer.
            if (d == 'd' || (d == 'l' && f[i + 2] == 'd')) {
                snprintf(number, sizeof number, "%d", args[next++]);
                out.put(number);
                i += d == 'd' ? 2 : 3;
                continue;
            }
            if (d == 'f') {
                float value;
                // The argument's bits are taken as a float, not its integer value: 1065353216
                // prints as 1.000000. memcpy does this without breaking the aliasing rules.
                memcpy(&value, &args[next++], sizeof value);
                snprintf(number, sizeof number, "%f", double(value));
                out.put(number);
                i += 2;
                continue;
            }
            if (d == 's') {
                // The argument is a quote number. It is used up even when no such quote exists,
                // and then adds nothing to the output, so later directives keep their arguments.
                const int32_t quote = args[next++];
                if (quote >= 0 && quote < SCRIPT_MAX_QUOTES && scriptQuotes[quote])
                    out.put(scriptQuotes[quote], strnlen(scriptQuotes[quote], QUOTE_MAX_CHARS));
                i += 2;
                continue;
            }
        }
        // Any other directive, or one with no argument left: the per cent sign and the next character
        // as text.
        out.put('%');
        if (d) out.put(d);
        // A lone per cent sign at the end advances by one, not two, or i would step past the
        // terminator. With no arguments left, "hp %d" comes out unchanged.
        i += d ? 2 : 1;
    }
}

void kwQsprintf() {
    scriptPc++;
    const int32_t q = script_nextValue();
    Text format;
    if (script_failed() || !readText(&format)) return;
    int32_t args[QSPRINTF_MAX_ARGS];
    int argc = 0;
    for (;;) {
        // Also stops after an argument that could not be read.
        const int32_t word = script_nextWord();
        if (script_failed()) return;
        if (word == -1) break;
        // Tested before storing: 32 arguments fit, and a 33rd word other than -1 is an error,
        // which also ends the loop when the closing -1 is absent.
        if (argc == QSPRINTF_MAX_ARGS) {
            script_error(MODULE, "qsprintf: more than %d arguments, or no -1 after them", QSPRINTF_MAX_ARGS);
            return;
        }
        args[argc++] = Gv_GetVarX(word);
    }
    char* quote = writableQuote(q);
    if (!quote) return;
    // Composed apart from the quote, because a %s argument may name the destination, whose old
    // text must stay intact until the whole output is ready.
    Output128 out;
    formatQuote(out, format, args, argc);
    memcpy(quote, out.chars, out.length);
    // When the output fills the whole buffer there is no byte after it to clear; the next line
    // then replaces its last character with the terminator.
    if (out.length < SCRIPT_QUOTE_SIZE) quote[out.length] = 0;
    quote[QUOTE_MAX_CHARS] = 0;
}

enum Edit { CAT, CPY, NCAT, SUBSTR };

// One body for four edits of a quote. The operands after the source depend on the edit: none for
// copy and append, a count for qstrncat, a start and a length for qsubstr.
template <Edit E> void kwQuoteEdit() {
    scriptPc++;
    const int32_t q = script_nextValue();
    Text src;
    if (script_failed() || !readText(&src)) return;
    const int32_t a = E == NCAT || E == SUBSTR ? script_nextValue() : 0;
    const int32_t b = E == SUBSTR ? script_nextValue() : 0;
    if (script_failed()) return;
    char* quote = writableQuote(q);
    if (!quote) return;
    // The source is copied first: it may be the quote itself.
    std::string from(src.chars, src.length);
    const size_t length = strnlen(quote, QUOTE_MAX_CHARS);
    switch (E) {
    case CPY:
        storeQuote(quote, from.data(), from.size());
        break;
    case CAT:
    case NCAT: {
        size_t count = from.size();
        // A negative count is taken as 0. Appending "defg" to "abc" with count 2 gives "abcde"; a
        // count beyond the source appends all of it.
        if (E == NCAT) count = std::min(count, size_t(std::max(a, 0)));
        std::string joined = std::string(quote, length) + from.substr(0, count);
        storeQuote(quote, joined.data(), joined.size());
        break;
    }
    case SUBSTR:
        if (a < 0 || b < 0) {
            script_error(MODULE, "qsubstr: invalid start %d or length %d", a, b);
            return;
        }
        // A start at or past the end gives an empty quote and is not an error. From "abcdef",
        // start 2 and length 3 give "cde", and length 10 gives "cdef".
        if (size_t(a) >= from.size())
            storeQuote(quote, "", 0);
        else
            storeQuote(quote, from.data() + a, std::min(from.size() - a, size_t(b)));
        break;
    }
}

void kwQstrlen() {
    scriptPc++;
    const int32_t target = script_nextWord();
    Text src;
    if (script_failed() || !readText(&src)) return;
    // The length of a quote is at most QUOTE_MAX_CHARS, while an inline string is counted in full.
    Gv_SetVarX(target, static_cast<int32_t>(src.length));
}

// ---- diagnostics ----

const char* orUnknown(const char* name) {
    return name ? name : "???";
}

// Walks the table to its closing entry with id -1, so the ids need not be in order, but a table
// without that entry would be read past its end.
const char* memberLabel(const ScriptMemberLabel* table, int32_t id) {
    for (; table->id != -1; table++)
        if (table->id == id) return table->label;
    return "???";
}

// The index text of an element or member code: the constant, or the index variable's name.
std::string indexText(int32_t code, uint32_t mask) {
    // The index sits in the upper half of the code. For array code 0x00051400 the shift gives 5,
    // and bit 0x400 marks it as a constant, so the text is "5". Without that bit the low ten bits
    // of the index select a variable, whose name is used.
    const uint32_t index = (static_cast<uint32_t>(code) >> 16) & mask;
    if (code & 0x400) return std::to_string(index);
    return orUnknown(scriptGameVars[index & 0x3FF].name);
}

// Turns an operand code into readable text for kwAddlogvar without evaluating it. Bit 0x400 with
// bits 12 to 15 clear means a constant; otherwise bits 12 and 13 choose between variable, array
// element, structure member and local.
std::string operandName(int32_t code) {
    if ((code & 0xF400) == 0x400) {
        static const char* const kinds[4] = {"(immediate constant)", "(label constant)",
                                             "(indirect constant)", "(??? constant)"};
        return kinds[code & 3];
    }
    const int32_t kind = (code >> 12) & 3;
    char piece[64];
    switch (kind) {
    case 0: {
        // A plain variable may carry only its ten index bits and 0x800, which kwAddlogvar prints
        // as a minus sign.
        if (code & ~0xBFF) return "???";
        const ScriptGameVar& var = scriptGameVars[code & 0x3FF];
        std::string prefix;
        if (var.flags & SCRIPT_VAR_PER_BLOCK) {
            // Per-block variables are labelled with the block that is running. Block 0 is the top
            // level; the others are numbered from 1, so block 11 is shown as event 10.
            const int32_t block = scriptVm.currentBlock;
            if (block == 0)
                prefix = "(top-level) ";
            else {
                snprintf(piece, sizeof piece, "(%s %d) ", block <= SCRIPT_MAX_EVENTS ? "event" : "state",
                         block - 1);
                prefix = piece;
            }
        }
        return prefix + orUnknown(var.name);
    }
    case 1:
        return std::string(orUnknown(scriptGameArrays[code & 0xFF].name)) + "[" + indexText(code, 0xFFFF) +
               "]";
    case 2: {
        static const char* const structures[4] = {"sprite", "sector", "wall", "tsprite"};
        // Bits 0 and 1 give the structure and bits 2 to 7 the member: 0x2015 is member 5 of a
        // sector.
        const int32_t structure = code & 3, id = (code >> 2) & 63;
        // Members from 23 up in the tsprite group belong to lights and have their own label table;
        // below that, tsprites share the sprite labels.
        const bool light = structure == 3 && id >= 23;
        const ScriptMemberLabel* table = structure == 1   ? scriptSectorLabels
                                         : structure == 2 ? scriptWallLabels
                                         : light          ? scriptLightLabels
                                                          : scriptSpriteLabels;
        return std::string(light ? "light" : structures[structure]) + "[" + indexText(code, 0x7FFF) + "]." +
               memberLabel(table, id);
    }
    default:
        snprintf(piece, sizeof piece, ".local[%d]", code & 0x3FF);
        return piece;
    }
}

void kwAddlogvar() {
    scriptPc++;
    // The raw code is kept because it is needed twice, once for the name and once for the value.
    const int32_t code = script_nextWord();
    if (script_failed()) return;
    std::string name = operandName(code);
    if (name.size() > 79) name.resize(79);
    const int32_t value = Gv_GetVarX(code);
    osd_printf("L%d: %s%s=%d\n", g_errorLineNum, (code & 0x800) ? "-" : "", name.c_str(), value);
}

void kwAddlog() {
    scriptPc++;
    osd_printf("L=%d\n", g_errorLineNum);
}

void kwDebug() {
    scriptPc++;
    const int32_t word = script_nextWord();
    if (script_failed()) return;
    // Logs the word as it stands in the script; if it encodes a variable, the code is shown and
    // not the value.
    log_write(LOG_INFO, MODULE, 0, "%d", word);
}

} // namespace

// Fills the table slots for the text keywords. Handlers made from one template differ only in the
// argument given here, so that argument must match the keyword.
void script_registerText() {
    scriptHandlers[KW_ADDLOGVAR] = kwAddlogvar;
    scriptHandlers[KW_ADDLOG] = kwAddlog;
    scriptHandlers[KW_DEBUG] = kwDebug;
    scriptHandlers[KW_REDEFINEQUOTE] = kwRedefinequote;
    scriptHandlers[KW_PRINT] = kwPrint<PRINT>;
    scriptHandlers[KW_QUOTE] = kwPrint<QUOTE>;
    scriptHandlers[KW_ERROR] = kwPrint<ERROR>;
    scriptHandlers[KW_PRINTMESSAGE16] = kwPrintmessage16;
    scriptHandlers[KW_PRINTMESSAGE256] = kwPrintmessage256;
    scriptHandlers[KW_PRINTEXT256] = kwPrintext256;
    scriptHandlers[KW_PRINTEXT16] = kwPrintext16;
    scriptHandlers[KW_DRAWLABEL] = kwDrawlabel;
    scriptHandlers[KW_GETNUMBER16] = kwGetnumber<PROMPT_2D>;
    scriptHandlers[KW_GETNUMBER256] = kwGetnumber<PROMPT_3D>;
    scriptHandlers[KW_GETNUMBERFROMUSER] = kwGetnumber<PROMPT_EITHER>;
    scriptHandlers[KW_QSPRINTF] = kwQsprintf;
    scriptHandlers[KW_QSTRCAT] = kwQuoteEdit<CAT>;
    scriptHandlers[KW_QSTRCPY] = kwQuoteEdit<CPY>;
    scriptHandlers[KW_QSTRLEN] = kwQstrlen;
    scriptHandlers[KW_QSTRNCAT] = kwQuoteEdit<NCAT>;
    scriptHandlers[KW_QSUBSTR] = kwQuoteEdit<SUBSTR>;
}

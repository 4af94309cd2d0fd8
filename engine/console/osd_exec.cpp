// Running command lines: the dispatcher, command files, the queue of entered lines, the settings
// writers and the console's built-in commands.

#include "engine/core/crc32.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/console/osd_local.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"

#include <xxhash.h>

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <time.h>

// Silences just the notice: osd_dispatch still abandons the rest of a line at an unknown command.
uint8_t osd_tryScript;

namespace {

// Shared by osd_dispatch and osd_runFile, which call each other through aliases and exec. Both
// nesting counts at zero mean that nothing is running, and the next line or file to start is then
// the top level that owns the budget.
struct ExecState {
    int dispatchNesting = 0; // osd_dispatch calls running inside one another
    int execNesting = 0;     // command files running inside one another
    // The budget of the running top-level line or command file: commands run (and lines refused for
    // nesting) so far, and whether the budget's or the nesting limit's message was already given.
    int64_t commandsRun = 0;
    // More than a record of the message: while it is set, osd_dispatch and osd_runFile return at
    // once, which unwinds whatever is still running.
    bool budgetReported = false;
    bool nestingReported = false;
    bool execNestingReported = false;
    // Owned copies of entered lines, oldest at index 0. The first osd->linesQueued slots are
    // filled and the rest are null.
    char* queuedLines[OSD_HISTORY_SLOTS] = {};
};
ExecState state;

// Reads one word at buf[pos] in place: a quoted word loses its quotes and has its escapes resolved.
// Returns the word (terminated), the character that ended it in *terminator (0: end of the text) and
// the index of that character in *next.
char* readWord(char* buf, size_t pos, char* terminator, size_t* next) {
    // The word is rewritten where it stands, as resolving quotes and escapes can just shorten it.
    // For example, "a\"b" in quotes becomes a"b, and *next is the index after the closing quote.
    char* word = buf + pos;
    if (buf[pos] == '"') {
        size_t read = pos + 1;
        size_t write = pos;
        for (;;) {
            const char c = buf[read];
            if (c == 0) break;
            if (c == '"') {
                read++;
                break;
            }
            if (c == '\\') {
                // A backslash at the very end of the text has nothing to escape and is dropped;
                // read then stands on the final 0, so the caller sees the end of the text.
                const char escaped = buf[read + 1];
                if (escaped == 0) {
                    read++;
                    break;
                }
                // \n and \r become control characters; any other escaped character stands for
                // itself, which covers \" and \\. This is the inverse of escaped().
                buf[write++] = escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
                read += 2;
                continue;
            }
            buf[write++] = c;
            read++;
        }
        *terminator = buf[read];
        *next = read;
        buf[write] = 0; // write < read: the terminator is not overwritten
        return word;
    }
    size_t end = pos;
    // In an unquoted word, quotes and backslashes are ordinary characters; just a space, a
    // semicolon or the end stops it.
    while (buf[end] && buf[end] != ' ' && buf[end] != ';')
        end++;
    *terminator = buf[end];
    *next = end;
    // This overwrites the separator, which is why it was saved in *terminator first. A caller has
    // to go on from *next and must not look for the separator in buf.
    buf[end] = 0;
    return word;
}

void runSymbol(OsdSymbol* symbol, OsdCommandArgs* args) {
    // The two marker values are not addresses of functions, so both have to be ruled out before
    // the handler is called.
    if (symbol->handler == OSD_UNALIASED) return;
    if (symbol->handler == OSD_ALIAS) {
        // An alias body is dispatched as a line of its own, one nesting level deeper. Arguments
        // given to the alias are not passed on.
        osd_dispatch(symbol->help, 0);
        return;
    }
    // The result 1 asks for help: a cvar shows its value, range and description, any other symbol
    // its help text.
    if (symbol->handler(args) == 1) {
        const intptr_t cvar = hash_findnocase(&osd_cvarHash, symbol->name);
        if (cvar >= 0)
            osd_printCvar(static_cast<int>(cvar));
        else if (symbol->help)
            LOG_F(LOG_INFO, "%s", symbol->help);
    }
}

const char* highlight() {
    // Never null, so callers can pass the result straight to a %s.
    return osd->highlightPrefix ? osd->highlightPrefix : "";
}

// Backslash, double quote, line feed and carriage return escaped, so that the dispatcher reads the
// text back unchanged from inside double quotes.
std::string escaped(const char* text) {
    // For example, say "hi" becomes say \"hi\", and a single backslash becomes two.
    std::string out;
    for (const char* p = text; *p; p++) {
        switch (*p) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += *p;
            break;
        }
    }
    return out;
}

// The shortest of "%f" and a round-tripping form that reads back as the same value.
std::string formatFloat(double value, bool single) {
    char text[64];
    // Six decimals are enough for values such as 0.5, written as 0.500000. A float of 1e-7 would
    // print as 0.000000 and read back as 0, so it takes the longer form. A huge double cut off by
    // the 64-byte buffer also fails the comparison and falls through.
    snprintf(text, sizeof(text), "%f", value);
    if (single) {
        float back = 0;
        if (sscanf(text, "%f", &back) == 1 && back == static_cast<float>(value)) return text;
        // Nine significant digits identify every float, and the seventeen used below every double.
        snprintf(text, sizeof(text), "%.9g", value);
    } else {
        double back = 0;
        if (sscanf(text, "%lf", &back) == 1 && back == value) return text;
        snprintf(text, sizeof(text), "%.17g", value);
    }
    return text;
}

double nowMillis() {
    timespec now{};
    // The monotonic clock does not jump when the system time is set. Just differences between two
    // readings have a meaning.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1000000.0;
}

// ---- built-in commands ----

int cmdAlias(const OsdCommandArgs* args) {
    // The argument count selects the action: none lists the aliases, one shows that alias, two or
    // more set it. Just argv[1] becomes the body, so a body with spaces or semicolons has to be
    // quoted.
    if (args->argc == 0) {
        LOG_F(LOG_INFO, "Alias listing:");
        int found = 0;
        for (int i = 0; i < osd->symbolCount; i++) {
            const OsdSymbol* symbol = osd->symbolArray[i];
            if (symbol->handler == OSD_ALIAS) {
                LOG_F(LOG_INFO, "     %s '%s'", symbol->name, symbol->help);
                found++;
            }
        }
        if (!found) LOG_F(LOG_INFO, "No aliases found.");
        return 0;
    }
    OsdSymbol* symbol = osd_findSymbol(args->argv[0]);
    if (args->argc == 1) {
        if (symbol && symbol->handler == OSD_ALIAS)
            LOG_F(LOG_INFO, "alias %s '%s'", symbol->name, symbol->help);
        else
            LOG_F(LOG_INFO, "%s is not an alias...", symbol ? symbol->name : args->argv[0]);
        return 0;
    }
    // A removed alias passes this test as well: its symbol still exists and its name can be given
    // a new body.
    if (symbol && symbol->handler != OSD_ALIAS && symbol->handler != OSD_UNALIASED) {
        LOG_F(LOG_INFO, "Cannot override a function or cvar with an alias!");
        return 0;
    }
    if (!osd_setAlias(args->argv[0], args->argv[1])) {
        LOG_F(LOG_WARNING, "alias: no room for \"%s\".", args->argv[0]);
        return 0;
    }
    // Echoes the whole line this command came from, and just outside command files.
    if (osd->execDepth == 0) LOG_F(LOG_INFO, "%s", args->raw);
    return 0;
}

int cmdClear(const OsdCommandArgs*) {
    osd_clearText();
    return 0;
}

int cmdEcho(const OsdCommandArgs* args) {
    // The text after "echo" and one separator; a bare "echo" prints an empty line.
    const size_t length = strlen(args->raw);
    LOG_F(LOG_INFO, "%s", args->raw + (length < 5 ? length : 5));
    return 0;
}

int cmdExec(const OsdCommandArgs* args) {
    // The result 1 makes runSymbol print the command's help text.
    if (args->argc != 1) return 1;
    // A refused file has already said why; only a file that could not be read is "not found".
    if (osd_runFile(args->argv[0]) == OSD_RUN_UNREADABLE)
        LOG_F(LOG_WARNING, "exec: file '%s' not found.", args->argv[0]);
    return 0;
}

int cmdFileinfo(const OsdCommandArgs* args) {
    if (args->argc != 1) return 1;
    const int handle = vfs_open(args->argv[0], 0);
    if (handle < 0) {
        LOG_F(LOG_WARNING, "fileinfo: file '%s' not found.", args->argv[0]);
        return 0;
    }
    const int32_t length = vfs_length(handle);
    // Reading in pieces of 64 KiB keeps the memory use fixed, whatever the size of the file.
    enum { PIECE = 65536 };
    char* buffer = static_cast<char*>(memory_alloc(PIECE));
    double start = nowMillis();
    uint32_t crc = 0;
    // Ends at the end of the file (0) and also at a read error (negative). Each timing covers the
    // reading as well as the checksum.
    for (int32_t got; (got = vfs_read(handle, buffer, PIECE)) > 0;)
        crc = crc32_update(buffer, got, crc);
    const double crcTime = nowMillis() - start;
    // The first pass left the position at the end; without this the second loop would hash
    // nothing.
    vfs_seek(handle, 0, 0);
    start = nowMillis();
    // This local name hides the file's ExecState until the function ends.
    XXH32_state_t* state = XXH32_createState();
    // The seed is part of the result: a different one gives other hashes for the same file.
    XXH32_reset(state, 0x1337);
    for (int32_t got; (got = vfs_read(handle, buffer, PIECE)) > 0;)
        XXH32_update(state, buffer, static_cast<size_t>(got));
    const uint32_t xxh = XXH32_digest(state);
    XXH32_freeState(state);
    const double xxhTime = nowMillis() - start;
    osd_printf(
        "fileinfo: %s\n  File size: %d bytes\n  CRC-32:    %08X (%.1fms)\n  xxHash:    %08X (%.1fms)\n",
        args->argv[0], length, crc, crcTime, xxh, xxhTime);
    memory_free(buffer);
    vfs_close(handle);
    return 0;
}

int cmdHelp(const OsdCommandArgs* args) {
    if (args->argc != 1) return 1;
    const OsdSymbol* symbol = osd_findSymbol(args->argv[0]);
    if (!symbol) {
        osd_printNotice("%s%s: unknown command or cvar\n", highlight(), args->argv[0]);
        return 0;
    }
    // A cvar prints its current value along with the description. For an alias the help field
    // holds its body, so the user sees what it would run.
    const int cvar = osd_findCvar(symbol->name);
    if (cvar >= 0)
        osd_printCvar(cvar);
    else if (symbol->help)
        LOG_F(LOG_INFO, "%s", symbol->help);
    return 0;
}

int cmdHistory(const OsdCommandArgs*) {
    osd_printNotice("%sCommand history:\n", highlight());
    // Numbers count all lines ever entered: after 50 lines with 20 still kept, the listing runs
    // from 31 to 50.
    int number = osd->linesEntered - osd->historyInUse + 1;
    // Slot 0 holds the newest line, so walking down from the deepest slot prints oldest first.
    // Empty slots do not use up a number.
    for (int slot = osd->historyDepth - 1; slot >= 0; slot--) {
        const char* entry = slot < OSD_HISTORY_SLOTS ? osd->history[slot] : nullptr;
        if (entry && entry[0]) LOG_F(LOG_INFO, "%4d '%s'", number++, entry);
    }
    return 0;
}

int cmdListsymbols(const OsdCommandArgs* args) {
    if (args->argc > 1) return 1;
    const char* prefix = args->argc == 1 ? args->argv[0] : nullptr;
    const size_t prefixLength = prefix ? strlen(prefix) : 0;
    int width = 0;
    // The column width comes from the longest name of all listed kinds, not just of those that
    // match the prefix, so it is the same for every listing.
    for (const OsdSymbol* symbol = osd->symbols; symbol; symbol = symbol->next)
        if (symbol->handler != OSD_UNALIASED && symbol->help) {
            const int length = static_cast<int>(strlen(symbol->name));
            width = length > width ? length : width;
        }
    if (width == 0 || osd->columns <= 0) return 0;
    if (prefix)
        LOG_F(LOG_INFO, "Symbol listing for %s:", prefix);
    else
        LOG_F(LOG_INFO, "Symbol listing:");
    std::string line;
    int lineWidth = 0;
    int listed = 0;
    // One row's width plus the terminator, which is the most an entry can fill.
    std::string entry(static_cast<size_t>(osd->columns) + 1, '\0');
    for (const OsdSymbol* symbol = osd->symbols; symbol; symbol = symbol->next) {
        if (symbol->handler == OSD_UNALIASED || !symbol->help) continue;
        if (prefix && strncmp(symbol->name, prefix, prefixLength) != 0) continue;
        const intptr_t cvar = hash_find(&osd_cvarHash, symbol->name);
        int length;
        // Modified cvars get the highlight colour and a star. The star takes one cell, so the
        // padding is one less than for the others and the columns stay in line.
        if (cvar >= 0 && osd_cvarIsModified(static_cast<int>(cvar)))
            length = snprintf(entry.data(), entry.size(), "%s*%-*s", highlight(), width + 2, symbol->name);
        else
            length = snprintf(entry.data(), entry.size(), "^O%-*s", width + 3, symbol->name);
        // snprintf returns the length it wanted, which can exceed what it stored; the append below
        // must not read past the buffer.
        if (length > osd->columns) length = osd->columns;
        line.append(entry.data(), static_cast<size_t>(length));
        lineWidth += length;
        listed++;
        // The row is printed once another column might not fit. Colour codes count as width: with
        // 80 columns and a longest name of 17, a plain entry adds 22, and the third brings the row
        // to 66, over the limit of 60.
        if (lineWidth > osd->columns - (width + 3)) {
            osd_printNotice("%s\n", line.c_str());
            line.clear();
            lineWidth = 0;
        }
    }
    // The last row is usually not full and has not been printed by the loop.
    if (!line.empty()) osd_printNotice("%s\n", line.c_str());
    LOG_F(LOG_INFO, "Found %d symbols", listed);
    return 0;
}

int cvarIndexForToggle(const char* name) {
    const intptr_t exact = hash_find(&osd_cvarHash, name);
    if (exact >= 0) return static_cast<int>(exact);
    // Searched from the end, so among names that differ just in case the one registered last is
    // chosen.
    for (int i = osd->cvarCount - 1; i >= 0; i--)
        if (!strcasecmp(osd->cvars[i].cvar->name, name)) return i;
    return -1;
}

int cmdToggle(const OsdCommandArgs* args) {
    if (args->argc != 1) return 1;
    const int index = cvarIndexForToggle(args->argv[0]);
    OsdCvar* cvar = index >= 0 ? osd->cvars[index].cvar : nullptr;
    // Isolates the lowest set type bit: a value and its two's complement share just that bit. For
    // type bits 0xA the result is 0x2, an int.
    const uint32_t type = cvar ? cvar->flags & CVAR_TYPE_MASK & (~(cvar->flags & CVAR_TYPE_MASK) + 1) : 0;
    const OsdSymbol* symbol = cvar ? osd_findSymbol(cvar->name) : nullptr;
    // The value is written directly below, without calling the handler. Cvars with a handler of
    // their own are therefore refused, since that handler would not learn of the change.
    if (!cvar || !cvar->value ||
        (type != CVAR_TYPE_INT && type != CVAR_TYPE_UINT && type != CVAR_TYPE_BOOL) || !symbol ||
        symbol->handler != osd_defaultCvarHandler) {
        LOG_F(LOG_INFO, "toggle: bad cvar name '%s' or wrong cvar type or complexity.", args->argv[0]);
        return 0;
    }
    if (cvar->flags & CVAR_READ_ONLY) {
        LOG_F(LOG_INFO, "toggle: cvar '%s' is read only.", cvar->name);
        return 0;
    }
    int32_t* value = static_cast<int32_t*>(cvar->value);
    // Counts up by one and starts again at min after max, so a range of 0 to 3 cycles through all
    // four values.
    if (type == CVAR_TYPE_UINT) {
        uint32_t next = static_cast<uint32_t>(*value) + 1;
        if (next > static_cast<uint32_t>(cvar->max)) next = static_cast<uint32_t>(cvar->min);
        *value = static_cast<int32_t>(next);
    } else {
        // Comparing before adding means the sum is not formed at max, where it could overflow.
        const int32_t old = *value;
        *value = old >= cvar->max ? cvar->min : old + 1;
        if (type == CVAR_TYPE_BOOL) *value = *value != 0;
    }
    if (osd->execDepth == 0) LOG_F(LOG_INFO, "%s %d", cvar->name, *value);
    cvar->flags |= CVAR_CHANGED;
    return 0;
}

int cmdUnalias(const OsdCommandArgs* args) {
    if (args->argc == 0) return 1;
    if (args->argc == 1) {
        for (OsdSymbol* symbol = osd->symbols; symbol; symbol = symbol->next) {
            if (strcasecmp(symbol->name, args->argv[0]) != 0) continue;
            if (symbol->handler == OSD_ALIAS) {
                // Just the handler changes. The symbol, its name and its body stay, as symbols are
                // not freed, and a later alias command can use the name again.
                symbol->handler = OSD_UNALIASED;
                LOG_F(LOG_INFO, "Removed alias %s ('%s')", symbol->name, symbol->help);
            } else {
                LOG_F(LOG_INFO, "%s is not an alias...", symbol->name);
            }
            return 0;
        }
    }
    LOG_F(LOG_INFO, "%s is not an alias...", args->argv[0]);
    return 0;
}

void osd_exec_reset() {
    // The strings have to be freed first: the assignment below overwrites the last pointers to
    // them.
    for (char* line : state.queuedLines)
        memory_free(line);
    state = {};
}
const TestResetHook resetHook(osd_exec_reset);

// Starts a new budget when nothing is running yet.
void startBudget() {
    // Both counts matter: a line of a command file starts with dispatchNesting 0, but execNesting
    // is above 0, so all lines of the file share one budget.
    if (state.dispatchNesting != 0 || state.execNesting != 0) return;
    state.commandsRun = 0;
    state.budgetReported = false;
    state.nestingReported = false;
    state.execNestingReported = false;
}

// Counts one command against the budget: false (with one message) once it is used up.
bool spendBudget() {
    // Exactly OSD_MAX_DISPATCHED_COMMANDS calls succeed; the next one gives the message and every
    // further one fails silently.
    if (state.commandsRun >= OSD_MAX_DISPATCHED_COMMANDS) {
        if (!state.budgetReported)
            LOG_F(LOG_ERROR,
                  "More than %d commands run from one line or command file (an alias running "
                  "itself?): the rest is not run.",
                  int(OSD_MAX_DISPATCHED_COMMANDS));
        state.budgetReported = true;
        return false;
    }
    state.commandsRun++;
    return true;
}

} // namespace

void osd_registerBuiltinCommands() {
    // The registry keeps the name pointers it is given, so names must outlive the console; string
    // literals do.
    osd_addCommand("alias", "alias: creates an alias for calling multiple commands", cmdAlias);
    osd_addCommand("clear", "clear: clears the console text buffer", cmdClear);
    osd_addCommand("echo", "echo [text]: echoes text to the console", cmdEcho);
    osd_addCommand("exec", "exec <scriptfile>: executes a script", cmdExec);
    osd_addCommand("fileinfo", "fileinfo <file>: gets a file's information", cmdFileinfo);
    osd_addCommand("help", "help: displays help for a cvar or command; \"listsymbols\" to show all commands",
                   cmdHelp);
    osd_addCommand("history", "history: displays the console command history", cmdHistory);
    osd_addCommand("listsymbols", "listsymbols: lists all registered functions, cvars and aliases",
                   cmdListsymbols);
    osd_addCommand("toggle", "toggle: toggles the value of a boolean cvar", cmdToggle);
    osd_addCommand("unalias", "unalias: removes a command alias", cmdUnalias);
}

void osd_dispatch(const char* line, int quiet) {
    if (!osd || !line) return;
    // Has to come before dispatchNesting is raised, or a top-level line would look nested and go
    // on with the previous line's budget.
    startBudget();
    if (state.dispatchNesting >= OSD_MAX_DISPATCH_NESTING) {
        // A refused line costs budget too. Otherwise aliases that branch at the nesting limit
        // could be refused an exponential number of times without ever running out.
        if (!spendBudget()) return;
        if (!state.nestingReported)
            LOG_F(LOG_ERROR, "Commands nested more than %d deep (an alias running itself?): \"%s\" not run.",
                  OSD_MAX_DISPATCH_NESTING, line);
        state.nestingReported = true;
        return;
    }
    // Outer levels still looping after the budget ended get no further, and their lines are not
    // logged.
    if (state.budgetReported) return;
    if (quiet == 0 && osd->execDepth == 0) LOG_F(LOG_INFO, "  >%s", line);
    // From here to the matching decrement there is no return; leaving early would make later lines
    // look nested and leak both copies.
    state.dispatchNesting++;
    // readWord cuts this copy up in place; args.name and args.argv point into it, so it must live
    // until the last handler has returned.
    char* buf = memory_strdup(line);
    // The commands see a copy of the whole line: the line may be an alias's body, which a command of
    // that very body can replace and free ("alias cycle \"alias cycle x; echo hi\"").
    char* raw = memory_strdup(line);
    OsdCommandArgs args;
    size_t pos = 0;
    for (;;) {
        // Spaces and stray semicolons before a command are skipped, so ";; echo hi" runs one
        // command.
        while (buf[pos] == ' ')
            pos++;
        if (buf[pos] == 0) break;
        if (buf[pos] == ';') {
            pos++;
            continue;
        }
        char terminator;
        size_t next;
        char* word = readWord(buf, pos, &terminator, &next);
        bool moreCommands = terminator == ';';
        bool hasArguments = terminator != 0 && terminator != ';';
        // At the end of the text pos stays on the final 0, which stops the loop. Otherwise it
        // steps over the separator, which readWord may have replaced with a 0 that would look like
        // the end.
        pos = terminator == 0 ? next : next + 1;
        // Two slashes where a command is expected turn the rest of the line into a comment, later
        // semicolons included.
        if (word[0] == '/' && word[1] == '/') break;
        OsdSymbol* symbol = osd_findSymbol(word);
        if (!symbol) {
            // Names made of "gamefunc_" and at least one more character are passed over without a
            // notice. Either way the loop is left, and the commands after an unknown one are not
            // run.
            const bool gamefunc = strlen(word) >= 10 && strncmp(word, "gamefunc_", 9) == 0;
            if (!gamefunc && !osd_tryScript)
                osd_printNotice("%s%s: unknown command or cvar\n", highlight(), word);
            break;
        }
        // Cleared for each command, so no argument of the previous one is left and entries past
        // argc are null.
        memset(&args, 0, sizeof(args));
        args.name = word;
        args.raw = raw;
        while (hasArguments) {
            while (buf[pos] == ' ')
                pos++;
            if (buf[pos] == 0) break;
            // Handles a semicolon that follows spaces, as in "toggle x ;echo hi"; one directly
            // after a word arrives as the terminator further down.
            if (buf[pos] == ';') {
                pos++;
                moreCommands = true;
                break;
            }
            char* argument = readWord(buf, pos, &terminator, &next);
            // Arguments beyond OSD_MAX_ARGS are dropped but still read, so that the next command
            // on the line is found in the right place.
            if (args.argc < OSD_MAX_ARGS) args.argv[args.argc++] = argument;
            if (terminator == 0) {
                pos = next;
                break;
            }
            pos = next + 1;
            if (terminator == ';') {
                moreCommands = true;
                break;
            }
        }
        // Charged just before running: empty commands, comments and unknown names cost nothing.
        if (!spendBudget()) break;
        runSymbol(symbol, &args);
        // A command may have shut the console down; the copies freed below do not belong to it, so
        // stopping here is enough.
        if (!moreCommands || !osd) break;
    }
    memory_free(buf);
    memory_free(raw);
    state.dispatchNesting--;
}

int osd_runFile(const char* path) {
    startBudget();
    // The message about the budget has already been given, and OSD_RUN_REFUSED keeps cmdExec from
    // adding "not found".
    if (state.budgetReported) return OSD_RUN_REFUSED;
    if (state.execNesting >= OSD_MAX_EXEC_NESTING) {
        // Once per budget: a file that runs itself several times would otherwise be refused (and
        // say so) tens of thousands of times before the budget ends it.
        if (!state.execNestingReported)
            LOG_F(LOG_ERROR, "exec: '%s' refused: command files nested more than %d deep.", path,
                  OSD_MAX_EXEC_NESTING);
        state.execNestingReported = true;
        return OSD_RUN_REFUSED;
    }
    const int handle = vfs_open(path, 0);
    if (handle < 0) return OSD_RUN_UNREADABLE;
    // Measured in 64 bits: a file of 2 GiB or more has no 32-bit length, and is refused for its size
    // like any other file over the limit, not taken for one that cannot be read.
    const int64_t fullLength = vfs_length64(handle);
    // An empty file is reported the same way as one whose length cannot be determined.
    if (fullLength <= 0) {
        vfs_close(handle);
        return OSD_RUN_UNREADABLE;
    }
    if (fullLength > OSD_MAX_EXEC_FILE_SIZE) {
        LOG_F(LOG_ERROR, "exec: '%s' refused: %lld bytes is more than the %d-byte limit for a command file.",
              path, static_cast<long long>(fullLength), OSD_MAX_EXEC_FILE_SIZE);
        vfs_close(handle);
        return OSD_RUN_REFUSED;
    }
    // Fits: the check above leaves at most 16 MiB.
    const int32_t length = int32_t(fullLength);
    LOG_F(LOG_INFO, "Executing %s", path);
    // The buffer grows with the bytes that arrive, so an archive member that claims more than it holds
    // costs only what it holds; it is this file's own, since the lines it runs may read other files.
    uint8_t* bytes = nullptr;
    int32_t capacity = 0;
    // Anything short of the full length counts as a failure, so a command file is never run in
    // part because of a read error.
    if (vfs_readGrowing(handle, length, &bytes, &capacity) != length) {
        LOG_F(LOG_ERROR, "Error reading '%s'!", path);
        vfs_close(handle);
        memory_free(bytes);
        return OSD_RUN_UNREADABLE;
    }
    // Closed before any line runs, so nested command files do not each hold a handle open.
    vfs_close(handle);
    char* text = reinterpret_cast<char*>(bytes);
    state.execNesting++;
    // While this is above zero, lines are not echoed and cvars change without messages or side
    // effects.
    osd->execDepth++;
    for (char* p = text; p < text + length;) {
        // Skips both line-end characters, so CR LF pairs and blank lines produce no empty
        // commands.
        while (p < text + length && (*p == '\n' || *p == '\r'))
            p++;
        if (p >= text + length) break;
        char* end = p;
        while (end < text + length && *end != '\n' && *end != '\r')
            end++;
        *end = 0;
        osd_dispatch(p, 0);
        // A line may have shut the console down. The remaining lines are dropped, and execDepth
        // went away with the record, but execNesting lives in this file and still has to be
        // lowered.
        if (!osd) break;
        p = end + 1;
    }
    if (osd) osd->execDepth--;
    state.execNesting--;
    memory_free(text);
    return OSD_RUN_OK;
}

void osd_enqueueLine(const char* line) {
    // The setting may be larger than the array, so the array size is the upper limit.
    const int depth = osd->historyDepth < OSD_HISTORY_SLOTS ? osd->historyDepth : OSD_HISTORY_SLOTS;
    if (osd->linesQueued >= depth) {
        LOG_F(LOG_INFO, "Buffer full! Consider increasing 'osdhistorydepth' beyond current value of %d.",
              osd->historyDepth);
        memory_free(state.queuedLines[0]);
        memmove(state.queuedLines, state.queuedLines + 1,
                sizeof(char*) * static_cast<size_t>(osd->linesQueued - 1));
        state.queuedLines[--osd->linesQueued] = nullptr;
    }
    // The queue keeps its own copy, so the caller may reuse its buffer at once.
    state.queuedLines[osd->linesQueued++] = memory_strdup(line);
}

void osd_runQueued() {
    if (!osd || osd->linesQueued == 0) return;
    const int count = osd->linesQueued;
    char* lines[OSD_HISTORY_SLOTS];
    // The lines are taken out of the queue before any is run. A command that queues another line
    // or resets the queue then cannot disturb this loop, and new lines wait for the next call.
    memcpy(lines, state.queuedLines, sizeof(char*) * static_cast<size_t>(count));
    // Ownership has passed to the local array; pointers left here could be freed a second time by
    // osd_resetQueue.
    memset(state.queuedLines, 0, sizeof(char*) * static_cast<size_t>(count));
    osd->linesQueued = 0;
    for (int i = 0; i < count; i++) {
        // If a line shuts the console down, osd_dispatch returns at once for the others, and they
        // are still freed.
        osd_dispatch(lines[i], 0);
        memory_free(lines[i]);
    }
}

void osd_resetQueue() {
    // Frees the lines even when there is no console; just the count lives in the console record.
    for (char*& line : state.queuedLines) {
        memory_free(line);
        line = nullptr;
    }
    if (osd) osd->linesQueued = 0;
}

int osd_getExecDepth() {
    return osd ? osd->execDepth : 0;
}

void osd_writeAliases(FILE* file) {
    if (!file || !osd) return;
    for (int i = 0; i < osd->symbolCount; i++) {
        const OsdSymbol* symbol = osd->symbolArray[i];
        // Removed aliases carry the other marker and are not written. The quotes keep a body such
        // as "echo a;echo b" one argument when the file is run, instead of ending the alias
        // command at the semicolon.
        if (symbol->handler == OSD_ALIAS)
            fprintf(file, "alias \"%s\" \"%s\"\n", escaped(symbol->name).c_str(),
                    escaped(symbol->help).c_str());
    }
}

void osd_writeCvars(FILE* file) {
    if (!file || !osd) return;
    for (int i = 0; i < osd->cvarCount; i++) {
        const OsdCvar* cvar = osd->cvars[i].cvar;
        // Values still at their default are left out, so a later change of a default reaches users
        // who did not set the cvar.
        if ((cvar->flags & CVAR_NO_SAVE) || !cvar->value || !osd_cvarIsModified(i)) continue;
        std::string value;
        // The lowest type bit decides, as in cmdToggle.
        const uint32_t type = cvar->flags & CVAR_TYPE_MASK & (~(cvar->flags & CVAR_TYPE_MASK) + 1);
        switch (type) {
        case CVAR_TYPE_INT:
        case CVAR_TYPE_BOOL:
            value = std::to_string(*static_cast<int32_t*>(cvar->value));
            break;
        case CVAR_TYPE_UINT:
            // Read as unsigned, so values of 2^31 and above are written as positive numbers.
            value = std::to_string(*static_cast<uint32_t*>(cvar->value));
            break;
        case CVAR_TYPE_FLOAT: {
            const float v = *static_cast<float*>(cvar->value);
            // Infinite and NaN values are skipped here, so formatFloat receives just numbers that
            // its read-back comparison can confirm.
            if (!std::isfinite(v)) continue;
            value = formatFloat(v, true);
            break;
        }
        case CVAR_TYPE_DOUBLE: {
            const double v = *static_cast<double*>(cvar->value);
            if (!std::isfinite(v)) continue;
            value = formatFloat(v, false);
            break;
        }
        case CVAR_TYPE_STRING: {
            // osd_cvarIsModified is true for every string, so a non-empty one is written even if
            // it was not set by the user.
            const char* text = static_cast<const char*>(cvar->value);
            // An emptied string is written only when it was set, so that it reads back empty.
            if (!text[0] && !(cvar->flags & CVAR_CHANGED)) continue;
            value = escaped(text);
            break;
        }
        default:
            continue;
        }
        // Numbers are quoted as well; readWord removes the quotes before the handler parses them.
        fprintf(file, "%s \"%s\"\n", cvar->name, value.c_str());
    }
}

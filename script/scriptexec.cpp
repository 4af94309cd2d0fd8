// The instruction loop: fetching each keyword word, the instruction budgets, dispatch through the handler
// table the keyword families fill, the conditional step, and the unknown-keyword path with its dump of
// the machine's position.
#include "script/script_local.h"

#include "engine/console/osd.h"
#include "engine/console/osd_snapshot.h"
#include "engine/core/testreset.h"
#include "engine/platform/baselayer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

int32_t script_maxinstructions = SCRIPT_DEFAULT_MAX_INSTRUCTIONS;

namespace {

constexpr const char* MODULE = "ctexec";

// The one keyword the loop itself knows: the conditional step runs the instruction of an else it lands on.
constexpr int32_t KW_ELSE = 10;

struct ExecState {
    int depth = 0;         // nested runs of Script_Execute
    bool blockEnd = false; // the keyword just run closed its block
};
ExecState state;

OsdCvar maxInstructionsCvar = {
    "script_maxinstructions",
    "instructions one run of a script event may execute before it is stopped and disabled",
    &script_maxinstructions,
    CVAR_TYPE_INT,
    SCRIPT_MIN_MAX_INSTRUCTIONS,
    INT32_MAX,
};

// The row as it starts (and script_maxinstructions with it), for the test reset.
const OsdCvarSnapshot maxInstructionsStart(&maxInstructionsCvar, 1);
void exec_reset() {
    state = {};
    maxInstructionsStart.restore();
}
const TestResetHook resetHook(exec_reset);

// The event's name from the loader's table (all 32 characters may be used), "event <n>" when the table
// has none. Outside any handler the budget is unlimited, so the last case only keeps the look-up in
// bounds.
std::string eventName(int32_t event) {
    if (static_cast<uint32_t>(event) >= uint32_t(SCRIPT_MAX_EVENTS)) return "a run outside any event";
    char name[SCRIPT_EVENT_NAME_SIZE + 1] = {};
    memcpy(name, scriptEventNames[event], SCRIPT_EVENT_NAME_SIZE);
    return name[0] ? name : "event " + std::to_string(event);
}

} // namespace

ScriptHandler scriptHandlers[SCRIPT_KEYWORD_COUNT];

void Script_RegisterCvars() {
    osd_registerCvar(&maxInstructionsCvar, osd_defaultCvarHandler);
}

void script_eventBudgetSpent() {
    script_error(MODULE, "%s ran past script_maxinstructions (%d instructions) and was stopped",
                 eventName(script_runningEvent).c_str(), script_maxinstructions);
}

void script_endBlock() {
    state.blockEnd = true;
}

void Script_Execute(int once) {
    if (state.depth >= SCRIPT_MAX_DEPTH) {
        script_error(MODULE, "script nesting too deep (more than %d levels)", SCRIPT_MAX_DEPTH);
        return;
    }
    state.depth++;
    for (;;) {
        int32_t word;
        if (static_cast<uint32_t>(scriptPc) < static_cast<uint32_t>(scriptSize) && scriptCode)
            word = scriptCode[scriptPc];
        else if (!script_wordAt(scriptPc, &word))
            break;
        g_errorLineNum = word >> 12;
        g_tw = word & 0xFFF;
        if (scriptInstructionBudget >= 0 && scriptInstructionBudget-- == 0) {
            scriptInstructionBudget = 0;
            script_error(MODULE, "instruction budget exhausted");
            break;
        }
        if (--script_eventInstructionsLeft < 0) {
            script_eventBudgetSpent();
            break;
        }
        const ScriptHandler handler = g_tw < SCRIPT_KEYWORD_COUNT ? scriptHandlers[g_tw] : nullptr;
        if (handler)
            handler();
        else
            script_unknownKeyword();
        // The end of a block ends this run only: the run that entered the block goes on.
        if (state.blockEnd) {
            state.blockEnd = false;
            break;
        }
        if (once || scriptVm.flags) break;
    }
    state.depth--;
}

void Script_Branch(int condition) {
    const int64_t offsetWord = int64_t(scriptPc) + 1;
    scriptPc = static_cast<int32_t>(offsetWord);
    const int32_t offset = script_nextWord();
    if (script_failed()) return;
    if (condition) {
        Script_Execute(1);
        return;
    }
    if (!script_jumpTo(offsetWord + offset)) return;
    if ((scriptCode[scriptPc] & 0xFFF) == KW_ELSE) {
        if (!script_jumpTo(int64_t(scriptPc) + 2)) return;
        Script_Execute(1);
    }
}

void script_unknownKeyword() {
    // A run-time error like any other: its line in the log, the error flag set (the event is disabled).
    script_error(MODULE, "An error has occurred in the Carthex virtual machine.");
    Script_DumpState();
    osd_printf("An error has occurred in the Carthex virtual machine.\n\n"
               "Please e-mail the file carthex.log along with every CT script file you are using\n"
               "and the steps to reproduce this error to support@ostravel.invalid.\n\n"
               "Thank you!\n");
    scriptVm.flags |= SCRIPT_VMFLAG_ERROR;
    fflush(nullptr);
}

void Script_DumpStateLines(void (*emit)(void* user, const char* line), void* user) {
    if (!scriptCode) return;
    std::string line;
    char piece[128];
    auto flush = [&] {
        emit(user, line.c_str());
        line.clear();
    };
    // Only words of the code, however close scriptPc is to either end (or outside it).
    const int64_t pc = scriptPc;
    const int64_t first = std::max<int64_t>(pc - 20, 0);
    const int64_t end = std::min<int64_t>(pc + 20, scriptSize);
    for (int64_t i = first; i < end; i++) {
        const int32_t word = scriptCode[i];
        if (i == pc) line += "<<";
        if (static_cast<uint32_t>(word) < 4096 || (word & 0xFFF) >= SCRIPT_KEYWORD_COUNT) {
            snprintf(piece, sizeof piece, " %d", word);
            line += piece;
        } else {
            flush();
            snprintf(piece, sizeof piece, "%5lld: L%5d:  %s ", static_cast<long long>(i), word >> 12,
                     script_keywordName(word & 0xFFF));
            line += piece;
        }
        if (i == pc) line += ">>";
    }
    line += " ";
    flush();
    if (scriptVm.currentSprite >= 0) {
        snprintf(piece, sizeof piece, "current sprite: %d", scriptVm.currentSprite);
        emit(user, piece);
    }
    if (static_cast<uint32_t>(g_tw) < uint32_t(SCRIPT_KEYWORD_COUNT))
        snprintf(piece, sizeof piece, "g_errorLineNum: %d, g_tw: %s", g_errorLineNum,
                 script_keywordName(g_tw));
    else
        snprintf(piece, sizeof piece, "g_errorLineNum: %d, g_tw: %d", g_errorLineNum, g_tw);
    emit(user, piece);
}

void Script_DumpState() {
    Script_DumpStateLines([](void*, const char* line) { baselayer_startupPrintf("%s\n", line); }, nullptr);
}

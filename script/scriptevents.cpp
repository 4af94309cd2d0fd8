// Running events: the save and restore of the machine around a handler, disabling a failed handler,
// the highlight rebuilds a handler asks for; the diagnostic dump and quote look-up.
#include "script/script_local.h"

#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "engine/console/osd.h"
#include "engine/console/osd_snapshot.h"
#include "engine/core/testreset.h"
#include "engine/core/upcalls.h"
#include "engine/platform/baselayer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

int32_t script_maxinstructions = SCRIPT_DEFAULT_MAX_INSTRUCTIONS;

namespace {

constexpr const char* MODULE = "ctexec";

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
void scriptevents_reset() {
    maxInstructionsStart.restore();
}
const TestResetHook resetHook(scriptevents_reset);

int videoModeTag() {
    return videoCalls.modeTag ? videoCalls.modeTag() : 0;
}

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

void Script_RegisterCvars() {
    osd_registerCvar(&maxInstructionsCvar, osd_defaultCvarHandler);
}

void script_eventBudgetSpent() {
    script_error(MODULE, "%s ran past script_maxinstructions (%d instructions) and was stopped",
                 eventName(script_runningEvent).c_str(), script_maxinstructions);
}

void Script_RunEvent(int32_t event, int32_t spriteNumber) {
    if (static_cast<uint32_t>(event) >= uint32_t(SCRIPT_MAX_EVENTS)) {
        // Not a run-time error of a handler: the flag stays as it is.
        const uint32_t flags = scriptVm.flags;
        script_error(MODULE, "Invalid event ID");
        scriptVm.flags = flags;
        return;
    }
    if (scriptEventOffset[event] < 0 || !scriptEventEnabled[event]) return;

    const int32_t savedPc = scriptPc;
    void* const savedFrame = scriptGameArrays[0].data;
    const int32_t savedAllocated = scriptGameArrays[0].allocated;
    const ScriptVmState savedVm = scriptVm;
    // Every slot is cleared, not only the declared ones, so that no handler reads what an earlier one
    // left on the stack.
    int32_t frame[SCRIPT_MAX_LOCALS] = {};

    scriptVm.currentSprite = spriteNumber;
    if (spriteNumber >= 0 && spriteNumber < MAXSPRITES) scriptVm.currentSpritePtr = &sprites[spriteNumber];
    scriptVm.currentBlock = event + 1;
    scriptVm.flags = 0;
    scriptPc = scriptEventOffset[event];
    scriptGameArrays[0].data = frame;
    scriptGameArrays[0].allocated = SCRIPT_MAX_LOCALS;

    // This run's own budget; what it executes counts against the handler that raised it, if any.
    const int64_t outerLeft = script_eventInstructionsLeft;
    const int32_t outerEvent = script_runningEvent;
    const int64_t budget = script_maxinstructions;
    script_eventInstructionsLeft = budget;
    script_runningEvent = event;

    Script_Execute(0);

    const int64_t used = budget - std::max<int64_t>(script_eventInstructionsLeft, 0);
    script_eventInstructionsLeft = outerEvent < 0 ? INT64_MAX : outerLeft - used;
    script_runningEvent = outerEvent;
    scriptGameArrays[0].data = savedFrame;
    scriptGameArrays[0].allocated = savedAllocated;

    if (scriptVm.flags & SCRIPT_VMFLAG_ERROR) {
        scriptEventEnabled[event] = 0;
        char name[SCRIPT_EVENT_NAME_SIZE + 1] = {};
        memcpy(name, scriptEventNames[event], SCRIPT_EVENT_NAME_SIZE);
        editor_message("ERROR executing %s. Event disabled.", name);
    }
    if (scriptVm.updateFlags & SCRIPT_UPDATE_HIGHLIGHT) {
        updatehighlight();
        scriptVm.updateFlags &= ~SCRIPT_UPDATE_HIGHLIGHT;
    }
    if (scriptVm.updateFlags & SCRIPT_UPDATE_HIGHLIGHTSECTOR) {
        updatehighlightsector();
        if (videoModeTag() != 200) editor_detachHighlightedSectors(1);
        scriptVm.updateFlags &= ~SCRIPT_UPDATE_HIGHLIGHTSECTOR;
    }
    scriptVm = savedVm;
    scriptPc = savedPc;
}

bool script_unknownKeyword() {
    // A run-time error like any other: its line in the log, the error flag set (the event is disabled).
    script_error(MODULE, "An error has occurred in the Carthex virtual machine.");
    Script_DumpState();
    osd_printf("An error has occurred in the Carthex virtual machine.\n\n"
               "Please e-mail the file carthex.log along with every CT script file you are using\n"
               "and the steps to reproduce this error to support@ostravel.invalid.\n\n"
               "Thank you!\n");
    scriptVm.flags |= SCRIPT_VMFLAG_ERROR;
    fflush(nullptr);
    return true;
}

void Script_DumpStateLines(void (*emit)(void* user, const char* line), void* user) {
    if (!scriptCode) return;
    std::string line;
    char piece[128];
    auto flush = [&] {
        emit(user, line.c_str());
        line.clear();
    };
    if (scriptSize > 0) {
        // Only words of the code, however close scriptPc is to either end (or outside it).
        const int64_t pc = scriptPc;
        const int64_t first = pc - 20 > 0 ? pc - 20 : 0;
        const int64_t end = pc + 20 < scriptSize ? pc + 20 : scriptSize;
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

const char* Script_GetQuote(int32_t code) {
    if (code == -1) {
        // Four characters to a word, up to a word that is entirely zero.
        const int32_t start = scriptPc;
        for (;;) {
            int32_t word;
            if (!script_wordAt(scriptPc, &word)) return nullptr;
            scriptPc++;
            if (word == 0) break;
        }
        return reinterpret_cast<const char*>(scriptCode + start);
    }
    const int32_t number = Gv_GetVarX(code);
    if (static_cast<uint32_t>(number) >= uint32_t(SCRIPT_MAX_QUOTES)) {
        script_error(MODULE, "Invalid quote number %d!", number);
        return nullptr;
    }
    if (!scriptQuotes[number]) {
        script_error(MODULE, "Null quote %d!", number);
        return nullptr;
    }
    return script_failed() ? nullptr : scriptQuotes[number];
}

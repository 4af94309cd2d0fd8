// Running events: the save and restore of the machine around a handler, disabling a failed handler,
// the highlight rebuilds a handler asks for; the quote look-up.
#include "script/script_local.h"

#include "editor/services/highlight.h"
#include "editor/services/messages.h"
#include "engine/core/upcalls.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* MODULE = "ctexec";

int videoModeTag() {
    return videoCalls.modeTag ? videoCalls.modeTag() : 0;
}

} // namespace

void Script_RunEvent(int32_t event, int32_t spriteNumber) {
    if (event < 0 || event >= SCRIPT_MAX_EVENTS) {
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
        // A name may fill its whole entry, with no terminating zero.
        editor_message("ERROR executing %.*s. Event disabled.", SCRIPT_EVENT_NAME_SIZE,
                       scriptEventNames[event]);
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
    if (number < 0 || number >= SCRIPT_MAX_QUOTES) {
        script_error(MODULE, "Invalid quote number %d!", number);
        return nullptr;
    }
    if (!scriptQuotes[number]) {
        script_error(MODULE, "Null quote %d!", number);
        return nullptr;
    }
    return script_failed() ? nullptr : scriptQuotes[number];
}

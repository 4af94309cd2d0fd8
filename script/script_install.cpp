#include "script/script_install.h"

#include "engine/core/upcalls.h"
#include "script/scriptvm.h"

void script_install() {
    gameCalls.runScriptEvent = [](int event, int sprite, int32_t value) {
        scriptReturnValue = value;
        Script_RunEvent(event, sprite);
        return scriptReturnValue;
    };
}

#pragma once
// Loads an assembled program into the script machine, as a loader would: the code, the events and the
// states. The program keeps the storage the machine points at, so it must outlive the runs.

#include "script/scriptvm.h"
#include "tests/support/scriptasm.h"

#include <cstring>
#include <string>
#include <vector>

class ScriptProgram {
public:
    explicit ScriptProgram(const scriptasm::ScriptAsm& assembled)
        : asm_(assembled), code_(assembled.words()) {
        scriptCode = code_.data();
        scriptSize = int32_t(code_.size());
    }
    ScriptProgram(const ScriptProgram&) = delete;
    ScriptProgram& operator=(const ScriptProgram&) = delete;

    // Event `number` runs from the label, enabled, with its declared locals and its name.
    void event(int number, const std::string& label, uint16_t locals = 0, const char* name = nullptr) {
        scriptEventOffset[number] = asm_.at(label);
        scriptEventEnabled[number] = 1;
        scriptEventLocals[number] = locals;
        const std::string text = name ? name : "EVENT_" + std::to_string(number);
        strncpy(scriptEventNames[number], text.c_str(), SCRIPT_EVENT_NAME_SIZE - 1);
    }
    // State `number` (the next one in order) runs from the label.
    void state(const std::string& label, uint16_t locals = 0) {
        states_.push_back({asm_.at(label), 0, locals});
        scriptStates = states_.data();
        scriptStateCount = int32_t(states_.size());
    }
    std::vector<int32_t>& code() { return code_; }
    int32_t at(const std::string& label) const { return asm_.at(label); }

private:
    scriptasm::ScriptAsm asm_;
    std::vector<int32_t> code_;
    std::vector<ScriptState> states_;
};

#pragma once
// The script machine tests' fixture: the engine tables the arithmetic reads, a capture of the machine's
// log lines with the module each is attributed to, and a one-call run of an assembled event handler.

#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "script/scriptvm.h"
#include "tests/support/fixture.h"
#include "tests/support/scriptprogram.h"

#include <memory>
#include <string>
#include <vector>

using namespace scriptasm;

class ScriptTest : public OstravelTest {
protected:
    struct Line {
        std::string module, text;
    };

    void SetUp() override {
        OstravelTest::SetUp();
        initDivisionTables();
        initLookupTables();
        log_addCallback("scripttest", capture, this, LOG_MAX);
    }
    void TearDown() override {
        log_removeCallback("scripttest");
        program.reset();
        OstravelTest::TearDown();
    }

    // Loads the program and makes event `event` run from its label "e" (or `label`).
    ScriptProgram& load(const ScriptAsm& a, int event = 0, const std::string& label = "e") {
        program = std::make_unique<ScriptProgram>(a);
        if (!label.empty()) program->event(event, label);
        return *program;
    }
    // Loads and runs event 0 from "e" for the sprite; true when the handler ran without an error (the
    // event is still enabled).
    bool run(const ScriptAsm& a, int sprite = -1) {
        load(a);
        Script_RunEvent(0, sprite);
        return scriptEventEnabled[0] != 0;
    }
    static int32_t gv(int n) { return static_cast<int32_t>(scriptGameVars[n].value); }
    static void setGv(int n, int32_t value) { scriptGameVars[n].value = value; }

    // True when an error line of `module` reads exactly `text`.
    bool logged(const std::string& module, const std::string& text) const {
        for (const Line& line : lines)
            if (line.module == module && line.text == text) return true;
        return false;
    }
    int errorCount() const { return int(lines.size()); }
    std::string allLines() const {
        std::string out;
        for (const Line& line : lines)
            out += "[" + line.module + "] " + line.text + "\n";
        return out;
    }

    std::vector<Line> lines; // error lines, in order
    std::vector<std::string> infoLines;
    std::unique_ptr<ScriptProgram> program;

private:
    static void capture(void* self, const LogMessage& message) {
        auto* test = static_cast<ScriptTest*>(self);
        if (message.verbosity == LOG_ERROR)
            test->lines.push_back({message.file, message.message});
        else
            test->infoLines.push_back(message.message);
    }
};

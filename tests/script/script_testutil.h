#pragma once
// The script machine tests' fixture: the engine tables the arithmetic reads, a capture of the machine's
// log lines with the module each is attributed to, and a one-call run of an assembled event handler.

#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "editor/services/highlight.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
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
    // Everything a keyword may change: the map's records, lists and counts, the tsprites, the highlights,
    // the return value and game variables 0-99, as bytes; equal snapshots show that a keyword changed
    // nothing.
    static std::string worldState() {
        std::string out;
        auto add = [&out](const void* data, size_t size) {
            out.append(static_cast<const char*>(data), size);
        };
        add(sectors, sizeof(sector) * MAXSECTORS);
        add(walls, sizeof(wall) * MAXWALLS);
        add(sprites, sizeof(sprite) * MAXSPRITES);
        add(tsprites, sizeof(tsprite) * MAXSPRITESONSCREEN);
        add(&numsectors, sizeof numsectors);
        add(&numwalls, sizeof numwalls);
        add(&Numsprites, sizeof Numsprites);
        add(&tspriteCount, sizeof tspriteCount);
        add(headspritestat, sizeof headspritestat);
        add(headspritesect, sizeof headspritesect);
        add(nextspritestat, sizeof nextspritestat);
        add(nextspritesect, sizeof nextspritesect);
        add(selWalls, sizeof selWalls);
        add(selSprites, sizeof selSprites);
        add(selSectors, sizeof selSectors);
        add(&selWallSpriteCount, sizeof selWallSpriteCount);
        add(&selSectorCount, sizeof selSectorCount);
        add(&scriptReturnValue, sizeof scriptReturnValue);
        for (int n = 0; n < 100; n++)
            add(&scriptGameVars[n].value, sizeof scriptGameVars[n].value);
        return out;
    }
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

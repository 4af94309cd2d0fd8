// libFuzzer entry point for the script machine: the input builds a whole machine (game variables of
// every kind, arrays, states, quotes, event offsets and the bytecode itself, all over buffers of fixed
// size) and then every event is raised under an instruction budget, over a small map with sprites,
// tsprites, lights and wall, sprite and sector highlights. Whatever the bytecode says, a run must neither
// read nor write outside those buffers, end the process or hang, must leave the machine's registers as
// it found them, must leave an event that reported a run-time error disabled, and must leave the sprite
// lists consistent. The number prompts are answered with Enter at once.
//
// Seeds are the assembler's programs: run the target once with SCRIPT_FUZZ_SEEDS=<folder> set and it
// writes them there before fuzzing, e.g.
//   mkdir seeds && SCRIPT_FUZZ_SEEDS=seeds ./script_fuzz -runs=0 seeds && ./script_fuzz seeds

#include "editor/services/highlight.h"
#include "editor/views/prompts.h"
#include "engine/core/divide.h"
#include "engine/core/log.h"
#include "engine/core/tables.h"
#include "engine/luster/lights.h"
#include "engine/map/mapdata.h"
#include "engine/map/spritelist.h"
#include "engine/platform/input.h"
#include "script/scriptvm.h"
#include "tests/support/scriptasm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace scriptasm;

namespace {

constexpr int MAX_CODE_WORDS = 4096;
constexpr int MAX_VARS = 64;
constexpr int MAX_ARRAYS = 8;
constexpr int MAX_STATES = 16;
constexpr int POOL_WORDS = 512; // what reference variables and arrays point into
constexpr int32_t BUDGET = 20000;

// A bounded reader: past the end every read gives zeros.
struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    int32_t i32() { return int32_t(uint32_t(u16()) | uint32_t(u16()) << 16); }
    size_t left() const { return at < size ? size - at : 0; }
};

struct Machine {
    int32_t code[MAX_CODE_WORDS];
    int32_t pool[POOL_WORDS];
    int32_t perBlock[MAX_VARS][SCRIPT_BLOCK_FIRST_STATE + MAX_STATES];
    ScriptState states[MAX_STATES];
    char quotes[4][SCRIPT_QUOTE_SIZE];
};
Machine machine;

int errorsLogged;
void countErrors(void*, const LogMessage& message) {
    if (message.verbosity == LOG_ERROR) errorsLogged++;
}

// The prompts' wait for input: Enter, so that each prompt ends at once.
int typeEnter(int32_t) {
    input_queueChar('\r');
    return 1;
}

// Every status list and sector list runs from its head along its next links with matching back links,
// holds only sprites of its own number and ends within MAXSPRITES steps; every sprite is on exactly one
// status list (free ones on the free list) and the sprites in use number Numsprites.
bool spriteListsConsistent() {
    static uint8_t seen[MAXSPRITES];
    memset(seen, 0, sizeof seen);
    int inUse = 0;
    for (int status = 0; status <= MAXSTATUS; status++) {
        int previous = -1, steps = 0;
        for (int i = headspritestat[status]; i != -1; i = nextspritestat[i]) {
            if (i < 0 || i >= MAXSPRITES || ++steps > MAXSPRITES || seen[i]) return false;
            if (prevspritestat[i] != previous || sprites[i].statnum != status) return false;
            seen[i] = 1;
            if (status < MAXSTATUS) inUse++;
            previous = i;
        }
    }
    for (int i = 0; i < MAXSPRITES; i++)
        if (!seen[i]) return false;
    if (inUse != Numsprites) return false;
    for (int sector = 0; sector < MAXSECTORS; sector++) {
        int previous = -1, steps = 0;
        for (int i = headspritesect[sector]; i != -1; i = nextspritesect[i]) {
            if (i < 0 || i >= MAXSPRITES || ++steps > MAXSPRITES) return false;
            if (prevspritesect[i] != previous || sprites[i].sectnum != sector) return false;
            previous = i;
        }
    }
    return true;
}

// Two square sectors side by side, a few sprites, two tsprites, two lights and highlights.
void buildMap() {
    spriteListsReset();
    const int32_t xs[2] = {0, 1024};
    for (int s = 0; s < 2; s++) {
        sectors[s] = {};
        sectors[s].wallptr = int16_t(s * 4);
        sectors[s].wallnum = 4;
        sectors[s].ceilingz = -8192;
        sectors[s].floorz = 8192;
        const int32_t px[4] = {xs[s], xs[s] + 1024, xs[s] + 1024, xs[s]}, py[4] = {0, 0, 1024, 1024};
        for (int k = 0; k < 4; k++) {
            wall& w = walls[s * 4 + k];
            w = {};
            w.x = px[k];
            w.y = py[k];
            w.point2 = int16_t(s * 4 + (k + 1) % 4);
            w.nextwall = w.nextsector = -1;
        }
    }
    numsectors = 2;
    numwalls = 8;
    for (int i = 0; i < 4; i++) {
        const int s = insertsprite(i & 1, i);
        sprites[s].x = 100 * i;
        sprites[s].y = 50 * i;
    }
    tspriteCount = 2;
    for (int i = 0; i < 2; i++)
        tsprites[i] = sprites[i];
    for (light& l : lusterLights)
        l = {};
    lusterLights[0].flags = LIGHT_ACTIVE;
    lusterLights[3].flags = LIGHT_ACTIVE;
    editor_clearHighlights();
    editor_clearSectorHighlights();
    highlightSetBit(selWalls, 2, true);
    highlightSetBit(selSprites, 1, true);
    updatehighlight();
    memset(input_keyState, 0, sizeof input_keyState);
}

void buildMachine(Reader& in) {
    memset(&machine, 0, sizeof machine);
    for (ScriptGameVar& var : scriptGameVars)
        var = {};
    for (ScriptGameArray& array : scriptGameArrays)
        array = {};
    memset(scriptQuotes, 0, sizeof scriptQuotes);

    const int stateCount = in.u8() % (MAX_STATES + 1);
    for (int i = 0; i < stateCount; i++)
        machine.states[i] = {in.i32(), 0, uint16_t(in.u8())};
    scriptStates = machine.states;
    scriptStateCount = stateCount;

    const int varCount = in.u8() % (MAX_VARS + 1);
    for (int i = 0; i < varCount; i++) {
        const uint8_t kind = in.u8();
        const int32_t value = in.i32();
        const uint16_t slot = in.u16() % POOL_WORDS;
        ScriptGameVar& var = scriptGameVars[i];
        var.name = "v";
        switch (kind % 7) {
        case 0:
            var.value = value;
            break;
        case 1:
            var.flags = SCRIPT_VAR_PER_BLOCK;
            var.value = reinterpret_cast<intptr_t>(machine.perBlock[i]);
            break;
        case 2:
            var.flags = SCRIPT_VAR_INT32_REF;
            var.value = reinterpret_cast<intptr_t>(&machine.pool[slot]);
            break;
        case 3:
            var.flags = SCRIPT_VAR_FLOAT_REF;
            var.value = reinterpret_cast<intptr_t>(&machine.pool[slot]);
            break;
        case 4:
            var.flags = SCRIPT_VAR_INT16_REF;
            var.value = reinterpret_cast<intptr_t>(&machine.pool[slot]);
            break;
        case 5:
            var.flags = SCRIPT_VAR_UINT8_REF;
            var.value = reinterpret_cast<intptr_t>(&machine.pool[slot]);
            break;
        default:
            var.flags = value; // anything, valid or not
            var.value = reinterpret_cast<intptr_t>(machine.perBlock[i]);
            break;
        }
    }

    // Arrays over the pool: `allocated` elements of their type from a word offset, never past the pool.
    const int arrayCount = in.u8() % (MAX_ARRAYS + 1);
    for (int i = 0; i < arrayCount; i++) {
        ScriptGameArray& array = scriptGameArrays[i];
        array.name = "a";
        array.flags = in.i32();
        array.size = in.i32();
        const int offset = in.u16() % POOL_WORDS;
        const int type = array.flags & SCRIPT_ARRAY_TYPE_MASK;
        const int elementSize = type == SCRIPT_ARRAY_UINT8 ? 1 : type == SCRIPT_ARRAY_INT16 ? 2 : 4;
        const int room = (POOL_WORDS - offset) * 4 / elementSize;
        array.allocated = in.u16() % (room + 1);
        array.data = &machine.pool[offset];
    }
    scriptGameArrayCount = arrayCount;

    const uint8_t quoteMask = in.u8();
    for (int q = 0; q < 4; q++) {
        if (quoteMask & (1 << q)) {
            snprintf(machine.quotes[q], SCRIPT_QUOTE_SIZE, "quote %d", q);
            scriptQuotes[q * 5] = machine.quotes[q];
        }
    }

    for (int e = 0; e < SCRIPT_MAX_EVENTS; e++) {
        scriptEventOffset[e] = -1;
        scriptEventEnabled[e] = 0;
        memcpy(scriptEventNames[e], "EVENT", 6);
    }
    const int events = in.u8() % (SCRIPT_MAX_EVENTS + 1);
    for (int i = 0; i < events; i++) {
        const int e = in.u8() % SCRIPT_MAX_EVENTS;
        scriptEventOffset[e] = in.i32();
        scriptEventEnabled[e] = 1;
        scriptEventLocals[e] = in.u8();
    }

    int words = 0;
    while (in.left() >= 4 && words < MAX_CODE_WORDS)
        machine.code[words++] = in.i32();
    scriptCode = machine.code;
    scriptSize = words;
}

// ---- seeds: assembled programs in the input layout ----

struct SeedWriter {
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)), u8(uint8_t(v >> 8)); }
    void i32(int32_t v) { u16(uint16_t(v)), u16(uint16_t(uint32_t(v) >> 16)); }
};

std::vector<uint8_t> seedOf(const ScriptAsm& a, const std::vector<std::string>& states) {
    SeedWriter s;
    s.u8(uint8_t(states.size()));
    for (const std::string& label : states)
        s.i32(a.at(label)), s.u8(2);
    s.u8(8); // variables: plain, per-block, the references
    for (int i = 0; i < 8; i++)
        s.u8(uint8_t(i % 6)), s.i32(i * 3), s.u16(uint16_t(i * 4));
    s.u8(3); // arrays: int32, uint8 double index, read-only int16
    const int32_t flags[3] = {SCRIPT_ARRAY_INT32, SCRIPT_ARRAY_UINT8 | SCRIPT_ARRAY_DOUBLE_INDEX,
                              SCRIPT_ARRAY_INT16 | SCRIPT_ARRAY_READONLY};
    for (int i = 0; i < 3; i++)
        s.i32(flags[i]), s.i32(16), s.u16(uint16_t(64 * i)), s.u16(32);
    s.u8(0x0F);
    s.u8(2);
    s.u8(0), s.i32(a.at("e")), s.u8(4);
    s.u8(18), s.i32(a.at("e")), s.u8(0);
    for (const int32_t word : a.words())
        s.i32(word);
    return s.bytes;
}

void writeSeeds(const char* folder) {
    std::vector<std::vector<uint8_t>> seeds;
    {
        ScriptAsm a;
        a.label("e").ins(K_SETVAR, {var(0), 0}).ins(K_WHILEVARL, {var(0), 10}).rel("d").ins(K_LBRACE);
        a.ins(K_ADDVAR, {var(0), 1}).ins(K_MULVARVAR, {var(1), var(0)}).ins(K_MODVAR, {var(1), 7});
        a.ins(K_RBRACE).label("d").ins(K_ENDEVENT);
        seeds.push_back(seedOf(a, {}));
    }
    {
        ScriptAsm a;
        a.label("e").switchTable(var(0), "end", {{0, "c0"}, {3, "c3"}}, "def");
        a.label("c0").ins(K_SETVAR, {elem(0, 1), 5}).ins(K_BREAK);
        a.label("c3").ins(K_STATE, {0}).ins(K_ENDSWITCH);
        a.label("def").ins(K_SETARRAY, {1, imm(2), imm(9)}).ins(K_ENDSWITCH);
        a.label("end").ins(K_COPY, {0, imm(0), 1, imm(0), imm(4)}).ins(K_ENDEVENT);
        a.label("s").ins(K_SETVAR, {local(3), 4}).ins(K_RESIZEARRAY, {0, imm(8)}).ins(K_ENDS);
        seeds.push_back(seedOf(a, {"s"}));
    }
    {
        ScriptAsm a;
        a.label("e").ins(K_SETVARVAR, {var(2), member(S_SPRITE, SPR_PICNUM, 0)});
        a.ins(K_SETVAR, {member(S_SECTOR, SEC_FLOORZ, 1), 100}).ins(K_SETVAR, {member(S_WALL, WAL_X, 3), 9});
        a.ins(K_SETVAR, {member(S_TSPRITE_LIGHT, LIT_R, 3), 300})
            .ins(K_SETVAR, {member(S_SPRITE, SPR_SECTNUM, 1), 1});
        a.ins(K_IFVARVARG, {var(2), neg(var(3))}).rel("x").ins(K_DIVSCALE, {var(4), var(2), var(3), imm(16)});
        a.label("x").ins(K_ELSE).rel("y").ins(K_AH2XYZ, {var(1), var(2), var(4), var(5), var(6)});
        a.label("y").ins(K_FTOI, {var(3), 3}).ins(K_GETCURRADDRESS, {var(7)}).ins(K_ENDEVENT);
        seeds.push_back(seedOf(a, {}));
    }
    {
        // Walks, sprites and highlights.
        ScriptAsm a;
        a.label("e").ins(K_FOR, {var(0), 0}).rel("a").ins(K_DUPSPRITE, {CURRENT_SPRITE});
        a.label("a").ins(K_FOR, {var(1), 8, imm(0)}).rel("b").ins(K_DELETESPRITE, {var(1)});
        a.label("b").ins(K_FOR, {var(2), 7}).rel("c").ins(K_SPRITEPAL, {imm(3)});
        a.label("c").ins(K_FOR, {var(3), 10, imm(5)}).rel("d").ins(K_ADDVAR, {var(4), 1});
        a.label("d").ins(K_SETHIGHLIGHT, {imm(0x4000), imm(2), imm(1)}).ins(K_UPDATEHIGHLIGHT);
        a.ins(K_TDUPSPRITE, {imm(2)}).ins(K_CACTOR, {imm(99)}).ins(K_CHANGESPRITESTAT, {imm(3), imm(7)});
        a.ins(K_XFLIPHIGHLIGHTEDSECTORS).ins(K_HEADSPRITESTAT, {var(5), imm(1024)}).ins(K_ENDEVENT);
        seeds.push_back(seedOf(a, {}));
    }
    {
        // Geometry, text and input.
        ScriptAsm a;
        a.label("e").ins(K_UPDATESECTOR, {imm(1500), imm(500), var(0)});
        a.ins(K_HITSCAN, {imm(100), imm(100), imm(0), imm(0), imm(1000), imm(0), imm(0), var(1), var(2),
                          var(3), var(4), var(5), var(6), imm(1)});
        a.ins(K_QSPRINTF, {imm(0), -1}).str("%d %s %f %ld").w(var(1)).w(imm(5)).w(var(2)).w(imm(-1)).w(-1);
        a.ins(K_QSUBSTR, {imm(5), imm(0), imm(2), imm(3)}).ins(K_ADDLOGVAR, {neg(local(2))});
        a.ins(K_GETNUMBER16, {var(7), -1}).str("n?").w(imm(-10)).ins(K_SETKEY, {imm(30)});
        a.ins(K_IFHITKEY, {imm(30)}).rel("f").ins(K_DRAWLINE16B, {imm(0), imm(0), imm(9), imm(9), imm(-400)});
        a.label("f").ins(K_FINDNEARSPRITE3DVAR, {0, imm(4000), var(8)}).ins(K_ENDEVENT);
        seeds.push_back(seedOf(a, {}));
    }
    for (size_t i = 0; i < seeds.size(); i++) {
        const std::string path = std::string(folder) + "/assembled" + std::to_string(i);
        if (FILE* file = fopen(path.c_str(), "wb")) {
            fwrite(seeds[i].data(), 1, seeds[i].size(), file);
            fclose(file);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initDivisionTables();
    initLookupTables();
    // The machine's error lines are expected here; SCRIPT_FUZZ_VERBOSE shows them.
    log_setStderrVerbosity(getenv("SCRIPT_FUZZ_VERBOSE") ? LOG_INFO : LOG_ERROR - 1);
    log_addCallback("scriptfuzz", countErrors, nullptr, LOG_ERROR);
    if (const char* folder = getenv("SCRIPT_FUZZ_SEEDS")) writeSeeds(folder);
    prompt_services = {nullptr, typeEnter, nullptr, nullptr};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    buildMap();
    buildMachine(in);
    scriptRandomSeed = 0;
    for (int e = 0; e < SCRIPT_MAX_EVENTS; e++) {
        const ScriptVmState before = {-1, 0, nullptr, 0, 0};
        scriptVm = before;
        scriptPc = 77;
        scriptGameArrays[0].data = nullptr;
        scriptInstructionBudget = BUDGET;
        errorsLogged = 0;
        const bool enabled = scriptEventEnabled[e] && scriptEventOffset[e] >= 0;
        Script_RunEvent(e, e % 3 == 0 ? -1 : e);
        if (scriptPc != 77 || scriptVm.flags != 0 || scriptVm.currentBlock != 0 ||
            scriptVm.currentSprite != -1 || scriptGameArrays[0].data != nullptr)
            __builtin_trap(); // the registers were not restored
        if (enabled && errorsLogged > 0 && scriptEventEnabled[e])
            __builtin_trap(); // a failure left it enabled
        if (!spriteListsConsistent()) __builtin_trap();
    }
    scriptInstructionBudget = -1;
    return 0;
}

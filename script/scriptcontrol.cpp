// The control keywords (states, blocks, switch, jumps, return and break) and the comparison keywords
// (if and while), which run their bodies through the instruction loop.
#include "script/script_local.h"

#include <utility>

namespace {

// Carries the script's flow of control by moving scriptPc, setting flags in scriptVm and starting
// nested runs of Script_Execute. A body runs inside such a nested run, which stops when a closing
// keyword calls script_endBlock or when a flag is set. The break and return flags therefore unwind
// through the nested runs until a handler that owns the construct clears them: a loop or switch
// for break, a state call for return. Conditions go through compare and then Script_Branch, which
// expects scriptPc just before the offset word. script_registerControl must fill the handler table
// before these keywords can run.
enum : int32_t {
    KW_NULLOP = 0,
    KW_ENDS = 5,
    KW_STATE = 6,
    KW_ENDEVENT = 8,
    KW_ELSE = 10,
    KW_RETURN = 11,
    KW_BREAK = 12,
    KW_SWITCH = 13,
    KW_ENDSWITCH = 16,
    KW_GETCURRADDRESS = 17,
    KW_JUMP = 18,
    KW_LEFTBRACE = 19,
    KW_RIGHTBRACE = 20,
    KW_IFVARL = 73,
    KW_WHILEVARE = 88,
    KW_IFVARVARL = 91,
    KW_WHILEVARVARE = 106,
};

// Its run-time errors are the instruction loop's.
constexpr const char* MODULE = "ctexec";

// ---- control ----

void kwNullop() {
    scriptPc++;
}

// scriptPc can stay on this word, because kwState puts back the caller's position once the nested
// run ends.
void kwEnds() {
    script_endBlock();
}

void kwState() {
    scriptPc++;
    const int32_t number = script_nextWord();
    if (script_failed()) return;
    // The unsigned comparison also refuses negative numbers, which become huge values.
    if (static_cast<uint32_t>(number) >= static_cast<uint32_t>(scriptStateCount) || !scriptStates) {
        script_error(MODULE, "Invalid state %d", number);
        return;
    }
    const int32_t after = scriptPc;
    const int32_t savedBlock = scriptVm.currentBlock;
    const uint32_t savedReturn = scriptVm.flags & SCRIPT_VMFLAG_RETURN;
    void* const savedFrame = scriptGameArrays[0].data;
    const int32_t savedAllocated = scriptGameArrays[0].allocated;
    // The state gets its own zeroed locals in array 0. They live on this function's stack, so the
    // caller's frame has to be back in place before returning.
    int32_t frame[SCRIPT_MAX_LOCALS] = {};

    scriptPc = scriptStates[number].offset;
    scriptVm.currentBlock = number + SCRIPT_BLOCK_FIRST_STATE;
    scriptGameArrays[0].data = frame;
    scriptGameArrays[0].allocated = SCRIPT_MAX_LOCALS;
    Script_Execute(0);
    scriptGameArrays[0].data = savedFrame;
    scriptGameArrays[0].allocated = savedAllocated;
    scriptVm.currentBlock = savedBlock;
    // A return inside the state ends the state alone.
    scriptVm.flags = (scriptVm.flags & ~SCRIPT_VMFLAG_RETURN) | savedReturn;
    scriptPc = after;
}

void kwEndevent() {
    scriptPc++;
    script_endBlock();
}

// Reached by falling out of a true branch, so it skips the else body; Script_Branch enters that
// body itself when the condition is false. The offset counts from its own word: with else at 100
// and offset 9, execution resumes at 101 + 9 = 110.
void kwElse() {
    const int64_t offsetWord = ++scriptPc;
    const int32_t offset = script_nextWord();
    if (script_failed()) return;
    script_jumpTo(offsetWord + offset);
}

// Leaves scriptPc alone: the flag stops each enclosing run, and kwState or Script_RunEvent then
// restores the position.
void kwReturn() {
    scriptVm.flags |= SCRIPT_VMFLAG_RETURN;
}

void kwBreak() {
    scriptVm.flags |= SCRIPT_VMFLAG_BREAK;
}

// switch: value, end offset, case count n, default offset, n sorted (case value, case offset) pairs;
// every offset counts from the word after the pairs.
void kwSwitch() {
    scriptPc++;
    const int32_t value = script_nextValue();
    const int32_t endOffset = script_nextWord();
    const int32_t count = script_nextWord();
    const int32_t defaultOffset = script_nextWord();
    if (script_failed()) return;
    const int64_t pairs = scriptPc;
    // With pairs at 50 and three cases, base is 56, so a case offset of 4 leads to word 60. The
    // check below keeps the search from reading past the code.
    const int64_t base = pairs + 2 * int64_t(count);
    if (count < 0 || base > scriptSize) {
        script_error(MODULE, "script index out of bounds (%lld)", static_cast<long long>(base));
        return;
    }
    // Binary search, which relies on the case values ascending as signed numbers. Among 1, 5, 9 a
    // value of 9 is compared with 5 first, then found.
    int64_t low = 0, high = int64_t(count) - 1, target = -1;
    bool found = false;
    while (low <= high) {
        const int64_t middle = low + (high - low) / 2;
        const int32_t caseValue = scriptCode[pairs + 2 * middle];
        if (caseValue == value) {
            target = base + scriptCode[pairs + 2 * middle + 1];
            found = true;
            break;
        }
        if (caseValue < value)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // A negative default offset means there is no default, and the switch goes straight to its
    // end.
    if (!found && defaultOffset >= 0) {
        target = base + defaultOffset;
        found = true;
    }
    if (found) {
        if (!script_jumpTo(target)) return;
        Script_Execute(0);
        if (script_failed()) return;
    }
    if (!script_jumpTo(base + endOffset)) return;
    // Only break is consumed here; a return raised in a case stays set and goes on unwinding.
    scriptVm.flags &= ~SCRIPT_VMFLAG_BREAK;
}

void kwEndswitch() {
    scriptVm.flags &= ~SCRIPT_VMFLAG_BREAK;
    scriptPc++;
    script_endBlock();
}

void kwGetcurraddress() {
    scriptPc++;
    const int32_t target = script_nextWord();
    if (script_failed()) return;
    // scriptPc is already past the operand, so the stored address is that of the next instruction,
    // in the absolute form kwJump takes.
    Gv_SetVarX(target, scriptPc);
}

void kwJump() {
    scriptPc++;
    const int32_t where = script_nextValue();
    if (script_failed()) return;
    script_jumpTo(where);
}

// The nested run makes a braced group count as one instruction, which is what lets
// Script_Execute(1) run a whole body.
void kwLeftBrace() {
    scriptPc++;
    Script_Execute(0);
}

void kwRightBrace() {
    scriptPc++;
    script_endBlock();
}

// ---- comparisons ----

bool compare(int kind, int32_t a, int32_t b) {
    const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (kind) {
    case 0:
        return a < b;
    case 1:
        return a <= b;
    case 2:
        return a > b;
    case 3:
        return a >= b;
    case 4:
        return ua > ub;
    case 5:
        return ua >= ub;
    case 6:
        return ua < ub;
    case 7:
        return ua <= ub;
    case 8:
        return a == b;
    case 9:
        return a != b;
    case 10:
        return (a & b) != 0;
    case 11:
        return (a | b) != 0;
    case 12:
        return (a ^ b) != 0;
    case 13:
        return a != 0 || b != 0;
    default:
        return a != 0 && b != 0;
    }
}

// ifvar... (a value, a raw constant) and ifvarvar... (two values), by condition number 0..14.
template <int Kind, bool BothValues> void kwIf() {
    scriptPc++;
    const int32_t a = script_nextValue();
    const int32_t b = BothValues ? script_nextValue() : script_nextWord();
    if (script_failed()) return;
    // Script_Branch adds one to find the offset word, so the position must step back from it
    // first.
    scriptPc--; // on the last operand word
    Script_Branch(compare(Kind, a, b));
}

// whilevar... / whilevarvar...: keyword, operands, offset, body. Each round reads the operands again.
template <int Kind, bool BothValues> void kwWhile() {
    const int32_t start = scriptPc;
    for (;;) {
        scriptPc = start + 1;
        const int32_t a = script_nextValue();
        const int32_t b = BothValues ? script_nextValue() : script_nextWord();
        const int64_t offsetWord = scriptPc;
        const int32_t offset = script_nextWord();
        if (script_failed()) return;
        if (!compare(Kind, a, b)) {
            // A false condition takes the same path as a failed if, so an else after the body runs
            // here. After a break, the jump below lands on that else as an ordinary keyword, and
            // kwElse skips it.
            scriptPc = static_cast<int32_t>(offsetWord - 1);
            Script_Branch(0);
            break;
        }
        // Each round spends at least one instruction of the budget, so an endless loop inside an
        // event ends with the error flag set.
        Script_Execute(1);
        if (scriptVm.flags) {
            // A break (or any flag) ends the loop; the run goes on after the body.
            if (!script_failed()) script_jumpTo(offsetWord + offset);
            break;
        }
    }
    scriptVm.flags &= ~SCRIPT_VMFLAG_BREAK;
}

// Kinds 0 to 14 fill two consecutive ranges, 73 to 87 and 91 to 105, each ending right before its
// while keywords. The order in compare is thus tied to the keyword numbers.
template <int... Kinds> void registerIfs(std::integer_sequence<int, Kinds...>) {
    ((scriptHandlers[KW_IFVARL + Kinds] = kwIf<Kinds, false>), ...);
    ((scriptHandlers[KW_IFVARVARL + Kinds] = kwIf<Kinds, true>), ...);
}

} // namespace

void script_registerControl() {
    registerIfs(std::make_integer_sequence<int, 15>());
    scriptHandlers[KW_NULLOP] = kwNullop;
    scriptHandlers[KW_ENDS] = kwEnds;
    scriptHandlers[KW_STATE] = kwState;
    scriptHandlers[KW_ENDEVENT] = kwEndevent;
    scriptHandlers[KW_ELSE] = kwElse;
    scriptHandlers[KW_RETURN] = kwReturn;
    scriptHandlers[KW_BREAK] = kwBreak;
    scriptHandlers[KW_SWITCH] = kwSwitch;
    scriptHandlers[KW_ENDSWITCH] = kwEndswitch;
    scriptHandlers[KW_GETCURRADDRESS] = kwGetcurraddress;
    scriptHandlers[KW_JUMP] = kwJump;
    scriptHandlers[KW_LEFTBRACE] = kwLeftBrace;
    scriptHandlers[KW_RIGHTBRACE] = kwRightBrace;
    // Condition numbers of the three while forms: equal, not equal, less than.
    scriptHandlers[KW_WHILEVARE] = kwWhile<8, false>;
    scriptHandlers[KW_WHILEVARE + 1] = kwWhile<9, false>;
    scriptHandlers[KW_WHILEVARE + 2] = kwWhile<0, false>;
    scriptHandlers[KW_WHILEVARVARE] = kwWhile<8, true>;
    scriptHandlers[KW_WHILEVARVARE + 1] = kwWhile<9, true>;
    scriptHandlers[KW_WHILEVARVARE + 2] = kwWhile<0, true>;
}

// The operand code: game variables, array elements, members and locals read and written by code.
#include "script/script_local.h"

#include "engine/core/memory.h"
#include "engine/core/testreset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Turns the operand word of a script instruction into a read or write of one 32-bit value. Bits
// 12-13 pick the kind: 0 a game variable, 1 an array element, 2 a member of a map object, 3 a
// local. Gv_GetVarX and Gv_SetVarX take the word apart, and where an element or member index is
// itself held in a variable, Gv_GetVarN fetches it first. Failures go through script_error, which
// raises the machine's error flag and returns; a failed read then gives -1, which is also a legal
// value, so callers must go by the flag.
constexpr const char* MODULE = "ctvars";

// Storage of the arrays resizearray gave new elements; the record's data points into it.
struct ArrayStorage {
    // One buffer per array number. A buffer must stay in place as long as the record's data points
    // into it, so it is replaced only together with that pointer.
    std::vector<uint8_t> owned[SCRIPT_MAX_GAMEARRAYS];
};
ArrayStorage storage;
// Its own reset, not the memory's: the machine's memory knows nothing of the operand code.
const TestResetHook resetHook(script_arraysReset);

const char* nameOr(const char* name) {
    return name ? name : "???";
}

// The variable's flags reduced to the bits that count; -1 when they are not one valid kind.
int32_t varKind(const ScriptGameVar& var) {
    const int32_t kind = var.flags & SCRIPT_VAR_FLAG_MASK;
    switch (kind) {
    case 0:
    case SCRIPT_VAR_PER_BLOCK:
    case SCRIPT_VAR_INT32_REF:
    case SCRIPT_VAR_FLOAT_REF:
    case SCRIPT_VAR_INT16_REF:
    case SCRIPT_VAR_UINT8_REF:
        return kind;
    default:
        return -1;
    }
}

template <typename T> T* pointerOf(const ScriptGameVar& var) {
    // For the reference kinds the variable's value field holds an address as an integer; for a
    // plain variable it is the number itself, so this must not be used on kind 0.
    return reinterpret_cast<T*>(static_cast<intptr_t>(var.value));
}

// Reads a game variable's 32 bits (a float one as its bits); false for bad flags or a null pointer.
bool readVar(const ScriptGameVar& var, int32_t kind, int32_t* out) {
    // Zero is an ordinary number in a plain variable but a null pointer in the other kinds.
    if (kind != 0 && var.value == 0) return false;
    switch (kind) {
    case 0:
        *out = static_cast<int32_t>(var.value);
        return true;
    case SCRIPT_VAR_PER_BLOCK:
        *out = pointerOf<int32_t>(var)[scriptVm.currentBlock];
        return true;
    case SCRIPT_VAR_INT32_REF:
        *out = *pointerOf<int32_t>(var);
        return true;
    case SCRIPT_VAR_FLOAT_REF:
        // Copies the bits without converting: 1.0f comes out as 0x3F800000, not as 1.
        memcpy(out, pointerOf<float>(var), sizeof *out);
        return true;
    case SCRIPT_VAR_INT16_REF:
        *out = *pointerOf<int16_t>(var);
        return true;
    case SCRIPT_VAR_UINT8_REF:
        *out = *pointerOf<uint8_t>(var);
        return true;
    default:
        return false;
    }
}

// Locals live in the data of game array 0, so that array's data must point to the current frame
// before code touches a local.
int32_t* localSlot(int32_t code) {
    const int32_t slot = code & 0x3FF;
    int32_t* frame = static_cast<int32_t*>(scriptGameArrays[0].data);
    if (slot >= SCRIPT_MAX_LOCALS || !frame) {
        script_error(MODULE, "invalid local variable %d", slot);
        return nullptr;
    }
    return frame + slot;
}

int32_t negateInt(int32_t value) {
    // Unsigned arithmetic keeps the lowest int32 defined: it wraps back to itself instead of
    // overflowing.
    return static_cast<int32_t>(0u - static_cast<uint32_t>(value));
}

// The object index of a member code: the constant in bits 16-30, or the variable they name.
int32_t memberIndex(int32_t code) {
    if (code & 0x400) return (code >> 16) & 0x7FFF;
    return Gv_GetVarN((code >> 16) & 0x7FFF);
}

int32_t callMember(int write, int32_t code, int32_t value) {
    const int32_t index = memberIndex(code);
    // Reading the index may itself have failed, and its -1 must not reach a member function as an
    // object number.
    if (script_failed()) return -1;
    // Bits 0-1 choose the object type and bits 2-7 the member: a low byte of 0x16 means type 2, a
    // wall, and member 5.
    const int32_t member = (code >> 2) & 0x3F;
    switch (code & 3) {
    case 0:
        return Script_SpriteMember(write, index, member, value);
    case 1:
        return Script_SectorMember(write, index, member, value);
    case 2:
        return Script_WallMember(write, index, member, value);
    default:
        return Script_TspriteLightMember(write, index, member, value);
    }
}

// The element index of an element code: the constant in bits 16-31, or the variable they name.
int32_t elementIndex(int32_t code) {
    if (code & 0x400) return (code >> 16) & 0xFFFF;
    return Gv_GetVarN((code >> 16) & 0xFFFF);
}

} // namespace

void script_arraysReset() {
    // Frees the buffers but leaves the array records alone. A record still pointing into one must
    // be cleared before use, even before a resize, which copies from the old data.
    storage = {};
}

int32_t script_arraySize(const ScriptGameArray& array) {
    return (array.flags & SCRIPT_ARRAY_SIZE_IN_VAR) ? Gv_GetVarN(array.size) : array.size;
}

// Returns where an index lies in the data, or -1 if it lies outside. The size is filled in even
// then, so the caller can report it.
int64_t script_arrayPosition(int arrayNumber, int64_t index, int32_t* size) {
    const ScriptGameArray& array = scriptGameArrays[arrayNumber];
    *size = script_arraySize(array);
    if (index < 0 || index >= *size) return -1;
    // With doubled indexes, index 3 lands on position 6. The 64-bit type keeps the doubling from
    // overflowing.
    const int64_t position = (array.flags & SCRIPT_ARRAY_DOUBLE_INDEX) ? index * 2 : index;
    // The size can come from a variable and so exceed the real storage; the allocated element
    // count is the bound that protects memory.
    if (!array.data || position >= array.allocated) return -1;
    return position;
}

// The position must come from script_arrayPosition, as neither it nor the data pointer is checked
// here. Narrow elements widen to int32, the uint8 ones without a sign.
bool script_arrayLoad(const ScriptGameArray& array, int64_t position, int32_t* value) {
    switch (array.flags & SCRIPT_ARRAY_TYPE_MASK) {
    case 0:
    case 4:
        *value = static_cast<const int32_t*>(array.data)[position];
        return true;
    case SCRIPT_ARRAY_UINT8:
        *value = static_cast<const uint8_t*>(array.data)[position];
        return true;
    case SCRIPT_ARRAY_INT16:
        *value = static_cast<const int16_t*>(array.data)[position];
        return true;
    default:
        return false;
    }
}

bool script_arrayStore(ScriptGameArray& array, int64_t position, int32_t value) {
    switch (array.flags & SCRIPT_ARRAY_TYPE_MASK) {
    case 0:
    case 4:
        static_cast<int32_t*>(array.data)[position] = value;
        return true;
    case SCRIPT_ARRAY_UINT8:
        // Keeps the low 8 bits: storing 300 leaves 44.
        static_cast<uint8_t*>(array.data)[position] = static_cast<uint8_t>(value);
        return true;
    case SCRIPT_ARRAY_INT16:
        static_cast<int16_t*>(array.data)[position] = static_cast<int16_t>(value);
        return true;
    default:
        return false;
    }
}

void script_arrayResize(int arrayNumber, int32_t size) {
    ScriptGameArray& array = scriptGameArrays[arrayNumber];
    const int type = array.flags & SCRIPT_ARRAY_TYPE_MASK;
    const size_t elementSize = type == SCRIPT_ARRAY_UINT8 ? 1 : type == SCRIPT_ARRAY_INT16 ? 2 : 4;
    // Counts stored elements, not bytes: size 10 with doubled indexes needs 20. The size must not
    // be negative, since the count becomes a size_t below.
    const int64_t elements = (array.flags & SCRIPT_ARRAY_DOUBLE_INDEX) ? int64_t(size) * 2 : size;
    std::vector<uint8_t> fresh(size_t(elements) * elementSize, 0);
    // Growing from 4 elements to 6 keeps 4 and leaves two zeros; shrinking to 2 keeps 2.
    const int64_t kept = array.data ? std::min<int64_t>(std::max(array.allocated, 0), elements) : 0;
    if (kept > 0) memcpy(fresh.data(), array.data, size_t(kept) * elementSize);
    // Must follow the copy, because the old data may be this very buffer; after the swap it is
    // freed when fresh goes out of scope.
    storage.owned[arrayNumber].swap(fresh);
    array.data = storage.owned[arrayNumber].data();
    array.size = size;
    array.allocated = static_cast<int32_t>(elements);
}

// Accepts only the current sprite, game variables and locals. Having no array or member case, an
// index lookup cannot nest any further.
int32_t Gv_GetVarN(int32_t code) {
    if (code == SCRIPT_CODE_CURRENT_SPRITE) return scriptVm.currentSprite;
    switch ((code >> 12) & 3) {
    case 0: {
        const ScriptGameVar& var = scriptGameVars[code & 0x3FF];
        int32_t value;
        if (!readVar(var, varKind(var), &value)) {
            script_error(MODULE, "Gv_GetVarN(): WTF??");
            return -1;
        }
        return value;
    }
    case 3: {
        const int32_t* slot = localSlot(code);
        return slot ? *slot : -1;
    }
    default:
        script_error(MODULE, "Gv_GetVarN(): invalid var code %0x08x", code);
        return -1;
    }
}

int32_t Gv_GetVarX(int32_t code) {
    if (code == SCRIPT_CODE_CURRENT_SPRITE) return scriptVm.currentSprite;
    if ((code & 0xF400) == 0x400) {
        if (code & 3) {
            script_error(MODULE, "Gv_GetVarX() (constant): WTF??");
            return -1;
        }
        // The constant is the signed upper half: 0xFFFB0400 gives -5.
        return code >> 16;
    }
    const bool negate = code & 0x800;
    int32_t value = -1;
    switch ((code >> 12) & 3) {
    case 0: {
        const ScriptGameVar& var = scriptGameVars[code & 0x3FF];
        const int32_t kind = varKind(var);
        if (!readVar(var, kind, &value)) {
            script_error(MODULE, "Gv_GetVarX(): WTF??");
            return -1;
        }
        // A float must be negated as a float. Integer negation of the bits of 1.0f would give
        // 0xC0800000, which is -4.0f.
        if (negate && kind == SCRIPT_VAR_FLOAT_REF) {
            float f;
            memcpy(&f, &value, sizeof f);
            f *= -1.0f;
            memcpy(&value, &f, sizeof value);
            return value;
        }
        break;
    }
    case 1: {
        const int arrayNumber = code & 0xFF;
        const int32_t index = elementIndex(code);
        if (script_failed()) return -1;
        if (arrayNumber >= scriptGameArrayCount) {
            script_error(MODULE, "Gv_GetVarX(): invalid array %d", arrayNumber);
            return -1;
        }
        const ScriptGameArray& array = scriptGameArrays[arrayNumber];
        int32_t size;
        const int64_t position = script_arrayPosition(arrayNumber, index, &size);
        if (position < 0) {
            script_error(MODULE, "Gv_GetVarX(): invalid array index (%s[%d])", nameOr(array.name), index);
            return -1;
        }
        if (!script_arrayLoad(array, position, &value)) {
            script_error(MODULE, "Gv_GetVarX() (array): WTF??");
            return -1;
        }
        break;
    }
    case 2:
        value = callMember(0, code, 0);
        break;
    default: {
        const int32_t* slot = localSlot(code);
        if (!slot) return -1;
        value = *slot;
        break;
    }
    }
    return negate ? negateInt(value) : value;
}

void Gv_SetVarX(int32_t code, int32_t value) {
    switch ((code >> 12) & 3) {
    case 0: {
        ScriptGameVar& var = scriptGameVars[code & 0x3FF];
        const int32_t kind = varKind(var);
        // Rejecting bad kinds up front lets the default case below stand for the uint8 reference
        // alone.
        if (kind < 0 || (kind != 0 && var.value == 0)) {
            script_error(MODULE, "Gv_SetVarX(): WTF??");
            return;
        }
        switch (kind) {
        case 0:
            var.value = value;
            return;
        case SCRIPT_VAR_PER_BLOCK:
            pointerOf<int32_t>(var)[scriptVm.currentBlock] = value;
            return;
        case SCRIPT_VAR_INT32_REF:
            *pointerOf<int32_t>(var) = value;
            return;
        case SCRIPT_VAR_FLOAT_REF: {
            float f;
            memcpy(&f, &value, sizeof f);
            const double d = f;
            // The limits lie just under the largest float, so the topmost finite values are
            // refused along with infinity. The variable keeps its old value.
            if (std::isnan(d) || d < -3.4e38 || d > 3.4e38) {
                script_error(MODULE, "Gv_SetVarX(): tried to set float var to NaN or infinity");
                return;
            }
            *pointerOf<float>(var) = f;
            return;
        }
        case SCRIPT_VAR_INT16_REF:
            *pointerOf<int16_t>(var) = static_cast<int16_t>(value);
            return;
        default:
            *pointerOf<uint8_t>(var) = static_cast<uint8_t>(value);
            return;
        }
    }
    case 1: {
        const int arrayNumber = code & 0xFF;
        const int32_t index = elementIndex(code);
        if (script_failed()) return;
        if (arrayNumber >= scriptGameArrayCount) {
            script_error(MODULE, "Gv_SetVarX(): invalid array %d", arrayNumber);
            return;
        }
        ScriptGameArray& array = scriptGameArrays[arrayNumber];
        int32_t size;
        const int64_t position = script_arrayPosition(arrayNumber, index, &size);
        if (position < 0) {
            script_error(MODULE, "Gv_SetVarX(): invalid array index %s[%d], size=%d", nameOr(array.name),
                         index, size);
            return;
        }
        if (!script_arrayStore(array, position, value)) script_error(MODULE, "Gv_SetVarX() (array): WTF??");
        return;
    }
    case 2:
        callMember(1, code, value);
        return;
    default: {
        int32_t* slot = localSlot(code);
        if (slot) *slot = value;
        return;
    }
    }
}

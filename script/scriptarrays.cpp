// The keywords that address a game array as a whole by its number.
#include "script/script_local.h"

#include <vector>

namespace {

constexpr const char* MODULE = "ctexec";
constexpr int32_t MAX_ARRAY_SIZE = 65536;

const char* nameOr(const char* name) {
    return name ? name : "???";
}

// Array numbers the keywords accept: 0 .. scriptGameArrayCount-1 (and never past the table).
bool validArray(int32_t number) {
    if (number >= 0 && number < scriptGameArrayCount && number < SCRIPT_MAX_GAMEARRAYS) return true;
    script_error(MODULE, "Invalid array %d!", number);
    return false;
}

void kwSetarray() {
    scriptPc++;
    const int32_t number = script_nextWord();
    const int32_t index = script_nextValue();
    const int32_t value = script_nextValue();
    if (script_failed() || !validArray(number)) return;
    ScriptGameArray& array = scriptGameArrays[number];
    if (array.flags & SCRIPT_ARRAY_READONLY)
        script_error(MODULE, "Tried to set on read-only array `%s'", nameOr(array.name));
    int32_t size;
    const int64_t position = script_arrayPosition(number, index, &size);
    if (position < 0) script_error(MODULE, "Array index %d out of bounds", index);
    if (script_failed()) return;
    if (!script_arrayStore(array, position, value)) script_error(MODULE, "Invalid array %d!", number);
}

void kwGetarraysize() {
    scriptPc++;
    const int32_t number = script_nextWord();
    const int32_t target = script_nextWord();
    if (script_failed() || !validArray(number)) return;
    const int32_t size = script_arraySize(scriptGameArrays[number]);
    if (script_failed()) return;
    Gv_SetVarX(target, size);
}

void kwResizearray() {
    scriptPc++;
    const int32_t number = script_nextWord();
    const int32_t size = script_nextValue();
    if (script_failed() || !validArray(number)) return;
    const ScriptGameArray& array = scriptGameArrays[number];
    if (array.flags & SCRIPT_ARRAY_READONLY)
        script_error(MODULE, "Tried to resize read-only array `%s'", nameOr(array.name));
    if (size < 1 || size > MAX_ARRAY_SIZE)
        script_error(MODULE, "Invalid array size %d (must be between 1 and 65536)", size);
    // The size of such an array is whatever its variable says: there is no size field to change.
    if (array.flags & SCRIPT_ARRAY_SIZE_IN_VAR)
        script_error(MODULE, "Tried to resize array `%s' whose size is held in a variable",
                     nameOr(array.name));
    if ((array.flags & SCRIPT_ARRAY_TYPE_MASK) == 3 || (array.flags & SCRIPT_ARRAY_TYPE_MASK) > 4)
        script_error(MODULE, "Invalid array %d!", number);
    if (script_failed()) return;
    script_arrayResize(number, size);
}

// The element positions of `count` elements from `index`, or false (the index message) when the range
// does not lie inside the array.
bool rangePositions(int32_t number, int32_t index, int32_t count, std::vector<int64_t>* positions) {
    int32_t size;
    script_arrayPosition(number, 0, &size);
    if (index < 0 || int64_t(index) + count > size || count > scriptGameArrays[number].allocated) {
        script_error(MODULE, "Array index %d out of bounds", index < 0 ? index : index + count - 1);
        return false;
    }
    positions->resize(size_t(count));
    for (int32_t i = 0; i < count; i++) {
        // index + count lies inside the array (checked above), so index + i fits.
        const int64_t position = script_arrayPosition(number, index + i, &size);
        if (position < 0) {
            script_error(MODULE, "Array index %d out of bounds", index + i);
            return false;
        }
        (*positions)[size_t(i)] = position;
    }
    return true;
}

void kwCopy() {
    scriptPc++;
    const int32_t source = script_nextWord();
    const int32_t sourceIndex = script_nextValue();
    const int32_t destination = script_nextWord();
    const int32_t destinationIndex = script_nextValue();
    const int32_t count = script_nextValue();
    if (script_failed()) return;
    validArray(source);
    const bool destinationValid = validArray(destination);
    if (destinationValid && (scriptGameArrays[destination].flags & SCRIPT_ARRAY_READONLY))
        script_error(MODULE, "Array %d is read-only!", destination);
    // Each refusal above set the error flag.
    if (script_failed()) return;
    if (count < 0) {
        script_error(MODULE, "Array index %d out of bounds", count);
        return;
    }
    std::vector<int64_t> from, to;
    if (!rangePositions(source, sourceIndex, count, &from) ||
        !rangePositions(destination, destinationIndex, count, &to))
        return;
    // Read every element before writing any, so that overlapping ranges copy as memmove does.
    std::vector<int32_t> values(size_t(count), 0);
    for (size_t i = 0; i < values.size(); i++) {
        if (!script_arrayLoad(scriptGameArrays[source], from[i], &values[i])) {
            script_error(MODULE, "Invalid array %d!", source);
            return;
        }
    }
    for (size_t i = 0; i < values.size(); i++) {
        if (!script_arrayStore(scriptGameArrays[destination], to[i], values[i])) {
            script_error(MODULE, "Invalid array %d!", destination);
            return;
        }
    }
}

// collectsectors (array, value, two raw words) and sort (array, value, one raw word): the operands and
// the array check; neither computes anything further.
template <int RawWords> void kwArrayCheckOnly() {
    scriptPc++;
    const int32_t number = script_nextWord();
    script_nextValue();
    for (int i = 0; i < RawWords; i++)
        script_nextWord();
    if (script_failed()) return;
    validArray(number);
}

} // namespace

void script_registerArrays() {
    scriptHandlers[22] = kwSetarray;
    scriptHandlers[23] = kwGetarraysize;
    scriptHandlers[24] = kwResizearray;
    scriptHandlers[25] = kwCopy;
    scriptHandlers[70] = kwArrayCheckOnly<2>;
    scriptHandlers[71] = kwArrayCheckOnly<1>;
}

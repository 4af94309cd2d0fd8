#pragma once
// Private to the DEF statement files: the token reads every statement makes, as booleans (true: the
// value was read), and the keyword lookup of a sub-block over a whole table.
#include "engine/console/common.h"
#include "engine/console/scriptfile.h"

#include <cstddef>
#include <cstdint>

namespace defsread {

inline bool readSymbol(ScriptFile* script, int32_t* value) {
    return scriptfile_readSymbol(script, value) == 0;
}
inline bool readInt(ScriptFile* script, int32_t* value) {
    return scriptfile_readInt(script, value) == 0;
}
inline bool readDouble(ScriptFile* script, double* value) {
    return scriptfile_readDouble(script, value) == 0;
}
inline bool readString(ScriptFile* script, char** value) {
    return scriptfile_nextToken(script, value) == 0;
}
// The next block's contents: false (nothing to parse) when there is no block.
inline bool openBlock(ScriptFile* script, char** blockEnd) {
    return scriptfile_findBraces(script, blockEnd) == 0;
}
template <size_t N> int32_t lookup(ScriptFile* script, const DefToken (&table)[N]) {
    return common_lookupToken(script, table, int(N));
}

} // namespace defsread

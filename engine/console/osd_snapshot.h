#pragma once
// A copy of a module's static cvar rows and of the values they point at, so that the module's test reset
// can put both back without writing each start value a second time: the module keeps one beside its
// table, made during static initialisation (when every row and value still holds its start value), and
// its reset calls restore(). The rows' CVAR_CHANGED bits come back clear with them.

#include <vector>

struct OsdCvar;

class OsdCvarSnapshot {
public:
    // Copies `count` rows starting at `rows` and, per row, the bytes of its value (4 for the 32-bit
    // types, 8 for a double, max bytes for a string; nothing for a row without a value). The rows must
    // outlive the snapshot.
    OsdCvarSnapshot(OsdCvar* rows, int count);
    // Writes every copied row and value back.
    void restore() const;

private:
    OsdCvar* rows_;
    std::vector<OsdCvar> savedRows_;
    std::vector<std::vector<unsigned char>> savedValues_;
};

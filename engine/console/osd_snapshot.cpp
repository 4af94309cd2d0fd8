/*
 * Keeps the rows and their value bytes in two lists that share one index, so entry i of both goes
 * back to row i of the live table.
 */
#include "engine/console/osd_snapshot.h"

#include "engine/console/osd_local.h"

#include <cstring>

namespace {

size_t valueSize(const OsdCvar& row) {
    if (!row.value) return 0;
    switch (osd_cvarType(&row)) {
    case CVAR_TYPE_DOUBLE:
        return sizeof(double);
    case CVAR_TYPE_STRING:
        return row.max > 0 ? size_t(row.max) : 0;
    default:
        return sizeof(uint32_t);
    }
}

} // namespace

OsdCvarSnapshot::OsdCvarSnapshot(OsdCvar* rows, int count) : rows_(rows), savedRows_(rows, rows + count) {
    for (const OsdCvar& row : savedRows_) {
        const unsigned char* bytes = static_cast<const unsigned char*>(row.value);
        savedValues_.emplace_back(bytes, bytes + valueSize(row));
    }
}

void OsdCvarSnapshot::restore() const {
    for (size_t i = 0; i < savedRows_.size(); i++) {
        // The row goes back first, so that its value pointer again names the memory the bytes came
        // from.
        rows_[i] = savedRows_[i];
        if (!savedValues_[i].empty()) memcpy(rows_[i].value, savedValues_[i].data(), savedValues_[i].size());
    }
}

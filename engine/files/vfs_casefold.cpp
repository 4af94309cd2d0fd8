#include "engine/files/vfs_casefold.h"

uint8_t vfs_caseFold[256];

void vfs_resetCaseFold() {
    for (int c = 0; c < 256; ++c)
        vfs_caseFold[c] = uint8_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

namespace {
// Names compare folded from the first file opened on.
const bool started = (vfs_resetCaseFold(), true);
} // namespace

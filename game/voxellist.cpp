// The voxel list reader.
#include "game/voxellist.h"

#include "engine/art/voxel.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/core/testreset.h"
#include "engine/files/vfs.h"

#include <algorithm>
#include <cstring>
#include <string>

int32_t gameext_tileToVoxel[MAXTILES];

namespace {

void voxellist_reset() {
    std::fill(std::begin(gameext_tileToVoxel), std::end(gameext_tileToVoxel), -1);
}
const TestResetHook resetHook(voxellist_reset);
const bool startState = (voxellist_reset(), true);

// A number token's value from its leading decimal digits (0 when there are none), or -1 when the digits
// run past what any tile or slot number can be (an overlong number must not wrap into a valid one).
int32_t leadingNumber(const char* token, size_t length) {
    int64_t value = 0;
    for (size_t i = 0; i < length && token[i] >= '0' && token[i] <= '9'; i++) {
        value = value * 10 + (token[i] - '0');
        if (value > INT32_MAX) return -1;
    }
    return int32_t(value);
}

struct Reader {
    const char* text;
    int32_t length;
    int32_t pos = 0;
    int line = 1;

    bool atEnd() const { return pos >= length; }
    unsigned char peek() const { return static_cast<unsigned char>(text[pos]); }
    void skipComment() {
        while (!atEnd() && text[pos] != '\n')
            pos++;
    }
    // Skips blanks and comments across lines. False at the end of the text.
    bool skipToToken() {
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c == '\n') {
                line++;
                pos++;
            } else if (c <= 32) {
                pos++;
            } else if (c == '#') {
                skipComment();
            } else {
                return true;
            }
        }
        return false;
    }
    // Skips blanks on this line only. False when a newline, a comment or the end comes first.
    bool skipToTokenOnLine() {
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c == '\n' || c == '#') return false;
            if (c > 32) return true;
            pos++;
        }
        return false;
    }
    // The token at the position; the position moves past it.
    std::string token() {
        const int32_t start = pos;
        while (!atEnd() && peek() > 32 && peek() != '#')
            pos++;
        return std::string(text + start, size_t(pos - start));
    }
};

} // namespace

void gameext_parseVoxelList(const char* text, int32_t length) {
    if (!text || length <= 0) return;
    Reader reader{text, length};
    while (reader.skipToToken()) {
        const int line = reader.line;
        const std::string tileText = reader.token();
        std::string slotText, fileName;
        if (reader.skipToTokenOnLine()) slotText = reader.token();
        if (!slotText.empty() && reader.skipToTokenOnLine()) fileName = reader.token();
        if (fileName.empty()) {
            LOG_F(LOG_ERROR, "Line %i is incomplete", line);
            return;
        }
        const int32_t tile = leadingNumber(tileText.data(), tileText.size());
        const int32_t slot = leadingNumber(slotText.data(), slotText.size());
        if (tile < 0 || tile >= MAXTILES) {
            LOG_F(LOG_ERROR, "Line %i: tile %s is outside 0..%d; line skipped", line, tileText.c_str(),
                  MAXTILES - 1);
            continue;
        }
        if (slot < 0 || slot >= MAXVOXELS) {
            LOG_F(LOG_ERROR, "Line %i: voxel slot %s is outside 0..%d; line skipped", line, slotText.c_str(),
                  MAXVOXELS - 1);
            continue;
        }
        if (qloadkvx(slot, fileName.c_str()) == 0) gameext_tileToVoxel[tile] = slot;
        if (slot >= voxelSlotCount) voxelSlotCount = slot + 1;
    }
}

void gameext_loadVoxelList(const char* fileName) {
    std::fill(std::begin(gameext_tileToVoxel), std::end(gameext_tileToVoxel), -1);
    const VfsHandle handle = vfs_open(fileName, 0);
    if (handle < 0) return;
    const int32_t size = vfs_length(handle);
    uint8_t* buffer = nullptr;
    int32_t capacity = 0;
    const int32_t got = size > 0 ? vfs_readGrowing(handle, size, &buffer, &capacity) : size;
    vfs_close(handle);
    if (got != size) {
        LOG_F(LOG_ERROR, "%s: only %d of its %d bytes could be read; voxel list not loaded", fileName,
              got > 0 ? got : 0, size);
    } else {
        gameext_parseVoxelList(reinterpret_cast<const char*>(buffer), size);
    }
    memory_free(buffer);
}

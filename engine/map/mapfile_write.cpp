// Writing map files of versions 7 to 9.
//
// The file is built in memory, written beside the target under a temporary name, flushed to disk and
// renamed over the target, so that a full disk or a failing device never leaves a truncated map where
// the user's map was.

#include "engine/map/mapfile.h"
#include "engine/map/mapfile_local.h"

#include "engine/map/spritelist.h"

#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/safewrite.h"
#include "engine/core/testreset.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// Why the last write failed, for the user: the system's words for the error, or a short phrase.
char writeFailure[128];
void writeFailure_reset() {
    writeFailure[0] = 0;
}
const TestResetHook resetHook(writeFailure_reset);

void setWriteFailure(const char* reason) {
    snprintf(writeFailure, sizeof writeFailure, "%s", reason);
}

bool spriteSlot(int i) {
    return i >= 0 && i < MAXSPRITES;
}

// Unlinks sprite i from a family of lists whose list number it no longer names: its neighbours are
// joined, and any head that pointed at it moves on. Links outside the sprite slots count as none.
void unlinkAnywhere(int16_t* heads, int headCount, int16_t* prev, int16_t* next, int i) {
    const int p = prev[i], n = next[i];
    for (int h = 0; h < headCount; ++h) {
        if (heads[h] == i) heads[h] = static_cast<int16_t>(spriteSlot(n) ? n : -1);
    }
    if (spriteSlot(p) && next[p] == i) next[p] = static_cast<int16_t>(spriteSlot(n) ? n : -1);
    if (spriteSlot(n) && prev[n] == i) prev[n] = static_cast<int16_t>(spriteSlot(p) ? p : -1);
}

void linkAtHead(int16_t& head, int16_t* prev, int16_t* next, int i) {
    prev[i] = -1;
    next[i] = head;
    if (head >= 0) prev[head] = static_cast<int16_t>(i);
    head = static_cast<int16_t>(i);
}

// Moves sprites whose status or sector names no list into status or sector list 0.
void repairSpriteNumbers() {
    for (int i = 0; i < MAXSPRITES; ++i) {
        sprite& s = sprites[i];
        if (s.statnum < 0 || s.statnum > MAXSTATUS) {
            LOG_F(LOG_ERROR, "Map error: sprite #%d(%d,%d) with illegal statnum (%d)", i, s.x, s.y,
                  s.statnum);
            // Leaving the free list's tail makes the slot before it the tail, so that the free slots
            // before it stay reachable when deletesprite appends there.
            const int before = prevspritestat[i];
            unlinkAnywhere(headspritestat, MAXSTATUS + 1, prevspritestat, nextspritestat, i);
            if (spriteFreeTail == i)
                spriteFreeTail = int16_t(spriteSlot(before) && nextspritestat[before] == -1 ? before : -1);
            linkAtHead(headspritestat[0], prevspritestat, nextspritestat, i);
            spriteSet(i, &sprite::statnum, 0);
        }
        if (s.sectnum < 0 || s.sectnum > MAXSECTORS) {
            LOG_F(LOG_ERROR, "Map error: sprite #%d(%d,%d) with illegal sectnum (%d)", i, s.x, s.y,
                  s.sectnum);
            unlinkAnywhere(headspritesect, MAXSECTORS + 1, prevspritesect, nextspritesect, i);
            linkAtHead(headspritesect[0], prevspritesect, nextspritesect, i);
            spriteSet(i, &sprite::sectnum, 0);
        }
    }
}

struct ByteWriter {
    std::vector<uint8_t>& out;
    void bytes(const void* data, size_t count) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + count);
    }
    void i16(int32_t value) {
        uint8_t le[2];
        byteorder_putLe16(le, uint32_t(value));
        bytes(le, sizeof le);
    }
    void i32(int32_t value) {
        uint8_t le[4];
        byteorder_putLe32(le, uint32_t(value));
        bytes(le, sizeof le);
    }
};

// Writes `data` to `filename` through a temporary file in the same folder, as the user's work unless
// `remade`. 0, or -1 with a message.
int replaceFile(const char* filename, const std::vector<uint8_t>& data, bool remade, SafeWriteLinks links) {
    SafeWriteFailure failure;
    // A replaced map keeps its permissions; a new one is readable by its owner only.
    const int written =
        remade ? safewrite_replaceFile(filename, data.data(), data.size(), 0600, &failure, links)
               : safewrite_replaceWork(filename, data.data(), data.size(), 0600, &failure, links);
    if (written == 0) return 0;
    setWriteFailure(strerror(failure.error));
    if (strcmp(failure.step, "open") == 0)
        LOG_F(LOG_ERROR, "Couldn't open file %s for writing: %s.", failure.path.c_str(),
              strerror(failure.error));
    else
        LOG_F(LOG_ERROR, "Couldn't write map file %s (%s failed): %s.", failure.path.c_str(), failure.step,
              strerror(failure.error));
    return -1;
}
} // namespace

const char* engineWriteMapFailure() {
    return writeFailure;
}

int engineWriteMap(const char* filename, const int32_t* startPosition, int16_t startAngle,
                   int16_t startSector, bool remade, SafeWriteLinks links) {
    writeFailure[0] = 0;
    if (!filename || !*filename) {
        setWriteFailure(strerror(ENOENT));
        LOG_F(LOG_ERROR, "Couldn't open file %s for writing: %s.", filename ? filename : "(null)",
              strerror(ENOENT));
        return -1;
    }
    if (numsectors < 0 || numsectors > MAXSECTORS || numwalls < 0 || numwalls > MAXWALLS) {
        LOG_F(LOG_ERROR, "Map error: %d sectors and %d walls do not fit a map file.", numsectors, numwalls);
        setWriteFailure("too many sectors or walls for a map file");
        return -1;
    }
    repairSpriteNumbers();

    int spritesInUse = 0;
    for (int i = 0; i < MAXSPRITES; ++i)
        spritesInUse += sprites[i].statnum != MAXSTATUS;

    // The lowest version that holds the map: the one older editors and games can read.
    if (yaxBunchCount > 0)
        mapFileVersion = 9;
    else if (numsectors > 1024 || numwalls > 8192 || spritesInUse > 4096)
        mapFileVersion = 8;
    else
        mapFileVersion = 7;

    std::vector<uint8_t> data;
    data.reserve(22 + 6 + size_t(numsectors) * sizeof(sector) + size_t(numwalls) * sizeof(wall) +
                 size_t(spritesInUse) * sizeof(sprite));
    ByteWriter out{data};
    out.i32(mapFileVersion);
    out.i32(startPosition[0]);
    out.i32(startPosition[1]);
    out.i32(startPosition[2]);
    out.i16(startAngle);
    out.i16(startSector);
    out.i16(numsectors);
    out.bytes(sectors, size_t(numsectors) * sizeof(sector));
    out.i16(numwalls);
    out.bytes(walls, size_t(numwalls) * sizeof(wall));
    out.i16(spritesInUse);
    for (int i = 0; i < MAXSPRITES; ++i) {
        if (sprites[i].statnum != MAXSTATUS) out.bytes(&sprites[i], sizeof(sprite));
    }
    return replaceFile(filename, data, remade, links);
}

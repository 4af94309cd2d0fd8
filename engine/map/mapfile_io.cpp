// Reading a map file whole into memory through the virtual file system.

#include "engine/map/mapfile_local.h"

#include "engine/core/byteorder.h"
#include "engine/core/log.h"
#include "engine/core/memory.h"
#include "engine/files/vfs.h"

// Opens a map through the virtual file system, reads its four-byte version, then loads the whole
// file into one heap buffer. The two reads share nothing but the handle, and each seeks back to
// the start, so the buffer begins with the version again and parsing starts at offset 4. The
// caller closes the handle and, after a successful read, frees the buffer.
int mapfile_open(const char* name, int searchMode) {
    return vfs_open(name, searchMode);
}

namespace {
// Reads up to `count` bytes from the position; the number read.
size_t readSome(int handle, uint8_t* buffer, size_t count) {
    // A single vfs_read may deliver less than was asked, so the loop continues until the count is
    // met or a read returns 0 or an error; callers detect a short file by comparing the result.
    size_t done = 0;
    while (done < count) {
        const size_t chunk = count - done < (size_t(1) << 30) ? count - done : size_t(1) << 30;
        const int32_t got = vfs_read(handle, buffer + done, int32_t(chunk));
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}
} // namespace

int mapfile_readVersion(int handle, int32_t* version) {
    uint8_t bytes[4];
    if (vfs_seek(handle, 0, 0) != 0 || readSome(handle, bytes, 4) != 4) return -1;
    *version = static_cast<int32_t>(byteorder_le32(bytes));
    return 0;
}

int mapfile_readAll(int handle, const char* name, MapFileBytes* bytes) {
    const int32_t length = vfs_length(handle);
    if (length < 0) {
        LOG_F(LOG_ERROR, "Couldn't read map file %s.", name);
        return -1;
    }
    if (uint64_t(length) > MAPFILE_MAX_BYTES) {
        LOG_F(LOG_ERROR, "Map file %s is too large (%d bytes).", name, length);
        return -1;
    }
    bytes->size = size_t(length);
    bytes->data = static_cast<uint8_t*>(memory_alloc(bytes->size ? bytes->size : 1));
    if (vfs_seek(handle, 0, 0) != 0 || readSome(handle, bytes->data, bytes->size) != bytes->size) {
        LOG_F(LOG_ERROR, "Couldn't read map file %s: short read.", name);
        // The buffer is released here because callers return at once on failure without freeing
        // it.
        mapfile_freeBytes(bytes);
        return -1;
    }
    return 0;
}

void mapfile_close(int handle) {
    vfs_close(handle);
}

void mapfile_freeBytes(MapFileBytes* bytes) {
    memory_free(bytes->data);
    bytes->data = nullptr;
    bytes->size = 0;
}

// Reading a map file whole into memory.

#include "engine/map/mapfile_local.h"

#include "engine/base/log.h"
#include "engine/base/memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int mapfile_open(const char* name, int) {
    if (!name) return -1;
    int fd;
    do {
        fd = open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

namespace {
// Reads up to `count` bytes at `offset`; the number read.
size_t readAt(int fd, uint8_t* buffer, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, buffer + done, count - done, offset + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    return done;
}
} // namespace

int mapfile_readVersion(int handle, int32_t* version) {
    uint8_t bytes[4];
    if (readAt(handle, bytes, 4, 0) != 4) return -1;
    *version = static_cast<int32_t>(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                    uint32_t(bytes[3]) << 24);
    return 0;
}

int mapfile_readAll(int handle, const char* name, MapFileBytes* bytes) {
    struct stat status;
    if (fstat(handle, &status) != 0 || status.st_size < 0) {
        LOG_F(LOG_ERROR, "Couldn't read map file %s.", name);
        return -1;
    }
    const uint64_t length = uint64_t(status.st_size);
    if (length > MAPFILE_MAX_BYTES) {
        LOG_F(LOG_ERROR, "Map file %s is too large (%llu bytes).", name, (unsigned long long)length);
        return -1;
    }
    bytes->size = size_t(length);
    bytes->data = static_cast<uint8_t*>(memory_alloc(bytes->size ? bytes->size : 1));
    if (readAt(handle, bytes->data, bytes->size, 0) != bytes->size) {
        LOG_F(LOG_ERROR, "Couldn't read map file %s: short read.", name);
        mapfile_freeBytes(bytes);
        return -1;
    }
    return 0;
}

void mapfile_close(int handle) {
    if (handle >= 0) close(handle);
}

void mapfile_freeBytes(MapFileBytes* bytes) {
    memory_free(bytes->data);
    bytes->data = nullptr;
    bytes->size = 0;
}

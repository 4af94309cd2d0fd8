// Opening a file the program names for itself without following a symbolic link under its name. Kept apart
// from the rest of the safe save, and free of log calls, so that the log can open its own file with it.
#include "engine/core/safewrite_own.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

uint64_t safewrite_randomBits() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) == ssize_t(sizeof bits)) return bits;
    // Without the system's random source: unique enough within one folder, as the names made with these
    // are created exclusively and a clash only means another draw.
    static uint64_t counter;
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (uint64_t(now.tv_sec) * 1000000007u) ^ uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 32) ^
           (++counter * 0x9E3779B97F4A7C15ull);
}

namespace {

std::string ownRandomDigits() {
    const uint64_t bits = safewrite_randomBits();
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// Puts a new empty file in the place of `path` (a symbolic link, or a file with other names) and returns
// it opened with `flags`. The file is made under a name of its own that nothing else has (created
// exclusively, never through a link) and renamed over `path`: the rename replaces the link itself, or that
// one name of a file, and never writes into what either leads to. -1 with errno.
int putOwnFileInPlace(const char* path, int flags, unsigned newFileMode) {
    const std::string target = path;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // Cut so that the made name fits a folder entry of 255 bytes.
    const std::string base = target.substr(folder.size()).substr(0, 200);
    for (int draws = 0; draws < 16; ++draws) {
        const std::string fresh = folder + "." + base + ".ostravel-own-" + ownRandomDigits();
        const int fd = open(fresh.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileMode);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (rename(fresh.c_str(), path) != 0) {
            const int error = errno;
            // Removed only while the name still holds the file made here.
            struct stat made, named;
            if (fstat(fd, &made) == 0 && lstat(fresh.c_str(), &named) == 0 && made.st_dev == named.st_dev &&
                made.st_ino == named.st_ino)
                unlink(fresh.c_str());
            close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

int safewrite_openOwnFile(const char* path, int flags, unsigned newFileMode, bool* replaced) {
    if (replaced) *replaced = false;
    // Emptied only once it is known to be the program's own file of this one name: O_TRUNC at the open
    // would empty every other name of a file with hard links.
    const bool empty = (flags & O_TRUNC) != 0;
    flags &= ~(O_TRUNC | O_CREAT | O_EXCL);
    const int fd = open(path, flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, newFileMode);
    if (fd >= 0) {
        struct stat status;
        if (fstat(fd, &status) != 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return -1;
        }
        if (!S_ISREG(status.st_mode) || status.st_nlink <= 1) {
            if (empty && S_ISREG(status.st_mode) && ftruncate(fd, 0) != 0) {
                const int error = errno;
                close(fd);
                errno = error;
                return -1;
            }
            return fd;
        }
        close(fd);
    } else {
        // O_NOFOLLOW refuses a link with ELOOP (EMLINK on the BSDs); any other refusal stands.
        const int error = errno;
        struct stat status;
        if (lstat(path, &status) != 0 || !S_ISLNK(status.st_mode)) {
            errno = error;
            return -1;
        }
    }
    const int made = putOwnFileInPlace(path, flags, newFileMode);
    if (made >= 0 && replaced) *replaced = true;
    return made;
}

// Replacing a file through a temporary file and a rename.
#include "engine/core/safewrite.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
bool writeAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t wrote = write(fd, data + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            if (wrote == 0) errno = ENOSPC;
            return false;
        }
        done += size_t(wrote);
    }
    return true;
}

// The folder that holds `path`, for syncing the rename ("." for a bare name).
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int fail(SafeWriteFailure* failure, const char* step, int error, const std::string& path) {
    if (failure) {
        failure->step = step;
        failure->error = error;
        failure->path = path;
    }
    return -1;
}
} // namespace

int safewrite_replaceFile(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure) {
    // Renaming over a symbolic link itself would leave the real file behind unchanged and turn the link
    // into a copy.
    std::string resolved = path;
    struct stat link;
    if (lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* real = realpath(path, nullptr)) {
            resolved = real;
            free(real);
        }
    }
    const char* target = resolved.c_str();
    struct stat existing;
    const bool targetExists = stat(target, &existing) == 0;
    if (targetExists && S_ISDIR(existing.st_mode)) return fail(failure, "open", EISDIR, resolved);

    std::string temporary = resolved + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(failure, "open", errno, resolved);
    fchmod(fd, targetExists ? (existing.st_mode & 07777) : (newFileMode & 07777));

    // Past a file-size limit (ulimit -f) the write would kill the program with SIGXFSZ and leave the
    // temporary file behind; ignored, the write fails with EFBIG and is reported like a full disk.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool signalChanged = sigaction(SIGXFSZ, &ignore, &previous) == 0;
    const char* failedStep = nullptr;
    if (!writeAll(fd, static_cast<const uint8_t*>(data), size))
        failedStep = "write";
    else if (fsync(fd) != 0)
        failedStep = "flush";
    int savedErrno = errno;
    if (close(fd) != 0 && !failedStep) {
        failedStep = "close";
        savedErrno = errno;
    }
    if (signalChanged) sigaction(SIGXFSZ, &previous, nullptr);
    if (!failedStep && rename(temporary.c_str(), target) != 0) {
        failedStep = "rename";
        savedErrno = errno;
    }
    if (failedStep) {
        unlink(temporary.c_str());
        return fail(failure, failedStep, savedErrno, resolved);
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int folder = open(folderOf(resolved).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}

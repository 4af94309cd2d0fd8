// Replacing a file through a temporary file and a rename.
#include "engine/core/safewrite.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

// The template of the temporary file beside `target`: the target's own name and a random suffix. The
// name is cut to leave room for the suffix, so that a target whose name is already as long as a folder
// entry allows still has a temporary name that fits.
std::string temporaryTemplate(const std::string& target) {
    static constexpr char suffix[] = ".XXXXXX";
    constexpr size_t suffixLength = sizeof suffix - 1;
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const long limit = pathconf(folderOf(target).c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > long(suffixLength) ? size_t(limit) : size_t(NAME_MAX);
    const size_t kept = std::min(target.size() - nameStart, nameMax - suffixLength);
    return target.substr(0, nameStart + kept) + suffix;
}

int fail(SafeWriteFailure* failure, const char* step, int error, const std::string& path) {
    if (failure) {
        failure->step = step;
        failure->error = error;
        failure->path = path;
    }
    return -1;
}
// Follows a chain of symbolic links to the path they finally name, which need not exist (a dangling
// link is saved through, creating its target). Relative link texts count from the link's folder.
// Returns -1 with errno ELOOP for a chain longer than 40 links.
int followLinks(const char* path, std::string* resolved) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link;
        if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            *resolved = current;
            return 0;
        }
        char text[4096];
        const ssize_t length = readlink(current.c_str(), text, sizeof text - 1);
        if (length < 0) return -1;
        text[length] = 0;
        if (text[0] == '/')
            current = text;
        else
            current = folderOf(current) + "/" + text;
    }
    errno = ELOOP;
    return -1;
}

// Whether the existing file may be written: the system's own check, and for the superuser, whom the
// system never refuses, the file's write bits, so that a file the user made read-only stays so.
bool mayWrite(const char* path, const struct stat& existing) {
    if (access(path, W_OK) != 0) return false;
    if (geteuid() == 0 && (existing.st_mode & 0222) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

// Rewrites a file that has more than one hard link in place, so that every name keeps seeing it. The
// new contents were saved beside it first; they stay there when the rewrite fails.
const char* rewriteInPlace(const char* target, const uint8_t* data, size_t size, int* error) {
    const int fd = open(target, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return "open";
    }
    const char* failedStep = nullptr;
    if (!writeAll(fd, data, size))
        failedStep = "write";
    else if (ftruncate(fd, off_t(size)) != 0)
        failedStep = "write";
    else if (fsync(fd) != 0)
        failedStep = "flush";
    *error = errno;
    if (close(fd) != 0 && !failedStep) {
        failedStep = "close";
        *error = errno;
    }
    return failedStep;
}
} // namespace

int safewrite_replaceFile(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure) {
    // Renaming over a symbolic link itself would leave the real file behind unchanged and turn the link
    // into a copy; a dangling link is saved through as well, creating the file it names.
    std::string resolved;
    if (followLinks(path, &resolved) != 0) return fail(failure, "open", errno, path);
    const char* target = resolved.c_str();
    struct stat existing;
    const bool targetExists = stat(target, &existing) == 0;
    if (targetExists && S_ISDIR(existing.st_mode)) return fail(failure, "open", EISDIR, resolved);
    // A device, FIFO or socket is no file to replace: the rename would put a regular file in its place
    // (for the superuser, a settings file linked to /dev/null would replace /dev/null itself).
    if (targetExists && !S_ISREG(existing.st_mode)) return fail(failure, "open", EINVAL, resolved);
    // The rename would replace a file the user may not write (or made read-only) without asking.
    if (targetExists && !mayWrite(target, existing)) return fail(failure, "open", errno, resolved);

    std::string temporary = temporaryTemplate(resolved);
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail(failure, "open", errno, resolved);
    if (targetExists && (existing.st_uid != geteuid() || existing.st_gid != getegid())) {
        // The replacement keeps the file's owner and group where the system allows it (the group alone
        // when the owner cannot be given away); otherwise the file now belongs to the saving user.
        if (fchown(fd, existing.st_uid, existing.st_gid) != 0 && fchown(fd, uid_t(-1), existing.st_gid) != 0)
            LOG_F(LOG_WARNING, "%s: its owner and group could not be kept (%s); it now belongs to you.",
                  target, strerror(errno));
        else if (struct stat now; fstat(fd, &now) == 0 && now.st_uid != existing.st_uid)
            LOG_F(LOG_WARNING, "%s: its owner could not be kept; it now belongs to you.", target);
    }
    // After fchown, which may clear the set-id bits.
    fchmod(fd, targetExists ? (existing.st_mode & 07777) : (newFileMode & 07777));

    // Past a file-size limit (ulimit -f) the write would kill the program with SIGXFSZ and leave the
    // temporary file behind; ignored, the write fails with EFBIG and is reported like a full disk.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool signalChanged = sigaction(SIGXFSZ, &ignore, &previous) == 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const char* failedStep = nullptr;
    if (!writeAll(fd, bytes, size))
        failedStep = "write";
    else if (fsync(fd) != 0)
        failedStep = "flush";
    int savedErrno = errno;
    if (close(fd) != 0 && !failedStep) {
        failedStep = "close";
        savedErrno = errno;
    }
    const bool linked = targetExists && existing.st_nlink > 1;
    if (!failedStep && linked) {
        // Renaming would split the hard links: the other names would keep the old contents.
        failedStep = rewriteInPlace(target, bytes, size, &savedErrno);
        if (failedStep) {
            if (signalChanged) sigaction(SIGXFSZ, &previous, nullptr);
            LOG_F(LOG_ERROR, "%s could not be rewritten in place; its new contents are kept in %s.", target,
                  temporary.c_str());
            return fail(failure, failedStep, savedErrno, resolved);
        }
        unlink(temporary.c_str());
    }
    if (signalChanged) sigaction(SIGXFSZ, &previous, nullptr);
    if (!failedStep && !linked && rename(temporary.c_str(), target) != 0) {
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

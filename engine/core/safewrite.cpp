// Replacing a file through a temporary file and a rename.
#include "engine/core/safewrite.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

void (*safewrite_beforeRenameHook)(const char* temporary);

namespace {
void safewrite_reset() {
    safewrite_beforeRenameHook = nullptr;
}
const TestResetHook resetHook(safewrite_reset);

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

constexpr size_t kRandomLength = 6; // the characters mkstemp puts in place of "XXXXXX"

// The temporary file's name beside `target` without its random suffix: the target's own name, cut to
// leave room for the suffix, so that a target whose name is already as long as a folder entry allows
// still has a temporary name that fits.
std::string temporaryStem(const std::string& target) {
    constexpr size_t suffixLength = 1 + kRandomLength;
    const size_t slash = target.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const long limit = pathconf(folderOf(target).c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > long(suffixLength) ? size_t(limit) : size_t(NAME_MAX);
    const size_t kept = std::min(target.size() - nameStart, nameMax - suffixLength);
    return target.substr(0, nameStart + kept);
}

// Whether the six characters after a temporary name's dot are a suffix this program makes: letters and
// digits (mkstemp's alphabet) of at least two of the kinds lower case, upper case and digits. A suffix of
// one kind only (about one mkstemp draw in a hundred, drawn again when making a temporary file) is more
// likely part of a name the user gave, such as "e1l1.map.backup" or "e1l1.map.202612".
bool isTemporarySuffix(const char* suffix) {
    if (strlen(suffix) != kRandomLength) return false;
    unsigned kinds = 0;
    for (size_t i = 0; i < kRandomLength; ++i) {
        const char c = suffix[i];
        if (c >= 'a' && c <= 'z')
            kinds |= 1;
        else if (c >= 'A' && c <= 'Z')
            kinds |= 2;
        else if (c >= '0' && c <= '9')
            kinds |= 4;
        else
            return false;
    }
    return kinds != 1 && kinds != 2 && kinds != 4;
}

// Whether a folder entry is named as a temporary file of the file whose name (as cut for a temporary) is
// `stemName`: that name, a dot and a temporary suffix.
bool isTemporaryName(const char* name, const std::string& stemName) {
    if (strncmp(name, stemName.c_str(), stemName.size()) != 0) return false;
    return name[stemName.size()] == '.' && isTemporarySuffix(name + stemName.size() + 1);
}

// Makes the temporary file beside `target`, open for writing, with a name a later clean-up knows (see
// isTemporarySuffix; after 20 draws, which never happens in practice, the last one is kept). Returns the
// descriptor, or -1 with errno set.
int makeTemporary(const std::string& target, std::string* temporary) {
    const std::string stem = temporaryStem(target);
    for (int draw = 1;; ++draw) {
        *temporary = stem + ".XXXXXX";
        const int fd = mkostemp(temporary->data(), O_CLOEXEC);
        if (fd < 0 || draw == 20 || isTemporarySuffix(temporary->c_str() + stem.size() + 1)) return fd;
        unlink(temporary->c_str());
        close(fd);
    }
}

bool newerThan(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

// Calls `found` with each left-over temporary file of `target` (its path and status), holding its lock
// during the call, so that no replace starting meanwhile can take it for its own. A temporary file whose
// lock another process holds belongs to a replace still running and is passed over; so is anything that
// is not a regular file (opened without following links and without waiting, so that a FIFO or device
// of a matching name is never touched).
template <typename Found> void forEachLeftover(const std::string& target, Found&& found) {
    const std::string stem = temporaryStem(target);
    const size_t slash = stem.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : stem.substr(0, slash + 1);
    const std::string stemName = stem.substr(prefix.size());
    DIR* folder = opendir(folderOf(target).c_str());
    if (!folder) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder))
        if (isTemporaryName(entry->d_name, stemName)) names.push_back(prefix + entry->d_name);
    closedir(folder);
    for (const std::string& name : names) {
        struct stat named;
        if (lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        if (fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
            flock(fd, LOCK_EX | LOCK_NB) == 0)
            found(name, opened);
        close(fd);
    }
}

// Removes the temporary files earlier replaces of `target` left behind.
void removeLeftovers(const std::string& target) {
    forEachLeftover(target, [](const std::string& name, const struct stat& opened) {
        // The name may have been taken by another file since it was opened.
        struct stat now;
        if (lstat(name.c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev)
            return;
        if (unlink(name.c_str()) == 0)
            LOG_F(LOG_INFO, "Removed %s, left by a save that did not finish.", name.c_str());
    });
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

    std::string temporary;
    const int fd = makeTemporary(resolved, &temporary);
    if (fd < 0) return fail(failure, "open", errno, resolved);
    // Held until the temporary file is renamed or removed, so that the clean-up of another replace of
    // this file (another editor saving the same map) knows it from one left by a killed save. A second
    // descriptor, because the writing one is closed before the rename to hear of a failed close.
    const int lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd >= 0) flock(lockFd, LOCK_EX | LOCK_NB);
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
    if (!failedStep && safewrite_beforeRenameHook) safewrite_beforeRenameHook(temporary.c_str());
    // A file with other hard links is renamed over too: rewriting it in place would leave it half new
    // under every name if the program were killed during the copy.
    if (!failedStep && rename(temporary.c_str(), target) != 0) {
        failedStep = "rename";
        savedErrno = errno;
    }
    if (failedStep) {
        unlink(temporary.c_str());
        if (lockFd >= 0) close(lockFd);
        return fail(failure, failedStep, savedErrno, resolved);
    }
    if (lockFd >= 0) close(lockFd);
    if (targetExists && existing.st_nlink > 1)
        LOG_F(LOG_WARNING,
              "%s was saved as a new file: its other names (%d hard links) keep the old contents.", target,
              int(existing.st_nlink - 1));
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const int folder = open(folderOf(resolved).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    removeLeftovers(resolved);
    return 0;
}

std::vector<std::string> safewrite_leftovers(const char* path, bool newerOnly) {
    std::vector<std::string> found;
    std::string resolved;
    if (followLinks(path, &resolved) != 0) return found;
    struct stat file;
    const bool fileExists = stat(resolved.c_str(), &file) == 0;
    if (newerOnly && !fileExists) return found;
    std::vector<std::pair<struct stat, std::string>> listed;
    forEachLeftover(resolved, [&](const std::string& name, const struct stat& leftover) {
        if (!newerOnly || newerThan(leftover, file)) listed.emplace_back(leftover, name);
    });
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return newerThan(a.first, b.first); });
    for (const auto& entry : listed)
        found.push_back(entry.second);
    return found;
}

// Replacing a file through a temporary file and a rename.
#include "engine/core/safewrite.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

void (*safewrite_beforeRenameHook)(const char* temporary);
bool safewrite_useUnnamedFiles;

namespace {
void safewrite_reset() {
    safewrite_beforeRenameHook = nullptr;
    safewrite_useUnnamedFiles = true;
}
const TestResetHook resetHook(safewrite_reset);
const bool startState = (safewrite_reset(), true);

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

std::string baseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary file is named "<stem>.ostravel-save-<random><check>": the stem is the target's own name,
// cut to leave room for the rest in a folder entry; the random part is 12 lower-case hexadecimal digits;
// the check is 8 more, a hash of the random part, the target's whole name and the temporary file's inode
// number. A clean-up takes nothing for a left-over temporary file unless the check holds for the file
// found under the name, so that no name a user gives a file of their own (or a copy made of a leftover)
// is ever taken for one. While it is made, a temporary file that cannot be made without a name is first
// created under "<stem>.ostravel-new-<random>", which no clean-up looks at, and renamed to its checked
// name once it is locked.
constexpr char kSaveMark[] = ".ostravel-save-";
constexpr char kNewMark[] = ".ostravel-new-";
constexpr size_t kRandomDigits = 12, kCheckDigits = 8;
constexpr size_t kSuffixLength = sizeof kSaveMark - 1 + kRandomDigits + kCheckDigits;

// The temporary file's name beside `target` without its suffix (see above), so that a target whose name
// is already as long as a folder entry allows still has a temporary name that fits.
std::string temporaryStem(const std::string& target) {
    const size_t nameStart = target.size() - baseNameOf(target).size();
    const long limit = pathconf(folderOf(target).c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > long(kSuffixLength) ? size_t(limit) : size_t(NAME_MAX);
    const size_t kept = std::min(target.size() - nameStart, nameMax - kSuffixLength);
    return target.substr(0, nameStart + kept);
}

std::string randomDigits() {
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != ssize_t(sizeof bits)) {
        // Without the system's random source: unique enough within one folder, as the names made are
        // created exclusively and a clash only means another draw.
        static uint64_t counter;
        struct timespec now = {};
        clock_gettime(CLOCK_REALTIME, &now);
        bits = (uint64_t(now.tv_sec) * 1000000007u) ^ uint64_t(now.tv_nsec) ^ (uint64_t(getpid()) << 32) ^
               (++counter * 0x9E3779B97F4A7C15ull);
    }
    char text[kRandomDigits + 1];
    snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
    return text;
}

// The check digits of a temporary file's name (FNV-1a, folded to 32 bits).
std::string checkDigits(const std::string& random, const std::string& targetName, ino_t inode) {
    const std::string text =
        random + "/" + targetName + "/" + std::to_string(static_cast<unsigned long long>(inode));
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= uint8_t(c);
        hash *= 0x100000001b3ull;
    }
    char digits[kCheckDigits + 1];
    snprintf(digits, sizeof digits, "%08x", unsigned(uint32_t(hash ^ (hash >> 32))));
    return digits;
}

bool isLowerHex(const char* text, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    return true;
}

// The random part of a folder entry named as a temporary file of the file whose stem (as cut for a
// temporary) is `stemName`, or empty when the entry is not named so. The check is not looked at here.
std::string temporaryRandom(const char* name, const std::string& stemName) {
    const size_t markLength = sizeof kSaveMark - 1;
    if (strncmp(name, stemName.c_str(), stemName.size()) != 0) return std::string();
    const char* rest = name + stemName.size();
    if (strncmp(rest, kSaveMark, markLength) != 0) return std::string();
    rest += markLength;
    if (strlen(rest) != kRandomDigits + kCheckDigits || !isLowerHex(rest, kRandomDigits + kCheckDigits))
        return std::string();
    return std::string(rest, kRandomDigits);
}

bool newerThan(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

// Whether some process (this one included) has the file open for writing, for a descriptor opened
// read-only: the system refuses a read lease exactly then. On success the lease stays held, so that no
// writer can open the file unseen until releaseLease; *leased tells. Where leases cannot be had (a file
// system without them, a file of another owner) the answer is no, and the lock every saving program
// holds on its temporary file is what counts. A lease broken by an opener would be signalled with SIGIO,
// whose default ends the program: it is ignored while the lease is held.
bool openForWriting(int fd, bool* leased, struct sigaction* previous) {
    *leased = false;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(SIGIO, &ignore, previous) != 0) return false;
    if (fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        *leased = true;
        return false;
    }
    const bool busy = errno == EAGAIN;
    sigaction(SIGIO, previous, nullptr);
    return busy;
}

void releaseLease(int fd, bool leased, const struct sigaction& previous) {
    if (!leased) return;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    sigaction(SIGIO, &previous, nullptr);
}

// Calls `found` with each left-over temporary file of `target` (its path, its status and a descriptor
// open for reading), holding its lock during the call so that no replace starting meanwhile can take it
// for its own. Only a regular file (looked at without following links, opened without waiting, so that
// a FIFO or device of a matching name is never touched) whose name's check holds for the file under it
// counts; one whose lock another descriptor holds belongs to a replace still running and is passed over.
template <typename Found> void forEachLeftover(const std::string& target, Found&& found) {
    const std::string stem = temporaryStem(target);
    const std::string targetName = baseNameOf(target);
    const std::string prefix = stem.substr(0, stem.size() - baseNameOf(stem).size());
    const std::string stemName = stem.substr(prefix.size());
    DIR* folder = opendir(folderOf(target).c_str());
    if (!folder) return;
    std::vector<std::pair<std::string, std::string>> names; // path, random part
    while (const dirent* entry = readdir(folder)) {
        std::string random = temporaryRandom(entry->d_name, stemName);
        if (!random.empty()) names.emplace_back(prefix + entry->d_name, std::move(random));
    }
    closedir(folder);
    for (const auto& [name, random] : names) {
        struct stat named;
        if (lstat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) continue;
        const std::string expected =
            stemName + kSaveMark + random + checkDigits(random, targetName, named.st_ino);
        if (baseNameOf(name) != expected) continue;
        const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        // A replace holds its lock from before its temporary file has this name until after the rename
        // that takes the name away: a file locked here that still has the name is no running replace's.
        struct stat opened, now;
        if (fstat(fd, &opened) == 0 && sameFile(opened, named) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            lstat(name.c_str(), &now) == 0 && sameFile(now, opened))
            found(name, opened, fd);
        close(fd);
    }
}

// Removes the temporary files earlier replaces of `target` left behind, of those that no other name,
// no writer and no running replace holds and that are no newer than the file was before this replace
// (`before`; none when it did not exist): one that is newer may hold work the file lacks, and is kept
// for the user to look at (the program that saves a file the user edits says so on the screen); once the
// file has been replaced again it is older, and the next replace removes it.
void removeLeftovers(const std::string& target, const struct stat* before) {
    forEachLeftover(target, [&](const std::string& name, const struct stat& opened, int fd) {
        if (!before || newerThan(opened, *before)) {
            LOG_F(LOG_INFO, "Kept %s, left by a save that did not finish: it is newer than %s was.",
                  name.c_str(), target.c_str());
            return;
        }
        bool leased = false;
        struct sigaction previous = {};
        if (openForWriting(fd, &leased, &previous)) return;
        // The name may have been given to another file since it was opened, or the file another name.
        struct stat now;
        if (lstat(name.c_str(), &now) == 0 && sameFile(now, opened) && now.st_nlink == 1 &&
            unlink(name.c_str()) == 0)
            LOG_F(LOG_INFO, "Removed %s, left by a save that did not finish.", name.c_str());
        releaseLease(fd, leased, previous);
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

// Removes `path` when it is still the file `status` describes: a file this replace made itself.
void removeIfOurs(const std::string& path, const struct stat& status) {
    struct stat now;
    if (lstat(path.c_str(), &now) == 0 && sameFile(now, status)) unlink(path.c_str());
}

// A temporary file being written: its descriptor (open for writing and locked), its checked name and
// whether that name exists yet (an unnamed file gets it once its contents are complete).
struct Temporary {
    int fd = -1;
    std::string name;
    bool named = false;
    struct stat status = {};
};

// Makes the temporary file for `target`, locked before any clean-up could see it under a name it looks
// at: without a name where `unnamed` is asked and the file system allows it, else under a name no
// clean-up looks at and then renamed to its checked name. 0, or -1 with errno set.
int makeTemporary(const std::string& target, bool unnamed, Temporary* made) {
    const std::string stem = temporaryStem(target);
    const std::string targetName = baseNameOf(target);
    if (unnamed) {
        const int fd = open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            flock(fd, LOCK_EX | LOCK_NB);
            if (fstat(fd, &made->status) != 0) {
                const int error = errno;
                close(fd);
                errno = error;
                return -1;
            }
            const std::string random = randomDigits();
            made->fd = fd;
            made->name = stem + kSaveMark + random + checkDigits(random, targetName, made->status.st_ino);
            made->named = false;
            return 0;
        }
    }
    for (int draw = 0; draw < 8; ++draw) {
        const std::string random = randomDigits();
        const std::string fresh = stem + kNewMark + random;
        const int fd = open(fresh.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return -1;
        flock(fd, LOCK_EX | LOCK_NB);
        struct stat status;
        int error = 0;
        std::string name;
        if (fstat(fd, &status) != 0) {
            error = errno;
        } else {
            name = stem + kSaveMark + random + checkDigits(random, targetName, status.st_ino);
            if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0 &&
                ((errno != EINVAL && errno != ENOSYS) || rename(fresh.c_str(), name.c_str()) != 0))
                error = errno;
        }
        if (error) {
            if (fstat(fd, &status) == 0) removeIfOurs(fresh, status);
            close(fd);
            if (error == EEXIST) continue;
            errno = error;
            return -1;
        }
        made->fd = fd;
        made->name = name;
        made->named = true;
        made->status = status;
        return 0;
    }
    errno = EEXIST;
    return -1;
}

// Gives an unnamed temporary file its checked name. 0, or -1.
int nameTemporary(Temporary* made) {
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", made->fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, made->name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        linkat(made->fd, "", AT_FDCWD, made->name.c_str(), AT_EMPTY_PATH) != 0)
        return -1;
    made->named = true;
    return 0;
}

enum ReplaceResult {
    REPLACED = 0,
    FAILED = -1,
    LOST = 1,           // the temporary file was taken away before its rename: make another
    UNNAMED_REFUSED = 2 // an unnamed file could not be given a name: make a named one instead
};

// One replace of `target` (which `existing`, when not null, describes) through one temporary file.
ReplaceResult replaceOnce(const std::string& target, const struct stat* existing, const void* data,
                          size_t size, unsigned newFileMode, bool unnamed, SafeWriteFailure* failure) {
    Temporary made;
    if (makeTemporary(target, unnamed, &made) != 0) {
        fail(failure, "open", errno, target);
        return FAILED;
    }
    // The lock is held until the temporary file is renamed or removed, so that the clean-up of another
    // replace of this file (another editor saving the same map) knows it from one left by a killed save.
    // A second descriptor, because the writing one is closed before the rename to hear of a failed close.
    const int lockFd = fcntl(made.fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) {
        const int error = errno;
        if (made.named) removeIfOurs(made.name, made.status);
        close(made.fd);
        fail(failure, "open", error, target);
        return FAILED;
    }
    if (existing && (existing->st_uid != geteuid() || existing->st_gid != getegid())) {
        // The replacement keeps the file's owner and group where the system allows it (the group alone
        // when the owner cannot be given away); otherwise the file now belongs to the saving user.
        if (fchown(made.fd, existing->st_uid, existing->st_gid) != 0 &&
            fchown(made.fd, uid_t(-1), existing->st_gid) != 0)
            LOG_F(LOG_WARNING, "%s: its owner and group could not be kept (%s); it now belongs to you.",
                  target.c_str(), strerror(errno));
        else if (struct stat now; fstat(made.fd, &now) == 0 && now.st_uid != existing->st_uid)
            LOG_F(LOG_WARNING, "%s: its owner could not be kept; it now belongs to you.", target.c_str());
    }
    // After fchown, which may clear the set-id bits.
    fchmod(made.fd, existing ? (existing->st_mode & 07777) : (newFileMode & 07777));

    // Past a file-size limit (ulimit -f) the write would kill the program with SIGXFSZ and leave the
    // temporary file behind; ignored, the write fails with EFBIG and is reported like a full disk.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    const bool signalChanged = sigaction(SIGXFSZ, &ignore, &previous) == 0;
    const char* failedStep = nullptr;
    if (!writeAll(made.fd, static_cast<const uint8_t*>(data), size))
        failedStep = "write";
    else if (fsync(made.fd) != 0)
        failedStep = "flush";
    int savedErrno = errno;
    const bool nameRefused = !failedStep && !made.named && nameTemporary(&made) != 0;
    if (close(made.fd) != 0 && !failedStep) {
        failedStep = "close";
        savedErrno = errno;
    }
    if (signalChanged) sigaction(SIGXFSZ, &previous, nullptr);
    if (nameRefused) {
        close(lockFd);
        return UNNAMED_REFUSED;
    }
    if (!failedStep && safewrite_beforeRenameHook) safewrite_beforeRenameHook(made.name.c_str());
    if (!failedStep) {
        // A name that no longer leads to this file was taken away (by hand, or by a program that does not
        // honour the lock); whatever it names now is not this replace's to rename.
        struct stat now;
        if (lstat(made.name.c_str(), &now) != 0 || !sameFile(now, made.status)) {
            close(lockFd);
            return LOST;
        }
        // A file with other hard links is renamed over too: rewriting it in place would leave it half
        // new under every name if the program were killed during the copy.
        if (rename(made.name.c_str(), target.c_str()) != 0) {
            if (errno == ENOENT) {
                close(lockFd);
                return LOST;
            }
            failedStep = "rename";
            savedErrno = errno;
        }
    }
    if (failedStep) {
        if (made.named) removeIfOurs(made.name, made.status);
        close(lockFd);
        fail(failure, failedStep, savedErrno, target);
        return FAILED;
    }
    close(lockFd);
    return REPLACED;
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

    bool unnamed = safewrite_useUnnamedFiles;
    // Someone taking the temporary file away gets a new one written, a few times; an unnamed file that
    // cannot be given a name, a named one instead.
    constexpr int kTries = 5;
    for (int tries = 1;; ++tries) {
        const ReplaceResult result = replaceOnce(resolved, targetExists ? &existing : nullptr, data, size,
                                                 newFileMode, unnamed, failure);
        if (result == FAILED) return -1;
        if (result == REPLACED) break;
        if (tries == kTries) return fail(failure, "rename", ENOENT, resolved);
        if (result == UNNAMED_REFUSED) {
            unnamed = false;
            continue;
        }
        LOG_F(LOG_INFO, "%s: the temporary file of this save was taken away; writing it again.", target);
    }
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
    removeLeftovers(resolved, targetExists ? &existing : nullptr);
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
    forEachLeftover(resolved, [&](const std::string& name, const struct stat& leftover, int) {
        if (!newerOnly || newerThan(leftover, file)) listed.emplace_back(leftover, name);
    });
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return newerThan(a.first, b.first); });
    for (const auto& entry : listed)
        found.push_back(entry.second);
    return found;
}

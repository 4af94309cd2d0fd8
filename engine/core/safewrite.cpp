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
#include <map>
#include <set>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

void (*safewrite_beforeRenameHook)(const char* temporary);
void (*safewrite_fileCallHook)(const char* call);
int (*safewrite_failCallHook)(const char* call);
time_t (*safewrite_clockHook)();
bool safewrite_useUnnamedFiles;

namespace {
// A folder that a sweep for reservations left (safewrite_removeReservations) looked through and found
// nothing in that could be one, with its times then: while they stay, no name was made, removed or
// renamed in it since, so nothing can have been left there since either.
struct SweptFolder {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {}, changed = {};
};
std::vector<SweptFolder> sweptClean;

void safewrite_reset() {
    sweptClean.clear();
    safewrite_beforeRenameHook = nullptr;
    safewrite_fileCallHook = nullptr;
    safewrite_failCallHook = nullptr;
    safewrite_clockHook = nullptr;
    safewrite_useUnnamedFiles = true;
}
const TestResetHook resetHook(safewrite_reset);
const bool startState = (safewrite_reset(), true);

// Tells the test hook of the file call about to be made.
void fileCall(const char* call) {
    if (safewrite_fileCallHook) safewrite_fileCallHook(call);
}

// The errno the test hook makes the file call `call` fail with, or 0.
int injected(const char* call) {
    return safewrite_failCallHook ? safewrite_failCallHook(call) : 0;
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        fileCall("write");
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

// A temporary file is named "<stem>.ostravel-save-<random><check>" once it holds the whole new contents:
// the stem is the target's own name, cut to leave room for the rest in a folder entry; the random part is
// 12 lower-case hexadecimal digits; the check is 8 more, a hash of the random part, the target's whole
// name and the temporary file's identity (its inode number and birth time: fileIdentity). A clean-up takes
// nothing for a left-over temporary file unless the check holds for the file found under the name, so that no
// name a user gives a file of their own (or a copy made of a leftover) is ever taken for one. A temporary
// file that cannot be made without a name is created empty under "<stem>.ostravel-new-<random><check>", whose
// check (made before the file, so without an inode) is of the random part and the target's name alone,
// renamed at once, when locked, to
// "<stem>.ostravel-part-<random><check>" (checked like the first kind), written under that name, and given
// its ".ostravel-save-" name once its contents are complete. So a file of the first kind always holds a
// whole save, one of the "part" kind a save that stopped part-way (as a file without a name would, which
// the system drops), and one of the "new" kind nothing: only an empty one counts.
constexpr char kSaveMark[] = ".ostravel-save-";
constexpr char kNewMark[] = ".ostravel-new-";
constexpr char kPartMark[] = ".ostravel-part-";
static_assert(sizeof kPartMark <= sizeof kSaveMark && sizeof kNewMark <= sizeof kSaveMark);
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
    const uint64_t bits = safewrite_randomBits();
    char text[kRandomDigits + 1];
    snprintf(text, sizeof text, "%012llx", static_cast<unsigned long long>(bits & 0xFFFFFFFFFFFFull));
    return text;
}

// What tells the file open as `fd` (described by `status`) from any other that may later have the same
// inode number: the number, and the inode's birth time where the file system keeps one (else its
// generation, where it tells it). A file made under a name a removed leftover had may be given the very
// inode that leftover had (ext4 reuses a freed number at once), but never its birth time. Where the system
// tells neither (some FUSE file systems), the number alone, and *strong (when given) is false: a file
// made there under a removed leftover's name may pass for it.
std::string fileIdentity(int fd, const struct stat& status, bool* strong = nullptr) {
    std::string identity = std::to_string(static_cast<unsigned long long>(status.st_ino));
    if (strong) *strong = true;
    if (injected("identity")) {
        if (strong) *strong = false;
        return identity;
    }
    struct statx extended = {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME)) {
        identity += "/" + std::to_string(static_cast<long long>(extended.stx_btime.tv_sec)) + "." +
                    std::to_string(extended.stx_btime.tv_nsec);
        return identity;
    }
    int generation = 0;
    if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
        identity += "#" + std::to_string(generation);
    else if (strong)
        *strong = false;
    return identity;
}

// The check digits of a temporary file's name (FNV-1a, folded to 32 bits): of its random part, the
// target's name and, but for a file checked before it exists, the file's identity (fileIdentity).
std::string checkDigits(const std::string& random, const std::string& targetName,
                        const std::string& identity) {
    const std::string text = random + "/" + targetName + "/" + identity;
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

// A folder entry named as a temporary file: "<stem><mark><random><check>".
struct Candidate {
    std::string path;       // the folder as the caller wrote it, and the entry's name
    std::string stem;       // the entry's name before the mark
    std::string targetName; // the name the check is made of
    std::string random;
    bool whole = true;  // ".ostravel-save-"; else a save that stopped part-way:
    bool fresh = false; // ".ostravel-new-" (checked without an inode; counts only when empty), or
                        // ".ostravel-part-"
};

// Splits a folder entry's name into its stem and random part when it is named as a temporary file of
// either kind (the check is not looked at here). False when it is not.
bool splitTemporaryName(const char* name, Candidate* out) {
    const size_t length = strlen(name);
    const size_t digits = kRandomDigits + kCheckDigits;
    if (length <= digits || !isLowerHex(name + length - digits, digits)) return false;
    for (const char* mark : {kSaveMark, kPartMark, kNewMark}) {
        const size_t markLength = strlen(mark);
        if (length < digits + markLength + 1) continue;
        const size_t stemLength = length - digits - markLength;
        if (strncmp(name + stemLength, mark, markLength) != 0) continue;
        const bool whole = mark == kSaveMark;
        out->fresh = mark == kNewMark;
        out->stem.assign(name, stemLength);
        out->random.assign(name + stemLength + markLength, kRandomDigits);
        out->whole = whole;
        return true;
    }
    return false;
}

// Whether `file` was saved after `leftover` was last written: its modification time and its status
// change time both later. The modification time alone is no proof: a file unpacked from an archive made
// ahead of the local clock (or copied with its times) carries a time the system never gave it, but the
// status change time is always the system's own.
bool savedAfter(const struct stat& file, const struct stat& leftover) {
    const auto later = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
    };
    return later(file.st_mtim, leftover.st_mtim) && later(file.st_ctim, leftover.st_mtim);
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
    const int refused = injected("lease");
    if (!refused && fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
        *leased = true;
        return false;
    }
    const bool busy = !refused && errno == EAGAIN;
    sigaction(SIGIO, previous, nullptr);
    return busy;
}

// Whether a lease openForWriting took is still whole: a program that opened the file for writing since
// then is held back until the lease is released, and breaks it.
bool leaseHolds(int fd, bool leased) {
    return !leased || fcntl(fd, F_GETLEASE) == F_RDLCK;
}

void releaseLease(int fd, bool leased, const struct sigaction& previous) {
    if (!leased) return;
    fcntl(fd, F_SETLEASE, F_UNLCK);
    sigaction(SIGIO, &previous, nullptr);
}

// What a SafeWriteBatch keeps while it lives: the names of each folder listed (by the prefix its files are
// written with), and the bytes of the one file leftovers were last compared with, with the status that
// tells whether it has changed since it was read. One file only: an open compares the leftovers of every
// map in its folder, and holding each map read until the folder is done would take as much memory as the
// folder's maps together; the leftovers of one file are compared one after another (see
// safewrite_keepLeftovers), so that each file is still read once.
struct ReadFile {
    std::string path;
    struct stat status = {};
    std::vector<uint8_t> bytes;
};
struct Batch {
    int depth = 0;
    std::map<std::string, std::vector<std::string>> listings;
    std::set<std::string> swept; // the folders safewrite_removeReservations has looked through
    ReadFile file;
};
Batch batch;

// The names in the folder written as `prefix` (with a trailing '/', or empty for the working folder), from
// the batch's listing of it where one lives and `cached` is asked (else listed into *scratch). The
// listing is lent, not copied: a folder of many maps is asked about once per file.
const std::vector<std::string>& folderNames(const std::string& prefix, bool cached,
                                            std::vector<std::string>* scratch) {
    const bool batched = cached && batch.depth > 0;
    if (batched) {
        const auto found = batch.listings.find(prefix);
        if (found != batch.listings.end()) return found->second;
    }
    std::vector<std::string>& names = batched ? batch.listings[prefix] : *scratch;
    names.clear();
    fileCall("list folder");
    if (DIR* folder = opendir(prefix.empty() ? "." : prefix.c_str())) {
        while (const dirent* entry = readdir(folder))
            names.emplace_back(entry->d_name);
        closedir(folder);
    }
    return names;
}

// The temporary-file entries of `folder` (written with a trailing '/' or empty for the working folder),
// by name only: those of `target` (its stem as cut for a temporary file) when it is given, and those of
// every other name `wanted` accepts when that is given (a stem that was cut is not the name of its file,
// whose check then fails: such a file's leftovers are found through the file itself). From the batch's
// listing where `cached` is asked.
std::vector<Candidate> listCandidates(const std::string& prefix, const std::string* target,
                                      bool (*wanted)(const char* name), bool cached) {
    std::vector<Candidate> found;
    std::string stemName, targetName;
    if (target) {
        stemName = baseNameOf(temporaryStem(*target));
        targetName = baseNameOf(*target);
    }
    std::vector<std::string> scratch;
    for (const std::string& name : folderNames(prefix, cached, &scratch)) {
        Candidate c;
        if (!splitTemporaryName(name.c_str(), &c)) continue;
        const bool own = target && c.stem == stemName;
        if (!own && !(wanted && wanted(c.stem.c_str()))) continue;
        c.targetName = own ? targetName : c.stem;
        c.path = prefix + name;
        found.push_back(std::move(c));
    }
    return found;
}

// The name of `c`'s file under `mark`, its check made of `identity`.
std::string nameWith(const Candidate& c, const char* mark, const std::string& identity) {
    const size_t folderLength = c.path.size() - baseNameOf(c.path).size();
    return c.path.substr(0, folderLength) + c.stem + mark + c.random +
           checkDigits(c.random, c.targetName, identity);
}

// A replace that names its temporary file by a link and the removal of the old name (where the system has
// no rename that refuses to replace) and is killed between the two leaves one whole file under both its
// ".ostravel-part-" and its ".ostravel-save-" name. Those two names of one file are one leftover: the
// part-way name goes (the file is as whole under the other), so that it is kept or removed as any whole
// one. `opened` describes the whole one, open as `fd`, and is brought up to date. Only the twin name whose
// check holds for this very file is taken away.
void dropTwinName(const Candidate& c, int fd, const std::string& identity, struct stat* opened) {
    if (!c.whole || opened->st_nlink != 2) return;
    const std::string twin = nameWith(c, kPartMark, identity);
    struct stat named;
    if (lstat(twin.c_str(), &named) != 0 || !sameFile(named, *opened)) return;
    fileCall("clean up");
    if (unlink(twin.c_str()) == 0)
        LOG_F(LOG_INFO, "Removed %s, the second name of %s, left by a save that did not finish.",
              twin.c_str(), c.path.c_str());
    fstat(fd, opened);
}

// Calls `found` with the candidate when it is a left-over temporary file (its status and a descriptor
// open for reading), holding its lock during the call so that no replace starting meanwhile can take it
// for its own. Only a regular file (looked at without following links, opened without waiting, so that
// a FIFO or device of a matching name is never touched) whose name's check holds for the file under it
// counts; one whose lock another descriptor holds belongs to a replace still running and is passed over.
template <typename Found> void holdLeftover(const Candidate& c, Found&& found) {
    struct stat named;
    if (lstat(c.path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return;
    if (c.fresh && (named.st_size != 0 || c.path != nameWith(c, kNewMark, "0"))) return;
    const int fd = open(c.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    // A replace holds its lock from before its temporary file has either name until after the rename
    // that takes the name away: a file locked here that still has the name is no running replace's.
    struct stat opened, now;
    if (fstat(fd, &opened) == 0 && sameFile(opened, named) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(c.path.c_str(), &now) == 0 && sameFile(now, opened)) {
        bool strong = true;
        const std::string identity = c.fresh ? std::string() : fileIdentity(fd, opened, &strong);
        if (!c.whole && !c.fresh && !strong) {
            // A file made under a removed part-way leftover's name may get its inode number, and nothing
            // else tells them apart here: such a name may be the user's, and is theirs to remove.
            LOG_F(LOG_INFO, "Left %s as it is: this file system cannot tell it from a file of yours.",
                  c.path.c_str());
        } else if (c.fresh || c.path == nameWith(c, c.whole ? kSaveMark : kPartMark, identity)) {
            dropTwinName(c, fd, identity, &opened);
            found(opened, fd);
        }
    }
    close(fd);
}

// Whether the held leftover (`opened`, its descriptor `fd`) is free to be taken away: one name only and
// open for writing nowhere. The lease that tells is released by the caller (see openForWriting).
bool freeToTake(const std::string& path, const struct stat& opened, int fd, bool* leased,
                struct sigaction* previous) {
    if (openForWriting(fd, leased, previous)) return false;
    // The name may have been given to another file since it was opened, or the file another name.
    struct stat now;
    return lstat(path.c_str(), &now) == 0 && sameFile(now, opened) && now.st_nlink == 1;
}

// Whether the file open as `fd` holds exactly the `size` bytes at `data`.
bool holdsBytes(int fd, const uint8_t* data, size_t size) {
    struct stat status;
    if (fstat(fd, &status) != 0 || uint64_t(status.st_size) != uint64_t(size)) return false;
    uint8_t chunk[65536];
    for (size_t done = 0; done < size;) {
        const ssize_t got = pread(fd, chunk, std::min(sizeof chunk, size - done), off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || memcmp(chunk, data + done, size_t(got)) != 0) return false;
        done += size_t(got);
    }
    return true;
}

bool sameStatus(const struct stat& a, const struct stat& b) {
    return sameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the leftover open as `fd` holds the same bytes as `file` (false when that cannot be read). The
// file is read only when the two sizes agree, and then whole (these are maps and their tag labels), once
// while a batch lives and the file does not change.
bool sameBytesAs(int fd, const std::string& file) {
    const int other = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (other < 0) return false;
    struct stat a, b;
    if (fstat(fd, &a) != 0 || fstat(other, &b) != 0 || !S_ISREG(b.st_mode) || a.st_size != b.st_size) {
        close(other);
        return false;
    }
    ReadFile read;
    ReadFile* known = &read;
    if (batch.depth > 0) {
        known = &batch.file;
        if (known->path == file && sameStatus(known->status, b)) {
            close(other);
            return holdsBytes(fd, known->bytes.data(), known->bytes.size());
        }
    }
    // The bytes of the file read before go first, so that no two files are held at once.
    known->path = file;
    known->status = {};
    known->bytes.clear();
    known->bytes.shrink_to_fit();
    fileCall("read file");
    known->bytes.assign(size_t(b.st_size), 0);
    bool whole = true;
    for (size_t done = 0; whole && done < known->bytes.size();) {
        const ssize_t got = pread(other, known->bytes.data() + done, known->bytes.size() - done, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        whole = got > 0;
        if (whole) done += size_t(got);
    }
    close(other);
    if (!whole) return false;
    known->status = b;
    return holdsBytes(fd, known->bytes.data(), known->bytes.size());
}

// Removes the temporary files earlier replaces of `target` left behind, of those that no other name,
// no writer and no running replace holds: one that stopped part-way (it holds no whole file), and a whole
// one that holds nothing the file lacks. For a file that holds the user's work (`work`; `data` and
// `size` are the bytes just written) that is one of exactly those bytes, and no clock decides it: a date any
// program may set (touch, an archive dated ahead) is no proof that the file was saved after the leftover. For
// a file the program remakes for itself (not `work`), one the file was saved after (`before`, the file before
// this replace; none when it did not exist). Any other whole one may hold work the file lacks, and is kept
// (the program that saves a file the user edits moves it to a name of its own first, and says so); a
// remade file's is older once the file has been replaced again, and the next replace removes it.
void removeLeftovers(const std::string& target, const struct stat* before, bool work, const void* data,
                     size_t size) {
    const std::string folder = folderOf(target);
    const std::string prefix = target.size() == baseNameOf(target).size() ? "" : folder + "/";
    for (const Candidate& c : listCandidates(prefix, &target, nullptr, false))
        holdLeftover(c, [&](const struct stat& opened, int fd) {
            if (c.whole && !work && !(before && savedAfter(*before, opened))) {
                LOG_F(LOG_INFO, "Kept %s, left by a save that did not finish: %s was not saved after it.",
                      c.path.c_str(), target.c_str());
                return;
            }
            // The lease first: from then on no program can write to the leftover unseen, so that what is
            // compared is what is removed.
            bool leased = false;
            struct sigaction previous = {};
            fileCall("clean up");
            if (freeToTake(c.path, opened, fd, &leased, &previous)) {
                if (c.whole && work && !holdsBytes(fd, static_cast<const uint8_t*>(data), size))
                    LOG_F(LOG_INFO,
                          "Kept %s, left by a save that did not finish: it holds other contents "
                          "than the file.",
                          c.path.c_str());
                else if (leaseHolds(fd, leased) && unlink(c.path.c_str()) == 0)
                    LOG_F(LOG_INFO, "Removed %s, left by a save that did not finish%s.", c.path.c_str(),
                          c.whole ? "" : " (it stopped part-way)");
            }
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

// Whether a refused link means that the file system has no hard links (FAT and exFAT, many FUSE,
// cloud-drive and object-store mounts) rather than that this link failed.
bool noHardLinks(int error) {
    return error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EMLINK;
}

// Gives the file `from` the name `to` without ever replacing a file under `to`: by a rename that refuses
// to replace one; where the system has none, by a hard link (which refuses one too) and the removal of the
// old name; where the file system has no hard links either, by a plain rename once nothing is seen under
// `to`. That last leaves a moment in which a file put under `to` would be replaced: the names moved to
// are the program's own (a temporary file's, random and checked), which no other program makes. `call` names
// the no-replace rename for the test hook. 0; -1 with errno set (EEXIST: `to` is taken).
int renameWithoutReplacing(const std::string& from, const std::string& to, const char* call) {
    int error = injected(call);
    if (!error) {
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        error = errno;
    }
    if (error != EINVAL && error != ENOSYS) {
        errno = error;
        return -1;
    }
    error = injected("link");
    if (!error) {
        if (link(from.c_str(), to.c_str()) == 0) {
            unlink(from.c_str());
            return 0;
        }
        error = errno;
    }
    if (!noHardLinks(error)) {
        errno = error;
        return -1;
    }
    struct stat there;
    if (lstat(to.c_str(), &there) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return rename(from.c_str(), to.c_str());
}

// A temporary file being written: its descriptor (open for writing and locked), its checked name, whether
// that name exists yet (it is given once the contents are complete), and, for a file made the named
// way, the name it is written under until then.
struct Temporary {
    int fd = -1;
    std::string name;
    bool named = false;
    std::string writtenAs; // empty for a file without a name
    struct stat status = {};
};

// Makes the temporary file for `target`, locked before any clean-up could see it under a name it looks
// at: without a name where `unnamed` is asked and the file system allows it, else under its
// ".ostravel-new-" name. 0, or -1 with errno set.
int makeTemporary(const std::string& target, bool unnamed, Temporary* made) {
    const std::string stem = temporaryStem(target);
    const std::string targetName = baseNameOf(target);
    if (unnamed) {
        fileCall("open");
        const int fd = open(folderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // No other process can see it: the lock is for the clean-ups once it has a name.
            fileCall("lock");
            flock(fd, LOCK_EX | LOCK_NB);
            if (fstat(fd, &made->status) != 0) {
                const int error = errno;
                close(fd);
                errno = error;
                return -1;
            }
            const std::string random = randomDigits();
            made->fd = fd;
            made->name =
                stem + kSaveMark + random + checkDigits(random, targetName, fileIdentity(fd, made->status));
            made->named = false;
            made->writtenAs.clear();
            return 0;
        }
    }
    // The named way. Between its creation and its lock, the empty ".ostravel-new-" file is open to the
    // clean-up of another program saving this file at the same moment, which may take it for one left by a
    // killed save (where the system cannot tell that it is open for writing) and remove it: a file that is
    // not this save's alone once locked is left to that clean-up, and another is made.
    for (int draw = 0; draw < 8; ++draw) {
        const std::string random = randomDigits();
        const std::string fresh = stem + kNewMark + random + checkDigits(random, targetName, "0");
        fileCall("open");
        const int fd = open(fresh.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST) return -1;
            continue;
        }
        fileCall("lock");
        // Only a lock another holds tells of another program's clean-up: a file system that has no locks
        // (ENOLCK, as some network mounts) saves as one without leases does.
        int lockError = injected("lock");
        if (!lockError && flock(fd, LOCK_EX | LOCK_NB) != 0) lockError = errno;
        const bool heldElsewhere = lockError == EWOULDBLOCK;
        struct stat now;
        if (fstat(fd, &made->status) != 0) {
            const int error = errno;
            close(fd);
            unlink(fresh.c_str()); // made by this call: nothing else can be under the name
            errno = error;
            return -1;
        }
        if (heldElsewhere || lstat(fresh.c_str(), &now) != 0 || !sameFile(now, made->status)) {
            // Another program's clean-up holds it, or has taken it away.
            close(fd);
            if (heldElsewhere) removeIfOurs(fresh, made->status);
            continue;
        }
        const std::string identity = fileIdentity(fd, made->status);
        // Under a name checked with its inode from now on, so that no file put in its place is taken for it.
        fileCall("mark");
        const std::string part = stem + kPartMark + random + checkDigits(random, targetName, identity);
        if (renameWithoutReplacing(fresh, part, "mark") != 0) {
            const int error = errno;
            removeIfOurs(fresh, made->status);
            close(fd);
            if (error == ENOENT || error == EEXIST) continue;
            errno = error;
            return -1;
        }
        made->fd = fd;
        made->name = stem + kSaveMark + random + checkDigits(random, targetName, identity);
        made->named = false;
        made->writtenAs = part;
        return 0;
    }
    errno = EEXIST;
    return -1;
}

// Gives the temporary file, whose contents are complete, its checked name: the unnamed file a link, the
// named one a rename that never replaces another file. 0; -1 with errno set (ENOENT: the file written
// under its first name was taken away; EEXIST: the checked name is taken).
int nameTemporary(Temporary* made) {
    fileCall("name");
    if (made->writtenAs.empty()) {
        if (const int refused = injected("link")) {
            errno = refused;
            return -1;
        }
        char self[64];
        snprintf(self, sizeof self, "/proc/self/fd/%d", made->fd);
        if (linkat(AT_FDCWD, self, AT_FDCWD, made->name.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
            linkat(made->fd, "", AT_FDCWD, made->name.c_str(), AT_EMPTY_PATH) != 0)
            return -1;
        made->named = true;
        return 0;
    }
    // The first name must still lead to this file: whatever it names now is not this replace's.
    struct stat now;
    if (lstat(made->writtenAs.c_str(), &now) != 0 || !sameFile(now, made->status)) {
        errno = ENOENT;
        return -1;
    }
    if (renameWithoutReplacing(made->writtenAs, made->name, "name") != 0) return -1;
    made->named = true;
    return 0;
}

// Removes what this replace made under a name (once it is still this replace's file).
void removeTemporary(const Temporary& made) {
    if (made.named) removeIfOurs(made.name, made.status);
    if (!made.writtenAs.empty()) removeIfOurs(made.writtenAs, made.status);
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
        removeTemporary(made);
        close(made.fd);
        fail(failure, "open", error, target);
        return FAILED;
    }
    fileCall("mode");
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
    else if (fileCall("flush"), fsync(made.fd) != 0)
        failedStep = "flush";
    int savedErrno = errno;
    int nameError = 0;
    if (!failedStep && nameTemporary(&made) != 0) nameError = errno;
    fileCall("close");
    if (close(made.fd) != 0 && !failedStep && !nameError) {
        failedStep = "close";
        savedErrno = errno;
    }
    if (signalChanged) sigaction(SIGXFSZ, &previous, nullptr);
    if (nameError) {
        removeTemporary(made);
        close(lockFd);
        if (made.writtenAs.empty()) return UNNAMED_REFUSED;
        if (nameError == ENOENT || nameError == EEXIST) return LOST;
        fail(failure, "rename", nameError, target);
        return FAILED;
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
        fileCall("rename");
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
        removeTemporary(made);
        close(lockFd);
        fail(failure, failedStep, savedErrno, target);
        return FAILED;
    }
    close(lockFd);
    return REPLACED;
}

} // namespace

namespace {

// safewrite_replaceFile (not `work`) or safewrite_replaceWork (`work`).
int replaceWhole(const char* path, const void* data, size_t size, unsigned newFileMode,
                 SafeWriteFailure* failure, bool work, SafeWriteLinks links) {
    // Renaming over a symbolic link itself would leave the real file behind unchanged and turn the link
    // into a copy; a dangling link is saved through as well, creating the file it names. Unless the
    // caller wants exactly that: a file it keeps of its own accord goes where the user never chose to
    // write (another folder, a file of the user's).
    const bool replaceLink = links == SafeWriteLinks::replace;
    std::string resolved = path;
    if (!replaceLink && followLinks(path, &resolved) != 0) return fail(failure, "open", errno, path);
    const char* target = resolved.c_str();
    struct stat existing;
    bool targetExists = (replaceLink ? lstat(target, &existing) : stat(target, &existing)) == 0;
    if (targetExists && S_ISLNK(existing.st_mode)) {
        // The rename puts the new file in the link's place: nothing is written through it.
        LOG_F(LOG_WARNING,
              "%s was a symbolic link: it is replaced by the file saved, and what it led to is left as it "
              "was.",
              target);
        targetExists = false;
    }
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
    fileCall("sync folder");
    const int folder = open(folderOf(resolved).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    removeLeftovers(resolved, targetExists ? &existing : nullptr, work, data, size);
    return 0;
}

} // namespace

int safewrite_replaceFile(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure, SafeWriteLinks links) {
    return replaceWhole(path, data, size, newFileMode, failure, false, links);
}

int safewrite_replaceWork(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure, SafeWriteLinks links) {
    return replaceWhole(path, data, size, newFileMode, failure, true, links);
}

namespace {

// The folder part of `path` as a prefix for the names found in it: empty for a bare name.
std::string folderPrefix(const std::string& path) {
    return path.size() == baseNameOf(path).size() ? std::string() : folderOf(path) + "/";
}

// Whether a whole leftover (open as `fd`) may hold work its file lacks: it does not hold the file's very
// bytes (also when the file is not there, as after a killed first save, or cannot be read).
bool mayHoldWork(const std::string& file, int fd) {
    return !sameBytesAs(fd, file);
}

// A name made for a kept leftover before it is moved there: a file of this program's own, made where
// nothing was, which the move then renames over. Two programs keeping leftovers of one folder at once can
// both see a name free; only one can make it. It holds a mark of its own, "ostravel-reserved-name-", 12
// random digits and 8 check digits (of the random ones, its name and the file's identity, as a temporary
// file's name has them) and a line end, so that a reservation left by a keeping that was killed before it
// took it back is told from any file a user makes under that name (an empty one, a copy of a reservation)
// and removed by the next keeping (safewrite_removeReservations). The keeping holds it open and locked
// from before it has its mark until it is renamed over or removed: a lock another holds tells a keeping
// still running, and the open file keeps its inode number, which no file made in its place can be given.
constexpr char kReservationMark[] = "ostravel-reserved-name-";
constexpr size_t kReservationBytes = sizeof kReservationMark - 1 + kRandomDigits + kCheckDigits + 1;

struct Reservation {
    std::string name;
    int fd = -1;
};

// The mark of a reservation named `name` with the random digits `random`, of the file `identity` tells.
std::string reservationMark(const std::string& name, const std::string& random, const std::string& identity) {
    return kReservationMark + random + checkDigits(random, baseNameOf(name), identity) + "\n";
}

// Writes the mark of a reservation to be named `name` into the file open as `fd`. 0; -1 with errno set.
int markReservation(int fd, const std::string& name) {
    struct stat status;
    if (fstat(fd, &status) != 0) return -1;
    const std::string mark = reservationMark(name, randomDigits(), fileIdentity(fd, status));
    const ssize_t wrote = pwrite(fd, mark.data(), mark.size(), 0);
    if (wrote == ssize_t(mark.size())) return 0;
    if (wrote >= 0) errno = ENOSPC;
    return -1;
}

// Makes `name` as a reservation. Where the system allows, its file is made without a name, marked and
// locked, and then given the name by a link, which refuses to replace a file: the name is never seen
// without its mark. Elsewhere (no unnamed files or no hard links, as FAT and exFAT) it is made under the
// name where nothing was (O_EXCL), locked and marked at once. 0; -1 with errno set (EEXIST: something is
// under the name).
int reserveName(const std::string& name, Reservation* reserved) {
    fileCall("reserve");
    int fd = open(folderOf(name).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        flock(fd, LOCK_EX | LOCK_NB); // no other process can see it yet
        int error = markReservation(fd, name) == 0 ? injected("link") : errno;
        if (!error) {
            char self[64];
            snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
            if (linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                (errno != EEXIST && linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)) {
                reserved->fd = fd;
                reserved->name = name;
                return 0;
            }
            error = errno;
        }
        close(fd);
        // Without /proc, and without the right to link a descriptor, the link is refused as missing.
        if (!noHardLinks(error) && error != ENOENT) {
            errno = error;
            return -1;
        }
    }
    fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // A clean-up that opened the name before this file was made may hold the lock for a moment; it finds
    // no mark and lets go. Where the file system has no locks, none is held.
    if (!injected("lock"))
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    if (markReservation(fd, name) != 0) {
        const int error = errno;
        struct stat made;
        if (fstat(fd, &made) == 0) removeIfOurs(name, made);
        close(fd);
        errno = error;
        return -1;
    }
    reserved->fd = fd;
    reserved->name = name;
    return 0;
}

// Whether the reservation's name still leads to the file this program made under it, unchanged, so that
// only that file is ever renamed over or removed.
bool stillReserved(const Reservation& reserved) {
    struct stat now, made;
    return reserved.fd >= 0 && fstat(reserved.fd, &made) == 0 && lstat(reserved.name.c_str(), &now) == 0 &&
           S_ISREG(now.st_mode) && sameFile(now, made) && now.st_size == off_t(kReservationBytes) &&
           now.st_nlink == 1;
}

// Takes the reservation away again, when it is still the program's own file, and lets go of it.
void releaseName(Reservation* reserved) {
    if (reserved->fd < 0) return;
    fileCall("release");
    if (stillReserved(*reserved)) unlink(reserved->name.c_str());
    close(reserved->fd);
    reserved->fd = -1;
    reserved->name.clear();
}

// Lets go of a reservation the leftover was renamed over: the name is the leftover's now.
void forgetName(Reservation* reserved) {
    if (reserved->fd >= 0) close(reserved->fd);
    reserved->fd = -1;
    reserved->name.clear();
}

// Removes `path` when it is a reservation (see above) a keeping left behind: killed before it took it
// back. Only a regular file of one name whose mark holds for it, whose lock no keeping holds and that
// no program has open for writing; where the file system keeps neither a birth time nor a generation of
// its files, or has no locks, none (an info line says so), as a file of the user's could pass for one.
// Whether nothing is left under the name that could be a reservation: false for one that stays (held,
// refused, or on a file system that cannot tell it from a user's) and for a file that could not be read.
bool removeReservationLeft(const std::string& path) {
    struct stat named;
    if (lstat(path.c_str(), &named) != 0) return errno == ENOENT;
    // A file that is not a reservation's size now can never become one: a reservation is made as a new
    // file, never written into one that is there.
    if (!S_ISREG(named.st_mode) || named.st_size != off_t(kReservationBytes)) return true;
    if (named.st_nlink != 1) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    char text[kReservationBytes];
    struct stat opened;
    const size_t markLength = sizeof kReservationMark - 1;
    if (fstat(fd, &opened) != 0 || !sameFile(opened, named) ||
        pread(fd, text, sizeof text, 0) != ssize_t(sizeof text) ||
        strncmp(text, kReservationMark, markLength) != 0 || !isLowerHex(text + markLength, kRandomDigits)) {
        close(fd);
        return sameFile(opened, named);
    }
    int lockError = injected("lock");
    if (!lockError && flock(fd, LOCK_EX | LOCK_NB) != 0) lockError = errno;
    if (lockError == EWOULDBLOCK) { // a keeping that is still running holds it
        close(fd);
        return false;
    }
    bool strong = true;
    const std::string identity = fileIdentity(fd, opened, &strong);
    const std::string random(text + markLength, kRandomDigits);
    // Read again under the lock: a keeping marks its reservation only once it holds the lock.
    if (pread(fd, text, sizeof text, 0) != ssize_t(sizeof text) ||
        std::string(text, sizeof text) != reservationMark(path, random, identity)) {
        close(fd);
        return false;
    }
    if (!strong || lockError) {
        LOG_F(LOG_INFO, "Left %s as it is: this file system cannot tell it from a file of yours.",
              path.c_str());
        close(fd);
        return false;
    }
    bool leased = false;
    struct sigaction previous = {};
    fileCall("clean up");
    const bool removed = freeToTake(path, opened, fd, &leased, &previous) && leaseHolds(fd, leased) &&
                         unlink(path.c_str()) == 0;
    if (removed)
        LOG_F(LOG_INFO,
              "Removed %s, a name reserved for an unfinished save's copy by an open or save that "
              "did not finish.",
              path.c_str());
    releaseLease(fd, leased, previous);
    close(fd);
    return removed;
}

// Gives a whole leftover (`c`, held open as `fd`) of `file` the first name keptName gives under which
// nothing exists: that name, and the one it is paired with (a kept map's labels), are reserved first, and the
// leftover renamed over its reservation; the partner's reservation is taken away again. So two programs
// keeping at once never move one copy over another, never name the same copy, and never fill the two names of
// one pair with the leftovers of two saves; a file another program puts under a name is never replaced. True
// when moved, with the name in *keptAs; false when no name could be made or the folder refused (a warning
// says why).
bool moveToKeptName(const Candidate& c, const std::string& file,
                    const std::function<SafeWriteKeptName(const std::string& file, int n)>& keptName,
                    std::string* keptAs) {
    // No upper bound but the names themselves: every file of the folder may take one name at most.
    for (int n = 1; n < INT_MAX; ++n) {
        const SafeWriteKeptName names = keptName(file, n);
        if (names.name.empty()) {
            LOG_F(LOG_WARNING, "%s, left by a save that did not finish, is left as it is: no name is free.",
                  c.path.c_str());
            return false;
        }
        Reservation own, partner;
        int error = 0;
        if (reserveName(names.name, &own) != 0)
            error = errno;
        else if (!names.partner.empty() && reserveName(names.partner, &partner) != 0)
            error = errno;
        if (!error) {
            // The move itself: a rename over the program's own reservation. No rename that refuses to
            // replace is needed (the name is taken by the reservation), so a file system without one
            // moves it the same way. The partner's reservation is held until the move is done.
            fileCall("keep");
            error = injected("keep");
            if (error == EINVAL || error == ENOSYS) error = 0;
            if (!error && !stillReserved(own)) error = EEXIST; // taken away and made again by another
            if (!error && rename(c.path.c_str(), names.name.c_str()) != 0) error = errno;
        }
        releaseName(&partner);
        if (!error) {
            forgetName(&own);
            *keptAs = names.name;
            return true;
        }
        releaseName(&own);
        if (error != EEXIST) {
            LOG_F(LOG_WARNING, "%s, left by a save that did not finish, could not be named %s: %s.",
                  c.path.c_str(), names.name.c_str(), strerror(error));
            return false;
        }
    }
    return false;
}
// The path whose folder holds the leftovers of `path`: where a file the program names for itself is
// saved without following a link (SafeWriteLinks::replace), `path` itself; else `path` with its links
// followed.
int ownFilePath(const char* path, SafeWriteLinks links, std::string* resolved) {
    if (links == SafeWriteLinks::follow) return followLinks(path, resolved);
    *resolved = path;
    return 0;
}

// mayHoldWork for the file under `file` as `links` takes it: a symbolic link under the name of a file the
// program names for itself is none of the program's, and a leftover holds none of its bytes.
bool mayHoldWorkOf(const std::string& file, int fd, SafeWriteLinks links) {
    struct stat named;
    if (links == SafeWriteLinks::replace && lstat(file.c_str(), &named) == 0 && S_ISLNK(named.st_mode))
        return true;
    return mayHoldWork(file, fd);
}
} // namespace

SafeWriteBatch::SafeWriteBatch() {
    ++batch.depth;
}

SafeWriteBatch::~SafeWriteBatch() {
    if (--batch.depth == 0) {
        batch.listings.clear();
        batch.swept.clear();
        batch.file = ReadFile();
    }
}

std::vector<std::string> safewrite_leftovers(const char* path, bool workOnly, SafeWriteLinks links) {
    std::vector<std::string> found;
    std::string resolved;
    if (ownFilePath(path, links, &resolved) != 0) return found;
    const SafeWriteBatch reading; // the file read once, however many leftovers have its size
    std::vector<std::pair<struct stat, std::string>> listed;
    for (const Candidate& c : listCandidates(folderPrefix(resolved), &resolved, nullptr, true))
        if (c.whole)
            holdLeftover(c, [&](const struct stat& leftover, int fd) {
                if (!workOnly || mayHoldWorkOf(resolved, fd, links)) listed.emplace_back(leftover, c.path);
            });
    std::sort(listed.begin(), listed.end(),
              [](const auto& a, const auto& b) { return newerThan(a.first, b.first); });
    for (const auto& entry : listed)
        found.push_back(entry.second);
    return found;
}

std::vector<SafeWriteKept>
safewrite_keepLeftovers(const char* path, bool (*others)(const char* name),
                        const std::function<std::string(const std::string& file, int n)>& keptName,
                        SafeWriteLinks links) {
    return safewrite_keepLeftovers(
        path, others,
        [&](const std::string& file, int n) {
            return SafeWriteKeptName{keptName(file, n), std::string()};
        },
        links);
}

std::vector<SafeWriteKept>
safewrite_keepLeftovers(const char* path, bool (*others)(const char* name),
                        const std::function<SafeWriteKeptName(const std::string& file, int n)>& keptName,
                        SafeWriteLinks links) {
    std::vector<SafeWriteKept> kept;
    std::string resolved;
    if (ownFilePath(path, links, &resolved) != 0) return kept;
    const SafeWriteBatch reading; // each file read once, however many leftovers have its size
    const std::string prefix = folderPrefix(resolved);
    const std::vector<Candidate> candidates = listCandidates(prefix, &resolved, others, true);
    // A save that stopped part-way holds no whole file: the file it was to replace is as it was, and the
    // leftover goes. The whole ones are looked at below, the newest first, so that it gets the first free
    // name.
    std::vector<std::pair<struct stat, const Candidate*>> whole;
    for (const Candidate& c : candidates)
        holdLeftover(c, [&](const struct stat& leftover, int fd) {
            if (c.whole) {
                whole.emplace_back(leftover, &c);
                return;
            }
            bool leased = false;
            struct sigaction previous = {};
            fileCall("clean up");
            if (freeToTake(c.path, leftover, fd, &leased, &previous) && leaseHolds(fd, leased) &&
                unlink(c.path.c_str()) == 0)
                LOG_F(LOG_INFO, "Removed %s, left by a save that stopped part-way.", c.path.c_str());
            releaseLease(fd, leased, previous);
        });
    std::sort(whole.begin(), whole.end(),
              [](const auto& a, const auto& b) { return newerThan(a.first, b.first); });
    // The leftovers of one file one after another (the newest first), so that the batch reads each file
    // once while it holds one file's bytes only; the files in the order of their newest leftovers.
    std::map<std::string, size_t> fileOrder;
    for (const auto& entry : whole)
        fileOrder.emplace(entry.second->targetName, fileOrder.size());
    std::stable_sort(whole.begin(), whole.end(), [&](const auto& a, const auto& b) {
        return fileOrder[a.second->targetName] < fileOrder[b.second->targetName];
    });
    for (const auto& entry : whole) {
        // Named, not bound: a structured binding cannot be captured by the lambda below on every compiler
        // the project builds with.
        const struct stat& listed = entry.first;
        const Candidate& c = *entry.second;
        const std::string file = prefix + c.targetName;
        // Held again: it may have been taken, or its save's lock come back, since it was listed.
        holdLeftover(c, [&](const struct stat& leftover, int fd) {
            if (!sameFile(leftover, listed)) return;
            // The lease before the comparison: from then on no program can write to it unseen, so that
            // what is compared is what is removed.
            bool leased = false;
            struct sigaction previous = {};
            fileCall("clean up");
            if (freeToTake(c.path, leftover, fd, &leased, &previous)) {
                std::string keptAs;
                if (!mayHoldWorkOf(file, fd, links)) {
                    // It holds exactly the file's bytes: nothing the file lacks.
                    if (leaseHolds(fd, leased) && unlink(c.path.c_str()) == 0)
                        LOG_F(LOG_INFO,
                              "Removed %s, left by a save that did not finish: it holds what the "
                              "file holds.",
                              c.path.c_str());
                } else if (moveToKeptName(c, file, keptName, &keptAs)) {
                    kept.push_back({c.path, keptAs, file, true});
                } else {
                    kept.push_back({c.path, c.path, file, false});
                }
            }
            releaseLease(fd, leased, previous);
        });
    }
    return kept;
}

namespace {

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether `folder` (its status) is as a sweep that found nothing to remove and nothing held left it.
bool sweptUnchanged(const struct stat& folder) {
    return std::any_of(sweptClean.begin(), sweptClean.end(), [&](const SweptFolder& swept) {
        return swept.device == folder.st_dev && swept.inode == folder.st_ino &&
               sameTime(swept.modified, folder.st_mtim) && sameTime(swept.changed, folder.st_ctim);
    });
}

// Remembers `folder` (its status before the sweep that looked through it and left nothing): but only
// where its last change is so long past that any later one is stamped with another time, whatever the
// file system's clock steps (two seconds on FAT).
void rememberSwept(const struct stat& folder) {
    struct timespec now = {};
    if (safewrite_clockHook)
        now.tv_sec = safewrite_clockHook();
    else if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return;
    const time_t last = std::max(folder.st_mtim.tv_sec, folder.st_ctim.tv_sec);
    if (last > now.tv_sec - 3) return;
    for (SweptFolder& swept : sweptClean)
        if (swept.device == folder.st_dev && swept.inode == folder.st_ino) {
            swept.modified = folder.st_mtim;
            swept.changed = folder.st_ctim;
            return;
        }
    sweptClean.push_back({folder.st_dev, folder.st_ino, folder.st_mtim, folder.st_ctim});
}

} // namespace

void safewrite_removeReservations(const char* path, bool (*wanted)(const char* name)) {
    std::string resolved;
    if (followLinks(path, &resolved) != 0) return;
    const std::string prefix = folderPrefix(resolved);
    if (batch.depth > 0 && !batch.swept.insert(prefix).second) return;
    // A reservation is left only by a keeping killed after it made the name, which changed the folder:
    // a folder as it was when a sweep found nothing is not looked through again (a folder of thousands
    // of kept copies would cost a look at each at every open).
    struct stat folder;
    const bool stamped = stat(prefix.empty() ? "." : prefix.c_str(), &folder) == 0;
    if (stamped && sweptUnchanged(folder)) return;
    // Only a listing made after the folder's times were read shows every change those times tell of.
    bool settled = !(batch.depth > 0 && batch.listings.count(prefix));
    std::vector<std::string> scratch;
    for (const std::string& name : folderNames(prefix, true, &scratch))
        if (wanted(name.c_str()) && !removeReservationLeft(prefix + name)) settled = false;
    if (stamped && settled) rememberSwept(folder);
}

int safewrite_resolveLinks(const char* path, std::string* resolved) {
    return followLinks(path, resolved);
}

void safewrite_removeOwnReservations(const char* path, bool (*wanted)(const char* name)) {
    // The folder itself, named so that the sweep has no link to follow: "DIR/." (or "." for a bare name).
    const std::string folder = folderPrefix(path) + ".";
    safewrite_removeReservations(folder.c_str(), wanted);
}

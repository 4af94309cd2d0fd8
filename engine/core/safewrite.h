#pragma once
// Replacing a file whole. The new contents are written beside the target into a temporary file, flushed
// to disk and renamed over it, so that a full disk, a failing device or a folder the program may not
// write into never leaves a truncated or half-written file where the user's file was: after a failure
// the old file is exactly as it was and no temporary file is left behind. Where the file system allows,
// the temporary file has no name while it is written (a replace killed then leaves nothing); elsewhere it
// is created empty under the target's own name (cut to leave room in a folder entry), ".ostravel-new-" and
// 20 lower-case hexadecimal digits, and renamed at once to the same with ".ostravel-part-", under which it
// is written. Once its contents are complete and on disk it gets its last name, just before the rename
// over the target: the same with ".ostravel-save-". Each name is given by a rename that never replaces a
// file (where the system has none, a hard link and the removal of the old name; where the file system
// has no hard links either, a plain rename once nothing is seen under the new name). The last 8 digits of
// each are a check of the rest and of the target's name (and, but for the first, of the file's inode number
// and birth time, or generation), so that no file a user names (nor a copy of a temporary file) is ever taken
// for one. Where the file system keeps neither a birth time nor a generation, a file made under a removed
// leftover's name may get its inode number: there no ".ostravel-part-" file is ever removed (an info line
// says so). A replace killed leaves the old file whole (or the new one, once renamed); killed after the last
// name was given, it also leaves that file, holding the whole new contents, beside it; killed while writing
// the named way, a ".ostravel-part-" file that holds part of them (or an empty ".ostravel-new-" one).

#include "engine/core/safewrite_own.h"

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

// What went wrong in a failed replace.
struct SafeWriteFailure {
    // The step that failed: "open" (the target is a folder (EISDIR) or another file that is not a
    // regular one, such as a device or a FIFO (EINVAL), or the temporary file cannot be created),
    // "write", "flush", "close" or "rename".
    const char* step = nullptr;
    int error = 0;    // the errno of that step
    std::string path; // the file that was to be replaced (the file a symbolic link points to)
};

// What a replace does with a symbolic link under the name it is given.
enum class SafeWriteLinks {
    follow,  // the file the link leads to is replaced and the link kept; a dangling one gets its file made
    replace, // the link itself is replaced by the new file, and what it leads to is left as it was (a
             // warning says so): for the files a program keeps beside the user's of its own accord
};

// The files the program names for itself (its log and "stdout.txt", its caches, "backup.map", a crash copy,
// tag labels, the play-test copy), unlike a map the user opened or named and the settings files (which
// users keep as links on purpose), are never read, written, appended to or emptied through a symbolic
// link, wherever it leads: a link under such a name is replaced by a file of the program's own, never
// followed, and the file it led to is left byte for byte. A whole file is written with
// SafeWriteLinks::replace; one kept open (a log, an appended cache) is opened with safewrite_openOwnFile;
// leftovers of killed saves are looked for beside the name (safewrite_keepLeftovers with
// SafeWriteLinks::replace), not beside what a link there leads to.

// Writes `size` bytes of `data` as the new contents of `path`. Writing through a symbolic link replaces
// the file it points to and keeps the link; a dangling link gets the file it names created (`links`
// SafeWriteLinks::replace: the link is replaced by a new file instead). A replaced
// file keeps its permission bits, and its owner and group where the system allows (else a warning is
// logged); a new one gets `newFileMode`. An existing file that may not be written (for the superuser: one
// without any write bit) is refused at "open" with EACCES and left alone. A file with more than one hard
// link is replaced like any other, so that no moment exists at which it is half old and half new: the
// name written becomes a new file and the other names keep the old contents (a warning says so).
// A successful replace removes the temporary files that earlier replaces of the same file left behind
// (see safewrite_leftovers), each named in an info line, except any that has another hard link, that a
// process has open for writing (where the system can tell), and a whole one (".ostravel-save-") that the
// file was not saved after: its modification and status change times were not both later than the
// leftover's modification time before this replace. That one may hold work the file lacks and is kept (an
// info line says so); the replace after it finds the file saved after it and removes it. This is the
// rule for files the program remakes for itself (settings, caches, a backup copy); see
// safewrite_replaceWork for those that hold the user's work. A replace whose temporary file is taken away
// before its rename writes a new one. Returns 0 on success; -1 when any step fails, with *failure filled
// in when it is given.
int safewrite_replaceFile(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure, SafeWriteLinks links = SafeWriteLinks::follow);

// safewrite_replaceFile for a file that holds the user's work (a map, its tag labels): of the whole
// leftovers of earlier replaces, it removes only those that hold exactly the bytes just written. No time
// decides it, as any program may set a file's dates (touch, an archive dated ahead); every other whole
// leftover is kept (an info line says so) for safewrite_keepLeftovers.
int safewrite_replaceWork(const char* path, const void* data, size_t size, unsigned newFileMode,
                          SafeWriteFailure* failure, SafeWriteLinks links = SafeWriteLinks::follow);

// The whole temporary files (".ostravel-save-") that replaces of `path` (after symbolic links) left
// beside it when they were killed, as the path to the file with its folder written as in `path`: regular
// files named as above whose check holds for the file under the name, and held by no replace that is still
// running (each running replace holds a lock on its temporary file). With `workOnly`, only those that may
// hold work the file lacks: those that do not hold the file's very bytes (every one when the file is not
// there, as after a killed first save). The newest first. With `links` replace, for a file the program names
// for itself: looked for beside `path` itself, as safewrite_keepLeftovers looks for them.
std::vector<std::string> safewrite_leftovers(const char* path, bool workOnly,
                                             SafeWriteLinks links = SafeWriteLinks::follow);

// What safewrite_keepLeftovers did with one leftover.
struct SafeWriteKept {
    std::string leftover; // its name as it was left
    std::string keptAs;   // the name it has now
    std::string file;     // the file whose save left it
    bool moved = true;    // false: no name could be made, or the folder refused the move: it is where it was
};

// The name a kept leftover is to get, and the name paired with it (empty: none), such as a kept map's
// labels: both are made the program's own before the leftover is moved, so that two programs keeping
// at once never put the leftovers of two saves under the two names of one pair.
struct SafeWriteKeptName {
    std::string name;
    std::string partner;
};

// Gives every whole leftover that may hold work its file lacks (as safewrite_leftovers with `workOnly`
// finds them) a name of its own, so that no replace removes it: the leftovers of `path` (after symbolic
// links) and, when `others` is given, those of every other file in that folder whose name `others`
// accepts. The name is the first of keptName(file, 1), keptName(file, 2), ... (the file's path with its
// folder written as in `path`; an empty name ends the search; there is no other limit) that this program
// can make as a new file of its own where nothing was (a reservation: see safewrite_removeReservations),
// together with its partner (when one is given): the leftover is then renamed over that file, and the
// partner's is removed again. So no file is ever replaced but the program's own reservation, on every
// file system, and two programs keeping leftovers of one folder at once never take one name. Where no
// name is made or the folder refuses the move (a read-only or full one), the reservations are removed
// (each only while it is still the program's own), and the leftover stays where it is and is listed all
// the same, not `moved`, so that the user can be told where it is. One with another hard link or open for
// writing stays as it is, unlisted; each is compared only once no process can write to it unseen (a lease on
// it held, where the system gives one). A whole leftover that holds exactly its file's bytes holds nothing
// the file lacks, and is removed, as are those that stopped part-way (".ostravel-part-", and an empty
// ".ostravel-new-"): an info line each, under the same conditions. A whole leftover named both
// ".ostravel-part-" and ".ostravel-save-" (a save killed between the link that gave the second name and the
// removal of the first, where the system has no rename that refuses to replace) is one whole leftover: its
// part-way name is removed. The leftovers of one file are moved one after another, the newest first,
// and the files in the order of their newest leftovers; the result lists them in that order. A kept name
// may lie in another folder (of the same file system: a rename goes no further). With `links`
// SafeWriteLinks::replace, for a file the program names for itself and saves that way, the leftovers are
// looked for beside `path` itself, as its saves leave them, not beside what a symbolic link under its name
// leads to; such a link is no file of the program's, and a leftover is never taken to hold its bytes.
std::vector<SafeWriteKept>
safewrite_keepLeftovers(const char* path, bool (*others)(const char* name),
                        const std::function<SafeWriteKeptName(const std::string& file, int n)>& keptName,
                        SafeWriteLinks links = SafeWriteLinks::follow);
// The same for names that are paired with none.
std::vector<SafeWriteKept>
safewrite_keepLeftovers(const char* path, bool (*others)(const char* name),
                        const std::function<std::string(const std::string& file, int n)>& keptName,
                        SafeWriteLinks links = SafeWriteLinks::follow);

// Removes the reservations that safewrite_keepLeftovers made and did not take back, because it was killed
// between making them and the move (or the removal of the partner's), from the folder of `path` (after
// symbolic links), of the names `wanted` accepts; an info line each. A reservation holds
// "ostravel-reserved-name-" and 20 lower-case hexadecimal digits, the last 8 a check of the rest, of its
// name and of the file's inode number and birth time (or generation), and a line end; it is locked while
// the keeping that made it runs. Only a regular file of one name whose mark holds for it, that no
// keeping holds and no program has open for writing is removed: never a file a user made under such a
// name (an empty one, a copy of a reservation). Where the file system keeps neither a birth time nor a
// generation, or has no locks, none is removed (an info line says so). Where the system can make a file
// without a name and link it, a reservation gets its name only once it holds its mark; elsewhere (FAT,
// exFAT) it is marked as soon as it is made, and a keeping killed in that instant leaves it empty. While
// a SafeWriteBatch lives, each folder is looked through once, from the batch's listing. A folder this
// process looked through and found nothing to remove in, nor any reservation held or left (its
// modification and change times then more than 2 seconds past), is not looked through again while both
// times stay as they were: a name made, removed or renamed there changes them.
void safewrite_removeReservations(const char* path, bool (*wanted)(const char* name));
// The same in the folder `path` is in, whatever is under its name: a symbolic link there is not followed
// (for a file the program names for itself, whose leftovers are kept with SafeWriteLinks::replace).
void safewrite_removeOwnReservations(const char* path, bool (*wanted)(const char* name));

// The path a replace of `path` writes: `path` with its symbolic links followed (as written in them,
// relative ones from the link's folder), which need not exist. 0; -1 (errno ELOOP) for a chain of more
// than 40 links, or when a link cannot be read.
int safewrite_resolveLinks(const char* path, std::string* resolved);

// While one lives, safewrite_leftovers and safewrite_keepLeftovers list each folder once and read each file
// they compare leftovers with once (again only when it has changed, or when another file was read since),
// however many files' leftovers they are asked about: an open looks at those of its map, of its tag file
// and of every other map beside it. It holds the bytes of one file at a time, the one last compared with,
// so that a folder of many large maps takes no more memory than its largest. Leftovers made or moved
// meanwhile by others are seen by the next batch. Lives on one thread; batches may nest (the outermost one
// counts).
class SafeWriteBatch {
public:
    SafeWriteBatch();
    ~SafeWriteBatch();
    SafeWriteBatch(const SafeWriteBatch&) = delete;
    SafeWriteBatch& operator=(const SafeWriteBatch&) = delete;
};

// For tests: called with the temporary file's path once it holds the whole new contents on disk, just
// before it is renamed over the target, so that a test can end the process exactly there. Null (the
// start state) calls nothing.
extern void (*safewrite_beforeRenameHook)(const char* temporary);

// For tests: called with a word for the file call a replace is about to make ("open", "lock", "mode",
// "mark" (the named way), "write", "flush", "name", "close", "rename", "sync folder", "clean up"), so that a
// test can end the process before any of them; also with "list folder" and "read file" before a folder is
// listed and a file read whole to compare leftovers with, so that a test can count them, and with
// "reserve" before safewrite_keepLeftovers makes each reservation, "keep" before each of its moves, once
// its names are reserved, and "release" before it takes a reservation back. Null (the start state) calls
// nothing.
extern void (*safewrite_fileCallHook)(const char* call);

// For tests: called before file calls that some file systems refuse, so that a test can have them
// refused as such a file system (or a folder this process may write anyway, the superuser's) would: a
// non-zero result makes the call fail with it as its errno. The calls: the renames that refuse to replace
// a file ("mark" and "name", which give a temporary file its part-way and its checked name, and "keep",
// each move safewrite_keepLeftovers makes onto its reservation: EROFS in a read-only folder, ENOSPC in a
// full one, while EINVAL, no such rename, changes nothing there), "link" (every hard link made: EPERM where
// the file system has none), "lock" (the lock of a file made the named way or of a reservation, and the lock
// a clean-up takes of a reservation left behind: ENOLCK where the file system has no locks), "lease" (the
// question whether a process has a leftover open for writing: EINVAL where the file system cannot tell, as
// NFS) and "identity" (any result: the file system keeps neither a birth time nor a generation of its files).
// Null (the start state) fails nothing.
extern int (*safewrite_failCallHook)(const char* call);

// For tests: the seconds since the epoch that safewrite_removeReservations takes for the present when it
// asks whether a folder's last change lies far enough back to be remembered; null (the start state): the
// system's clock.
extern time_t (*safewrite_clockHook)();

// For tests: whether a replace may write its temporary file without a name (true, the start state); false
// makes every replace take the named way that file systems without unnamed files take.
extern bool safewrite_useUnnamedFiles;

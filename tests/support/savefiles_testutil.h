#pragma once
// For tests of the files a save touches: what a folder holds, entry by entry, to prove that a save changed
// nothing it did not make (each entry's kind, inode, link count and contents: a symbolic link's text, a
// regular file's bytes), and the temporary file a save killed before its rename leaves behind.

#include "engine/core/safewrite.h"
#include "tests/support/foldersnapshot_testutil.h"
#include "tests/support/testtools.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// For safewrite_failCallHook: the file calls fail as a file system without hard links and without a
// rename that refuses to replace (FAT or exFAT through FUSE, a cloud-drive mount) refuses them, the link
// with hardLinkError.
inline int hardLinkError = EPERM;
inline int refuseHardLinks(const char* call) {
    if (strcmp(call, "link") == 0) return hardLinkError;
    if (strcmp(call, "mark") == 0 || strcmp(call, "name") == 0 || strcmp(call, "keep") == 0) return EINVAL;
    return 0;
}

// A new folder on the memory file system (/dev/shm) where there is one, else empty: for tests that save
// many times, so that the flushes to disk do not make them long. The caller removes it.
inline std::string makeMemoryFolder() {
    char pattern[] = "/dev/shm/ostravel-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) : std::string();
}

// A temporary file left as a save killed just before its rename leaves it, made by a child process that
// the hook ends there (so the moment is certain), the unnamed way or the named one. Its path, or empty.
inline std::string leaveLeftover(const std::string& target, const std::string& contents, bool unnamed) {
    const std::vector<std::string> before = safewrite_leftovers(target.c_str(), false);
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return std::string();
    if (child == 0) {
        safewrite_useUnnamedFiles = unnamed;
        safewrite_beforeRenameHook = [](const char*) { raise(SIGKILL); };
        safewrite_replaceFile(target.c_str(), contents.data(), contents.size(), 0600, nullptr);
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return std::string();
    for (const std::string& name : safewrite_leftovers(target.c_str(), false))
        if (std::find(before.begin(), before.end(), name) == before.end()) return name;
    return std::string();
}

#pragma once
// For tests of hostile inputs: sparse files that claim gigabytes while taking no room on disk, and
// running a piece of work in a child process whose address space may grow only by a given amount, so a
// test shows that the work allocates nothing out of proportion.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace boundstest {

// Writes `head` to `path`, extends the file to `length` bytes with a hole (ftruncate), and writes
// `tail` at `tailAt`. Returns 0, or -1 on any failure.
inline int writeSparseFile(const std::string& path, const std::vector<uint8_t>& head, int64_t length,
                           int64_t tailAt = 0, const std::vector<uint8_t>& tail = {}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    bool ok = write(fd, head.data(), head.size()) == ssize_t(head.size()) && ftruncate(fd, length) == 0;
    if (ok && !tail.empty()) ok = pwrite(fd, tail.data(), tail.size(), tailAt) == ssize_t(tail.size());
    return close(fd) == 0 && ok ? 0 : -1;
}

// Whether the address-space limit can be used: AddressSanitizer's shadow memory needs far more.
constexpr bool kMemoryLimitWorks =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

// Runs `work` in a child process whose address space may grow by at most `headroom` bytes past what
// it uses at the fork. True when the child ran `work` to completion and it returned true (an allocation
// past the limit ends the child through the out-of-memory exit, or a failed allocation). Without a
// working limit the work runs unbounded in the child.
inline bool runsWithinMemory(size_t headroom, const std::function<bool()>& work) {
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        if (kMemoryLimitWorks) {
            long pages = 0;
            if (FILE* statm = fopen("/proc/self/statm", "r")) {
                if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
                fclose(statm);
            }
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + rlim_t(headroom);
            setrlimit(RLIMIT_AS, &limit);
        }
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace boundstest

#pragma once
// Helpers of the tests that drive real windows under an X server: a shell command run beside the test
// (xdotool, ImageMagick) and waiting for it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Starts `command` through /bin/sh without waiting for it; returns its process id.
inline pid_t startCommand(const std::string& command) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits for a command started by startCommand; its exit status, or -1.
inline int waitCommand(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveDisplay() {
    const char* display = getenv("DISPLAY");
    return display && display[0];
}

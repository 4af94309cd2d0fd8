// Linked into every test executable (not through the support library, so no test can leave it out):
// a test process ends at once on SIGTERM. SDL would otherwise turn the signal into a quit event, which
// the editor's prompts drop by design, and a hung test would outlive every polite request to stop.

#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

void endOnTerminate(int) {
    static const char text[] = "\nTest process terminated (SIGTERM)\n";
    const ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    _exit(128 + SIGTERM);
}

const bool installed = [] {
    // Read by SDL at every start (an environment variable outlives SDL_Quit, which clears set hints).
    setenv("SDL_NO_SIGNAL_HANDLERS", "1", 1);
    struct sigaction action {};
    action.sa_handler = endOnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}();

} // namespace

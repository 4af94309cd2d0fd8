#pragma once
// Small tools the tests share: reproducible test bytes, whole-file reading and writing, and running an
// independent program (a shell command, openssl, the system's Python) whose output a test compares with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// `count` bytes that are not a repeating pattern of any short period, the same for a seed on every run
// (the high byte of a 32-bit linear congruential generator). Inline, so that the benchmarks use it too.
inline std::vector<uint8_t> pseudoRandomBytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (auto& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// The whole content of a file; empty when it cannot be read.
std::vector<uint8_t> readFile(const std::string& path);
// The whole content of a file as text (bytes unchanged); empty when it cannot be read.
std::string readTextFile(const std::string& path);
// Writes the bytes (or the text, unchanged) to `path`, creating or truncating the file. Returns 0, or -1
// when the file cannot be opened or fully written.
int writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
int writeFile(const std::string& path, const std::string& text);

// `text` quoted for /bin/sh as one word, whatever characters it holds.
std::string shellQuote(const std::string& text);

// What a program run by runTool or runPython printed on stdout, and how it ended: `status` is its exit
// status (0 on success), or -1 when it could not be started or was ended by a signal.
struct ToolResult {
    std::string output;
    int status = -1;
};

// Runs `command` with /bin/sh and waits for it. Its stdout is captured; stderr goes to the test's own
// (add "2>&1" to the command to capture it too).
ToolResult runTool(const std::string& command);

// Writes `script` into `folder` as "script.py" and runs it with /usr/bin/python3 in that folder (so that
// relative paths in the script are inside it), followed by `args` (already quoted for the shell).
ToolResult runPython(const std::string& folder, const std::string& script, const std::string& args = "");

// The MD4 digest openssl computes for a file, as 32 lower-case hex digits; empty when openssl fails or
// has no MD4 (it comes from OpenSSL 3's legacy provider).
std::string opensslMd4(const std::string& path);

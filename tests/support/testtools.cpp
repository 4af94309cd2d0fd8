/*
 * Reads and writes whole files through the generators' byte helpers and runs shell commands for
 * the tests. The Python and openssl helpers build a command line from quoted paths and hand it to
 * runTool, which blocks until the command ends.
 */
#include "tests/support/testtools.h"

#include "tools/gen/gen_bytes.h"

#include <cstdio>
#include <sys/wait.h>

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    // Drops whatever a failed read may have left behind.
    if (gen_readFile(path, bytes) != 0) bytes.clear();
    return bytes;
}

std::string readTextFile(const std::string& path) {
    const std::vector<uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

int writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    return gen_writeFile(path, bytes);
}

int writeFile(const std::string& path, const std::string& text) {
    return gen_writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

ToolResult runTool(const std::string& command) {
    ToolResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    const int status = pclose(pipe);
    // pclose gives a wait status, not the exit code, so it has to be unpacked; a command ended by
    // a signal keeps -1.
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

ToolResult runPython(const std::string& folder, const std::string& script, const std::string& args) {
    if (writeFile(folder + "/script.py", script) != 0) return {};
    return runTool("cd " + shellQuote(folder) + " && /usr/bin/python3 script.py " + args);
}

std::string opensslMd4(const std::string& path) {
    // "-r" prints "<hex> *<file>"; errors go to the captured output too, and are told by the status.
    const ToolResult result =
        runTool("openssl dgst -provider legacy -provider default -md4 -r " + shellQuote(path) + " 2>&1");
    if (result.status != 0) return {};
    const std::string digest = result.output.substr(0, result.output.find(' '));
    // The length check rejects output that does not begin with a 32-character word.
    return digest.size() == 32 ? digest : std::string();
}

#pragma once
// Captures log lines for a test to check: every line at or below a verbosity, with its verbosity, in order.

#include "engine/core/log.h"

#include <string>
#include <utility>
#include <vector>

class LogCapture {
public:
    // Registers a log callback (under a name unique to this capture) that keeps every line whose
    // verbosity is at most `verbosity`.
    explicit LogCapture(int verbosity = LOG_MAX);
    // Removes the callback; harmless when a reset has already dropped it.
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Registers the callback again. The fixture's reset drops every log callback, so a capture that is
    // a fixture member calls this in SetUp, after OstravelTest::SetUp.
    void attach();

    // Every (verbosity, message) pair kept, oldest first.
    const std::vector<std::pair<int, std::string>>& entries() const { return entries_; }
    // The kept messages alone, oldest first.
    std::vector<std::string> lines() const;
    // Forgets every kept line.
    void clear() { entries_.clear(); }

    // True when a line at `verbosity` is exactly `text`.
    bool has(int verbosity, const std::string& text) const;
    // True when a line at `verbosity` starts with `prefix`.
    bool hasPrefix(int verbosity, const std::string& prefix) const;
    // True when any line, at any verbosity, is exactly `text`.
    bool logged(const std::string& text) const;
    // True when any line, at any verbosity, contains `text`.
    bool contains(const std::string& text) const;
    // The number of lines at `verbosity`.
    int count(int verbosity) const;
    // The number of lines, at any verbosity, that contain `text`.
    int count(const std::string& text) const;

private:
    static void capture(void* self, const LogMessage& message);
    std::string name_;
    int verbosity_;
    std::vector<std::pair<int, std::string>> entries_;
};

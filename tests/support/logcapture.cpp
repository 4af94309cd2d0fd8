/*
 * Keeps the log lines that the engine sends to a callback, so a test can query them afterwards.
 * Each capture registers itself under its own name, the static callback turns the user pointer
 * back into the object and appends a pair, and the queries scan those pairs in arrival order.
 */
#include "tests/support/logcapture.h"

namespace {
// Rises with each construction, so two captures alive together never share a callback name.
int capturesMade = 0;
}

LogCapture::LogCapture(int verbosity)
    : name_("test-capture-" + std::to_string(++capturesMade)), verbosity_(verbosity) {
    attach();
}

LogCapture::~LogCapture() {
    log_removeCallback(name_.c_str());
}

void LogCapture::attach() {
    log_addCallback(name_.c_str(), capture, this, verbosity_);
}

void LogCapture::capture(void* self, const LogMessage& message) {
    static_cast<LogCapture*>(self)->entries_.emplace_back(message.verbosity, message.message);
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> messages;
    for (const auto& entry : entries_)
        messages.push_back(entry.second);
    return messages;
}

bool LogCapture::has(int verbosity, const std::string& text) const {
    for (const auto& [v, line] : entries_)
        if (v == verbosity && line == text) return true;
    return false;
}

bool LogCapture::hasPrefix(int verbosity, const std::string& prefix) const {
    // A line shorter than the prefix compares unequal, and an empty prefix matches every line at
    // this verbosity.
    for (const auto& [v, line] : entries_)
        if (v == verbosity && line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

bool LogCapture::logged(const std::string& text) const {
    for (const auto& entry : entries_)
        if (entry.second == text) return true;
    return false;
}

bool LogCapture::contains(const std::string& text) const {
    for (const auto& entry : entries_)
        if (entry.second.find(text) != std::string::npos) return true;
    return false;
}

int LogCapture::count(int verbosity) const {
    int n = 0;
    for (const auto& entry : entries_)
        n += entry.first == verbosity;
    return n;
}

int LogCapture::count(const std::string& text) const {
    int n = 0;
    // Counts lines, not occurrences: a line holding the text twice adds one.
    for (const auto& entry : entries_)
        n += entry.second.find(text) != std::string::npos;
    return n;
}

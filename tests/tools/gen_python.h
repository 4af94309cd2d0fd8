#pragma once
// For the generator tests: a Python check script (run with runPython) is the independent reader of the
// files the writers made, written from the file formats with struct.unpack; it prints "key value" lines.

#include "tests/support/testtools.h"

#include <map>
#include <sstream>
#include <string>

// Parses "key value" lines (value an integer) into a map; other lines are ignored.
inline std::map<std::string, long long> gen_parseValues(const std::string& text) {
    std::map<std::string, long long> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        long long value;
        if (words >> key >> value) values[key] = value;
    }
    return values;
}

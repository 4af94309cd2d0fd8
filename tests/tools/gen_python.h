#pragma once
// Runs a Python check script over files the writers made, for the generator tests: the script is the
// independent reader, written from the file formats with struct.unpack.

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// Writes `script` into `dir`, runs it with /usr/bin/python3 and the arguments, and returns what it
// printed on stdout. `status` receives the exit status (non-zero when the script failed).
inline std::string gen_runPython(const std::string& dir, const std::string& script, const std::string& args,
                                 int* status = nullptr) {
    std::string path = dir + "/check.py";
    {
        std::ofstream out(path);
        out << script;
    }
    std::string command = "/usr/bin/python3 " + path + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    if (!pipe) {
        if (status) *status = -1;
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    int result = pclose(pipe);
    if (status) *status = result;
    return output;
}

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

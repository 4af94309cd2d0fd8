#pragma once
// Helpers shared by the tests of the file system, the group files, the ZIP archives and inflate:
// running the system's Python to make reference data, and reading and writing whole files.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace filestest {

// Runs `script` with /usr/bin/python3 in `folder`; returns the exit status (0 on success).
inline int runPython(const std::string& folder, const std::string& script) {
    const std::string path = folder + "/make.py";
    {
        std::ofstream file(path);
        file << script;
    }
    const std::string command = "cd '" + folder + "' && /usr/bin/python3 make.py";
    return std::system(command.c_str());
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
}

// Little-endian byte builder for hand-made archives.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& u8(unsigned v) {
        data.push_back(uint8_t(v));
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v & 0xff).u8(v >> 8 & 0xff); }
    Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes& text(const std::string& s, size_t width) {
        for (size_t i = 0; i < width; ++i)
            u8(i < s.size() ? uint8_t(s[i]) : 0);
        return *this;
    }
    Bytes& raw(const std::string& s) { return text(s, s.size()); }
    Bytes& raw(const std::vector<uint8_t>& v) {
        data.insert(data.end(), v.begin(), v.end());
        return *this;
    }
};

} // namespace filestest

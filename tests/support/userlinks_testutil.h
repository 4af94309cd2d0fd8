#pragma once
// For tests of the files the program names for itself (its log, caches, a crash copy): the symbolic links
// a user may leave under such a name, and the proof that nothing of the user's but the link was touched.
// In its own namespace, so that it sits beside any layer's helpers.

#include "tests/support/foldersnapshot_testutil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace userlinks {

// The links: to a file of the user's out of the folder, to one beside it in the folder, to nothing, and
// to another link of the user's that leads to a file out of the folder.
enum class Kind { outOfTheFolder, inTheFolder, dangling, toALink };
struct Row {
    Kind kind;
    const char* what;
};
inline constexpr Row kRows[] = {
    {Kind::outOfTheFolder, "a link to a user's file out of the folder"},
    {Kind::inTheFolder, "a link to a user's file in the folder"},
    {Kind::dangling, "a dangling link"},
    {Kind::toALink, "a link to a link"},
};

// One entry of a folder as a user would tell it apart: its kind, inode, link count, and its bytes (a
// regular file's) or text (a symbolic link's).
using Entry = FolderEntry;

inline std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool put(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out);
}

// Every entry of `folder` but "." and "..", by name.
inline std::map<std::string, Entry> snapshot(const std::string& folder) {
    return folderSnapshot(folder);
}

// What plant made, as it was, to prove afterwards that nothing of it but the link was touched.
struct Planted {
    std::string here, outside, name;
    std::map<std::string, Entry> hereBefore, outsideBefore;
};

// Makes `here`/`name` a symbolic link of `kind`; the user's files it leads to ("user-file", holding
// `contents`, and the link "user-link" of a chain) lie in `outside` or in `here`. The two folders are made
// when missing.
inline Planted plant(const std::string& here, const std::string& outside, const std::string& name, Kind kind,
                     const std::string& contents) {
    mkdir(here.c_str(), 0700);
    mkdir(outside.c_str(), 0700);
    std::string target;
    switch (kind) {
    case Kind::outOfTheFolder:
        put(outside + "/user-file", contents);
        target = outside + "/user-file";
        break;
    case Kind::inTheFolder:
        put(here + "/user-file", contents);
        target = "user-file";
        break;
    case Kind::dangling:
        target = outside + "/nothing-here";
        break;
    case Kind::toALink:
        put(outside + "/user-file", contents);
        EXPECT_EQ(symlink("user-file", (outside + "/user-link").c_str()), 0);
        target = outside + "/user-link";
        break;
    }
    EXPECT_EQ(symlink(target.c_str(), (here + "/" + name).c_str()), 0) << name;
    Planted planted{here, outside, name, snapshot(here), snapshot(outside)};
    planted.hereBefore.erase(name);
    return planted;
}

// Everything plant made but the link is as it was (nothing made where a dangling link led, either), and a
// regular file of one name is in the link's place.
inline void expectReplaced(const Planted& planted) {
    EXPECT_TRUE(snapshot(planted.outside) == planted.outsideBefore)
        << "the folder the link led out to was changed";
    std::map<std::string, Entry> now = snapshot(planted.here);
    for (const auto& [name, entry] : planted.hereBefore)
        EXPECT_TRUE(now.count(name) && now[name] == entry) << name << " was changed or removed";
    struct stat status {};
    ASSERT_EQ(lstat((planted.here + "/" + planted.name).c_str(), &status), 0) << planted.name;
    EXPECT_TRUE(S_ISREG(status.st_mode)) << planted.name << " is not a regular file";
    EXPECT_EQ(status.st_nlink, 1u) << planted.name;
}

} // namespace userlinks

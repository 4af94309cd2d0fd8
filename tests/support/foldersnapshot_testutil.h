#pragma once
// What a folder holds, entry by entry, as a user would tell its entries apart: each entry's kind, inode,
// link count and contents (a symbolic link's text, a regular file's bytes). For tests that prove a file
// operation changed nothing it did not make. Reads files itself, so that any layer's test helpers can
// sit beside it.

#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

struct FolderEntry {
    mode_t kind = 0; // S_IFMT bits
    ino_t inode = 0;
    nlink_t links = 0;
    std::string contents;
    bool operator==(const FolderEntry& other) const {
        return kind == other.kind && inode == other.inode && links == other.links &&
               contents == other.contents;
    }
};

// Every entry of `folder` but "." and "..", by name. A FIFO's or a folder's contents are not read.
inline std::map<std::string, FolderEntry> folderSnapshot(const std::string& folder) {
    std::map<std::string, FolderEntry> entries;
    DIR* listing = opendir(folder.c_str());
    if (!listing) return entries;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0) continue;
        FolderEntry& e = entries[name];
        e.kind = status.st_mode & S_IFMT;
        e.inode = status.st_ino;
        e.links = status.st_nlink;
        if (S_ISREG(status.st_mode)) {
            std::ifstream in(path, std::ios::binary);
            e.contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (S_ISLNK(status.st_mode)) {
            char text[4096];
            const ssize_t length = readlink(path.c_str(), text, sizeof text);
            if (length > 0) e.contents.assign(text, size_t(length));
        }
    }
    closedir(listing);
    return entries;
}

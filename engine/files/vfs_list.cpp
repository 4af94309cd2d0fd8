// Directory listings merged from the folder, the search folders, the ZIP archives and the group files.
#include "engine/core/memory.h"
#include "engine/core/portable.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs_local.h"
#include "engine/files/zip.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool fromArchive(int source) { return source == VFS_SOURCE_GROUP || source == VFS_SOURCE_ZIP; }

int compareFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = vfs_caseFold[uint8_t(*a)], cb = vfs_caseFold[uint8_t(*b)];
        if (ca != cb || !ca)
            return ca - cb;
    }
}

void listFolder(FileListEntry** head, const std::string& folder, const char* mask, int flags, int source) {
    DirListing* listing = portable_openDir(folder.c_str());
    if (!listing)
        return;
    while (const DirEntry* entry = portable_readDir(listing)) {
        const char* name = entry->name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        const bool isDirectory = S_ISDIR(entry->mode);
        if (isDirectory ? !(flags & VFS_LIST_DIRS) : !(flags & VFS_LIST_FILES))
            continue;
        if (!archive_wildcardMatch(name, mask))
            continue;
        vfs_addListEntry(head, name, isDirectory ? 2 : 1, source);
    }
    portable_closeDir(listing);
}

void listArchives(FileListEntry** head, const std::string& path, const char* mask, int flags) {
    const std::string pattern = path.empty() ? std::string(mask) : path + "/" + mask;
    archive_findFilesStart(pattern.c_str());
    char result[1024];
    while (archive_findFiles(result, sizeof result)) {
        if (result[0] != '|')
            continue;
        std::string member = result + 1;
        int kind = 1;
        if (!member.empty() && member.back() == '/') {
            kind = 2;
            member.pop_back();
        }
        const char* rest = member.c_str();
        if (!path.empty()) {
            if (member.size() <= path.size() || member[path.size()] != '/' ||
                compareFolded(member.substr(0, path.size()).c_str(), path.c_str()) != 0)
                continue;
            rest += path.size() + 1;
        }
        if (!*rest || strchr(rest, '/'))
            continue;
        if (kind == 2 ? !(flags & VFS_LIST_DIRS) : !(flags & VFS_LIST_FILES))
            continue;
        vfs_addListEntry(head, rest, kind, VFS_SOURCE_ZIP);
    }
}

void listGroups(FileListEntry** head, const char* mask) {
    for (int group = 0; group < VFS_MAX_GROUP_FILES; ++group) {
        if (vfsGroupTable.value[group] == -1)
            continue;
        const VfsGroup& g = vfsGroups[group];
        for (int entry = g.entryCount - 1; entry >= 0; --entry)
            if (archive_wildcardMatch(g.entries[entry].name, mask))
                vfs_addListEntry(head, g.entries[entry].name, 1, VFS_SOURCE_GROUP);
    }
}

} // namespace

void vfs_addListEntry(FileListEntry** head, const char* name, int kind, int source) {
    const bool yax = mapCalls.yaxInMap && mapCalls.yaxInMap();
    FileListEntry* before = nullptr; // the node the new one goes after
    for (FileListEntry* entry = *head; entry; entry = entry->next) {
        const bool caseSensitive = yax && !fromArchive(source) && !fromArchive(entry->source);
        const int order = caseSensitive ? strcmp(name, entry->name) : compareFolded(name, entry->name);
        if (order == 0) {
            if (source < entry->source) {
                entry->kind = kind;
                entry->source = source;
            }
            return;
        }
        if (order < 0)
            break;
        before = entry;
    }
    const size_t nameLength = strlen(name);
    FileListEntry* node = static_cast<FileListEntry*>(memory_alloc(sizeof(FileListEntry) + nameLength + 1));
    node->name = reinterpret_cast<char*>(node + 1);
    memcpy(node->name, name, nameLength + 1);
    node->kind = kind;
    node->source = source;
    node->userData[0] = node->userData[1] = nullptr;
    node->prev = before;
    node->next = before ? before->next : *head;
    if (node->next)
        node->next->prev = node;
    if (before)
        before->next = node;
    else
        *head = node;
}

void vfs_freeListing(FileListEntry* head) {
    while (head) {
        FileListEntry* next = head->next;
        memory_free(head);
        head = next;
    }
}

FileListEntry* vfs_listDirectory(const char* path, const char* mask, int flags) {
    if (!path)
        path = "";
    if (!mask)
        mask = "*";
    const char* start = path;
    while (*start == '.' || vfs_caseFold[uint8_t(*start)] == '/')
        start++;
    std::string trimmed = start;
    while (!trimmed.empty() && vfs_caseFold[uint8_t(trimmed.back())] == '/')
        trimmed.pop_back();
    FileListEntry* head = nullptr;
    if ((flags & VFS_LIST_DIRS) && !trimmed.empty())
        vfs_addListEntry(&head, "..", 2, 1);
    if (!(flags & VFS_LIST_ARCHIVES_ONLY)) {
        if (pathsearchmode) {
            listFolder(&head, *path ? path : ".", mask, flags, 1);
        } else {
            const std::string suffix = trimmed.empty() ? "" : trimmed + "/";
            if (!(flags & VFS_LIST_SEARCHDIRS_ONLY))
                listFolder(&head, "./" + suffix, mask, flags, 1);
            for (int index = 0; const char* dir = vfs_searchDirPath(index); ++index)
                listFolder(&head, dir + suffix, mask, flags, 2 + index);
        }
    }
    if (!pathsearchmode && !(flags & VFS_LIST_SEARCHDIRS_ONLY)) {
        listArchives(&head, trimmed, mask, flags);
        if ((flags & VFS_LIST_FILES) && trimmed.empty())
            listGroups(&head, mask);
    }
    return head;
}

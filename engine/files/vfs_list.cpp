// Directory listings merged from the folder, the search folders, the ZIP archives and the group files.
#include "engine/core/memory.h"
#include "engine/core/portable.h"
#include "engine/core/upcalls.h"
#include "engine/files/vfs_local.h"
#include "engine/files/zip.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

bool fromArchive(int source) {
    return source == VFS_SOURCE_GROUP || source == VFS_SOURCE_ZIP;
}

int compareFolded(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const int ca = vfs_caseFold[uint8_t(*a)], cb = vfs_caseFold[uint8_t(*b)];
        if (ca != cb || !ca) return ca - cb;
    }
}

// Names gathered before the listing is built in one sort; `name` points into `storage` by offset so the
// vector can grow.
struct Pending {
    std::string storage;
    std::vector<size_t> offsets;
    std::vector<VfsListItem> items;
    void add(const char* name, int kind, int source) {
        offsets.push_back(storage.size());
        storage.append(name, strlen(name) + 1);
        items.push_back({nullptr, kind, source});
    }
    FileListEntry* build() {
        for (size_t i = 0; i < items.size(); ++i)
            items[i].name = storage.data() + offsets[i];
        return vfs_buildListing(items.data(), items.size());
    }
};

void listFolder(Pending* head, const std::string& folder, const char* mask, int flags, int source) {
    DirListing* listing = portable_openDir(folder.c_str());
    if (!listing) return;
    while (const DirEntry* entry = portable_readDir(listing)) {
        const char* name = entry->name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        const bool isDirectory = S_ISDIR(entry->mode);
        if (isDirectory ? !(flags & VFS_LIST_DIRS) : !(flags & VFS_LIST_FILES)) continue;
        if (!archive_wildcardMatch(name, mask)) continue;
        head->add(name, isDirectory ? 2 : 1, source);
    }
    portable_closeDir(listing);
}

void listArchives(Pending* head, const std::string& path, const char* mask, int flags) {
    const std::string pattern = path.empty() ? std::string(mask) : path + "/" + mask;
    archive_findFilesStart(pattern.c_str());
    char result[1024];
    while (archive_findFiles(result, sizeof result)) {
        if (result[0] != '|') continue;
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
        if (!*rest || strchr(rest, '/')) continue;
        if (kind == 2 ? !(flags & VFS_LIST_DIRS) : !(flags & VFS_LIST_FILES)) continue;
        head->add(rest, kind, VFS_SOURCE_ZIP);
    }
}

void listGroups(Pending* head, const char* mask) {
    for (int group = 0; group < VFS_MAX_GROUP_FILES; ++group) {
        if (vfsGroupTable.value[group] == -1) continue;
        const VfsGroup& g = vfsGroups[group];
        for (int entry = g.entryCount - 1; entry >= 0; --entry)
            if (archive_wildcardMatch(g.entries[entry].name, mask))
                head->add(g.entries[entry].name, 1, VFS_SOURCE_GROUP);
    }
}

FileListEntry* newNode(const char* name, int kind, int source) {
    const size_t nameLength = strlen(name);
    FileListEntry* node = static_cast<FileListEntry*>(memory_alloc(sizeof(FileListEntry) + nameLength + 1));
    node->name = reinterpret_cast<char*>(node + 1);
    memcpy(node->name, name, nameLength + 1);
    node->kind = kind;
    node->source = source;
    node->userData[0] = node->userData[1] = nullptr;
    node->prev = node->next = nullptr;
    return node;
}

// Sorts items[0..count) (stable, so equal names keep their arrival order) and folds each run of equal
// names into its first item: the first name stays, the kind and source come from the first item with
// the lowest source, just as repeated one-by-one insertion leaves them.
std::vector<VfsListItem> sortedUnique(const VfsListItem* items, size_t count, bool caseSensitive) {
    std::vector<VfsListItem> sorted(items, items + count);
    auto compare = [caseSensitive](const char* a, const char* b) {
        return caseSensitive ? strcmp(a, b) : compareFolded(a, b);
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const VfsListItem& a, const VfsListItem& b) { return compare(a.name, b.name) < 0; });
    std::vector<VfsListItem> unique;
    for (const VfsListItem& item : sorted) {
        if (!unique.empty() && compare(unique.back().name, item.name) == 0) {
            if (item.source < unique.back().source) {
                unique.back().kind = item.kind;
                unique.back().source = item.source;
            }
            continue;
        }
        unique.push_back(item);
    }
    return unique;
}

} // namespace

FileListEntry* vfs_buildListing(const VfsListItem* items, size_t count) {
    // Folder names come first, archive names after them; any other arrival order is built one by one.
    size_t folderCount = 0;
    while (folderCount < count && !fromArchive(items[folderCount].source))
        folderCount++;
    for (size_t i = folderCount; i < count; ++i) {
        if (!fromArchive(items[i].source)) {
            FileListEntry* head = nullptr;
            for (size_t j = 0; j < count; ++j)
                vfs_addListEntry(&head, items[j].name, items[j].kind, items[j].source);
            return head;
        }
    }
    // Among folder names the comparison is the editor's (case-sensitive once it runs); archive names
    // always compare folded, against folder names too. One-by-one insertion places an archive name
    // before the first node that is not below it (joining it when equal); with the folder names in
    // their own order and the archive names sorted, a merge that compares each archive name with the
    // current folder name gives exactly that place, since every archive name still waiting is above
    // every folder name passed.
    const bool yax = mapCalls.yaxInMap && mapCalls.yaxInMap();
    const std::vector<VfsListItem> folders = sortedUnique(items, folderCount, yax);
    const std::vector<VfsListItem> archives = sortedUnique(items + folderCount, count - folderCount, false);
    FileListEntry* head = nullptr;
    FileListEntry* tail = nullptr;
    auto append = [&](const VfsListItem& item) {
        FileListEntry* node = newNode(item.name, item.kind, item.source);
        node->prev = tail;
        (tail ? tail->next : head) = node;
        tail = node;
    };
    size_t next = 0;
    for (const VfsListItem& folder : folders) {
        VfsListItem merged = folder;
        while (next < archives.size()) {
            const int order = compareFolded(archives[next].name, folder.name);
            if (order > 0) break;
            if (order < 0) {
                append(archives[next]);
            } else if (archives[next].source < merged.source) {
                merged.kind = archives[next].kind;
                merged.source = archives[next].source;
            }
            next++;
        }
        append(merged);
    }
    for (; next < archives.size(); ++next)
        append(archives[next]);
    return head;
}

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
        if (order < 0) break;
        before = entry;
    }
    FileListEntry* node = newNode(name, kind, source);
    node->prev = before;
    node->next = before ? before->next : *head;
    if (node->next) node->next->prev = node;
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
    if (!path) path = "";
    if (!mask) mask = "*";
    const char* start = path;
    while (*start == '.' || vfs_caseFold[uint8_t(*start)] == '/')
        start++;
    std::string trimmed = start;
    while (!trimmed.empty() && vfs_caseFold[uint8_t(trimmed.back())] == '/')
        trimmed.pop_back();
    Pending head;
    if ((flags & VFS_LIST_DIRS) && !trimmed.empty()) head.add("..", 2, 1);
    if (!(flags & VFS_LIST_ARCHIVES_ONLY)) {
        if (pathsearchmode) {
            listFolder(&head, *path ? path : ".", mask, flags, 1);
        } else {
            const std::string suffix = trimmed.empty() ? "" : trimmed + "/";
            if (!(flags & VFS_LIST_SEARCHDIRS_ONLY)) listFolder(&head, "./" + suffix, mask, flags, 1);
            for (int index = 0; const char* dir = vfs_searchDirPath(index); ++index)
                listFolder(&head, dir + suffix, mask, flags, 2 + index);
        }
    }
    if (!pathsearchmode && !(flags & VFS_LIST_SEARCHDIRS_ONLY)) {
        listArchives(&head, trimmed, mask, flags);
        if ((flags & VFS_LIST_FILES) && trimmed.empty()) listGroups(&head, mask);
    }
    return head.build();
}

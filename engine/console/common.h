#pragma once
// Small services shared by the engine, the editor and the game extension: the compile-info line, the
// list of DEF modules, the DEF parser's keyword lookup, command-line switch and file tests, directory
// listings in two parts, fast distance approximations, the console background of the 3D view, and the
// readers a game extension uses to find installed game data (a store client's library-folder file,
// store desktop entries). Main thread only.

#include "engine/files/vfs.h"

#include <cstdint>
#include <initializer_list>

struct ScriptFile;

// One piece of a concatenated line: a string (null counts as empty) or a signed integer.
struct ConcatPiece {
    ConcatPiece(const char* text) : text(text ? text : ""), number(0), isNumber(false) {}
    ConcatPiece(int64_t value) : text(nullptr), number(value), isNumber(true) {}
    ConcatPiece(int value) : ConcatPiece(int64_t(value)) {}
    const char* text;
    int64_t number;
    bool isNumber;
};

// The DEF modules loaded after the main DEF file: owned copies of the names, in order of addition.
struct DefModuleList {
    char** names = nullptr;
    int64_t count = 0;
    int64_t capacity = 0;
};
extern DefModuleList defModuleList;

// One row of a keyword table: the keyword and the id a lookup yields for it.
struct DefToken {
    const char* text;
    int32_t tokenId;
};

// A directory listing in two parts: the directories, then the files (vfs_listDirectory chains, owned).
struct FileList {
    FileListEntry* directories = nullptr;
    FileListEntry* files = nullptr;
    int32_t numDirectories = 0;
    int32_t numFiles = 0;
};

// Prints "Built <Mon dd yyyy hh:mm:ss>, <compiler> <major.minor.patch>, 64-bit" through
// common_printConcat.
void common_printCompileInfo();
// Joins the pieces (integers in signed decimal) into one line, writes it to the log at info level
// without passing it to the console, and to the start-up window. Returns the joined length; a line
// longer than the internal buffer is cut there (the result still counts every piece).
int common_printConcat(std::initializer_list<ConcatPiece> pieces);
// Appends a copy of the name to defModuleList. A null name is ignored.
void common_addDefModule(const char* name);
// Frees every module name and the list; count and capacity become 0.
void common_freeDefModules();
// Takes the next token of the script (quietly) and finds it in the table, compared without case, from
// the last row to the first. The row's id; -1 for a null script or no matching row; -2 at the end of the
// script.
int common_lookupToken(ScriptFile* script, const DefToken* table, int count);
// 1 when one of the `count` strings equals `text` without case; 0 otherwise (also for a null text).
int common_hasSwitch(int count, const char* const* strings, const char* text);
// 1 when vfs_open finds the name in that search mode (the handle is closed at once), else 0.
int common_vfsFileExists(const char* name, int mode);
// 0 when the path names a loose file or an archive member, 1 after logging "File %s not found".
int common_checkFileExists(const char* path);
// Empties the record (freeing its lists), then lists `folder`: its directories (mask "*") unless
// directoryFlags is -1, its files matching `mask` unless fileFlags is -1. Returns 0.
int common_fileLists(FileList* list, const char* folder, const char* mask, int directoryFlags, int fileFlags);
// Frees both lists of the record and zeroes it.
void common_freeFileLists(FileList* list);
// An approximation of the distance between two points, within a few percent; exact along an axis.
int32_t common_approxDist2d(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The same in three dimensions, with z counted in sixteenths (the engine's height units).
int32_t common_approxDist3d(int32_t x1, int32_t y1, int32_t z1, int32_t x2, int32_t y2, int32_t z2);
// The console's clear-background callback: darkens the top 8 x rows + 8 pixels of the 3D view through
// the GL layer (prismCalls) in a GL render mode in 3D mode, else fills that many rows of the locked
// 8-bit frame with the palette's black. `columns` is not read.
void common_clearBackgroundGl(int columns, int rows);

// The callback of the store readers: a folder path, valid only during the call.
using CommonFolderCallback = void (*)(const char* folder);
// Calls the callback once per library folder listed in a store client's library-folder file (both the
// layout where each number's value is the folder and the one where it opens a block with "path"), in
// number order until a number is missing. A missing, unreadable or empty file calls nothing.
void common_scanSteamLibraries(const char* path, CommonFolderCallback callback);
// Calls the callback with the value of the desktop entry's first "Path=" line (nothing when none).
void common_readDesktopEntryPath(const char* path, CommonFolderCallback callback);
// Reads the store's desktop entry "<prefix>-<id>_1.desktop" under <base>/.local/share/applications,
// then under <base>/Desktop. A path that does not fit the path buffer is refused with a message.
void common_scanDesktopEntries(const char* base, const char* id, CommonFolderCallback callback);
// The desktop-entry prefix of the store client, in front of the id.
constexpr const char* COMMON_DESKTOP_ENTRY_PREFIX = "gog_com";
constexpr int COMMON_DESKTOP_PATH_BUFFER = 4096;

// KeyValues text reading over [*cursor, end): see common_stores.cpp. The text is changed in place.
// Leaves the cursor on the value of `key` (compared without case), or on '}' or the end.
void common_vdfFindKey(char** cursor, char* end, const char* key);
// Reads a quoted or bare string in place and returns it (NUL-terminated inside the text).
char* common_vdfReadString(char** cursor, char* end);
// Steps over one value (a string or a whole block) and the blanks after it.
void common_vdfSkipValue(char** cursor, char* end);

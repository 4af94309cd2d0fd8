#pragma once
// The script tokenizer: a whole text file split once, in place, into NUL-terminated tokens with
// blanks, comments, quotes and line breaks removed, plus a table of where each line break fell so
// that messages can name a line. Parsers pull tokens, integers, floating-point numbers, symbols and
// brace-delimited blocks from it.
//
// Invariants of a loaded script: the processed text never grows (it is written over the raw text in
// a buffer of the file's length + 2 bytes); it ends with two NUL bytes; `end` is one past the NUL
// that closes the last token; tokens are pointers into `text`, valid until the script is freed.
// Every message starts with the script's name and line ("%s:%d: ") and is logged at error level,
// except the hexadecimal truncation warning. A failed read leaves the cursor at the end of the
// offending token, so that parsing can go on with the next one.
//
// The symbol table is process-wide: packed records of a name, a NUL and a little-endian int32 value;
// names compare without case (ASCII) and the first record of a name is the one found. A hash index of
// name to first record keeps a lookup or definition O(1) on average, so a file of N definitions costs
// O(N); records appended by hand are indexed on the next lookup, and a table cut shorter is indexed
// again from its start. Main thread only.

#include "engine/files/vfs.h"

#include <cstdint>
#include <string>

struct ScriptFile {
    char* text;           // owned: the processed text, tokens each followed by a NUL
    int32_t textLength;   // bytes of processed text, counting its two closing NUL bytes
    char* tokenStart;     // first byte of the token read last
    char* cursor;         // read position inside `text`
    char* end;            // one past the NUL closing the last token; cursor >= end is end of script
    char* fileName;       // owned: copy of the name given to scriptfile_load
    int32_t lineCount;    // line breaks + 1
    int32_t* lineOffsets; // owned: lineCount entries; entry i is the processed-text offset at which
                          // the (i+1)-th line break was met; the last is the processed length + 1
};

struct ScriptSymbolTable {
    char* records;
    int32_t used;
    int32_t capacity;
};
extern ScriptSymbolTable scriptSymbols;

// Reads the file through the virtual file system (loose files first, then archives) and tokenizes it.
// Returns a new script owned by the caller, or null when the file cannot be opened (nothing logged) or
// is longer than VFS_WHOLE_FILE_MAX bytes (an error naming the file is logged). Only the bytes actually
// read are tokenized.
ScriptFile* scriptfile_load(const char* fileName);
// Frees the line table, the text, the name copy and the record. Null does nothing.
void scriptfile_free(ScriptFile* script);

// 0 with the next token in *token, or -2 with *token null and an error logged at the end of the script.
int scriptfile_nextToken(ScriptFile* script, char** token);
// The next token, or null at the end of the script (nothing logged).
char* scriptfile_nextTokenQuiet(ScriptFile* script);
// Steps over one NUL at the cursor; 1 when the cursor is then at or past the end, else 0.
int scriptfile_atEnd(ScriptFile* script);
// 1-based line number of a position inside `text`.
int scriptfile_lineOf(const ScriptFile* script, const char* position);

// Reads an integer as strtol with base 0 does (leading zeros before another digit are passed over);
// the low 32 bits are stored even on failure. 0 success, -1 end of script ("Unexpected EOF!"),
// -2 not an integer ("Expected an integer, got '%s'" naming the text from where conversion stopped).
int scriptfile_readInt(ScriptFile* script, int32_t* value);
// Reads a decimal number with optional fraction and exponent; stored even on failure. 0 success,
// -1 end of script, -2 not a number ("Expected a float, got '%s'").
int scriptfile_readDouble(ScriptFile* script, double* value);
// Reads a decimal integer, a hexadecimal literal "0x..." or a defined symbol. 0 success, -1 end of
// script (nothing logged), -2 unknown symbol ("Expected a symbol, got '%s'").
int scriptfile_readSymbol(ScriptFile* script, int32_t* value);
// 1 with the value of a hexadecimal literal (longer than two characters, starting 0x or 0X; a value
// above 32 bits is truncated with a warning; no digits gives 0) or of a defined symbol; 0 when the
// name is neither.
int scriptfile_lookupSymbol(const char* name, int32_t* value);
// Expects a '{' token: on success the cursor rests just after it, *blockEnd is the matching '}' and
// the result is 0. When the text ends before the match, the cursor and *blockEnd are the script's end
// and the result is 0, so loops running while the cursor is below the block end stop. -1 with an
// error ("Unexpected EOF!" or "Expected '{'") otherwise.
int scriptfile_findBraces(ScriptFile* script, char** blockEnd);
// Defines a symbol or overwrites its value. Returns 1.
int scriptfile_defineSymbol(const char* name, int32_t value);
// Frees the symbol table; used size and capacity become 0.
void scriptfile_clearSymbolTable();

// What an include names, for refusing a file that is already being read however its name is spelled:
// the name's key (vfs_nameKey) and what it opens (vfs_identify; its length too).
struct ScriptFileKey {
    std::string name;
    VfsFileIdentity identity;
};
// The key of `name`; identity.kind is VFS_IDENTITY_NONE when nothing holds the name.
ScriptFileKey scriptfile_fileKey(const char* name);
// True when the two keys name one file: the same name key, or the same device and inode (or group entry)
// where both are known.
bool scriptfile_sameFile(const ScriptFileKey& a, const ScriptFileKey& b);

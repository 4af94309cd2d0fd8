#pragma once
// Tag labels: names a map gives to its tag numbers (the lotag and hitag values that link sectors, walls
// and sprites). The number prompts accept a label in place of a number and show the label of a number.
// Opening a map reads its label file, saving writes it, and a new map or start-up clears the table.
//
// Invariants:
// - Tags 0 .. 32767 can have a label; a negative tag (bit 15 set) never has one.
// - A label is 1 .. TAGLABEL_LENGTH characters, upper case, held in a copy owned by the table.
// - The hash from label to tag also keeps the label that the tag's current one replaced: looking up
//   that old label still gives its former tag until the tag's label is replaced again (or the table is
//   cleared). Older labels are forgotten, so the table holds at most two labels a tag however many
//   were set.
//
// The label file lies beside the map: the map's file name with the extension of its last path
// component replaced by ".maptags" (appended when that component has none). One label a line: the tag
// in decimal, a space, the label, CR LF.

#include <cstddef>
#include <cstdint>

enum : int {
    TAGLABEL_TAGS = 32768,
    TAGLABEL_LENGTH = 39, // characters kept of a label
    TAGLABEL_HASH_BUCKETS = 16384,
    TAGLABEL_NAME_BUFFER = 256, // the label file's name must fit this, NUL included
};

// Labels added since the table was last cleared.
extern int32_t tagLabelCount;

// Clears the table: no label, count 0, an empty hash.
void editor_tagLabelsInit();
// Gives `tag` the label (cut to TAGLABEL_LENGTH characters and upper-cased). 0 when added, or when the
// tag already has that label (nothing changes); 1 when it replaced the tag's other label; 2 when the
// label moved here from another tag (which loses it); -1 for a negative tag.
int editor_tagLabelSet(const char* label, int16_t tag);
// The tag's label, or null when it has none (or the tag is negative). The text stays the table's.
const char* editor_tagLabelOf(int16_t tag);
// The tag of the label (normalised as by editor_tagLabelSet, compared without case), or -1.
int editor_tagOfLabel(const char* label);

// The label file's name for a map name into `out` (TAGLABEL_NAME_BUFFER bytes): the map's name with the
// extension of its last path component (from its last '.', which may not be the first character: a
// hidden ".a" has none) replaced by ".maptags", or ".maptags" appended. 0, or -1 with an error logged
// when the map name is longer than 254 characters or the result does not fit.
int editor_tagLabelFileName(const char* mapName, char* out);
// A hidden map named as ".a" (a dot and no other) once had its labels in the folder's ".maptags", which
// every such map of the folder shared. That file's name (which need not be there) into `out`
// (TAGLABEL_NAME_BUFFER bytes) and 0 when it is clearly this map's: the map is the one file of its folder
// that begins as a map and is named so; else -1 (another such map there, or none: whose it is is not
// known).
int editor_tagLabelFormerFileName(const char* mapName, char* out);
// Clears the table, then reads the map's label file through the virtual file system with the given
// search mode; where it is not there, a hidden map's former one (editor_tagLabelFormerFileName, not in
// search mode 2), with an info line (saves write the label file's own name). Lines that are not "TAG LABEL"
// with a tag of 0 .. 32767 are passed over, as is any text after the label. A label file that is a
// symbolic link (under its name, or where the reader finds it among the loose files) is not read: a save
// never writes through it either (a warning says so). 0 when the file was read (it may have given no
// label: editor_tagLabelsAny tells); -1 when the name does not fit, the file is a symbolic link or cannot
// be opened, or it cannot be read (larger than VFS_WHOLE_FILE_MAX, a read error: logged, and no label is
// loaded). A loose file that gave labels becomes the board's label file (see editor_tagLabelsSaveWithMap).
int editor_tagLabelsLoad(const char* mapName, int searchMode);
// Writes the labels in tag order into the map's label file, replacing it whole (a new file is private
// to its owner); a symbolic link under its name is replaced by the file, and what it leads to is left as
// it was. The file written becomes the board's label file. 0 written; 1 when there is nothing to write
// (no label was added since the table was cleared: an existing file is left unchanged) or a write failed
// (the old file is then left as it was); -1 when the name does not fit or the file cannot be created.
int editor_tagLabelsSave(const char* mapName);
// Whether the table holds a label.
bool editor_tagLabelsAny();
// Forgets the board's label file (a new board has none of its own); the table is left as it is.
void editor_tagLabelsForgetFile();

// What editor_tagLabelsSaveWithMap did with the label file.
enum : int {
    TAGFILE_WRITTEN = 0, // the board's labels are in it
    TAGFILE_EMPTIED = 1, // it holds no label now
    TAGFILE_LEFT = 2,    // it is as it was (or there is none)
    TAGFILE_FAILED = -1, // it could not be written or emptied, or its name does not fit (logged)
};
// The label file's whole part in a save of the map `mapName`, called once per save after the map's own
// write: `mapWritten` tells whether that succeeded, `replacedAnother` whether the save replaced another
// map file than the board's own (Save as, or a new board's first save over a map there).
// - Nothing is written or emptied unless the map was written: a save that fails leaves the map there and
//   its labels as they were.
// - A board with labels writes them (editor_tagLabelsSave).
// - A board without labels empties the file the reader would take labels from for that name (the label
//   file under the map's name when anything is there, else a hidden map's former one) only where it
//   holds labels that must not come back with the map saved: it is the board's label file, unchanged
//   since it was read or written (the labels were lost since), or, with `replacedAnother`, the reader
//   takes a label from it (those of the map replaced). An empty file then replaces the one under the
//   map's name (a hidden map's former one stays as it was: the reader takes the map's own then). Every
//   other file stays as it was: one no label is read from (another encoding, other lines, tags out of
//   range, a symbolic link), or one beside a name that had no map; where none is, none is made.
// - Nothing is ever written through a symbolic link: one under the label file's name is replaced by the
//   labels written, and never read or emptied.
int editor_tagLabelsSaveWithMap(const char* mapName, bool mapWritten, bool replacedAnother);

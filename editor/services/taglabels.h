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
// with a tag of 0 .. 32767 are passed over, as is any text after the label. 0 when the file was read; -1 when
// the name does not fit, the file cannot be opened, or it cannot be read (larger than VFS_WHOLE_FILE_MAX, a
// read error: logged, and no label is loaded).
int editor_tagLabelsLoad(const char* mapName, int searchMode);
// Writes the labels in tag order into the map's label file, replacing it whole (a new file is private
// to its owner). 0 written; 1 when there is nothing to write (no label was added since the table was
// cleared: an existing file is left unchanged, see editor_tagLabelsEmptyStale) or a write failed (the old
// file is then left as it was); -1 when the name does not fit or the file cannot be created.
int editor_tagLabelsSave(const char* mapName);
// Whether the table holds a label.
bool editor_tagLabelsAny();
// For a map saved without labels: makes the label file under its name hold none, so that the labels of a
// map the save replaced, or those taken away since, do not come back at its next open. A label file the
// reader would read there (the map's own, or where that is missing a hidden map's former one,
// editor_tagLabelFormerFileName) that is not empty is replaced whole by an empty one, as every save
// replaces a file (safewrite_replaceWork), which the reader takes as no labels; the former one stays.
// Where there is none, none is made. 0 emptied, 1 nothing to do, -1 when the name does not fit or the
// replace failed (logged; the old file is left as it was).
int editor_tagLabelsEmptyStale(const char* mapName);

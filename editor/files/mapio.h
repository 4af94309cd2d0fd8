#pragma once
// Opening, making, saving and crash-saving the map: the engine's map reader and writer wrapped with the
// editor's own steps (script events and the game's hooks before and after, the map-hack file, the tag
// labels, the corruption report, the window title, "backup.map", the result messages).
//
// Invariants:
// - A failed open changes nothing of the editor's: boardName, lastLoadedMapName, startPosition, the
//   highlights (and detached sectors), the tag labels, mapChanged and yaxGrayZRange stay as they were;
//   the map reader itself keeps the map.
// - Every write sees the map whole: sectors that the 2D mode detached from their neighbours are re-joined
//   for the write and detached again afterwards, so the file keeps the portals between them.
// Main thread only.

#include <cstddef>
#include <cstdint>

enum : int {
    MAPIO_NAME_BYTES = 256,        // boardName, lastLoadedMapName and the map browser's choice, NUL included
    MAPIO_OPEN_NO_MAPHACK = 4,     // editor_openMap flag: no map-hack file, no Luster preparation
    MAPIO_OPEN_NAME_TOO_LONG = -4, // editor_openMap: the name does not fit boardName; nothing was read
    // A notice of the files left by saves that did not finish fits the narrowest line it is shown on:
    // the 3D message line (62 columns; the 2D status line holds 79 at 640 pixels).
    EDITOR_NOTICE_COLUMNS = 62,
    // The question before a save replaces another file: "NAME exists. Replace it? (Y/N)".
    MAPIO_REPLACE_QUESTION_BYTES = MAPIO_NAME_BYTES + 32,
};

// The current map's file name ("newboard.map" at start).
extern char boardName[MAPIO_NAME_BYTES];
// The name of the last map opened (empty before the first); the crash save turns it into the crash
// copy's name in place, so a second crash save writes the same file.
extern char lastLoadedMapName[MAPIO_NAME_BYTES];
// The map's start position, taken from the camera by an open and written into the map by a save.
struct MapStartPosition {
    int32_t x, y, z;
    int16_t angle;
    int16_t sector;
};
extern MapStartPosition startPosition;
// The board has no file of its own yet: it was made by New, or is the empty board of a start whose map
// could not be opened, and has not been saved since. A file under boardName is then another map, which its
// first save would replace. An open, a save under boardName and a Save as clear it.
extern bool boardIsNew;
// 1 when the last save also wrote the tag-label file.
extern int32_t tagLabelsSaved;
// Sprites whose sector a save changed (no save changes any: always 0 after a save).
extern int32_t saveFixedSpriteCount;
// The z range of the room-over-room level the 2D view shows un-grayed: {low, high}; the whole range after
// an open or a new map.
extern int32_t yaxGrayZRange[2];
// The map browser's choice, opened for a null name, and its "groups only" switch.
extern char selectedMapPath[MAPIO_NAME_BYTES];
extern int32_t browserGrpOnly;
// Map hacks: 0 off (the start), 1 on, 2 on but the last load found no file.
extern int32_t mapHackState;

// Opens a map (null: selectedMapPath). Flags: MAPIO_OPEN_NO_MAPHACK, other bits ignored. 0, or the
// reader's negative code (-1 missing or unreadable, -2 unsupported version, -3 bad data) with nothing
// changed. Whether it opens or not, a save of a map or tag file in its folder (or of its own tag file)
// that did not finish may have left a whole copy that does not hold the file's very bytes (safewrite.h):
// each such file is moved to a name of the user's kind that only the user's own saves write, the file's
// own name with "-recovered" before its extension ("e1l1-recovered.map", then "e1l1-recovered-2.map",
// ... with no upper limit, "e1l1-recovered.maptags"; never over an existing file, and only at a number
// whose map name and tag file name are both free, so that no kept tag file goes with a map it was not
// saved with), with a warning in the log naming both paths and a notice (editor_unfinishedSaveNotice,
// through editor_reportNotice) that stays on the screen until the user acts; one that cannot be moved (a
// read-only or full folder) is named there where it was left. The copies of the map's own tag file are
// kept beside the map's (which, for a map opened through a symbolic link, lie beside the file it leads
// to) and named after it, unless that folder is on another file system; those of a hidden map's former
// tag file (editor_tagLabelFormerFileName) too. One that holds the file's very bytes is removed. Copies
// of "backup.map" are left to its saves. A name of
// MAPIO_NAME_BYTES characters or more could not be kept whole as boardName (a later save would write under
// the cut name): it is refused before anything runs, with MAPIO_OPEN_NAME_TOO_LONG.
int editor_openMap(const char* name, int flags);
// Why an open failed, in words for the user, for editor_openMap's negative codes.
const char* editor_openFailureReason(int code);
// Says that an open with the negative code loaded nothing, through editor_reportFailure (messages.h):
// "Invalid map format, nothing loaded (code %d)." or, for a name too long, "Map name too long (more than
// 255 characters): nothing loaded.".
void editor_reportOpenFailure(int code);
// Makes an empty map: no sectors, walls or sprites, the camera at (32768, 32768, 0) facing 1536 in no
// sector, no tag labels and no label file of its own (editor_tagLabelsForgetFile). boardName,
// startPosition and mapChanged stay.
void editor_resetMap();
// The name a save of `name` writes under: `name` itself, or only the part after its last '/' when
// pathsearchmode is 0 (a pointer into `name`).
const char* editor_savedName(const char* name);
// Whether a save under `name` would replace a file that is not the current map's own (boardName's): a
// file (not a folder) is there under the name saved (editor_savedName), and it is neither the name the
// map is saved under nor the same file under another spelling. A new board (boardIsNew) owns no file:
// any file there is another's.
bool editor_saveReplacesAnotherFile(const char* name);
// Before a save under `name` (null: boardName) that would replace another file
// (editor_saveReplacesAnotherFile), asks "NAME exists. Replace it? (Y/N)" on the 2D status line
// (editor_askYesNo), NAME being the saved name's last part. True when the save may go on: nothing else is
// replaced, or the answer was yes. No (or Esc): "Nothing saved: NAME left as it was." and false.
bool editor_askBeforeReplacing(const char* name);
// Whether a save of `name` (null: boardName) would replace another file (editor_saveReplacesAnotherFile);
// when it would, the part of the name saved that the user is shown (after its last '/') into `shown` and
// the question asked first into `question`; both empty when not.
bool editor_replaceQuestion(const char* name, char (&shown)[MAPIO_NAME_BYTES],
                            char (&question)[MAPIO_REPLACE_QUESTION_BYTES]);
// Writes the map under the name (null: boardName; only the part after the last '/' when pathsearchmode
// is 0), through a symbolic link there; then "backup.map" with the camera as start position, and the tag
// labels (editor_tagLabelsSaveWithMap: only once the map was written), neither of them through a symbolic
// link. Before it, the files left by saves of that map and of its tag file that did not finish are kept as
// an open keeps them (and said so). The name written, or null when the map could not be written.
const char* editor_writeMap(const char* name);
// editor_writeMap with "Saving board..." before and the outcome on the console and where the user looks
// (editor_reportResult): "Saved board to NAME." ("Saved board and tags to NAME." when the tag labels
// were written too) clears mapChanged; a failure (editor_reportSaveFailure) keeps it. 0 when written,
// else -1.
int editor_saveMapWithReport(const char* name);
// Reports the last failed editor_writeMap through editor_reportLastingFailure (held on the line of the
// mode until the user acts): "^13SAVING BOARD FAILED: REASON." with the system's reason ("Permission
// denied", "No space left on device", ...), or "^13SAVING BOARD FAILED." when there is none.
void editor_reportSaveFailure();
// The crash copy's name for a map name into `out` (MAPIO_NAME_BYTES): the extension of the last path
// component (from its last '.') replaced by "_crash.map", or "_crash.map" appended when it has none; the
// directories dropped when pathsearchmode is 0. A stem too long for the buffer is shortened.
void editor_crashMapName(const char* mapName, char* out);
// Saves the map as its crash copy (the last map opened, else boardName), silently but for a log line:
// called on the way out of a fatal error.
void editor_crashSave();
// The notice of files kept by an open or a save, in at most EDITOR_NOTICE_COLUMNS characters, names
// base names, KEPT with its folder (`keptFolder`, ending in '/') where that is not the one the map was
// opened in, and empty otherwise: "Unfinished save of MAP kept as FOLDERKEPT" for one, or "Unfinished
// save kept as FOLDERKEPT" where that is too long ("left as" for one that could not be moved, `moved`
// false: KEPT is then the name it was left under); "N unfinished saves kept: FOLDERKEPT and N-1 more" for
// several (KEPT the first one's: the opened map's own where it has one). A KEPT too long even so keeps
// its start and end with "..." between; the folder is never shortened so: where it leaves KEPT fewer than
// 16 characters, the notice names the folder alone ("Unfinished save kept in FOLDER", "N unfinished saves
// kept in FOLDER"), and one too long even for that loses its start, never its end.
void editor_unfinishedSaveNotice(const char* mapName, const char* keptFolder, const char* keptName,
                                 bool moved, int count, char* out, size_t size);
// Loads the map's map-hack file (boardName with ".mhk" for its extension) while map hacks are on;
// report 1 says the outcome through editor_message, 0 only logs a success.
void editor_loadMapHack(int report);

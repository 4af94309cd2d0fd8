#pragma once
// Map files: reading versions 7 to 9 (the record layouts of mapdata.h, stored as they are), reading
// versions 5 and 6 (older, shorter records, converted field by field), and writing versions 7 to 9.
//
// File layout, little-endian, no padding: int32 version; int32 start x, y, z; int16 start angle; int16
// start sector; int16 sector count S and S sector records; int16 wall count W and W wall records; int16
// sprite count P and P sprite records. Bytes after the last sprite are reported and ignored.
//
// Invariants:
// - A read replaces the whole map or nothing: the file is parsed and checked into staging arrays first,
//   and the map in memory changes only once the whole file was good. On every failure result the map,
//   its sprite lists and the derived state are exactly as before the call.
// - A loaded map keeps every index it stored (point2, nextwall, nextsector, room-over-room next walls,
//   tile numbers) even when it is out of range, for the corruption checker to report; everything the
//   loader runs on it (sector search, bunch bookkeeping, connectivity) treats such an index as none.
// - A write replaces the target file only when the whole new file reached the disk; on failure the old
//   file is left as it was.

#include <cstdint>

#include "engine/core/safewrite.h"

// Read flags of engineReadMap (bits 0 and 1 are the file search mode).
enum : int {
    MAPREAD_SEARCH_MODE_MASK = 3,
    MAPREAD_SKIP_LUSTER = 4, // do not build Luster's records for the map
    MAPREAD_SKIP_EXTRAS = 8, // no command file, no VSync re-application, no map-info lookup, no map ART
};

// Command-file names are built in a buffer of this size (the terminating NUL included).
constexpr int MAPFILE_NAME_BUFFER = 256;

// The editable range: the 2D grid reaches -524288 .. 524288 on both axes. The reader loads a map with
// points beyond it as it stands, with one warning, because the software renderer's view space (int32
// in 1/256 map units) cannot hold a wall end 2^23 units or more from the camera: such walls are drawn
// wrongly or not at all.
constexpr int32_t MAP_EDITABLE_EXTENT = 524288;

// The version of the file last read or written: a missing file sets 7 (5 in the old-version reader), a
// refused version stays in it, the writer sets the version it chose. Starts at 0.
extern int32_t mapFileVersion;
// The version of the map in memory, set by every successful read; -1 at start.
extern int32_t mapLoadedVersion;
// MD4 digest of the whole file last read by engineReadMap (trailing bytes included).
extern uint8_t mapDigest[16];

// Reads a map of version 7, 8 or 9. `startPosition` receives x, y, z (three int32), `startAngle` the
// angle AND 2047, `startSector` the stored sector corrected by a sector search at (x, y). Flags: see
// MAPREAD_*. Results: -1 the file cannot be opened; -2 its version is not 7, 8 or 9 (or it is shorter
// than 4 bytes); -3 bad or short data, with a message; otherwise the number of the file's sprites that
// ended up free (stored free or removed by the sprite checks), 0 or more. The outputs are written only
// on success. Sprites with a bad status, tile or sector are repaired or removed with a message each. A
// map with a wall point or sprite outside the editable range gets one warning naming the first.
int engineReadMap(const char* filename, int flags, int32_t* startPosition, int16_t* startAngle,
                  int16_t* startSector);

// Reads a map of version 5 or 6 with the given file search mode, converting every record to the
// current layout. Results: -1 the file cannot be opened or its data is bad or short; -2 the version is
// not 5 or 6; otherwise the number of sprites that ended up free. No digest, command file or map ART.
int engineReadOldMap(const char* filename, int searchMode, int32_t* startPosition, int16_t* startAngle,
                     int16_t* startSector);

// Writes the map as version 9 when it has room-over-room bunches, else 8 when it exceeds version 7's
// limits (1024 sectors, 8192 walls, 4096 sprites in use), else 7; only sprites in use are written, in
// index order (so they are renumbered 0, 1, ...). Sprites with a status or sector outside the lists are
// first moved to status or sector 0 with a message. The file is written beside the target under a
// temporary name, flushed to disk and renamed over the target. 0 on success; -1 with a message when the
// file cannot be created, written, flushed or renamed (the target is then unchanged). The map is taken
// for the user's work (safewrite_replaceWork: a whole copy left by a killed save of it is removed only when
// it holds the same bytes); `remade` says it is a copy the program remakes for itself, such as a backup
// (safewrite_replaceFile's rule). `links` says what a symbolic link under the name gets (safewrite.h): a
// map is saved through its link, a copy the program keeps of its own accord replaces the link.
int engineWriteMap(const char* filename, const int32_t* startPosition, int16_t startAngle,
                   int16_t startSector, bool remade = false, SafeWriteLinks links = SafeWriteLinks::follow);
// Why the last engineWriteMap failed, in words for the user: the system's text for the error of the
// step that failed ("Permission denied", "No space left on device", "Read-only file system", ...), or a
// short phrase of its own. Empty after a successful write and before the first.
const char* engineWriteMapFailure();

// The map's command-file name: the map's file name with the extension of its last path component
// replaced by ".cfg" (".cfg" appended when that component has no '.'). Writes it into `out` of `size`
// bytes; 0, or -1 (out holds an empty string when size > 0) when it does not fit.
int mapfile_commandFileName(const char* mapName, char* out, int size);

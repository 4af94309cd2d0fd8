#pragma once
// Map-hack files (".mhk"): per-sprite model settings that the map format has no room for, written into
// the sprite extension records, and dynamic lights for the lit renderer, inserted into its light table.
// The lights a map-hack file added are remembered so that they can be removed again (before every
// load, when map hacks are switched off and when the render mode changes).
//
// Every message is a warning naming the map-hack file and the 1-based line of the token concerned.

#include <cstdint>

constexpr int MAPHACK_MAX_LIGHTS = 1024;

// With a name: removes the map-hack lights, clears the sprite extension records of sprites 0..16383 and
// every smoothing record, remembers the name and applies the whole file. With null: removes the
// map-hack lights and re-runs the remembered file for its lights only (-1 when none is remembered).
// Returns 0, or -1 when the file cannot be opened (the remembered name is then forgotten).
int maphack_load(const char* fileName);
// Removes from the light table every light that map hacks added; the list becomes empty.
void maphack_removeLights();
// The map-hack file name for a map: the map's name with everything from the last '.' of its file
// part (after the last '/' or '\\') replaced by ".mhk", or ".mhk" appended when that part has no '.'.
// Writes it NUL-terminated into out (size bytes) and returns 0; -1 with a warning and nothing
// usable in out when it does not fit.
int maphack_fileName(const char* mapName, char* out, int size);

// The lights the last load added, by light-table index (-1 for a removed entry), and their count.
extern int16_t maphackLights[MAPHACK_MAX_LIGHTS];
extern int16_t maphackLightCount;

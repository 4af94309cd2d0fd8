#pragma once
// Engine start-up and shut-down.
//
// Not started -> pre-initialised (enginePreInit: cvars, division tables, the platform, the map arrays,
// the display's mode list, the checksum tables) -> initialised (engineInit: lookup tables once per run,
// the per-call resets, palette.dat) -> palette checked (engineFinishInit) -> shut down (engineShutdown).
// engineShutdown leaves every pointer it freed null, so a second call, or one after a failed start,
// frees nothing twice.
// Main thread only.

#include <cstdint>

// The reason engineFinishInit failed; "No error" until then.
extern const char* engineErrorMessage;

// The map's visibility the 3D view is drawn with (engineInit: 512).
extern int32_t viewVisibility;
// The 3D view's pick: aimRequest (2 asks the renderer to find what lies under aimPointX/aimPointY,
// videomode.h; 1 once answered) and aimKind, the kind found (-1 none; engineInit resets both).
extern int16_t aimRequest;
extern int32_t aimKind;
// The screen transform of rotated screen sprites: scale (65536 = 1.0) and offset (engineInit: 65536, 0).
extern int32_t rotatespriteScreenScale;
extern int32_t rotatespriteScreenOffset;

// Registers the engine's cvars and commands, builds the division tables, starts the platform
// (initsystem; a failure ends the process with status 1 after "Failure in initsystem()!"), points the
// map arrays at their storage, lists the display's modes and builds the CRC tables. Returns 0.
int enginePreInit();
// Runs enginePreInit when it has not run, builds the lookup tables (first call only), resets the
// per-run state and loads palette.dat. Returns 0.
int engineInit();
// Checks that palette.dat gave a palette, shade tables and a translucency table: -1 with
// engineErrorMessage set ("No palette found.", "No shade table found." or "No translucency table
// found.", logged as an error) when one is missing; otherwise derives the palette values and returns 0.
int engineFinishInit();
// Frees what the engine and its renderers hold and stops the platform layer. Safe to call twice.
void engineShutdown();

// Whether each stage has run (for callers that must not repeat them).
int engine_preInitDone();
int engine_tablesBuilt();

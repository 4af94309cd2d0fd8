#pragma once
// The engine's console variables and base-layer commands ("setrendermode", "glinfo"), their change
// handlers, and the OpenGL capability record that "glinfo" reports.

#include "engine/platform/baselayer_glinfo.h"
#include "engine/platform/sdlayer_modes.h"
#include "engine/platform/sdlayer_video.h"

#include <cstdint>

struct OsdCommandArgs;

// Engine cvars (registered by baselayer_registerCvars; initial values are their defaults). The display
// and picture settings among them belong to the video modes (sdlayer_modes.h, sdlayer_video.h).
extern int32_t lz4compressionlevel;  // 1..32, 5
extern int32_t r_usenewaspect;       // 0/1, 1
extern uint32_t r_screenaspect;      // 0..9999, 0
extern int32_t r_fpgrouscan;         // 0/1, 1
extern int32_t r_hightile;           // 0/1, 1
extern int32_t r_maxspritesonscreen; // 0..4096, 4096
extern int32_t r_novoxmips;          // 0/1, 0
extern int32_t r_rotatespriteinterp; // 0/1, 1
extern int32_t r_voxels;             // 0/1, 1
extern int32_t r_maxfps;             // -2..1000, -1; a positive value below 30 becomes 30; paces the
                                     // editor's loops (framepacing_rateOf)
extern int32_t r_ror_nomaskpass;     // 0/1, 1
extern char screenshot_dir[255];     // "screenshots"

// Registers the engine cvars, "setrendermode", "glinfo" and the OpenGL layer's cvar rows (from its call
// table, when filled), and makes unmapped keys map to themselves. Returns 0.
int baselayer_registerCvars();
// Handler of vid_gamma, vid_contrast, vid_saturation (applies brightness (vid_gamma - 1) * 10, cut to
// 0..15, through the palette) and r_maxfps (positive values kept within 30..1000). Returns 0.
int baselayer_cvarChanged(const OsdCommandArgs* args);
// Handler of r_displayindex: a valid display index is stored (and the 3D mode set again on it); anything
// else lists the displays. Returns 0.
int baselayer_displayIndexChanged(const OsdCommandArgs* args);
// "setrendermode <0|3|4>": 1 (help) for anything else; switches the render mode. Returns 0.
int baselayer_setrendermode(const OsdCommandArgs* args);

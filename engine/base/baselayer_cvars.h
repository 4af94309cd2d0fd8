#pragma once
// The engine's console variables and base-layer commands ("setrendermode", "glinfo"), their change
// handlers, and the OpenGL capability record that "glinfo" reports.

#include <cstdint>

struct OsdCommandArgs;

// Engine cvars (registered by baselayer_registerCvars; initial values are their defaults).
extern int32_t lz4compressionlevel;  // 1..32, 5
extern int32_t r_borderless;         // 0..2, 2; a change re-sets the 3D video mode
extern int32_t r_usenewaspect;       // 0/1, 1
extern uint32_t r_screenaspect;      // 0..9999, 0
extern int32_t r_fpgrouscan;         // 0/1, 1
extern int32_t r_hightile;           // 0/1, 1
extern int32_t r_maxspritesonscreen; // 0..4096, 4096
extern int32_t r_novoxmips;          // 0/1, 0
extern int32_t r_rotatespriteinterp; // 0/1, 1
extern int32_t r_voxels;             // 0/1, 1
extern int32_t r_maxfps;             // -2..1000, -1; a positive value below 30 becomes 30
extern int32_t r_ror_nomaskpass;     // 0/1, 1
extern float vid_gamma;              // 0..2, 1.0
extern float vid_contrast;           // 0..2, 1.0
extern float vid_saturation;         // 0..2, 1.0
extern char screenshot_dir[255];     // "screenshots"
extern int32_t r_displayindex;       // 0..8, 0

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
// "glinfo": the driver, the context version and, once detected, the feature list. Returns 0.
int baselayer_glinfo(const OsdCommandArgs* args);

enum : uint32_t {
    GLFEATURE_BGRA = 0x1,
    GLFEATURE_BUFFER_STORAGE = 0x2,
    GLFEATURE_DEBUG_OUTPUT = 0x4,
    GLFEATURE_DEPTH_CLAMP = 0x8,
    GLFEATURE_DEPTH_TEXTURES = 0x10,
    GLFEATURE_FBO = 0x20,
    GLFEATURE_GLSL = 0x40,
    GLFEATURE_MULTITEXTURE = 0x80,
    GLFEATURE_OCCLUSION_QUERIES = 0x100,
    GLFEATURE_RECT_TEXTURES = 0x200,
    GLFEATURE_RESET_NOTIFICATION = 0x400,
    GLFEATURE_SAMPLER_OBJECTS = 0x800,
    GLFEATURE_SHADOW_TEXTURES = 0x1000,
    GLFEATURE_SYNC = 0x2000,
    GLFEATURE_TEXTURE_COMPRESSION = 0x4000,
    GLFEATURE_NPOT = 0x8000,
    GLFEATURE_SWAP_CONTROL = 0x10000,
};

struct GLInfo {
    float maxAnisotropy;
    int32_t maxTextureSize;
    int32_t filled; // set once the record has been filled
    uint32_t features;
};
extern GLInfo glInfo;
extern const char* glInfoVendor;     // "Unknown" until detected
extern const char* glInfoRenderer;   // "Unknown" until detected
extern const char* glInfoVersion;    // "0.0.0" until detected
extern const char* glInfoExtensions; // "" until detected
extern int glAtiFboWorkaround;
extern int glAtiR520Workaround;

// Resolves a GL entry point by name (null when missing).
using GlProcResolver = void* (*)(const char* name);
// Sets the vendor texts, the ATI workarounds and the feature bits from the driver's strings. The
// strings must outlive the record (glGetString's do).
void baselayer_setGlStrings(const char* vendor, const char* renderer, const char* version,
                            const char* extensions, GlProcResolver resolve);
// After an OpenGL mode set: reads the driver's strings and limits; the first time also runs glinfo.
void baselayer_detectGlInfo();

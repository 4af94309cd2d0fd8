#pragma once
// The OpenGL capability record: the driver's strings, its limits and the features the renderers may
// use, read after each OpenGL mode set; and the "glinfo" report of it.

#include <cstdint>

struct OsdCommandArgs;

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
// "glinfo": the driver, the context version and, once detected, the feature list. Returns 0.
int baselayer_glinfo(const OsdCommandArgs* args);

#pragma once
// The DEF statements for the OpenGL renderers' replacement images of tiles (per palette, with their
// detail, glow, specular and normal maps), six-face skyboxes, the second renderer's 64 x 64 x 64
// colour lookups and the parallax-sky layouts.
#include "engine/console/scriptfile.h"

#include <cstdint>

// Palette numbers of a tile's replacement list that hold its maps rather than palettes.
enum : int {
    HIGHTILE_NORMAL_MAP = 252,
    HIGHTILE_SPECULAR_MAP = 253,
    HIGHTILE_GLOW_MAP = 254,
    HIGHTILE_DETAIL_MAP = 255,
};

// The colour lookup image of `highpalookup`: 4096 x 64 pixels (64 x 64 x 64 RGBA entries).
constexpr int HIGHPALOOKUP_WIDTH = 4096;
constexpr int HIGHPALOOKUP_HEIGHT = 64;
constexpr int HIGHPALOOKUP_BYTES = HIGHPALOOKUP_WIDTH * HIGHPALOOKUP_HEIGHT * 4;

// Runs one of these statements (a DEF_TEXTURE .. DEF_MULTIPSKY id of defs_local.h); `keyword` is its
// keyword token, whose line the messages name.
void defs_textureStatement(int32_t statement, ScriptFile* script, const char* keyword);

#pragma once
// The DEF statements that make palette tints and palette tables and set the 2D editor's colours.
#include "engine/console/scriptfile.h"

#include <cstdint>

// A flag word the OpenGL renderers test (its bits are theirs); `globalflags` replaces it. 0 at start.
extern int32_t globalflags;

// Runs one of these statements (a DEF_TINT .. DEF_2DCOLIDXRANGE id of defs_local.h); `keyword` is its
// keyword token, whose line the messages name.
void defs_paletteStatement(int32_t statement, ScriptFile* script, const char* keyword);

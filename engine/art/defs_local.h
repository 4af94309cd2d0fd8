#pragma once
// Private to the DEF parser's files (defs and the statement files): the statement ids of the base
// keyword table.
#include <cstdint>

// Statement ids of the base keyword table (synonyms share one).
enum DefStatement : int32_t {
    DEF_INCLUDE,
    DEF_INCLUDEDEFAULT,
    DEF_DEFINE,
    DEF_ECHO,
    DEF_IGNORE_INTEGER,        // cachesize, globalgameflags, delplayercolor
    DEF_IGNORE_INTEGER_STRING, // addplayercolor
    DEF_IGNORE_STRING,         // loadgrp
    DEF_IGNORE_BLOCK,          // music, sound, newgamechoices, keyconfig
    DEF_IGNORE_STRING_BLOCK,   // animsounds, cutscene
    DEF_DUMMYTILE,
    DEF_DUMMYTILERANGE,
    DEF_DUMMYTILEFROMPIC,
    DEF_TILEFROMTEXTURE,
    DEF_COPYTILE,
    DEF_ARTFILE,
    DEF_SETUPTILE,
    DEF_SETUPTILERANGE,
    DEF_UNDEFINETILE,
    DEF_UNDEFINETILERANGE,
    DEF_ANIMTILERANGE,
    DEF_NOFULLBRIGHTRANGE,
    DEF_TEXHITSCANRANGE,
    DEF_ALPHAHACK,
    DEF_ALPHAHACKRANGE,
    DEF_SPRITECOL,
    DEF_MAPINFO,
    DEF_TILEFONT,
    DEF_LOCALIZATION,
    // Palette tables and tints (defs_palette.cpp): from DEF_TINT up to DEF_TEXTURE.
    DEF_TINT,
    DEF_DEFINETINT,
    DEF_GLOBALFLAGS,
    DEF_MAKEPALOOKUP,
    DEF_FOGPAL,
    DEF_NUMALPHATABLES,
    DEF_SHADEFACTOR,
    DEF_NOFLOORPALRANGE,
    DEF_UNDEFBASEPALETTERANGE,
    DEF_UNDEFPALOOKUPRANGE,
    DEF_UNDEFBLENDTABLERANGE,
    DEF_2DCOL,
    DEF_2DCOLIDXRANGE,
    DEF_BASEPALETTE,
    DEF_PALOOKUP,
    DEF_BLENDTABLE,
    // Replacement textures, skyboxes, colour lookups and parallax skies (defs_textures.cpp): from
    // DEF_TEXTURE up to DEF_MODEL.
    DEF_TEXTURE,
    DEF_DEFINETEXTURE,
    DEF_UNDEFTEXTURE,
    DEF_UNDEFTEXTURERANGE,
    DEF_SKYBOX,
    DEF_DEFINESKYBOX,
    DEF_HIGHPALOOKUP,
    DEF_MULTIPSKY,
    // Models and voxels (defs_models.cpp): DEF_MODEL and after.
    DEF_MODEL,
    DEF_DEFINEMODEL,
    DEF_DEFINEMODELFRAME,
    DEF_DEFINEMODELANIM,
    DEF_DEFINEMODELSKIN,
    DEF_SELECTMODELSKIN,
    DEF_UNDEFMODEL,
    DEF_UNDEFMODELRANGE,
    DEF_UNDEFMODELOF,
    DEF_VOXEL,
    DEF_DEFINEVOXEL,
    DEF_DEFINEVOXELTILES,
};

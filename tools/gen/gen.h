#pragma once
// The test-data writers in one include: byte building and file helpers, palette.dat, ART files, map
// files (records, builder, canned maps, versions 5 to 9), group files (GRP, .ssi), KVX voxels and MD2 and MD3
// models. Each writer builds a file in memory as std::vector<uint8_t> from the file format alone; none of
// them uses the engine's readers, so tests can check the engine against an independent writer.

#include "tools/gen/gen_art.h"
#include "tools/gen/gen_bytes.h"
#include "tools/gen/gen_group.h"
#include "tools/gen/gen_kvx.h"
#include "tools/gen/gen_map.h"
#include "tools/gen/gen_md2.h"
#include "tools/gen/gen_md3.h"
#include "tools/gen/gen_palette.h"
#include "tools/gen/gen_voxels.h"

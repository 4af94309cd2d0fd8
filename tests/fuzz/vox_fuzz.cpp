// libFuzzer entry point for meshing .vox voxel files (see voxmesh_fuzz_common.h).
#include "tests/fuzz/voxmesh_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return voxmeshfuzz_run("fuzz.vox", data, size);
}

// libFuzzer entry point for MD3 model files (see md3_fuzz_common.h). Seeds: genmd3_cube models.
#include "tests/fuzz/md3_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return md3fuzz_run("IDP3", "fuzz.md3", data, size);
}

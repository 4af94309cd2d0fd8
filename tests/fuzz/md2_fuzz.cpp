// libFuzzer entry point for MD2 model files, converted to the MD3 form on reading (see
// md3_fuzz_common.h). Seeds: genmd2_pyramid models.
#include "tests/fuzz/md3_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return md3fuzz_run("IDP2", "models/fuzz.md2", data, size);
}

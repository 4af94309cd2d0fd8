// Fuzzes the PNG decoder: any input, sized and decoded into a small and a full-size buffer.
#include "tests/fuzz/image_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzzImage(data, size, ImageFuzzFormat::Png);
}

#pragma once
// Shared body of the per-format image fuzzers: the input gets the format's signature so that every
// run reaches the decoder under test, then it is sized and decoded into a clipped buffer and, when
// its declared size is modest, into a full-size one.
#include "engine/image/image.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstring>
#include <vector>

enum class ImageFuzzFormat { Png, Jpeg, Gif, Bmp, Pcx, Tga };

inline int fuzzImage(const uint8_t* data, size_t size, ImageFuzzFormat format) {
    fuzz_quietLog();
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> file(data, data + size);
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto prefix = [&](const uint8_t* bytes, size_t count) {
        if (file.size() < count) file.resize(count);
        memcpy(file.data(), bytes, count);
    };
    switch (format) {
    case ImageFuzzFormat::Png:
        prefix(png, 8);
        break;
    case ImageFuzzFormat::Jpeg:
        prefix((const uint8_t*)"\xFF\xD8", 2);
        break;
    case ImageFuzzFormat::Gif:
        prefix((const uint8_t*)"GIF", 3);
        break;
    case ImageFuzzFormat::Bmp:
        prefix((const uint8_t*)"BM", 2);
        break;
    case ImageFuzzFormat::Pcx:
        prefix((const uint8_t*)"\x0A\x05\x01\x08", 4);
        break;
    case ImageFuzzFormat::Tga:
        if (file.size() < 19) file.resize(19);
        file[1] &= 1;
        if (file[2] == 0 || (file[2] > 3 && file[2] < 9) || file[2] > 11)
            file[2] = 1 + file[2] % 3 + (file[2] & 8);
        break;
    }
    int32_t width, height;
    image_getDimensions(file.data(), int32_t(file.size()), &width, &height);
    std::vector<uint32_t> small(33 * 17);
    image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(small.data()), 33 * 4, 33, 17);
    if (width > 0 && height > 0 && int64_t(width) * height <= (1 << 20)) {
        std::vector<uint32_t> full(size_t(width) * height);
        image_decode(file.data(), int32_t(file.size()), reinterpret_cast<uint8_t*>(full.data()), width * 4,
                     width, height);
    }
    return 0;
}

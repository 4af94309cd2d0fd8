#pragma once
// The PNG decoder's link to the inflate decoder: the zlib stream of consecutive IDAT chunks in memory.

#include <cstddef>
#include <cstdint>

// Called with each piece of inflated data; returns 1 when no more is wanted, 0 to go on.
using PngInflateSink = int (*)(void* context, const uint8_t* bytes, int32_t count);

// Inflates the zlib stream that starts in the data of the IDAT chunk at `chunkOffset` and continues
// through the IDAT chunks that follow it. The 2-byte zlib header is passed over unchecked and no
// Adler-32 is checked. Returns 0 when the sink asked to stop, the final block ended or the chunks ran
// out; -1 on corrupt deflate data.
int png_inflateChunks(const uint8_t* data, size_t size, size_t chunkOffset, PngInflateSink sink,
                      void* context);

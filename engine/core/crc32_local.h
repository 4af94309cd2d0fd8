#pragma once
// Private to the crc32 module and its tests: the two ways crc32_update computes a CRC.

#include <cstddef>
#include <cstdint>

// The eight-table update over the raw (already inverted) register value; any length.
uint32_t crc32_updateSliced(const uint8_t* data, size_t length, uint32_t register_);

// True when this processor has carry-less multiplication, so crc32_update folds long runs with it.
bool crc32_haveClmul();

// The carry-less multiply folding over the raw register value. `length` is at least 64 and a multiple
// of 16. Only to be called when crc32_haveClmul() is true.
uint32_t crc32_updateFolded(const uint8_t* data, size_t length, uint32_t register_);

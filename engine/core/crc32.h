#pragma once
// CRC-32 of the reflected polynomial 0xEDB88320 (the CRC of zlib, PNG and ZIP), computed eight bytes
// per step with eight lookup tables.
//
// The tables are already filled when the program starts (they are built at compile time), so a CRC
// computed before crc32_init is still right; crc32_init fills them again and is safe to call any time.

#include <cstdint>

// crc32Tables[0] is the byte-wise table of the polynomial; table j (1..7) gives the effect of a byte
// followed by j zero bytes: entry i of table j is (entry i of table j-1) >> 8, XORed with table 0's entry
// for the low byte of (entry i of table j-1).
extern uint32_t (&crc32Tables)[8][256];

// Fills the eight tables. Idempotent.
void crc32_init();

// Continues a CRC-32 over `length` bytes of `data`. `crc` is the result of the previous call, or 0 to
// start; the result is the standard CRC-32 of every byte fed so far, so feeding a buffer in pieces gives
// the same result as feeding it whole. A length of 0 or less returns `crc` unchanged (data is not read).
// Allocates nothing; `data` needs no alignment.
uint32_t crc32_update(const void* data, int32_t length, uint32_t crc);

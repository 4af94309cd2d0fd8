#pragma once
// MD4 message digest (RFC 1320), used to identify a map file by its contents.

#include <cstdint>

// Writes the 16-byte MD4 digest of `length` bytes of `data` into `out`, in RFC 1320's byte order (the
// four state words, each least significant byte first). `data` needs no alignment and may be null when
// `length` is 0. The working context lives on the stack and is wiped before the call returns; nothing
// is allocated.
void md4_digest(const void* data, uint32_t length, uint8_t out[16]);

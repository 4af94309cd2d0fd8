#pragma once
// Processor identification through CPUID.

#include <cstdint>

extern char cpuid_vendor[13];      // the 12-character vendor string, NUL-terminated
extern char cpuid_brand[49];       // the 48-character brand string, NUL-terminated; empty when unknown
extern uint8_t cpuid_invariantTsc; // 1 when the time-stamp counter runs at a constant rate

// Fills the vendor, the brand and the invariant-counter flag, and logs "CPU: %s" with the brand.
void cpuid_identify();

// The widest vector instruction set that both this processor and the operating system (which must
// save the wider registers) support, for code that picks a vectorised path at run time.
enum CpuidSimd { CPUID_SIMD_NONE = 0, CPUID_SIMD_SSE2 = 1, CPUID_SIMD_SSE41 = 2, CPUID_SIMD_AVX2 = 3 };
// CPUID_SIMD_NONE on processors other than x86; the answer is the same for the whole run.
CpuidSimd cpuid_simdLevel();

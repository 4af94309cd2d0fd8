// Processor identification through CPUID.
#include "engine/core/cpuid.h"

#include "engine/core/log.h"
#include "engine/core/testreset.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

// Queries the processor and keeps the answers in three globals, which stay zero until
// cpuid_identify runs. That call returns early when a CPUID range is unsupported, leaving later
// fields untouched. cpuid_simdLevel needs no prior call and keeps its own cached answer, which
// cpuid_reset does not clear.
char cpuid_vendor[13];
char cpuid_brand[49];
uint8_t cpuid_invariantTsc;

namespace {
void cpuid_reset() {
    memset(cpuid_vendor, 0, sizeof cpuid_vendor);
    memset(cpuid_brand, 0, sizeof cpuid_brand);
    cpuid_invariantTsc = 0;
}
const TestResetHook resetHook(cpuid_reset);
} // namespace

void cpuid_identify() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return;
    // The vendor text comes in EBX, EDX, ECX order, so EDX fills bytes 4 to 7.
    memcpy(cpuid_vendor + 0, &ebx, 4);
    memcpy(cpuid_vendor + 4, &edx, 4);
    memcpy(cpuid_vendor + 8, &ecx, 4);
    cpuid_vendor[12] = '\0';

    unsigned highestExtended = __get_cpuid_max(0x80000000, nullptr);
    // Also taken when the maximum is 0, meaning no extended leaves.
    if (highestExtended < 0x80000004) return;
    for (unsigned leaf = 0; leaf < 3; leaf++) {
        unsigned registers[4];
        __cpuid(0x80000002 + leaf, registers[0], registers[1], registers[2], registers[3]);
        // Leaf 2 writes bytes 32 to 47.
        memcpy(cpuid_brand + leaf * 16, registers, 16);
    }
    // The brand fills all 48 bytes when it is that long: the 49th byte keeps it terminated.
    cpuid_brand[48] = '\0';
    LOG_F(LOG_INFO, "CPU: %s", cpuid_brand);

    // The earlier check only guarantees leaves up to 0x80000004.
    if (highestExtended >= 0x80000007) {
        __cpuid(0x80000007, eax, ebx, ecx, edx);
        cpuid_invariantTsc = (edx >> 8) & 1;
    }
#endif
}

CpuidSimd cpuid_simdLevel() {
#if defined(__x86_64__) || defined(__i386__)
    // __builtin_cpu_supports also checks, through XGETBV, that the system saves the AVX registers.
    static const CpuidSimd level = __builtin_cpu_supports("avx2")     ? CPUID_SIMD_AVX2
                                   : __builtin_cpu_supports("sse4.1") ? CPUID_SIMD_SSE41
                                   : __builtin_cpu_supports("sse2")   ? CPUID_SIMD_SSE2
                                                                      : CPUID_SIMD_NONE;
    // Tested widest first, since an AVX2 processor also reports SSE2.
    return level;
#else
    return CPUID_SIMD_NONE;
#endif
}

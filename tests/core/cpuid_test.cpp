#include "engine/core/cpuid.h"
#include "tests/support/fixture.h"

#include <fstream>
#include <string>

namespace {

class CpuidTest : public OstravelTest {};

std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The kernel's own report of the processor, an independent reading of the same CPUID leaves.
std::string cpuinfoField(const std::string& field) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) return trim(line.substr(colon + 1));
        }
    return "";
}

#if defined(__x86_64__) || defined(__i386__)
// One CPUID leaf read with the instruction itself: eax, ebx, ecx, edx.
void rawCpuid(unsigned leaf, unsigned registers[4]) {
    asm volatile("cpuid"
                 : "=a"(registers[0]), "=b"(registers[1]), "=c"(registers[2]), "=d"(registers[3])
                 : "a"(leaf), "c"(0));
}

TEST_F(CpuidTest, VendorAndBrandMatchTheKernelsReport) {
    cpuid_identify();
    EXPECT_EQ(strlen(cpuid_vendor), 12u);
    std::string vendor = cpuinfoField("vendor_id");
    if (!vendor.empty()) {
        EXPECT_EQ(std::string(cpuid_vendor), vendor);
    }
    // The brand is printable text of at most 48 characters, terminated inside its 49 bytes; the kernel
    // reads the same leaves for its model name, which it gives without the padding spaces.
    EXPECT_LE(strlen(cpuid_brand), 48u);
    for (const char* c = cpuid_brand; *c; c++)
        EXPECT_TRUE(*c >= 0x20 && *c < 0x7F) << int(*c);
    // Some virtual machines give the kernel another model name ("AMD EPYC" for a brand of "Oxide Virtual
    // Turin-like Processor"); the brand then has to match the leaves read here with the instruction.
    const std::string model = cpuinfoField("model name");
    if (model.empty() || trim(cpuid_brand) != model) {
        char brand[49] = {};
        for (unsigned leaf = 0; leaf < 3; leaf++) {
            unsigned registers[4];
            rawCpuid(0x80000002 + leaf, registers);
            memcpy(brand + 16 * leaf, registers, 16);
        }
        EXPECT_STREQ(cpuid_brand, brand) << "the kernel's model name: " << model;
    }
    // The kernel lists nonstop_tsc exactly when the invariant-counter bit is set.
    const std::string flags = " " + cpuinfoField("flags") + " ";
    if (flags.size() > 2) {
        EXPECT_EQ(cpuid_invariantTsc, flags.find(" nonstop_tsc ") != std::string::npos ? 1 : 0);
    }
}
// The vector level agrees with the flags the kernel reports (it lists avx2 only when it saves the AVX
// registers).
TEST_F(CpuidTest, SimdLevelMatchesTheKernelsFlags) {
    const std::string flags = " " + cpuinfoField("flags") + " ";
    auto has = [&](const char* flag) {
        return flags.find(" " + std::string(flag) + " ") != std::string::npos;
    };
    const CpuidSimd expected = has("avx2")     ? CPUID_SIMD_AVX2
                               : has("sse4_1") ? CPUID_SIMD_SSE41
                               : has("sse2")   ? CPUID_SIMD_SSE2
                                               : CPUID_SIMD_NONE;
    EXPECT_EQ(cpuid_simdLevel(), expected) << flags;
}
#endif

} // namespace

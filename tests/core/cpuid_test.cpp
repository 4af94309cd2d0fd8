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
TEST_F(CpuidTest, VendorAndBrandMatchTheKernelsReport) {
    cpuid_identify();
    EXPECT_EQ(strlen(cpuid_vendor), 12u);
    std::string vendor = cpuinfoField("vendor_id");
    if (!vendor.empty()) {
        EXPECT_EQ(std::string(cpuid_vendor), vendor);
    }
    // The brand (which a virtual machine may report differently from the kernel's model name) is
    // printable text of at most 48 characters, terminated inside its 49 bytes.
    EXPECT_LE(strlen(cpuid_brand), 48u);
    for (const char* c = cpuid_brand; *c; c++)
        EXPECT_TRUE(*c >= 0x20 && *c < 0x7F) << int(*c);
    EXPECT_LE(cpuid_invariantTsc, 1);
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

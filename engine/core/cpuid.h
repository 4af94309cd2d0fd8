#pragma once
// Processor identification through CPUID.

#include <cstdint>

extern char cpuid_vendor[13];      // the 12-character vendor string, NUL-terminated
extern char cpuid_brand[49];       // the 48-character brand string, NUL-terminated; empty when unknown
extern uint8_t cpuid_invariantTsc; // 1 when the time-stamp counter runs at a constant rate

// Fills the vendor, the brand and the invariant-counter flag, and logs "CPU: %s" with the brand.
void cpuid_identify();

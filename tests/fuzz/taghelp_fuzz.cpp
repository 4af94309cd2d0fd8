// libFuzzer entry point for the sprite tag help's section lookup: the input's first two bytes pick the
// tag (a signed 16-bit number, as a sprite's hitag), the rest is the text of "krbhelp.hlp". The text is
// copied into a block of exactly its size, so any read outside it is caught by the address sanitizer;
// every line found must be at most 128 characters and hold no line end. Seeds: texts like
// "@TAG500\nline\nlast#" (see fuzz_seeds).

#include "game/taghelp.h"
#include "tests/fuzz/fuzz_common.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_quietLog();
    if (size < 2 || size > (1u << 20)) return 0;
    const int tag = int16_t(data[0] | (data[1] << 8));
    const size_t length = size - 2;
    std::unique_ptr<char[]> text(new char[length ? length : 1]);
    if (length) memcpy(text.get(), data + 2, length);
    std::vector<std::string> lines;
    const bool found =
        gameext_findTagHelp(text.get(), int32_t(length), gameext_tagHelpNumber(tag, data[0] & 1), &lines);
    if (!found && !lines.empty()) abort();
    for (const std::string& line : lines)
        if (line.size() > TAG_HELP_LINE_MAX || line.find_first_of("\n#@") != std::string::npos) abort();
    return 0;
}

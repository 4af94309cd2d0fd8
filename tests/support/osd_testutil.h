#pragma once
// Shared helpers of the console tests: a recording command and a fixture that captures the log.

#include "engine/core/log.h"
#include "engine/console/osd.h"
#include "tests/support/fixture.h"
#include "tests/support/logcapture.h"

#include <string>
#include <vector>

// Every call of the "rec" command as "name|arg|arg...".
inline std::vector<std::string>& recordedCalls() {
    static std::vector<std::string> calls;
    return calls;
}
inline int recordCommand(const OsdCommandArgs* args) {
    std::string call = args->name;
    for (int i = 0; i < args->argc; i++)
        call += "|" + std::string(args->argv[i]);
    recordedCalls().push_back(call);
    return 0;
}

// Line k of the console text (0 the newest), without trailing spaces.
inline std::string consoleLine(int k) {
    std::string line(osd->text + static_cast<size_t>(k) * osd->columns, static_cast<size_t>(osd->columns));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

class OsdTest : public OstravelTest {
protected:
    void SetUp() override {
        OstravelTest::SetUp();
        recordedCalls().clear();
        osd_init();
        osd_registerCommand("rec", "rec: records its arguments", recordCommand);
        log.attach();
    }
    LogCapture log;
};

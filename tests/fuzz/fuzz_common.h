#pragma once
// Shared by every fuzz entry point. Hostile inputs make the readers log a warning for almost every run;
// millions of such lines slow the fuzzer down and bury its own reports, so each run starts with the
// log's stderr sink closed (a reset inside a run opens it again, so call this after any reset).

#include "engine/core/log.h"

inline void fuzz_quietLog() {
    log_setStderrVerbosity(LOG_ERROR - 1);
}

#pragma once
// The program's name and revision, as the console's version text and the 2D status bar show them.

constexpr const char* PROGRAM_NAME = "Ostravel";
constexpr const char* PROGRAM_REVISION = "0.1-dev";

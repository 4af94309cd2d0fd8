#pragma once
// Where the game's data lies: the store libraries and desktop entries, XDG folders, Documents and the
// system folders go on the file system's search path; the user profile folder becomes the working
// directory; KRGRP names the main data file wanted. After the group scan the main data file and the
// edition it depends on are opened as group files.
//
// Every folder path is formatted into GAMEEXT_PATH_BYTES bytes; a path that does not fit is skipped with
// a log line rather than cut into the name of some other folder.

#include "game/grpscan.h"

#include <cstdint>

enum : int { GAMEEXT_PATH_BYTES = 256 }; // path buffers: a path that does not fit is skipped, never cut

// 1 when the command line holds -usecwd (any case): no store folders, no profile folder.
extern int gameext_useCwd;
// The working directory at launch with "/" appended (empty when it does not fit).
extern char gameext_startDir[GAMEEXT_PATH_BYTES];

// The main data file wanted (empty: none): from KRGRP, then the name of the group actually opened.
extern char gameext_mainDataName[GAMEEXT_PATH_BYTES];
// The detected group chosen as main data file, or null.
extern DetectedGameData* gameext_selectedData;

// The store client's sandboxed (Flatpak) application id, below the home folder's ".var/app/".
constexpr const char* GAMEEXT_STORE_FLATPAK_ID = "com.valvesoftware.Steam";

// Adds every data folder in order (see the module comment); may change the working directory.
void gameext_addSearchPaths();
// Adds one store library's folders: the current release, or the older release when the current one has
// no "classic/MUSIC" folder.
void gameext_addStoreLibrary(const char* root);
// Runs the scan and chooses the main data file (KRGRP's name, else "KR.GRP", else the first detected).
void gameext_chooseMainData();
// Opens the chosen group (its dependency first), or the named file directly.
void gameext_openMainData();
// Opens a detected group after the group it depends on. Its group number, or -1.
int gameext_openDataFile(DetectedGameData* data);

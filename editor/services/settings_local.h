#pragma once
// What the settings reader and writer share.

#include "editor/services/settings.h"

// Resets every setting owned here to its default (test support and the module's start state).
void settings_resetOwned();

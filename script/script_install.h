#pragma once
// The script machine's hook into the layers below it.

// Fills gameCalls: the editor raises its script events through Script_RunEvent.
void script_install();

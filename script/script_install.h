#pragma once
// The script machine's hook into the layers below it.

// Fills the keyword handler table from every keyword family (the table is also filled before main) and
// gameCalls: the editor raises its script events through Script_RunEvent.
void script_install();

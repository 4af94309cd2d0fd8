#pragma once
// The program's set-up of its layers: each layer above the engine's lowest fills the call tables the
// layers below reach it through. The program runs it once before the entry; the tests after every reset.

// Runs every built layer's install function, lowest layer first.
void app_install();

// The program's main function while the editor is not built: starts the engine (enginePreInit,
// engineInit with the palette.dat it finds), says in one line that there is no editor yet and shuts the
// engine down (engineShutdown). Returns 0.
int app_engineOnlyMain(int argc, char** argv);

#pragma once
// The program's set-up of its layers: each layer above the engine's lowest fills the call tables the
// layers below reach it through. The program runs it once before the entry; the tests after every reset.

// Runs every built layer's install function, lowest layer first.
void app_install();

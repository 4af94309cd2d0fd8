#pragma once
// The platform layer's hook into the layer below it.

// Fills fatalCalls: the fatal exit's text goes to the start-up window and its message into a box.
void platform_install();

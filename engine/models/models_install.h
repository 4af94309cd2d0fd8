#pragma once
// The model layer's hook into the layers below it.

// Fills modelCalls with the model store's functions (loading, definitions, removal, lit-renderer
// preparation, skin textures, the voxel slots' meshes and buffers) and Prism's voxel sprite hooks.
void models_install();

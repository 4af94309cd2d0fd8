#pragma once
// The model layer's hook into the layers below it.

// Fills modelCalls with the model store's functions (loading, definitions, removal, lit-renderer
// preparation, skins, buffers, the voxel slots' meshes and buffers) and Prism's model and voxel hooks
// (which tiles have models, prism_md3draw, prism_voxdraw).
void models_install();

#pragma once
// The model layer's hook into the layers below it.

// Fills modelCalls with the model store's functions (loading, definitions, removal, lit-renderer
// preparation, skins, buffers) and Prism's model hooks (which tiles have models, prism_md3draw). The
// voxel entries stay empty until voxel models are built.
void models_install();

#pragma once
// The buffers model drawing shares between models: the ring of r_vbocount streaming index and vertex
// buffer pairs, sized for the largest surface loaded when they were made (made again when a larger model
// is loaded), and the processor-side vertex scratch. The drawing (modeldraw.h) fills them; the model store
// frees them with its buffers.

#include <cstdint>

struct ModelDrawState {
    uint32_t* ringIndex = nullptr; // ringCount index buffers
    uint32_t* ringVertex = nullptr;
    int32_t ringCount = 0;
    int32_t ringTriangles = 0; // the sizes the ring's buffers were made for
    int32_t ringVertices = 0;
    int32_t ringPosition = 0;
    float* scratch = nullptr; // scratchVertices x 3 floats
    int32_t scratchVertices = 0;
};
extern ModelDrawState modelDrawState;

// Deletes the streaming ring (GL context current); releases the vertex scratch too when `scratchToo`.
void model_freeDrawBuffers(bool scratchToo);

// Engine start-up and shut-down.
#include "engine/classic/engine.h"

const char* engineErrorMessage = "No error";
int32_t viewVisibility;
int16_t aimRequest;
// Needs its explicit start value, since a global without one starts at zero.
int32_t aimKind = -1;
int32_t rotatespriteScreenScale = 65536;
int32_t rotatespriteScreenOffset;

#pragma once
// What the tests that compare Prism's frames with the software renderer's set up alike: the settings
// under which Prism draws the software renderer's palette indices.

#include "engine/core/upcalls.h"
#include "engine/gl/glcvars.h"

// Indexed colour, no filtering, no shade interpolation or fog, the plain projection with y-shearing as
// the software renderer has, and the editor's "in the map" state that Prism's aim test and storeys
// read.
inline void prismIndexedSettings() {
    mapCalls.yaxInMap = [] { return 1; };
    r_useindexedcolortextures = 1;
    r_texfilter = 0;
    r_shadeinterpolate = 0;
    r_nofog = 1;
    r_projectionhack = 0;
    r_yshearing = 1;
}

// yuvs with the Rec. 601 matrix, whose coefficients the swizzler defines.
#include "swizzleyuvs.glsl"

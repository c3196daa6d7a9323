// yuvs with the Rec. 709 matrix, whose coefficients the swizzler defines.
#include "swizzleyuvs.glsl"

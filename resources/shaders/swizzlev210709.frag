// v210 with the Rec. 709 matrix, whose coefficients the swizzler defines.
#include "swizzlev210.glsl"

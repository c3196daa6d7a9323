// v210 with the Rec. 601 matrix, whose coefficients the swizzler defines.
#include "swizzlev210.glsl"

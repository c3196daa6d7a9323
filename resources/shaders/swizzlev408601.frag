// v408 with the Rec. 601 matrix, whose coefficients the swizzler defines.
#include "swizzlev408.glsl"

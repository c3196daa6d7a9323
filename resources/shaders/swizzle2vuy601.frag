// 2vuy with the Rec. 601 matrix, whose coefficients the swizzler defines.
#include "swizzle2vuy.glsl"

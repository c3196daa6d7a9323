// 2vuy with the Rec. 709 matrix, whose coefficients the swizzler defines.
#include "swizzle2vuy.glsl"

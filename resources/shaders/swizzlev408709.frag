// v408 with the Rec. 709 matrix.
#define YCBCR_MATRIX_709
#include "swizzlev408.glsl"

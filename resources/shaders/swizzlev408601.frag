// v408 with the Rec. 601 matrix.
#define YCBCR_MATRIX_601
#include "swizzlev408.glsl"

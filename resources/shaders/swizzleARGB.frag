// Bytes A, R, G, B arrive as blue = A, green = R, red = G, alpha = B.
#define SOURCE_CODE_COUNT 256.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    return frameTexel(column, row).gra;
}

#include "swizzleMain.glsl"

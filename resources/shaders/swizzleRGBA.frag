// Bytes R, G, B, A arrive as blue = R, green = G, red = B, alpha = A.
#define SOURCE_CODE_COUNT 256.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    return frameTexel(column, row).bgr;
}

#include "swizzleMain.glsl"

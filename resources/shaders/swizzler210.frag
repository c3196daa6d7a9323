// Big-endian words x:R:G:B (bits 29-20, 19-10, 9-0), byte-swapped on upload, arrive as blue = R, green = G, red = B.
#define SOURCE_CODE_COUNT 1024.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    return frameTexel(column, row).bgr;
}

#include "swizzleMain.glsl"

// Big-endian words R:G:B:x (bits 31-22, 21-12, 11-2), byte-swapped on upload, arrive as red, green, blue.
#define SOURCE_CODE_COUNT 1024.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    return frameTexel(column, row).rgb;
}

#include "swizzleMain.glsl"

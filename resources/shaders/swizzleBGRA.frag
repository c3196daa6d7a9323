// Bytes B, G, R, A arrive in their own order.
#define SOURCE_CODE_COUNT 256.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    return frameTexel(column, row).rgb;
}

#include "swizzleMain.glsl"

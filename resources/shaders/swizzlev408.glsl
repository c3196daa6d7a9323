// 'v408': bytes Cb, Y, Cr, A per pixel arrive as blue = Cb, green = Y, red = Cr, alpha = A.
#define SOURCE_CODE_COUNT 256.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    vec4 texel = frameTexel(column, row);
    return ycbcrToRgb(texel.g, texel.b, texel.r);
}

#include "swizzleMain.glsl"

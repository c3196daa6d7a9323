// '2vuy': bytes Cb, Y0, Cr, Y1 per pair of pixels arrive as blue = Cb, green = Y0, red = Cr,
// alpha = Y1.
#define SOURCE_CODE_COUNT 256.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    float pair = floor(column / 2.0);
    vec4 texel = frameTexel(pair, row);
    float luma = column - 2.0 * pair < 0.5 ? texel.g : texel.a;
    return ycbcrToRgb(luma, texel.b, texel.r);
}

#include "swizzleMain.glsl"

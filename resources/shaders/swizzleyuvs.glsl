// 'yuvs': bytes Y0, Cb, Y1, Cr per pair of pixels arrive as blue = Y0, green = Cb, red = Y1,
// alpha = Cr.
#define SOURCE_CODE_COUNT 256.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    float pair = floor(column / 2.0);
    vec4 texel = frameTexel(pair, row);
    float luma = column - 2.0 * pair < 0.5 ? texel.b : texel.r;
    return ycbcrToRgb(luma, texel.g, texel.a);
}

#include "swizzleMain.glsl"

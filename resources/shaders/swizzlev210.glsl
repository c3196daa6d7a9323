// 'v210': six pixels in four little-endian 32-bit words, each word's bits 0-9, 10-19 and 20-29
// arriving as red, green and blue:
//   word 0: Cb0 Y0 Cr0   word 1: Y1 Cb2 Y2   word 2: Cr2 Y3 Cb4   word 3: Y4 Cr4 Y5
// Pixels 2k and 2k + 1 share chroma pair k.
#define SOURCE_CODE_COUNT 1024.0
#include "swizzleCommon.glsl"

vec3 sourceRGB(float column, float row)
{
    float group = floor(column / 6.0);
    float index = column - 6.0 * group;
    vec4 w0 = frameTexel(4.0 * group, row);
    vec4 w1 = frameTexel(4.0 * group + 1.0, row);
    vec4 w2 = frameTexel(4.0 * group + 2.0, row);
    vec4 w3 = frameTexel(4.0 * group + 3.0, row);
    float luma;
    float cb;
    float cr;
    if (index < 1.5) {
        luma = index < 0.5 ? w0.g : w1.r;
        cb = w0.r;
        cr = w0.b;
    } else if (index < 3.5) {
        luma = index < 2.5 ? w1.b : w2.g;
        cb = w1.g;
        cr = w2.r;
    } else {
        luma = index < 4.5 ? w3.r : w3.b;
        cb = w2.b;
        cr = w3.g;
    }
    return ycbcrToRgb(luma, cb, cr);
}

#include "swizzleMain.glsl"

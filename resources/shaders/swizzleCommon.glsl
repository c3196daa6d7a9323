// Shared part of the swizzle shaders. Before including it a shader defines SOURCE_CODE_COUNT, the
// number of code values per channel of its pixel format (256.0 or 1024.0); after it, the shader
// defines sourceRGB(column, row) and includes swizzleMain.glsl.
//
// The frame arrives in "nativeFormatTexture" as it was uploaded: one texel per 4 bytes of the row,
// the first row at t = 0. The quad's texture coordinate is the output pixel position in frame
// pixels, counted from the frame's first row.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect nativeFormatTexture;
#ifdef APPLY_LUT_1D
uniform sampler1D lut1d;
#endif
#ifdef APPLY_LUT_3D
uniform sampler3D lut3d;
uniform float lut3dAxisSize;
#endif

// The texel at a texel column of a frame row (row given at its centre), sampled at its centre so
// filtering never mixes neighbours.
vec4 frameTexel(float column, float row)
{
    return texture2DRect(nativeFormatTexture, vec2(column + 0.5, row));
}

// Video-range Y'CbCr codes (normalised to the channel's code range) to R'G'B'. The swizzler defines
// YCBCR_CR_TO_R, YCBCR_CB_TO_G, YCBCR_CR_TO_G and YCBCR_CB_TO_B from the system's coefficient table
// for the matrix the shader's name carries.
vec3 ycbcrToRgb(float y, float cb, float cr)
{
    float maxCode = SOURCE_CODE_COUNT - 1.0;
    float unit = SOURCE_CODE_COUNT / 256.0;
    float luma = (y * maxCode - 16.0 * unit) / (219.0 * unit);
    float pb = (cb * maxCode - 128.0 * unit) / (224.0 * unit);
    float pr = (cr * maxCode - 128.0 * unit) / (224.0 * unit);
    return vec3(luma + YCBCR_CR_TO_R * pr, luma - YCBCR_CB_TO_G * pb - YCBCR_CR_TO_G * pr, luma + YCBCR_CB_TO_B * pb);
}

vec3 applyLut(vec3 rgb)
{
    rgb = clamp(rgb, 0.0, 1.0);
#ifdef APPLY_LUT_1D
    // Each channel's code picks its entry of the table (one entry per code value).
    vec3 entry = (floor(rgb * (SOURCE_CODE_COUNT - 1.0) + 0.5) + 0.5) / SOURCE_CODE_COUNT;
    rgb = vec3(texture1D(lut1d, entry.r).r, texture1D(lut1d, entry.g).g, texture1D(lut1d, entry.b).b);
#endif
#ifdef APPLY_LUT_3D
    // The table fills LUT_3D_CHANNEL_SIZE_SCALING of each axis; sample between its first and last
    // entries' centres.
    float entries = LUT_3D_CHANNEL_SIZE_SCALING * lut3dAxisSize;
    rgb = texture3D(lut3d, (rgb * (entries - 1.0) + 0.5) / lut3dAxisSize).rgb;
#endif
    return rgb;
}

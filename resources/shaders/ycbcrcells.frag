// Colour cells of the scopes' Color mode: each texel is one 4:2:2 pair in '2vuy' byte order
// (Cb, Y, Cr, Y as red, green, blue, alpha), 8-bit video range. The pair is unpacked here and
// converted to R'G'B' with the source's matrix (YCBCR_* defines from the system's coefficient
// table), then modulated by the drawing colour.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect traceTexture;

void main()
{
    vec4 cell = texture2DRect(traceTexture, gl_TexCoord[0].st) * 255.0;
    float luma = (cell.g - 16.0) / 219.0;
    float pb = (cell.r - 128.0) / 224.0;
    float pr = (cell.b - 128.0) / 224.0;
    vec3 rgb = vec3(luma + YCBCR_CR_TO_R * pr, luma - YCBCR_CB_TO_G * pb - YCBCR_CR_TO_G * pr, luma + YCBCR_CB_TO_B * pb);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0) * gl_Color.rgb, gl_Color.a);
}

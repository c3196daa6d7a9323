// Weighted trace: the texture holds one hit count per cell in its first channel (count / 255 for
// an 8-bit texel). Each fragment is the drawing colour (the trace colour) at a brightness of
// count x "intensity", limited to full brightness, so a cell hit as often as the average cell
// shows at the user's gain and empty cells stay dark.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect traceTexture;
uniform float intensity;

void main()
{
    float count = texture2DRect(traceTexture, gl_TexCoord[0].st).r * 255.0;
    gl_FragColor = vec4(gl_Color.rgb * min(count * intensity, 1.0), gl_Color.a);
}

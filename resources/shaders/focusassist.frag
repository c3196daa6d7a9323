// Focus assist: pixels of high local detail (a strong luma gradient across the neighbouring
// texels) marked in "peakColor"; transparent elsewhere.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect pictureTexture;
uniform vec3 peakColor;

float lumaAt(vec2 st)
{
    return dot(texture2DRect(pictureTexture, st).rgb, vec3(0.2126, 0.7152, 0.0722));
}

void main()
{
    vec2 st = gl_TexCoord[0].st;
    float dx = lumaAt(st + vec2(1.0, 0.0)) - lumaAt(st - vec2(1.0, 0.0));
    float dy = lumaAt(st + vec2(0.0, 1.0)) - lumaAt(st - vec2(0.0, 1.0));
    float on = (dx * dx + dy * dy > 0.09) ? 1.0 : 0.0;
    gl_FragColor = vec4(peakColor, on * gl_Color.a);
}

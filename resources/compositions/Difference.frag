// Difference: the absolute difference of two pictures, amplified by "gain" so small mismatches
// show.
#extension GL_ARB_texture_rectangle : enable

// port imageA name="Image A"
uniform sampler2DRect imageA;
// port imageB name="Image B"
uniform sampler2DRect imageB;
// port gain name="Gain" default=4
uniform float gain;

void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec3 difference = abs(texture2DRect(imageA, st).rgb - texture2DRect(imageB, st).rgb) * gain;
    gl_FragColor = vec4(clamp(difference, 0.0, 1.0), 1.0);
}

// Chroma zebras: stripes of "barcolor" over the pixels whose chroma, as a fraction of full chroma
// (the largest less the smallest of R, G and B), is above "chromamax"; transparent elsewhere.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect pictureTexture;
uniform float chromamax;
uniform vec3 barcolor;
uniform float barwidth;
uniform float animatestate;

void main()
{
    vec3 rgb = texture2DRect(pictureTexture, gl_TexCoord[0].st).rgb;
    float chroma = max(rgb.r, max(rgb.g, rgb.b)) - min(rgb.r, min(rgb.g, rgb.b));
    float stripe = mod(gl_FragCoord.x - gl_FragCoord.y + animatestate, 2.0 * barwidth);
    float on = (chroma > chromamax && stripe < barwidth) ? 1.0 : 0.0;
    gl_FragColor = vec4(barcolor, on * gl_Color.a);
}

// Luma zebras: diagonal stripes of "barcolor", "barwidth" pixels wide, over the pixels whose luma,
// as a studio-range code normalised to 0..1 ((16 + 219 Y') / 255), is above "lumamax";
// transparent elsewhere. "animatestate" shifts the stripes so they crawl; the palette keeps it
// small.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect pictureTexture;
uniform float lumamax;
uniform vec3 barcolor;
uniform float barwidth;
uniform float animatestate;

void main()
{
    vec3 rgb = texture2DRect(pictureTexture, gl_TexCoord[0].st).rgb;
    float luma = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    float code = (16.0 + 219.0 * luma) / 255.0;
    float stripe = mod(gl_FragCoord.x + gl_FragCoord.y + animatestate, 2.0 * barwidth);
    float on = (code > lumamax && stripe < barwidth) ? 1.0 : 0.0;
    gl_FragColor = vec4(barcolor, on * gl_Color.a);
}

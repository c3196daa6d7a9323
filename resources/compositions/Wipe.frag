// Wipe: the first picture on one side of a line and the second on the other, the line placed at
// "position" across the picture, vertical or horizontal, drawn in its own colour.
#extension GL_ARB_texture_rectangle : enable

// port imageA name="Image A"
uniform sampler2DRect imageA;
// port imageB name="Image B"
uniform sampler2DRect imageB;
// port position name="Position" min=0 max=1 default=0.5
uniform float position;
// port vertical name="Vertical" default=true
uniform bool vertical;
// port lineColor name="Line Color" default=#ffffff
uniform vec3 lineColor;
// The render size in pixels, given by the palette.
uniform float rasterWidth;
uniform float rasterHeight;

void main()
{
    vec2 st = gl_TexCoord[0].st;
    float along = vertical ? st.x / max(rasterWidth, 1.0) : st.y / max(rasterHeight, 1.0);
    float edge = vertical ? abs(st.x - position * rasterWidth) : abs(st.y - position * rasterHeight);
    vec4 picture = along < position ? texture2DRect(imageA, st) : texture2DRect(imageB, st);
    gl_FragColor = edge < 1.5 ? vec4(lineColor, 1.0) : vec4(picture.rgb, 1.0);
}

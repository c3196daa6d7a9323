// Stereo composite of two pictures addressed in pixels with the same coordinates: "leftTexture" on
// unit 0, "rightTexture" on unit 1. compositeMode 0 red/cyan (red from the left eye, green and blue
// from the right), 1 blue/gold (red and green from the left, blue from the right), 2 green/magenta
// (green from the left, red and blue from the right), 3 line-interlaced (even window rows the left
// eye, odd rows the right). An eye without a picture ("hasLeft"/"hasRight" 0) reads as black. The
// alpha is the primary colour's (the palette's opacity).
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect leftTexture;
uniform sampler2DRect rightTexture;
uniform int compositeMode;
uniform int hasLeft;
uniform int hasRight;

void main()
{
    vec3 l = hasLeft != 0 ? texture2DRect(leftTexture, gl_TexCoord[0].st).rgb : vec3(0.0);
    vec3 r = hasRight != 0 ? texture2DRect(rightTexture, gl_TexCoord[1].st).rgb : vec3(0.0);
    vec3 c;
    if (compositeMode == 0)
        c = vec3(l.r, r.g, r.b);
    else if (compositeMode == 1)
        c = vec3(l.r, l.g, r.b);
    else if (compositeMode == 2)
        c = vec3(r.r, l.g, r.b);
    else
        c = mod(floor(gl_FragCoord.y), 2.0) < 1.0 ? l : r;
    gl_FragColor = vec4(c, gl_Color.a);
}

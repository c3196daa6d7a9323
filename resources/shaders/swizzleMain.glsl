// The entry point of every swizzle shader: the pixel's colour through the table, opaque.
void main()
{
    vec2 position = gl_TexCoord[0].st;
    vec3 rgb = sourceRGB(floor(position.x), position.y);
    gl_FragColor = vec4(applyLut(rgb), 1.0);
}

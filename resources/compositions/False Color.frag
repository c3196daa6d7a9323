// False Color: the picture's luma shown as a colour ramp (blue for the darks, green for the mid
// tones, yellow to red for the highlights), after an exposure offset in stops.
#extension GL_ARB_texture_rectangle : enable

// port image name="Image"
uniform sampler2DRect image;
// port exposure name="Exposure" min=-2 max=2 default=0
uniform float exposure;

void main()
{
    vec3 rgb = texture2DRect(image, gl_TexCoord[0].st).rgb * exp2(exposure);
    float luma = clamp(dot(rgb, vec3(0.2126, 0.7152, 0.0722)), 0.0, 1.0);
    vec3 ramp;
    if (luma < 0.25)
        ramp = mix(vec3(0.0, 0.0, 0.3), vec3(0.0, 0.3, 1.0), luma / 0.25);
    else if (luma < 0.5)
        ramp = mix(vec3(0.0, 0.3, 1.0), vec3(0.0, 0.8, 0.2), (luma - 0.25) / 0.25);
    else if (luma < 0.75)
        ramp = mix(vec3(0.0, 0.8, 0.2), vec3(1.0, 1.0, 0.0), (luma - 0.5) / 0.25);
    else
        ramp = mix(vec3(1.0, 1.0, 0.0), vec3(1.0, 0.0, 0.0), (luma - 0.75) / 0.25);
    gl_FragColor = vec4(ramp, 1.0);
}

// Monitor calibration of the preview picture. "values" holds the brightness, contrast and
// saturation factors (1.0 leaves the picture unchanged); "bluegun" 1.0 shows the blue component
// alone as grey; "deinterlace" 1.0 shows each line pair as its average, which removes the combing
// of interlaced motion. The drawing colour carries the layer's opacity.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect pictureTexture;
uniform vec3 values;
uniform float bluegun;
uniform float deinterlace;

void main()
{
    vec2 st = gl_TexCoord[0].st;
    vec4 texel = texture2DRect(pictureTexture, st);
    if (deinterlace > 0.5) {
        float pairTop = floor(st.y) - mod(floor(st.y), 2.0);
        vec4 first = texture2DRect(pictureTexture, vec2(st.x, pairTop + 0.5));
        vec4 second = texture2DRect(pictureTexture, vec2(st.x, pairTop + 1.5));
        texel = (first + second) * 0.5;
    }
    vec3 rgb = ((texel.rgb - 0.5) * values.y + 0.5) * values.x;
    float luma = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    rgb = mix(vec3(luma), rgb, values.z);
    if (bluegun > 0.5)
        rgb = vec3(rgb.b);
    gl_FragColor = vec4(clamp(rgb, 0.0, 1.0), texel.a) * gl_Color;
}

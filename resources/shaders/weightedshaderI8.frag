// Weighted trace: the texture holds one hit count per cell in its first channel (count / 255 for
// an 8-bit texel). Each fragment is the drawing colour (the trace colour) at a brightness of
// count x "intensity", limited to full brightness, so a cell hit as often as the average cell
// shows at the user's gain and empty cells stay dark.
//
// A trace drawn smaller than its texture (a 512-cell plot in a 480-pixel square, 1024 levels in a
// 200-pixel palette) would lose whole rows of cells between the pixels that sample it: a single
// populated row, one flat colour bar of a test pattern, could vanish. So a fragment that covers
// more than one cell takes the largest count of every cell under it (up to kMaxSpan a side);
// neighbouring fragments' footprints tile the texture, so no populated cell is skipped.
#extension GL_ARB_texture_rectangle : enable

uniform sampler2DRect traceTexture;
uniform float intensity;

const int kMaxSpan = 16;

void main()
{
    vec2 st = gl_TexCoord[0].st;
    // The fragment's footprint in texels along s and t (the texture may be drawn rotated).
    vec2 footprint = abs(dFdx(st)) + abs(dFdy(st));
    float count;
    if (footprint.x <= 1.0 && footprint.y <= 1.0) {
        count = texture2DRect(traceTexture, st).r;
    } else {
        vec2 first = floor(st - 0.5 * footprint);
        vec2 last = floor(st + 0.5 * footprint - 0.001);
        vec2 span = min(last - first + 1.0, vec2(float(kMaxSpan)));
        count = 0.0;
        for (int i = 0; i < kMaxSpan; ++i) {
            if (float(i) >= span.x)
                break;
            for (int j = 0; j < kMaxSpan; ++j) {
                if (float(j) >= span.y)
                    break;
                count = max(count, texture2DRect(traceTexture, first + vec2(float(i), float(j)) + 0.5).r);
            }
        }
    }
    gl_FragColor = vec4(gl_Color.rgb * min(count * 255.0 * intensity, 1.0), gl_Color.a);
}

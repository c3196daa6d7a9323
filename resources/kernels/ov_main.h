/* Shared code of the main modules: the column split among slices, the walk over a slice in bands of
 * columns, the Y'CbCr <-> R'G'B' matrices in 14-bit fixed point, the LUT and the hand-off to
 * KernelMain. The Y'CbCr 4:2:2 layouts define OV_EMIT_WALK and ov_emit_step() and expand
 * OV_DEFINE_EMIT_MAIN; the layouts of one word a pixel take their walk from ov_main_word.h.
 *
 * Every property read here is a compile-time constant in the linked program, so the matrix choice,
 * the LUT branches and any value no kernel reads disappear in optimisation. */
#ifndef OV_MAIN_H
#define OV_MAIN_H

#include "ov_kernel.h"
#include "foundation/YCbCrCoefficients.h"

#define OV_FIX_BITS 14
#define OV_FIX_HALF (1 << (OV_FIX_BITS - 1))
#define OV_FIX(v) ((int32_t)((v) * (double)(1 << OV_FIX_BITS) + ((v) < 0 ? -0.5 : 0.5)))

/* Matrix [0] is Rec. 601, [1] Rec. 709, with the coefficients of the system's one table; the
 * engine picks one through OVInputColorSpaceProp (1 or 2, never untagged). Luma weights follow
 * from the coefficients. */
#define OV_CR_TO_R(i) ((i) == 0 ? YCBCR_REC601_CR_TO_R : YCBCR_REC709_CR_TO_R)
#define OV_CB_TO_G(i) ((i) == 0 ? YCBCR_REC601_CB_TO_G : YCBCR_REC709_CB_TO_G)
#define OV_CR_TO_G(i) ((i) == 0 ? YCBCR_REC601_CR_TO_G : YCBCR_REC709_CR_TO_G)
#define OV_CB_TO_B(i) ((i) == 0 ? YCBCR_REC601_CB_TO_B : YCBCR_REC709_CB_TO_B)
#define OV_KR(i) (1.0 - OV_CR_TO_R(i) / 2.0)
#define OV_KB(i) (1.0 - OV_CB_TO_B(i) / 2.0)
#define OV_KG(i) (1.0 - OV_KR(i) - OV_KB(i))

/* Video range to full range: luma 219 steps, chroma 224 steps, output 255 steps (8-bit). */
#define OV_YS (255.0 / 219.0)
#define OV_CS (255.0 / 224.0)

typedef struct {
    int32_t y;                     /* luma gain */
    int32_t crR, cbG, crG, cbB;    /* chroma contributions to R, G, B */
    int32_t rY, gY, bY;            /* R'G'B' -> Y' */
    int32_t rCb, gCb, bCb;         /* R'G'B' -> Cb */
    int32_t rCr, gCr, bCr;         /* R'G'B' -> Cr */
} OVMatrix;

#define OV_MATRIX(i)                                                                              \
    {                                                                                             \
        OV_FIX(OV_YS), OV_FIX(OV_CS * OV_CR_TO_R(i)), OV_FIX(-OV_CS * OV_CB_TO_G(i)),              \
            OV_FIX(-OV_CS * OV_CR_TO_G(i)), OV_FIX(OV_CS * OV_CB_TO_B(i)), OV_FIX(OV_KR(i) / OV_YS), \
            OV_FIX(OV_KG(i) / OV_YS), OV_FIX(OV_KB(i) / OV_YS),                                   \
            OV_FIX(-OV_KR(i) / (2.0 * (1.0 - OV_KB(i))) / OV_CS),                                 \
            OV_FIX(-OV_KG(i) / (2.0 * (1.0 - OV_KB(i))) / OV_CS), OV_FIX(0.5 / OV_CS),            \
            OV_FIX(0.5 / OV_CS), OV_FIX(-OV_KG(i) / (2.0 * (1.0 - OV_KR(i))) / OV_CS),            \
            OV_FIX(-OV_KB(i) / (2.0 * (1.0 - OV_KR(i))) / OV_CS)                                  \
    }

static const OVMatrix ov_matrices[2] = {OV_MATRIX(0), OV_MATRIX(1)};

static inline const OVMatrix *ov_matrix(void)
{
    return &ov_matrices[OV_PROP_U32(OVInputColorSpaceProp) == OVColorSpace601 ? 0 : 1];
}

static inline uint32_t ov_clamp(int32_t v, int32_t hi)
{
    return (uint32_t)(v < 0 ? 0 : (v > hi ? hi : v));
}

/* OV_BITS (8 or 10) is defined by the main module before including this header. */
#define OV_MAX ((1 << OV_BITS) - 1)
#define OV_YOFF (16 << (OV_BITS - 8))
#define OV_COFF (128 << (OV_BITS - 8))

static inline int32_t ov_fix_round(int32_t v)
{
    return (v + OV_FIX_HALF) >> OV_FIX_BITS;
}

static inline void ov_ycc_to_rgb(uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t *R, uint32_t *G, uint32_t *B)
{
    const OVMatrix *m = ov_matrix();
    const int32_t y = m->y * ((int32_t)Y - OV_YOFF);
    const int32_t cb = (int32_t)Cb - OV_COFF;
    const int32_t cr = (int32_t)Cr - OV_COFF;
    *R = ov_clamp(ov_fix_round(y + m->crR * cr), OV_MAX);
    *G = ov_clamp(ov_fix_round(y + m->cbG * cb + m->crG * cr), OV_MAX);
    *B = ov_clamp(ov_fix_round(y + m->cbB * cb), OV_MAX);
}

static inline void ov_rgb_to_ycc(uint32_t R, uint32_t G, uint32_t B, uint32_t *Y, uint32_t *Cb, uint32_t *Cr)
{
    const OVMatrix *m = ov_matrix();
    const int32_t r = (int32_t)R, g = (int32_t)G, b = (int32_t)B;
    *Y = ov_clamp(OV_YOFF + ov_fix_round(m->rY * r + m->gY * g + m->bY * b), OV_MAX);
    *Cb = ov_clamp(OV_COFF + ov_fix_round(m->rCb * r + m->gCb * g + m->bCb * b), OV_MAX);
    *Cr = ov_clamp(OV_COFF + ov_fix_round(m->rCr * r + m->gCr * g + m->bCr * b), OV_MAX);
}

static inline int ov_lut_enabled(void)
{
    return OV_PROP_U32(OV1DLUTEnabledProp) != 0 || OV_PROP_U32(OV3DLUTEnabledProp) != 0;
}

/* Linear blend of two codes, f in 0..OV_MAX standing for 0..1, rounded half up. */
static inline int32_t ov_lerp(int32_t a, int32_t b, int32_t f)
{
    return (int32_t)(((int64_t)a * (OV_MAX - f) + (int64_t)b * f + OV_MAX / 2) / OV_MAX);
}

/* The 1-D tables hold one entry per code. The 3-D table (records of four words, record
 * (r * N + g) * N + b) is interpolated trilinearly between the eight lattice points around the
 * colour, as the display's 3-D texture is; entries are clamped to the code range first. */
static inline void ov_apply_lut(uint32_t *R, uint32_t *G, uint32_t *B)
{
    if (OV_PROP_U32(OV1DLUTEnabledProp)) {
        const int32_t *red = OV_PROP_PTR(const int32_t, OV1DLUTRedProp);
        const int32_t *green = OV_PROP_PTR(const int32_t, OV1DLUTGreenProp);
        const int32_t *blue = OV_PROP_PTR(const int32_t, OV1DLUTBlueProp);
        *R = ov_clamp(red[*R], OV_MAX);
        *G = ov_clamp(green[*G], OV_MAX);
        *B = ov_clamp(blue[*B], OV_MAX);
    } else if (OV_PROP_U32(OV3DLUTEnabledProp)) {
        const uint32_t n = OV_PROP_U32(OV3DLUTDepthProp);
        const int32_t *table = OV_PROP_PTR(const int32_t, OV3DLUTAddressProp);
        if (n < 2 || !table)
            return;
        const uint32_t pr = *R * (n - 1), pg = *G * (n - 1), pb = *B * (n - 1);
        const uint32_t r0 = pr / OV_MAX, g0 = pg / OV_MAX, b0 = pb / OV_MAX;
        const int32_t fr = (int32_t)(pr % OV_MAX), fg = (int32_t)(pg % OV_MAX), fb = (int32_t)(pb % OV_MAX);
        const uint32_t r1 = r0 + 1 < n ? r0 + 1 : r0, g1 = g0 + 1 < n ? g0 + 1 : g0, b1 = b0 + 1 < n ? b0 + 1 : b0;
        uint32_t *out[3] = {R, G, B};
        for (int c = 0; c < 3; ++c) {
#define OV_AT(r, g, b) ((int32_t)ov_clamp(table[4 * (((size_t)(r) * n + (g)) * n + (b)) + c], OV_MAX))
            const int32_t g0b = ov_lerp(ov_lerp(OV_AT(r0, g0, b0), OV_AT(r0, g0, b1), fb),
                                        ov_lerp(OV_AT(r0, g1, b0), OV_AT(r0, g1, b1), fb), fg);
            const int32_t g1b = ov_lerp(ov_lerp(OV_AT(r1, g0, b0), OV_AT(r1, g0, b1), fb),
                                        ov_lerp(OV_AT(r1, g1, b0), OV_AT(r1, g1, b1), fb), fg);
#undef OV_AT
            *out[c] = ov_clamp(ov_lerp(g0b, g1b, fr), OV_MAX);
        }
    }
}

static inline uint32_t ov_load_le32(const uint8_t *p)
{
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

static inline uint32_t ov_load_be32(const uint8_t *p)
{
    return __builtin_bswap32(ov_load_le32(p));
}

/* A slice (a range of columns) is walked in bands of OV_BAND columns: for each band, left to right,
 * every row of the frame, top to bottom. Per-column outputs (waveforms and parades keep one row of
 * levels per source column) then stay in the core's cache while a band is walked, instead of the
 * whole frame width's worth of them being touched on every row. 192 is a multiple of the 'v210'
 * group (6 pixels) and of the 4:2:2 pair. Counting kernels add up their vector lanes once per row
 * of a band, so a wider band saves them work: 192 took the alert monitors 0.75-0.8 of the time they
 * took at 96, while the scopes' scatter loops (a 192-column band of 256 levels is 192 KiB of
 * counts, well within the core's level-2 cache) ran no slower. Every band of a slice but its last
 * is OV_BAND wide, so those loops have a constant trip count. A layout may define a narrower
 * OV_BAND (a multiple of its step) before including this header. */
#ifndef OV_BAND
#define OV_BAND 192
#endif

/* For layouts that emit their pixels as they decode them: converts one decoded Y'CbCr pixel and
 * hands it to KernelMain. */
static inline void ov_emit_ycc(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr)
{
    /* Every caller hands on only columns inside the frame; saying so lets the kernels' column tests
     * compile away. */
    __builtin_assume((uint32_t)x < OV_PROP_U32(OVInputWidthProp));
    uint32_t R, G, B;
    ov_ycc_to_rgb(Y, Cb, Cr, &R, &G, &B);
    if (ov_lut_enabled()) {
        ov_apply_lut(&R, &G, &B);
        ov_rgb_to_ycc(R, G, B, &Y, &Cb, &Cr);
    }
    KernelMain(x, y, slice, Y, Cb, Cr, R, G, B);
}

/* A 4:2:2 pair of 8-bit pixels at byte offsets cb, y0, cr, y1: both take the pair's chroma. The
 * four bytes are loaded once, before either pixel is handed on: a kernel's store between the two
 * pixels would otherwise keep the second pixel's chroma loads apart from the first's, and the
 * vectoriser, seeing a second group of loads with gaps, leaves a whole vector's worth of every band
 * row to scalar code. */
static inline void ov_emit_pair8(const uint8_t *p, int32_t x, int32_t left, int32_t y, int32_t slice, int cb, int y0,
                                 int cr, int y1)
{
    const uint32_t Cb = p[cb], Cr = p[cr], Y0 = p[y0], Y1 = p[y1];
    ov_emit_ycc(x, y, slice, Y0, Cb, Cr);
    if (left > 1)
        ov_emit_ycc(x + 1, y, slice, Y1, Cb, Cr);
}

/* Two 4:2:2 pairs of 8-bit pixels, each as ov_emit_pair8: the step of the 8-bit 4:2:2 layouts. All
 * eight bytes are loaded before the first pixel is handed on, so the second pair's loads run ahead of
 * the first pair's counts, and the walk's loop counts once for four pixels: 1080p '2vuy' and 'yuvs'
 * waveform + vectorscope on one slice took 0.9 of the time of a step of one pair. Four pairs at a
 * time ran slower (their sixteen values outgrow the registers), and so did one 64-bit load with
 * the bytes shifted out. A step that the frame's edge cuts to one pair reads nothing past it: that
 * step may end the row. */
static inline void ov_emit_pairs8(const uint8_t *p, int32_t x, int32_t left, int32_t y, int32_t slice, int cb, int y0,
                                  int cr, int y1)
{
    if (left <= 2) {
        ov_emit_pair8(p, x, left, y, slice, cb, y0, cr, y1);
        return;
    }
    const uint32_t Cb0 = p[cb], Cr0 = p[cr], Y0 = p[y0], Y1 = p[y1];
    const uint32_t Cb1 = p[4 + cb], Cr1 = p[4 + cr], Y2 = p[4 + y0], Y3 = p[4 + y1];
    ov_emit_ycc(x, y, slice, Y0, Cb0, Cr0);
    ov_emit_ycc(x + 1, y, slice, Y1, Cb0, Cr0);
    ov_emit_ycc(x + 2, y, slice, Y2, Cb1, Cr1);
    if (left > 3)
        ov_emit_ycc(x + 3, y, slice, Y3, Cb1, Cr1);
}

/* Rows ahead whose part in the band is prefetched: the next row is rowBytes away, usually in
 * another page, where the hardware prefetcher does not follow. */
#define OV_PREFETCH_ROWS 4

/* Prefetches the `bytes` at p, OV_PREFETCH_ROWS rows ahead. In integers: the rows ahead may lie past
 * the frame, which a prefetch does not mind. */
static inline void ov_prefetch_ahead(const uint8_t *p, size_t rowBytes, int32_t bytes)
{
    const uintptr_t ahead = (uintptr_t)p + OV_PREFETCH_ROWS * rowBytes;
    for (int32_t b = 0; b < bytes; b += 64)
        __builtin_prefetch((const void *)(ahead + (uintptr_t)b));
}

/* Slice s of n walks every row of columns begin to end - 1 (ov_slice_column in ov_kernel.h): a
 * kernel that keeps one part of its output per source column then writes its slice's part alone.
 * A single slice walks the whole width from the constant 0 (its walks use width, not begin and end),
 * so that the widths of all its bands fold. */
#define OV_SLICE_COLUMNS                                                                          \
    const int32_t height = (int32_t)OV_PROP_U32(OVInputHeightProp);                               \
    const size_t rowBytes = (size_t)OV_PROP_U32(OVInputRowBytesProp);                             \
    int64_t count = (int64_t)OV_PROP_U32(OVSliceCountProp);                                       \
    if (count < 1)                                                                                \
        count = 1;                                                                                \
    if (slice < 0 || slice >= count)                                                              \
        return;                                                                                   \
    const int32_t width = (int32_t)OV_PROP_U32(OVInputWidthProp);                                 \
    const int32_t begin = (int32_t)ov_slice_column(slice);                                        \
    const int32_t end = (int32_t)ov_slice_column(slice + 1);

#define OV_DEFINE_LOOP_HOOKS                                                                      \
    void LoopStart(void *runner) { KernelStart(runner); }                                         \
    void LoopFinish(void *runner) { KernelFinish(runner); }

/* The band walk for a layout whose module decodes and emits a step of pixels at once:
 * ov_emit_step(p, x, left, y, slice) hands the pixels of the step at p, from column x, to
 * KernelMain, at most `left` of them. The Y'CbCr layouts run faster this way ('v210' and '2vuy'
 * took half the time on one slice): their decoding is a few shifts or byte loads, cheap next to the
 * detour through a band's arrays, and no conversion is left for whole-band loops to vectorise unless
 * a kernel reads R'G'B'. Every row of a band of OV_BAND columns is walked, band by band, so
 * per-column outputs stay in the core's cache. With one slice every band but the frame's last is
 * OV_BAND wide: `left` folds away in all but that band, and every loop has a constant trip count.
 * A slice of several starts on a multiple of OV_SLICE_UNIT, so all its steps but the frame's last
 * are whole. */
#ifdef OV_EMIT_WALK
/* Whether the program runs on the alert engine, whose kernels only count (OVEngineKindProp). */
static inline int ov_alert_engine(void)
{
    return OV_PROP_U32(OVEngineKindProp) == OVEngineAlert;
}

#ifdef OV_PAIR8_BYTES
/* The 8-bit 4:2:2 layouts name the byte offsets of Cb, Y0, Cr and Y1 within a pair: their step is
 * two pairs (ov_emit_pairs8), and ov_emit_pair hands on one whole pair. */
static inline void ov_emit_step(const uint8_t *p, int32_t x, int32_t left, int32_t y, int32_t slice)
{
    ov_emit_pairs8(p, x, left, y, slice, OV_PAIR8_BYTES);
}

static inline void ov_emit_pair(const uint8_t *p, int32_t x, int32_t y, int32_t slice)
{
    ov_emit_pair8(p, x, 2, y, slice, OV_PAIR8_BYTES);
}
#else
static inline void ov_emit_step(const uint8_t *p, int32_t x, int32_t left, int32_t y, int32_t slice);
#endif

/* `steps` whole steps of a band row from column x0 at p. A layout whose step is two 4:2:2 pairs
 * (OV_PAIR8_BYTES) walks the alert engine's programs a
 * pair at a time: their counting kernels vectorise, and a loop of two pairs an iteration keeps
 * twice the values live in the vector body, more than the registers hold, so constants and masks
 * went to the stack and back on every iteration (four monitors on 1080p '2vuy', four slices run
 * serially on one CPU: 1.2 times the time of a pair a step). The scopes' scatter loops do not
 * vectorise and keep the step of two pairs, which they run faster. */
static inline __attribute__((always_inline)) void ov_emit_whole_steps(const uint8_t *p, int32_t x0, int32_t steps,
                                                                      int32_t y, int32_t slice)
{
#ifdef OV_PAIR8_BYTES
    if (ov_alert_engine()) {
        for (int32_t k = 0; k < 2 * steps; ++k)
            ov_emit_pair(p + (size_t)k * (OV_STEP_BYTES / 2), x0 + k * (OV_STEP / 2), y, slice);
        return;
    }
#endif
    for (int32_t k = 0; k < steps; ++k)
        ov_emit_step(p + (size_t)k * OV_STEP_BYTES, x0 + k * OV_STEP, OV_STEP, y, slice);
}

static inline __attribute__((always_inline)) void ov_emit_band(const uint8_t *frame, size_t rowBytes, int32_t height,
                                                               int32_t x0, int32_t n, int32_t slice)
{
    const int32_t steps = (n + OV_STEP - 1) / OV_STEP;
    const uint8_t *start = frame + (size_t)(x0 / OV_STEP) * OV_STEP_BYTES;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *p = start + (size_t)y * rowBytes;
        ov_prefetch_ahead(p, rowBytes, steps * OV_STEP_BYTES);
        if (n == OV_BAND) {
            ov_emit_whole_steps(p, x0, OV_BAND / OV_STEP, y, slice);
        } else {
            for (int32_t k = 0; k < steps; ++k)
                ov_emit_step(p + (size_t)k * OV_STEP_BYTES, x0 + k * OV_STEP, n - k * OV_STEP, y, slice);
        }
    }
}

/* The walk of one of several slices: its columns begin to end - 1 in bands of at most OV_BAND
 * columns of whole steps, through one loop (the band's width is a variable here, unlike the walk of
 * a single slice, so that every pixel of the kernels is compiled once and a recompile takes no
 * longer than with one slice), then the frame's last step when it is partial, at a constant column.
 * The alert engine's kernels keep nothing per column, so its programs walk every slice this way
 * with the slice's whole width as one band, a single slice too (its width is then a constant): the
 * counts' vector lanes are added up once per row of the slice rather than once per row of each band,
 * and a 1080p slice of 480 columns has no narrow last band of 96 (four monitors on 1080p '2vuy', four
 * slices serially on one CPU: 0.86 of the time of bands of OV_BAND; 'v210' 0.92). */
static inline __attribute__((always_inline)) void ov_emit_slice(const uint8_t *frame, size_t rowBytes, int32_t height,
                                                                int32_t begin, int32_t end, int32_t width, int32_t slice)
{
    const int32_t partial = width % OV_STEP, whole = end == width ? end - partial : end;
    const int32_t band = ov_alert_engine() ? whole - begin : OV_BAND;
    for (int32_t x0 = begin; x0 < whole; x0 += band) {
        const int32_t steps = (whole - x0 < band ? whole - x0 : band) / OV_STEP;
        const uint8_t *start = frame + (size_t)(x0 / OV_STEP) * OV_STEP_BYTES;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *p = start + (size_t)y * rowBytes;
            ov_prefetch_ahead(p, rowBytes, steps * OV_STEP_BYTES);
            ov_emit_whole_steps(p, x0, steps, y, slice);
        }
    }
    if (partial && end == width && begin < end)
        for (int32_t y = 0; y < height; ++y)
            ov_emit_step(frame + (size_t)y * rowBytes + (size_t)(width / OV_STEP) * OV_STEP_BYTES, width - partial,
                         partial, y, slice);
}
#endif

#define OV_DEFINE_EMIT_MAIN                                                                       \
    OV_DEFINE_LOOP_HOOKS                                                                          \
    void Main(const uint8_t *frame, int32_t slice)                                                \
    {                                                                                             \
        OV_SLICE_COLUMNS                                                                          \
        KernelPreProcess(slice);                                                                  \
        if (count == 1 && !ov_alert_engine()) {                                                 \
            int32_t x0 = 0;                                                                       \
            for (; width - x0 >= OV_BAND; x0 += OV_BAND)                                          \
                ov_emit_band(frame, rowBytes, height, x0, OV_BAND, slice);                        \
            if (x0 < width)                                                                       \
                ov_emit_band(frame, rowBytes, height, x0, width - x0, slice);                     \
        } else {                                                                                  \
            ov_emit_slice(frame, rowBytes, height, begin, end, width, slice);                     \
        }                                                                                         \
        KernelPostProcess(slice);                                                                 \
    }

#endif

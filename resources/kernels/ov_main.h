/* Shared code of the main modules: the row split among slices, the Y'CbCr <-> R'G'B' matrices in
 * 14-bit fixed point, the LUT and the hand-off to KernelMain. Each main module includes this header,
 * defines ov_decode_row() for its pixel layout and expands OV_DEFINE_MAIN.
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

static inline void ov_emit_ycc(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr)
{
    uint32_t R, G, B;
    ov_ycc_to_rgb(Y, Cb, Cr, &R, &G, &B);
    if (ov_lut_enabled()) {
        ov_apply_lut(&R, &G, &B);
        ov_rgb_to_ycc(R, G, B, &Y, &Cb, &Cr);
    }
    KernelMain(x, y, slice, Y, Cb, Cr, R, G, B);
}

static inline void ov_emit_rgb(int32_t x, int32_t y, int32_t slice, uint32_t R, uint32_t G, uint32_t B)
{
    uint32_t Y, Cb, Cr;
    ov_apply_lut(&R, &G, &B);
    ov_rgb_to_ycc(R, G, B, &Y, &Cb, &Cr);
    KernelMain(x, y, slice, Y, Cb, Cr, R, G, B);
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

/* Rows h * s / n to h * (s + 1) / n belong to slice s of n. */
#define OV_DEFINE_MAIN                                                                            \
    void LoopStart(void *runner) { KernelStart(runner); }                                         \
    void LoopFinish(void *runner) { KernelFinish(runner); }                                       \
    void Main(const uint8_t *frame, int32_t slice)                                                \
    {                                                                                             \
        const int64_t height = (int64_t)OV_PROP_U32(OVInputHeightProp);                           \
        const int32_t width = (int32_t)OV_PROP_U32(OVInputWidthProp);                             \
        const size_t rowBytes = (size_t)OV_PROP_U32(OVInputRowBytesProp);                         \
        int64_t count = (int64_t)OV_PROP_U32(OVSliceCountProp);                                   \
        if (count < 1)                                                                            \
            count = 1;                                                                            \
        if (slice < 0 || slice >= count)                                                          \
            return;                                                                               \
        const int32_t first = (int32_t)(height * slice / count);                                  \
        const int32_t last = (int32_t)(height * (slice + 1) / count);                             \
        KernelPreProcess(slice);                                                                  \
        for (int32_t y = first; y < last; ++y)                                                    \
            ov_decode_row(frame + (size_t)y * rowBytes, y, slice, width);                         \
        KernelPostProcess(slice);                                                                 \
    }

#endif

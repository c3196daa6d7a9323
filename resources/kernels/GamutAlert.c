/* Gamut excursion alert: R'G'B' computed from Y'CbCr without clamping (the main module's R, G and
 * B are clamped to the code range) with the input's matrix; counter 0, 1 or 2 counts samples whose
 * red, green or blue lies outside -5 % to 105 % of full scale. In 32 bits, which vectorises twice
 * as wide as 64: with 10-bit codes the products and the channels stay under 2^24. */
#include "ov_alert.h"

#include "foundation/YCbCrCoefficients.h"

#define GAMUT_FIX_BITS 12
#define GAMUT_FIX(v) ((int32_t)((v) * (double)(1 << GAMUT_FIX_BITS) + ((v) < 0 ? -0.5 : 0.5)))
/* Video range to full range: luma 219 codes and chroma 224 codes span 255. */
#define GAMUT_YS (255.0 / 219.0)
#define GAMUT_CS (255.0 / 224.0)

typedef struct {
    int32_t y, crToR, cbToG, crToG, cbToB;
} GamutMatrix;

static const GamutMatrix gamut_matrices[2] = {
    {GAMUT_FIX(GAMUT_YS), GAMUT_FIX(GAMUT_CS * YCBCR_REC601_CR_TO_R), GAMUT_FIX(GAMUT_CS * YCBCR_REC601_CB_TO_G),
     GAMUT_FIX(GAMUT_CS * YCBCR_REC601_CR_TO_G), GAMUT_FIX(GAMUT_CS * YCBCR_REC601_CB_TO_B)},
    {GAMUT_FIX(GAMUT_YS), GAMUT_FIX(GAMUT_CS * YCBCR_REC709_CR_TO_R), GAMUT_FIX(GAMUT_CS * YCBCR_REC709_CB_TO_G),
     GAMUT_FIX(GAMUT_CS * YCBCR_REC709_CR_TO_G), GAMUT_FIX(GAMUT_CS * YCBCR_REC709_CB_TO_B)},
};

OV_ALERT_SLICE_HOOKS(3)

void KernelMain(int32_t x, int32_t y, int32_t slice, uint32_t Y, uint32_t Cb, uint32_t Cr, uint32_t R, uint32_t G,
                uint32_t B)
{
    (void)x, (void)y, (void)R, (void)G, (void)B;
    const GamutMatrix *m = &gamut_matrices[OV_PROP_U32(OVInputColorSpaceProp) == OVColorSpace601 ? 0 : 1];
    const int32_t scale = ov_alert_scale();
    const int32_t fullScale = 255 * scale; /* the largest full-range code */
    /* -5 % and 105 % of full scale, in the same fixed point. Exact: the full scale is 255 or 1020, so
     * a twentieth of it times 2^GAMUT_FIX_BITS is a whole number. */
    const int32_t low = -(fullScale << GAMUT_FIX_BITS) / 20, high = 21 * (fullScale << GAMUT_FIX_BITS) / 20;
    /* Each channel less `low`, as luma's part plus chroma's part with every constant folded into the
     * latter, which the two pixels of a 4:2:2 pair share. Outside low..high is then one unsigned
     * comparison: below low wraps around to above the span. */
    const int32_t luma = (int32_t)Y * m->y;
    const int32_t pb = (int32_t)Cb - 128 * scale, pr = (int32_t)Cr - 128 * scale;
    const int32_t offset = -16 * scale * m->y - low;
    const int32_t red = luma + (pr * m->crToR + offset);
    const int32_t green = luma + (offset - pb * m->cbToG - pr * m->crToG);
    const int32_t blue = luma + (pb * m->cbToB + offset);
    const uint32_t span = (uint32_t)(high - low);
    uint32_t *partial = ov_alert_partials(slice);
    ov_alert_count(&partial[0], (uint32_t)red > span);
    ov_alert_count(&partial[1], (uint32_t)green > span);
    ov_alert_count(&partial[2], (uint32_t)blue > span);
}

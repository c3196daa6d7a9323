#pragma once
// Which Y'CbCr matrix a frame is decoded with, and that matrix's coefficients. Every part that turns
// Y'CbCr into R'G'B' or back (the engine's kernels, the display swizzler, the test pattern) asks
// here, so the scopes and the picture of one frame always agree.
//
// Colour-space code 1 is Rec. 601 and 2 is Rec. 709. An untagged frame (code 0, or any other code)
// is taken as Rec. 601 up to 600 rows (standard definition) and Rec. 709 above.

#include "foundation/YCbCrCoefficients.h"

#include <cstdint>

class KTMFVideoDescription;

enum class YCbCrMatrix { Rec601, Rec709 };

struct YCbCrCoefficients {
    double crToR, cbToG, crToG, cbToB;
    // Luma weights of red and blue.
    constexpr double kr() const { return 1.0 - crToR / 2.0; }
    constexpr double kb() const { return 1.0 - cbToB / 2.0; }
};

// Tallest picture an untagged frame is still standard definition at.
constexpr int32_t kLargestStandardDefinitionHeight = 600;

constexpr YCbCrMatrix ycbcrMatrixFor(int32_t colorSpace, int32_t height)
{
    if (colorSpace == 1)
        return YCbCrMatrix::Rec601;
    if (colorSpace == 2)
        return YCbCrMatrix::Rec709;
    return height <= kLargestStandardDefinitionHeight ? YCbCrMatrix::Rec601 : YCbCrMatrix::Rec709;
}

// The matrix of a description's colour space and coded height.
YCbCrMatrix ycbcrMatrixOf(const KTMFVideoDescription& description);

// The colour-space code that names the matrix (1 or 2): what a tag or the engine's colour-space
// property carries.
constexpr int32_t colorSpaceCodeOf(YCbCrMatrix matrix)
{
    return matrix == YCbCrMatrix::Rec601 ? 1 : 2;
}

constexpr YCbCrCoefficients ycbcrCoefficients(YCbCrMatrix matrix)
{
    return matrix == YCbCrMatrix::Rec601
               ? YCbCrCoefficients{YCBCR_REC601_CR_TO_R, YCBCR_REC601_CB_TO_G, YCBCR_REC601_CR_TO_G, YCBCR_REC601_CB_TO_B}
               : YCbCrCoefficients{YCBCR_REC709_CR_TO_R, YCBCR_REC709_CB_TO_G, YCBCR_REC709_CR_TO_G, YCBCR_REC709_CB_TO_B};
}

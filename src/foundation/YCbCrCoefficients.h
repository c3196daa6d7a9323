/* The coefficients of the two Y'CbCr matrices the system decodes with, as one table for C++ (see
 * YCbCrMatrix.h) and for the kernel bitcode, which is C. R' = Y' + CR_TO_R Pr,
 * G' = Y' - CB_TO_G Pb - CR_TO_G Pr, B' = Y' + CB_TO_B Pb, with Y' in 0..1 and Pb, Pr in -0.5..0.5.
 * The luma weights follow from them: Kr = 1 - CR_TO_R / 2, Kb = 1 - CB_TO_B / 2. */
#ifndef ORVANE_YCBCR_COEFFICIENTS_H
#define ORVANE_YCBCR_COEFFICIENTS_H

#define YCBCR_REC601_CR_TO_R 1.402
#define YCBCR_REC601_CB_TO_G 0.344136
#define YCBCR_REC601_CR_TO_G 0.714136
#define YCBCR_REC601_CB_TO_B 1.772

#define YCBCR_REC709_CR_TO_R 1.5748
#define YCBCR_REC709_CB_TO_G 0.187324
#define YCBCR_REC709_CR_TO_G 0.468124
#define YCBCR_REC709_CB_TO_B 1.8556

#endif

/*
 * Passes a description's colour space and height to ycbcrMatrixFor.
 */
#include "foundation/YCbCrMatrix.h"

#include "foundation/KTMFVideoDescription.h"

YCbCrMatrix ycbcrMatrixOf(const KTMFVideoDescription& description)
{
    return ycbcrMatrixFor(description.colorSpace(), description.height());
}

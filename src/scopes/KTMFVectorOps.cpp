/*
 * Fills, zeroes and clamps int32 arrays in place with plain loops. vectorClipInt hands over to a
 * one-sided clamp when its bounds allow it, and a wrong stride is logged without stopping the
 * work.
 */
#include "scopes/KTMFVectorOps.h"

#include "foundation/KTLogging.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace KTMFVectorOps {

namespace {

void checkStride(std::ptrdiff_t stride)
{
    if (stride != 1)
        KTLOG(10, "stride must be one!");
}

} // namespace

void vectorFillInt(int32_t* vector, int32_t value, std::size_t n)
{
    std::fill(vector, vector + n, value);
}

void vectorZeroInt(int32_t* vector, std::size_t n)
{
    std::fill(vector, vector + n, 0);
}

void vectorZeroBytes(void* bytes, std::size_t n)
{
    // memset must not be given null even for zero bytes, so an empty call is skipped.
    if (n)
        std::memset(bytes, 0, n);
}

void vectorClampBelowInt(int32_t* vector, int32_t floor, std::ptrdiff_t stride, std::size_t n)
{
    checkStride(stride);
    for (std::size_t i = 0; i < n; ++i)
        vector[i] = std::max(vector[i], floor);
}

void vectorClampAboveInt(int32_t* vector, int32_t ceiling, std::ptrdiff_t stride, std::size_t n)
{
    checkStride(stride);
    for (std::size_t i = 0; i < n; ++i)
        vector[i] = std::min(vector[i], ceiling);
}

void vectorClipInt(int32_t* vector, int32_t high, int32_t low, std::ptrdiff_t stride, std::size_t n)
{
    constexpr int32_t kNoHigh = std::numeric_limits<int32_t>::max();
    if (high == kNoHigh && low > 0) {
        vectorClampBelowInt(vector, low, stride, n);
    } else if (low == 0 && high != kNoHigh) {
        // A low of 0 means no lower bound here: with high 10, an element of -5 stays -5.
        vectorClampAboveInt(vector, high, stride, n);
    } else {
        checkStride(stride);
        // std::clamp requires low <= high, so crossed bounds collapse to high: low 9 with high 4
        // sets the elements to 4.
        for (std::size_t i = 0; i < n; ++i)
            vector[i] = std::clamp(vector[i], std::min(low, high), high);
    }
}

} // namespace KTMFVectorOps

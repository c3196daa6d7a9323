#pragma once
// Int32 vector routines of the scope kit: fills and clamps over contiguous elements. The clamp and
// clip routines take a stride for their callers' convenience but work only on contiguous elements:
// any other stride is logged ("stride must be one!") and the elements are processed as contiguous.

#include <cstddef>
#include <cstdint>

namespace KTMFVectorOps {

void vectorFillInt(int32_t* vector, int32_t value, std::size_t n);
void vectorZeroInt(int32_t* vector, std::size_t n);
void vectorZeroBytes(void* bytes, std::size_t n);
// element = max(element, floor)
void vectorClampBelowInt(int32_t* vector, int32_t floor, std::ptrdiff_t stride, std::size_t n);
// element = min(element, ceiling)
void vectorClampAboveInt(int32_t* vector, int32_t ceiling, std::ptrdiff_t stride, std::size_t n);
// Only the lower bound when high is INT32_MAX and low > 0; only the upper bound when low is 0 and
// high is not INT32_MAX; both otherwise.
void vectorClipInt(int32_t* vector, int32_t high, int32_t low, std::ptrdiff_t stride, std::size_t n);

} // namespace KTMFVectorOps

// The int32 vector routines: fills stop at n, and the clip picks its bounds as documented (a
// high of INT32_MAX means no upper bound only when low is positive; low 0 means no lower bound).

#include "scopes/KTMFVectorOps.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace KTMFVectorOps;

TEST(VectorOps, FillsTouchExactlyNElements)
{
    std::vector<int32_t> v(6, 7);
    vectorFillInt(v.data(), -3, 4);
    EXPECT_EQ(v, (std::vector<int32_t>{-3, -3, -3, -3, 7, 7}));
    vectorZeroInt(v.data() + 1, 2);
    EXPECT_EQ(v, (std::vector<int32_t>{-3, 0, 0, -3, 7, 7}));
    vectorZeroBytes(v.data() + 4, 4);
    EXPECT_EQ(v, (std::vector<int32_t>{-3, 0, 0, -3, 0, 7}));
}

TEST(VectorOps, ClampsAndClip)
{
    constexpr int32_t top = std::numeric_limits<int32_t>::max();
    const std::vector<int32_t> in{-50, -1, 0, 5, 100, top};
    struct Case {
        const char* what;
        int32_t high, low;
        std::vector<int32_t> out;
    } cases[] = {
        {"lower bound only", top, 3, {3, 3, 3, 5, 100, top}},
        {"upper bound only (negatives kept)", 10, 0, {-50, -1, 0, 5, 10, 10}},
        {"both", 10, -5, {-5, -1, 0, 5, 10, 10}},
        {"no upper bound and a negative low: both", top, -5, {-5, -1, 0, 5, 100, top}},
    };
    for (const auto& c : cases) {
        auto v = in;
        vectorClipInt(v.data(), c.high, c.low, 1, v.size());
        EXPECT_EQ(v, c.out) << c.what;
    }
    auto v = in;
    vectorClampBelowInt(v.data(), 0, 2, v.size()); // another stride is logged and taken as 1
    EXPECT_EQ(v, (std::vector<int32_t>{0, 0, 0, 5, 100, top}));
    vectorClampAboveInt(v.data(), 4, 1, 4);
    EXPECT_EQ(v, (std::vector<int32_t>{0, 0, 0, 4, 100, top}));
}

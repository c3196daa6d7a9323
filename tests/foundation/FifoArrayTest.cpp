/*
 * Checks a bounded list that puts each new item at the front and drops the oldest once the bound
 * is passed.
 */
#include "foundation/KTFifoArray.h"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

namespace {
std::vector<QString> contents(const KTFifoArray<QString>& fifo)
{
    return {fifo.items().begin(), fifo.items().end()};
}
} // namespace

TEST(FifoArray, NewestFirstWithinTheBound)
{
    KTFifoArray<QString> fifo;
    fifo.setMaxItemCount(3);
    // With a bound of 3, adding d pushes out a and leaves d, c, b.
    for (const char* item : {"a", "b", "c", "d"})
        fifo.addFIFOObject(item);
    EXPECT_EQ(contents(fifo), (std::vector<QString>{"d", "c", "b"}));
}

TEST(FifoArray, UnsetOrOneKeepsOnlyTheNewest)
{
    for (int bound : {0, 1}) {
        KTFifoArray<QString> fifo;
        fifo.setMaxItemCount(bound);
        fifo.addFIFOObject("a");
        fifo.addFIFOObject("b");
        EXPECT_EQ(contents(fifo), (std::vector<QString>{"b"})) << bound;
    }
}

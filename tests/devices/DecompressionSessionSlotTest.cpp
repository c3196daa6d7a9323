// The devices' decoder slot: a drop from another thread takes the decoder out at once, so the next
// frame makes a new one, but destroys it only after the frame being handed to it is in.

#include "support/Waiting.h"

#include "sources/DecompressionSessionSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using orvane::test::waitUntil;

namespace {

class FinishCounter : public KTMFDecompressionSessionDelegate {
public:
    std::atomic<int> finished{0};
    void asyncDecompressionFinished(KTMFDecompressionSession*) override { ++finished; }
};

TEST(DecompressionSessionSlot, ADropWaitsForTheHandOverInFlightAndTheNextFrameMakesANewDecoder)
{
    DecompressionSessionSlot slot;
    FinishCounter first, second;
    auto format = std::make_shared<KTMFVideoDescription>();
    int made = 0;
    const auto maker = [&](FinishCounter& delegate) {
        return [&] {
            ++made;
            auto session = KTMFDecompressionSession::create();
            session->setDelegate(&delegate);
            return session;
        };
    };

    std::thread dropper;
    {
        const auto held = slot.hold(format, maker(first));
        dropper = std::thread([&] { slot.destroy(); });
        ASSERT_TRUE(waitUntil([&] { return !slot.hasSession(); })); // taken out at once...
        EXPECT_EQ(first.finished, 0);                               // ...destroyed only after the hand-over
    }
    dropper.join();
    EXPECT_EQ(first.finished, 1);

    {
        const auto held = slot.hold(format, maker(second));
        EXPECT_EQ(made, 2);
    }
    EXPECT_FALSE(slot.madeForOtherFormat(*format));
    slot.destroy(); // from the feeding thread itself, between hand-overs: no wait
    EXPECT_EQ(second.finished, 1);
    EXPECT_FALSE(slot.hasSession());
}

} // namespace

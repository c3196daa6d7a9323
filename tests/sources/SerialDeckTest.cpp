// The deck protocol over a pseudo-terminal, against a simulated deck.

#include "sources/OVSerialDeckControl.h"
#include "SimulatedDeck.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <future>

#include <thread>

namespace {

using decktest::block;
using decktest::Bytes;
using decktest::SimulatedDeck;

// Exchanges that expect an answer wait up to 5 s: a loaded machine may schedule the simulated deck
// late. Exchanges meant to time out keep the usual 40 ms.
constexpr int kPatientRetries = 5000;

// block completes the bytes with their checksum, the sum of the bytes before it: 0x10 + 0x01 gives
// 0x11.
const Bytes kAck = block({0x10, 0x01});

SimulatedDeck::Reply acknowledge(const Bytes&)
{
    return {kAck};
}

TEST(SerialDeck, TransportCommandsSendTheirBytes)
{
    SimulatedDeck deck(acknowledge);
    OVSerialDeckControl control;
    control.setPort(deck.path());
    control.setReplyRetries(kPatientRetries);
    ASSERT_TRUE(control.hasDeckControl());
    control.deviceControlPlay();
    control.deviceControlPause();
    control.deviceControlStop();
    control.deviceControlRewind();
    control.deviceControlFastForward();
    control.deviceControlStepForward();
    control.deviceControlStepBackward();
    control.getTC(5);
    control.deviceControlTapeTransportStatus();
    // The commands are recorded on the deck's side, so the test waits until all seven are answered
    // before it compares the list.
    ASSERT_TRUE(deck.waitForAnswers(7));
    // Nine calls lead to seven commands: pause and stop send the same bytes, and the two
    // single-step calls send nothing. The last byte of each command is the sum of the others, as
    // in 0x61 + 0x20 + 0x02 = 0x83.
    const std::vector<Bytes> expected = {{0x20, 0x01, 0x21}, {0x20, 0x00, 0x20}, {0x20, 0x00, 0x20},
                                         {0x20, 0x20, 0x40}, {0x20, 0x10, 0x30}, {0x61, 0x0C, 0x03, 0x70},
                                         {0x61, 0x20, 0x02, 0x83}};
    EXPECT_EQ(deck.commands(), expected);
}

TEST(SerialDeck, WithoutAPortNothingIsSentAndDefaultsAnswer)
{
    SimulatedDeck deck(acknowledge);
    OVSerialDeckControl control;
    EXPECT_FALSE(control.hasDeckControl());
    control.deviceControlPlay();
    EXPECT_EQ(control.getTC(7), nullptr) << "no deck, no timecode";
    EXPECT_EQ(control.deviceControlTapeTransportStatus(), TapeUnknown);
    // A path that cannot be opened must leave the control as if no port had been set.
    control.setPort(QStringLiteral("/nonexistent/tty"));
    EXPECT_FALSE(control.hasDeckControl());
    EXPECT_TRUE(deck.commands().empty());
}

TEST(SerialDeck, TimeAndStatusReplies)
{
    struct Case {
        const char* name;
        Bytes reply;
        int32_t hours, minutes, seconds, frames, rate;
        TapeTransportStatus status;
    };
    // A time reply carries frames, seconds, minutes and hours in that order, two decimal digits to
    // a byte, so 0x23 0x45 0x12 0x01 reads 01:12:45:23. Bit 6 of the frames byte is not part of
    // the number: 0x63 also gives 23. In a status reply, stop wins over play when both bits are
    // set (0x21), and the local mode bit in the byte before makes the state unknown even though
    // the play bit is set.
    const Case cases[] = {
        {"time", block({0x74, 0x04, 0x23, 0x45, 0x12, 0x01}), 1, 12, 45, 23, 6, TapeUnknown},
        {"frames byte with bit 6", block({0x74, 0x04, 0x63, 0x45, 0x12, 0x01}), 1, 12, 45, 23, 6, TapeUnknown},
        // Rate 0: the time read fails and answers no timecode at all.
        {"bad checksum", {0x74, 0x04, 0x23, 0x45, 0x12, 0x01, 0x00}, 0, 0, 0, 0, 0, TapeUnknown},
        {"play", block({0x72, 0x20, 0x00, 0x01}), 0, 0, 0, 0, 0, TapePlaying},
        {"no tape", block({0x72, 0x20, 0x20, 0x00}), 0, 0, 0, 0, 0, TapeNoMedium},
        {"stop before play", block({0x72, 0x20, 0x00, 0x21}), 0, 0, 0, 0, 0, TapeStopped},
        {"local mode", block({0x72, 0x20, 0x01, 0x01}), 0, 0, 0, 0, 0, TapeUnknown},
        {"standby", block({0x72, 0x20, 0x00, 0x80}), 0, 0, 0, 0, 0, TapeForwardPause},
        {"status bad checksum", {0x72, 0x20, 0x00, 0x01, 0x00}, 0, 0, 0, 0, 0, TapeUnknown},
        {"silence", {}, 0, 0, 0, 0, 0, TapeUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The deck gives the same reply to both queries of a case. That also checks that a time
        // reply is not taken for a status, nor a status for a time.
        SimulatedDeck deck([&](const Bytes&) { return SimulatedDeck::Reply{c.reply}; });
        OVSerialDeckControl control;
        control.setPort(deck.path());
        // The silent case keeps the short default wait, as it would otherwise spend up to 5 s on
        // each of its two queries.
        if (!c.reply.empty())
            control.setReplyRetries(kPatientRetries);
        const auto timecode = control.getTC(6);
        if (c.rate == 0) {
            EXPECT_EQ(timecode, nullptr);
        } else {
            ASSERT_TRUE(timecode);
            EXPECT_EQ(timecode->hours(), c.hours);
            EXPECT_EQ(timecode->minutes(), c.minutes);
            EXPECT_EQ(timecode->seconds(), c.seconds);
            EXPECT_EQ(timecode->frames(), c.frames);
            EXPECT_EQ(timecode->framerate(), c.rate);
        }
        EXPECT_EQ(control.deviceControlTapeTransportStatus(), c.status);
    }
}

TEST(SerialDeck, ALateReplyDoesNotAnswerTheNextCommand)
{
    std::atomic<int> asked{0};
    std::promise<void> gaveUp;
    // A shared future, because the reply's callback captures it by value and a plain std::future
    // cannot be copied.
    std::shared_future<void> gaveUpFuture = gaveUp.get_future().share();
    SimulatedDeck deck([&](const Bytes& command) {
        if (asked++ == 0) // the first time query is answered only after the exchange gave up
            return SimulatedDeck::Reply{block({0x74, 0x04, 0x23, 0x45, 0x12, 0x01}), [gaveUpFuture] { gaveUpFuture.wait(); }};
        return command[1] == 0x20 ? SimulatedDeck::Reply{block({0x72, 0x20, 0x00, 0x01})} : SimulatedDeck::Reply{};
    });
    OVSerialDeckControl control;
    control.setPort(deck.path());
    EXPECT_EQ(control.getTC(6), nullptr) << "the exchange gave up";
    // The order matters from here on. The deck may answer only after getTC has given up, and the
    // wait that follows makes sure the stale time reply is out before the status query is sent.
    // The query must then discard those bytes and read its own reply, which says playing.
    gaveUp.set_value();
    ASSERT_TRUE(deck.waitForAnswers(1));
    control.setReplyRetries(kPatientRetries);
    EXPECT_EQ(control.deviceControlTapeTransportStatus(), TapePlaying);
}

TEST(SerialDeck, ClosingRestoresThePortsAttributes)
{
    SimulatedDeck deck(acknowledge);
    termios before{};
    ASSERT_EQ(::tcgetattr(deck.slave(), &before), 0);
    {
        // The inner block ends the control's life, and its destructor has to put the attributes
        // back. The test watches through the deck's own descriptor of the same terminal, which
        // stays open throughout.
        OVSerialDeckControl control;
        control.setPort(deck.path());
        ASSERT_TRUE(control.hasDeckControl());
        termios during{};
        ASSERT_EQ(::tcgetattr(deck.slave(), &during), 0);
        // A pseudo-terminal keeps no parity enable bit (it has no line to check), only the rest.
        EXPECT_EQ(during.c_cflag & (PARODD | CSIZE), tcflag_t(PARODD | CS8));
        EXPECT_EQ(cfgetospeed(&during), speed_t(B38400));
        // Canonical mode must be off, since the terminal would otherwise hold back input until a
        // line end, which these binary replies do not contain.
        EXPECT_EQ(during.c_lflag & ICANON, 0u);
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(deck.slave(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(SerialDeck, ThreadsNeverGetEachOthersReplies)
{
    // The second command byte tells the queries apart: 0x0C asks for the time, and the only other
    // query in this test asks for the status.
    SimulatedDeck deck([](const Bytes& command) {
        return command[1] == 0x0C ? SimulatedDeck::Reply{block({0x74, 0x04, 0x23, 0x45, 0x12, 0x01})}
                                  : SimulatedDeck::Reply{block({0x72, 0x20, 0x00, 0x01})};
    });
    // Both threads share this one control, so each command and its reply must stay together as one
    // exchange. A swapped reply would give no timecode or an unknown status, and either one is
    // counted as wrong.
    OVSerialDeckControl control;
    control.setPort(deck.path());
    control.setReplyRetries(kPatientRetries);
    std::atomic<int> wrong{0};
    std::thread times([&] {
        for (int i = 0; i < 100; ++i)
        {
            const auto timecode = control.getTC(6);
            wrong += !timecode || timecode->frames() != 23;
        }
    });
    std::thread statuses([&] {
        for (int i = 0; i < 100; ++i)
            wrong += control.deviceControlTapeTransportStatus() != TapePlaying;
    });
    times.join();
    statuses.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SerialDeck, BlockStatesOfPartialReplies)
{
    // The low four bits of the first byte give the number of data bytes, here 2. With two leading
    // bytes and the checksum the block is 5 bytes long, so the prefixes of 0 to 4 bytes are
    // incomplete.
    const Bytes good = block({0x72, 0x20, 0x00, 0x01});
    for (size_t count = 0; count < good.size(); ++count)
        EXPECT_EQ(OVSerialDeckControl::blockState(good.data(), count), OVSerialDeckControl::BlockState::Incomplete);
    EXPECT_EQ(OVSerialDeckControl::blockState(good.data(), good.size()), OVSerialDeckControl::BlockState::Complete);
    Bytes bad = good;
    // Flipping one bit turns the checksum 0x93 into 0x92 and leaves the length alone, so the block
    // is whole but does not add up.
    bad.back() ^= 1;
    EXPECT_EQ(OVSerialDeckControl::blockState(bad.data(), bad.size()), OVSerialDeckControl::BlockState::BadChecksum);
}

} // namespace

// Buttons: click tracking and the HUD symbols' states.

#include "palettes/KTHUDButton.h"

#include <gtest/gtest.h>

namespace {

// Drives the buttons directly, without a view or window: one test sends presses, drags and
// releases to an OpenGLButton and counts the clicks its delegate receives, the other compares the
// HUD buttons' symbol paths and fill as their state changes.
struct CountingDelegate : OpenGLButtonDelegate {
    int clicks = 0;
    void buttonAction(OpenGLButton*) override { ++clicks; }
};

} // namespace

TEST(Buttons, ClickTrackingFollowsThePointer)
{
    CountingDelegate delegate;
    auto button = std::make_shared<OpenGLButton>();
    button->setBoundsRect(QRectF(0, 0, 40, 40));
    button->setDelegate(&delegate);
    EXPECT_EQ(button->trapMouseDown(QPointF(5, 5)).get(), button.get());
    EXPECT_EQ(button->state(), 1);
    // Drags are deltas and a positive y moves the pointer down, so 5 - 10 leaves the button. The
    // press is still tracked, and the opposite drag brings the pressed state back.
    button->mouseDrag(QPointF(0, 10));
    EXPECT_EQ(button->state(), 0) << "the pointer is at y -5";
    button->mouseDrag(QPointF(0, -10));
    EXPECT_EQ(button->state(), 1);
    button->mouseUp(QPointF());
    EXPECT_EQ(delegate.clicks, 1);
    EXPECT_EQ(button->state(), 0);

    button->trapMouseDown(QPointF(5, 5));
    button->mouseDrag(QPointF(100, 0));
    // The release is passed the same point as in the first click. What differs is the tracked
    // pointer, now at x 105 on a button 40 wide.
    button->mouseUp(QPointF());
    EXPECT_EQ(delegate.clicks, 1) << "released outside";

    button->setEnabled(false);
    EXPECT_EQ(button->trapMouseDown(QPointF(5, 5)), nullptr);
    EXPECT_TRUE(button->showsPressed()) << "disabled shows the down picture";
}

TEST(Buttons, HudSymbolsFollowTheirState)
{
    const QRectF r(0, 0, 40, 40);
    KTHUDPlayButton play;
    const QPainterPath triangle = play.symbolPath(r);
    play.setIsPlaying(true);
    EXPECT_NE(play.symbolPath(r), triangle);
    EXPECT_TRUE(play.symbolPath(r).contains(QPointF(16, 20))) << "the left pause bar";
    KTHUDRecordButton record;
    EXPECT_FALSE(record.symbolFill().isValid());
    record.setIsRecording(true);
    EXPECT_EQ(record.symbolFill(), QColor::fromRgbF(0.8f, 0, 0, 1));
    const QPainterPath circle = record.symbolPath(r);
    record.setIsLocked(true);
    EXPECT_NE(record.symbolPath(r), circle);
    KTHUDFastForwardButton forward;
    KTHUDRewindButton rewind;
    EXPECT_TRUE(forward.symbolPath(r).contains(QPointF(0.35 * 40, 20)));
    // Reflecting the x of 14 used for forward about the middle of the 40-wide square gives 26.
    EXPECT_TRUE(rewind.symbolPath(r).contains(QPointF(40 - 0.35 * 40, 20))) << "mirrored";
}

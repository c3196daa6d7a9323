/*
 * Shows transport, still and record buttons for one video source and turns clicks into calls on it
 * or its deck. The buttons hold no truth of their own: updateButtonImages re-reads the source each
 * time. It runs on a one-second timer, on signals and notifications from the source and deck, and
 * shortly after a click. setSource swaps the observers along with the source, and stop ends the
 * polling and observing before the palette closes or dies.
 */
#include "palettes/LiveSourceHUDPalette.h"

#include "foundation/KTLogging.h"
#include "platform/NotificationCenter.h"
#include "sources/VideoSource.h"

namespace {
constexpr int kRefreshMs = 1000;
// A click gets its own early refresh, after the device has had a moment to react, instead of
// waiting up to a second for the timer.
constexpr int kAfterActionMs = 300;
} // namespace

LiveSourceHUDPalette::LiveSourceHUDPalette()
{
    // The tags are what buttonAction switches on, so the two lists must be changed together.
    playbutton_ = makeHUDButton<KTHUDPlayButton>(1, this, *this);
    rewbutton_ = makeHUDButton<KTHUDRewindButton>(-3, this, *this);
    ffbutton_ = makeHUDButton<KTHUDFastForwardButton>(3, this, *this);
    stillbutton_ = makeHUDButton<KTHUDStillGrabButton>(-99, this, *this);
    recordbutton_ = makeHUDButton<KTHUDRecordButton>(100, this, *this);
    setOpacity(1.0f);
    timer_.setInterval(kRefreshMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { updateButtonImages(); });
    timer_.start();
}

LiveSourceHUDPalette::~LiveSourceHUDPalette()
{
    KTLOG(KTLogging::Routine, "hud dealloc'd");
    stop();
}

// Drops both kinds of observer. Ids are reset to 0, meaning none, and the list is emptied, so a
// second call does nothing.
void LiveSourceHUDPalette::unobserveSource()
{
    for (auto& connection : sourceConnections_)
        QObject::disconnect(connection);
    sourceConnections_.clear();
    auto& center = orvane::NotificationCenter::defaultCenter();
    if (recorderObserver_)
        center.removeObserver(recorderObserver_);
    if (deckObserver_)
        center.removeObserver(deckObserver_);
    recorderObserver_ = deckObserver_ = 0;
}

void LiveSourceHUDPalette::setSource(VideoSource* source)
{
    // Setting the same source again must not register a second set of observers.
    if (source_.data() == source)
        return;
    // Comes before the new registrations, which overwrite the stored ids; the old observers could
    // not be removed afterwards.
    unobserveSource();
    source_ = source;
    if (source) {
        auto refresh = [this] { updateButtonImages(); };
        sourceConnections_.push_back(QObject::connect(source, &VideoSource::hasRecorderChanged, this, refresh));
        sourceConnections_.push_back(QObject::connect(source, &VideoSource::isBeingRecordedChanged, this, refresh));
        sourceConnections_.push_back(
            QObject::connect(source, &VideoSource::isRecorderLockedToCameraChanged, this, refresh));
        auto& center = orvane::NotificationCenter::defaultCenter();
        // The recorder observer names this source as sender while the deck observer names none.
        // Neither callback reads the notification; both just re-read the source.
        recorderObserver_ = center.addObserver(QString::fromLatin1(VideoSource::kRecorderChangedState), source,
                                               [this](const orvane::Notification&) { updateButtonImages(); }, this,
                                               orvane::NotificationCenter::Delivery::MainThread);
        deckObserver_ = center.addObserver(QStringLiteral("DeckControlStateChanged"), nullptr,
                                           [this](const orvane::Notification&) { updateButtonImages(); }, this,
                                           orvane::NotificationCenter::Delivery::MainThread);
    }
    // Also needed for a null source, to disable the transport and record buttons at once.
    updateButtonImages();
}

void LiveSourceHUDPalette::setBoundsRect(const QRectF& rect)
{
    ImageBasedPalette::setBoundsRect(rect);
    if (!playbutton_)
        return;
    // The row is laid out from the middle: a 45-point play button flanked by 35-point ones with
    // gaps of 4, all centred at y 27.5. It spans 201 points, so a narrower palette has its outer
    // buttons cross the edges.
    const double c = width() / 2;
    playbutton_->setBoundsRect(QRectF(c - 22.5, 5, 45, 45));
    ffbutton_->setBoundsRect(QRectF(c + 26.5, 10, 35, 35));
    recordbutton_->setBoundsRect(QRectF(c + 65.5, 10, 35, 35));
    rewbutton_->setBoundsRect(QRectF(c - 61.5, 10, 35, 35));
    stillbutton_->setBoundsRect(QRectF(c - 100.5, 10, 35, 35));
}

bool LiveSourceHUDPalette::transportOn(int32_t status)
{
    return status != TapeNoMedium && status != TapeOtherWind && status != TapeUnknown;
}

bool LiveSourceHUDPalette::showsPlaying(int32_t status)
{
    // Everything but paused and stopped counts as playing, winding included. buttonAction tests
    // the same two states, so the symbol and the effect of a click agree.
    return status != TapeForwardPause && status != TapeStopped;
}

void LiveSourceHUDPalette::buttonAction(OpenGLButton* button)
{
    VideoSource* source = source_.data();
    if (!source)
        return;
    // Null without deck control; the transport buttons then do nothing, while still and record
    // work on the source itself.
    OVControllableDevice* deck = source->hasDeckControl() ? source->deckControlDevice() : nullptr;
    switch (button->tag()) {
    case 1:
        if (deck) {
            // Read afresh, since the symbol on the button can be up to a second old.
            const int32_t status = source->deviceControlTapeTransportStatus();
            if (status == TapeForwardPause || status == TapeStopped)
                deck->deviceControlPlay();
            else
                deck->deviceControlPause();
        }
        break;
    case 3:
        if (deck)
            deck->deviceControlFastForward();
        break;
    case -3:
        if (deck)
            deck->deviceControlRewind();
        break;
    case -99:
        source->captureStill();
        break;
    case 100:
        // Leaves the switch only, so the delayed refresh below still runs.
        if (source->isRecorderLockedToCamera())
            break;
        if (source->isBeingRecorded())
            source->stopRecord();
        else if (source->hasRecorder())
            source->startRecord();
        break;
    default:
        break;
    }
    // With this as context, the pending call is dropped if the palette is destroyed first.
    QTimer::singleShot(kAfterActionMs, this, [this] { updateButtonImages(); });
}

void LiveSourceHUDPalette::updateButtonImages()
{
    if (!playbutton_)
        return;
    VideoSource* source = source_.data();
    const int32_t status = source ? source->deviceControlTapeTransportStatus() : TapeUnknown;
    // The three transport buttons share one state: on only with a source, deck control and a
    // usable status.
    const bool on = source && source->hasDeckControl() && transportOn(status);
    for (const std::shared_ptr<OpenGLButton>& button : {std::static_pointer_cast<OpenGLButton>(playbutton_),
                                                        std::static_pointer_cast<OpenGLButton>(rewbutton_),
                                                        std::static_pointer_cast<OpenGLButton>(ffbutton_)})
        button->setEnabled(on);
    // While the transport is off, the status says nothing about playing, so the last symbol stays.
    if (on)
        playbutton_->setIsPlaying(showsPlaying(status));
    const bool hasRecorder = source && source->hasRecorder();
    const bool locked = source && source->isRecorderLockedToCamera();
    recordbutton_->setIsLocked(locked);
    // hasRecorder is false for a null source, so the short circuit also guards the dereference.
    recordbutton_->setIsRecording(hasRecorder && source->isBeingRecorded());
    recordbutton_->setEnabled(hasRecorder && !locked);
    // Stays enabled even without a source; buttonAction then returns before doing anything.
    stillbutton_->setEnabled(true);
}

void LiveSourceHUDPalette::closePalette()
{
    // Stopped first, so no timer tick or notification refreshes the buttons during the base's
    // closing.
    stop();
    ImageBasedPalette::closePalette();
}

// Reached from both closePalette and the destructor, so it must bear running twice: the timer is
// checked, and the rest is already empty the second time.
void LiveSourceHUDPalette::stop()
{
    if (timer_.isActive()) {
        KTLOG(KTLogging::Routine, "closing timer");
        timer_.stop();
    }
    unobserveSource();
    source_.clear();
}

/*
 * Shows a movie's position on a scrub bar, lets the user move it, and passes three transport
 * buttons on to the source's device. The timer and the movie's signals lead to refreshThumb, which
 * copies time and duration into two atomics; drawing and hit testing both read those copies
 * through playbarThumbRect. Clicks and drags on the bar set the movie's time directly, while
 * button clicks go through buttonAction to the deck. stop() drops what setMovie set up and may be
 * called repeatedly.
 */
#include "palettes/MovieSourceHUDPalette.h"

#include "controls/DarkTheme.h"
#include "palettes/PaletteDrawing.h"
#include "sources/VideoSource.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int kRedrawMs = 100;
}

MovieSourceHUDPalette::MovieSourceHUDPalette()
{
    // The numbers 1, -3 and 3 come back as tags in buttonAction and must match its cases.
    playbutton_ = makeHUDButton<KTHUDPlayButton>(1, this, *this);
    rewbutton_ = makeHUDButton<KTHUDRewindButton>(-3, this, *this);
    ffbutton_ = makeHUDButton<KTHUDFastForwardButton>(3, this, *this);
    setOpacity(1.0f);
    timer_.setInterval(kRedrawMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { refreshThumb(); });
}

MovieSourceHUDPalette::~MovieSourceHUDPalette()
{
    stop();
}

void MovieSourceHUDPalette::setSource(VideoSource* source)
{
    if (source_.data() != source)
        source_ = source;
}

void MovieSourceHUDPalette::setMovie(std::shared_ptr<MoviePlayback> movie)
{
    setBoundsRect(QRectF(0, 0, 250, 100));
    // The old connections go before movie_ is replaced: releasing the last reference would
    // otherwise emit destroyed and run stop() in the middle of the change.
    for (auto& connection : connections_)
        QObject::disconnect(connection);
    movie_ = std::move(movie);
    if (!timer_.isActive())
        timer_.start();
    if (movie_) {
        connections_[0] = QObject::connect(movie_.get(), &MoviePlayback::rateChanged, this, [this] { redrawPlayPauseStatus(); });
        connections_[1] = QObject::connect(movie_.get(), &MoviePlayback::didEnd, this, [this] { redrawPlayPauseStatus(); });
        connections_[2] = QObject::connect(movie_.get(), &MoviePlayback::timeChanged, this, [this] { refreshThumb(); });
        // The device that plays the movie may go first (its source took another device): the HUD
        // then shows the bar at rest and never touches the movie again.
        connections_[3] = QObject::connect(movie_.get(), &QObject::destroyed, this, [this] { stop(); });
    }
    refreshThumb();
    redrawPlayPauseStatus();
}

void MovieSourceHUDPalette::takeThumbPosition()
{
    // Read here on the main thread; the bitmap is drawn on the render thread from these copies.
    thumbTime_.store(movie_ ? movie_->currentTime().value : 0);
    thumbDuration_.store(movie_ ? movie_->duration().value : 0);
}

void MovieSourceHUDPalette::refreshThumb()
{
    // The copies must be stored before the redraw is requested, or the new bitmap could show the
    // previous position.
    takeThumbPosition();
    forceRedraw();
}

void MovieSourceHUDPalette::setBoundsRect(const QRectF& rect)
{
    ImageBasedPalette::setBoundsRect(rect);
    // At width 250 the centre is 125: rewind spans 66 to 101, play 105 to 145 and fast forward 149
    // to 184, leaving a gap of 4 on both sides of play.
    const double c = width() / 2;
    if (!playbutton_)
        return;
    playbutton_->setBoundsRect(QRectF(c - 20, 0, 40, 40));
    ffbutton_->setBoundsRect(QRectF(c + 24, 2.5, 35, 35));
    rewbutton_->setBoundsRect(QRectF(c - 59, 2.5, 35, 35));
}

QRectF MovieSourceHUDPalette::playbarRect() const
{
    return QRectF(10, 42, width() - 20, 10);
}

// The thumb is 10 wide in a bar inset by 10 at both ends, so its left edge travels width - 30. At
// width 250, half the duration gives 10 + 0.5 x 220 = 120 and the full duration 230, where the
// thumb's right edge meets the bar's end at 240.
double MovieSourceHUDPalette::thumbX(int64_t time, int64_t duration, double width)
{
    if (duration <= 0 || width - 30 <= 0)
        return 10;
    return 10 + double(time) / double(duration) * (width - 30);
}

// Spreads the duration over the whole bar: with a bar from 10 to 240 and a duration of 2300, x =
// 125 gives 115 x 10 = 1150. Fractions are cut off.
int64_t MovieSourceHUDPalette::clickTime(double x, const QRectF& bar, int64_t duration)
{
    if (bar.width() <= 0)
        return 0;
    return int64_t((x - bar.x()) * (double(duration) / bar.width()));
}

// Scales by the thumb's travel rather than the bar's width, so the thumb keeps pace with the
// pointer: at width 250 and duration 2200, dx = 5 adds 50. Results below zero become 0.
int64_t MovieSourceHUDPalette::dragTime(int64_t current, int64_t duration, double width, double dx)
{
    if (width - 30 <= 0)
        return current;
    const int64_t t = int64_t(double(current) + (double(duration) / (width - 30)) * dx);
    return t <= 0 ? 0 : t;
}

QRectF MovieSourceHUDPalette::playbarThumbRect() const
{
    const QRectF bar = playbarRect();
    double x = bar.x();
    if (thumbDuration_.load() > 0)
        x = thumbX(thumbTime_.load(), thumbDuration_.load(), width());
    return QRectF(x, bar.y(), 10, 10);
}

void MovieSourceHUDPalette::drawContents(QPainter& painter, const QRectF& rect, int)
{
    const double h = rect.height();
    const QRectF bar = playbarRect().adjusted(1, 2, -1, -2);
    painter.save();
    painter.fillPath(bezierPathWithRoundedRect(PaletteDrawing::toPainterRect(bar, h), 5), Qt::black);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(PaletteDrawing::toPainterRect(playbarThumbRect(), h));
    painter.restore();
}

std::shared_ptr<OrvanePaletteInterface> MovieSourceHUDPalette::trapMouseDown(const QPointF& p)
{
    draggingPlaybar_ = false;
    // The thumb lies within the bar, so it is tested first: grabbing it starts a drag without
    // jumping to the clicked time.
    if (OrvanePalette::childContains(playbarThumbRect(), p)) {
        draggingPlaybar_ = true;
        return shared_from_this();
    }
    const QRectF bar = playbarRect();
    if (!OrvanePalette::childContains(bar, p))
        return nullptr;
    draggingPlaybar_ = true;
    if (movie_) {
        MoviePlayback::Time time = movie_->currentTime();
        time.value = clickTime(p.x(), bar, movie_->duration().value);
        // Setting the rate to 0 and back can emit rateChanged twice; the flag makes
        // redrawPlayPauseStatus ignore both, and the call after it is cleared shows the final rate
        // once.
        suppressPlayButtonUpdates_ = true;
        const float rate = movie_->rate();
        movie_->setRate(0);
        movie_->setCurrentTime(time);
        movie_->setRate(rate);
        suppressPlayButtonUpdates_ = false;
        redrawPlayPauseStatus();
    }
    return shared_from_this();
}

void MovieSourceHUDPalette::mouseDrag(const QPointF& delta)
{
    if (!draggingPlaybar_ || !movie_)
        return;
    MoviePlayback::Time time = movie_->currentTime();
    time.value = dragTime(time.value, movie_->duration().value, width(), delta.x());
    // Each delta is added to the movie's current time, so playback is halted to keep it from
    // moving that time between deltas. The rate is not restored here.
    movie_->setRate(0);
    movie_->setCurrentTime(time);
    refreshThumb();
}

void MovieSourceHUDPalette::redrawPlayPauseStatus()
{
    // A negative rate counts as playing too. Without a movie the button keeps its last look.
    if (!suppressPlayButtonUpdates_ && movie_)
        playbutton_->setIsPlaying(movie_->rate() != 0);
}

void MovieSourceHUDPalette::buttonAction(OpenGLButton* button)
{
    OVVideoDevice* device = source_ ? source_->videoDevice() : nullptr;
    // The cast yields null for a missing device as well as for one without transport control, so
    // the buttons then do nothing.
    auto* deck = dynamic_cast<OVControllableDevice*>(device);
    if (deck) {
        switch (button->tag()) {
        case 1:
            if (deck->deviceControlTapeTransportStatus() == TapePlaying)
                deck->deviceControlPause();
            else
                deck->deviceControlPlay();
            break;
        case 3:
            deck->deviceControlFastForward();
            break;
        case -3:
            deck->deviceControlRewind();
            break;
        default:
            break;
        }
    }
    redrawPlayPauseStatus();
}

void MovieSourceHUDPalette::closePalette()
{
    stop();
    ImageBasedPalette::closePalette();
}

void MovieSourceHUDPalette::stop()
{
    // Disconnecting comes before the reset, since releasing the last reference emits destroyed,
    // which would call stop() again.
    for (auto& connection : connections_)
        QObject::disconnect(connection);
    movie_.reset();
    timer_.stop();
    thumbTime_.store(0);
    thumbDuration_.store(0);
}

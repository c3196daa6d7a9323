#pragma once
// The transport bar over a movie source's picture: play/pause, rewind, fast forward and a scrub
// bar with a thumb that follows playback (redrawn ten times a second while a movie is set).
// A click on the bar jumps there keeping the rate (the play button does not flicker); dragging
// pauses and scrubs.

#include "palettes/KTHUDButton.h"
#include "palettes/PaletteProtocols.h"
#include "sources/MoviePlayback.h"

#include <QPointer>
#include <QTimer>

#include <atomic>

class MovieSourceHUDPalette : public ImageBasedPalette, public HUDPalette, public OpenGLButtonDelegate {
    Q_OBJECT
public:
    MovieSourceHUDPalette();
    ~MovieSourceHUDPalette() override;

    void setSource(VideoSource* source) override;
    VideoSource* source() const { return source_.data(); }
    void setMovie(std::shared_ptr<MoviePlayback> movie);
    std::shared_ptr<MoviePlayback> movie() const { return movie_; }

    void setBoundsRect(const QRectF& rect) override;
    using ImageBasedPalette::setBoundsRect;
    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;
    std::shared_ptr<OrvanePaletteInterface> trapMouseDown(const QPointF& point) override;
    using ImageBasedPalette::trapMouseDown;
    void mouseDrag(const QPointF& delta) override;
    void setSelected(bool) override {}
    void buttonAction(OpenGLButton* button) override;
    void redrawPlayPauseStatus();
    // Takes the movie's position for the scrub thumb, then asks for a new bitmap.
    void refreshThumb();
    void closePalette() override;
    void stop();

    QRectF playbarRect() const;
    QRectF playbarThumbRect() const;
    std::shared_ptr<KTHUDPlayButton> playButton() const { return playbutton_; }
    std::shared_ptr<KTHUDFastForwardButton> fastForwardButton() const { return ffbutton_; }
    std::shared_ptr<KTHUDRewindButton> rewindButton() const { return rewbutton_; }
    bool isDraggingPlaybar() const { return draggingPlaybar_; }

    // The scrub arithmetic (0 for a zero duration or a bar without room).
    static double thumbX(int64_t time, int64_t duration, double width);
    static int64_t clickTime(double x, const QRectF& bar, int64_t duration);
    static int64_t dragTime(int64_t current, int64_t duration, double width, double dx);

private:
    void takeThumbPosition();

    std::shared_ptr<KTHUDPlayButton> playbutton_;
    std::shared_ptr<KTHUDFastForwardButton> ffbutton_;
    std::shared_ptr<KTHUDRewindButton> rewbutton_;
    std::shared_ptr<MoviePlayback> movie_;
    QPointer<VideoSource> source_;
    QTimer timer_;
    bool draggingPlaybar_ = false;
    bool suppressPlayButtonUpdates_ = false;
    QMetaObject::Connection connections_[4];
    // The movie's time and duration as last read on the main thread, for the drawing.
    std::atomic<int64_t> thumbTime_{0};
    std::atomic<int64_t> thumbDuration_{0};
};

#pragma once
// The transport bar over a live source's picture: still grab, rewind, play/pause, fast forward and
// record, enabled by the deck's transport status, the recorder and its camera lock. The buttons are
// refreshed every second, 0.3 s after each action, and whenever the source's recorder state or a
// deck changes.

#include "palettes/KTHUDButton.h"
#include "palettes/PaletteProtocols.h"

#include <QPointer>
#include <QTimer>

class LiveSourceHUDPalette : public ImageBasedPalette, public HUDPalette, public OpenGLButtonDelegate {
    Q_OBJECT
public:
    LiveSourceHUDPalette();
    ~LiveSourceHUDPalette() override;

    void setSource(VideoSource* source) override;
    VideoSource* source() const { return source_.data(); }

    void setBoundsRect(const QRectF& rect) override;
    using ImageBasedPalette::setBoundsRect;
    void buttonAction(OpenGLButton* button) override;
    void updateButtonImages();
    void closePalette() override;
    void stop();

    // Transport buttons are on for statuses 1..14 and 16, and for unknown codes outside 0..17.
    static bool transportOn(int32_t status);
    // Playing unless paused (11) or stopped (14).
    static bool showsPlaying(int32_t status);

    std::shared_ptr<KTHUDPlayButton> playButton() const { return playbutton_; }
    std::shared_ptr<KTHUDFastForwardButton> fastForwardButton() const { return ffbutton_; }
    std::shared_ptr<KTHUDRewindButton> rewindButton() const { return rewbutton_; }
    std::shared_ptr<KTHUDStillGrabButton> stillButton() const { return stillbutton_; }
    std::shared_ptr<KTHUDRecordButton> recordButton() const { return recordbutton_; }

private:
    void unobserveSource();

    QPointer<VideoSource> source_;
    std::shared_ptr<KTHUDPlayButton> playbutton_;
    std::shared_ptr<KTHUDFastForwardButton> ffbutton_;
    std::shared_ptr<KTHUDRewindButton> rewbutton_;
    std::shared_ptr<KTHUDStillGrabButton> stillbutton_;
    std::shared_ptr<KTHUDRecordButton> recordbutton_;
    QTimer timer_;
    std::vector<QMetaObject::Connection> sourceConnections_;
    uint64_t recorderObserver_ = 0;
    uint64_t deckObserver_ = 0;
};

#pragma once
// The busy indicator: eight spokes 45 degrees apart, from black to a grey of 7/15, turning by one
// spoke every 1/12 s. It keeps itself centred in its view (centerX and centerY).

#include "palettes/ImageBasedPalette.h"

#include <QString>
#include <QTimer>

class OpenGLSpinner : public ImageBasedPalette {
    Q_OBJECT
public:
    OpenGLSpinner();

    // One timer tick: the next spoke.
    void taskSpinner();
    int32_t waitcount() const { return waitcount_.load(); }
    // Stored, not drawn.
    QString displayMessage() const { return displayMessage_; }
    void setDisplayMessage(const QString& message);
    void setSelected(bool) override {}

    void drawContents(QPainter& painter, const QRectF& rect, int renderingIntent) override;
    using ImageBasedPalette::drawContents;

private:
    std::atomic<int32_t> waitcount_{0};
    QTimer timer_; // on the thread that made the spinner; it keeps ticking while menus are open
    QString displayMessage_;
};

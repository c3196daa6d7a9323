/*
 * Turns the spinner by counting timer ticks: the constructor starts the timer, each tick raises an
 * atomic counter and asks for a redraw, and drawing derives the whole angle from that counter. A
 * frame that comes late therefore shows the right position without any catching up.
 */
#include "palettes/OpenGLSpinner.h"

#include <QPainter>
#include <QTransform>

namespace {
constexpr int kTickMilliseconds = 83; // 1/12 s
}

OpenGLSpinner::OpenGLSpinner()
{
    setOpacity(1.0f);
    KTResizePrefs prefs = resizePrefs();
    prefs.centerX = true;
    prefs.centerY = true;
    setResizePrefs(prefs);
    setBoundsRect(QRectF(0, 0, 60, 60));
    timer_.setInterval(kTickMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { taskSpinner(); });
    timer_.start();
}

void OpenGLSpinner::taskSpinner()
{
    waitcount_.fetch_add(1);
    forceRedraw();
}

void OpenGLSpinner::setDisplayMessage(const QString& message)
{
    if (message != displayMessage_)
        displayMessage_ = message;
}

void OpenGLSpinner::drawContents(QPainter& painter, const QRectF& rect, int)
{
    painter.save();
    // y-up drawing: the spokes turn clockwise as on screen.
    painter.translate(0, rect.height());
    painter.scale(1, -1);
    QTransform transform;
    transform.translate(rect.width() / 2, rect.height() / 2);
    // The angle is -45 degrees per tick, negative being clockwise in y-up; after 8 ticks it is
    // -360 and the picture repeats.
    transform.rotate(-45.0 * waitcount());
    for (int i = 0; i < 8; ++i) {
        transform.rotate(-45.0);
        const double level = i / 15.0;
        QPen pen(QColor::fromRgbF(float(level), float(level), float(level), 1.0f), 3.0);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(transform.map(QPointF(0, 5)), transform.map(QPointF(0, 10)));
    }
    painter.restore();
}

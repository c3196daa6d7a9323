#include "controls/BarView.h"

#include "controls/DarkTheme.h"

#include <QPainter>

void BarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A plain (y-up) view: the gradient's first colour runs along the bottom. It spans the whole
    // bar, so a partial repaint matches the rest.
    fillGradient(painter, QRectF(rect()), orvaneDarkGradient(), 90, false);
}

BarButton::BarButton(QWidget* parent) : QAbstractButton(parent) { setCheckable(false); }

void BarButton::setState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void BarButton::setImage(const QIcon& image)
{
    m_image = image;
    update();
}

void BarButton::setAlternateImage(const QIcon& image)
{
    m_alternate = image;
    update();
}

void BarButton::nextCheckState() { setState(m_state == On ? Off : On); }

void BarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF frame(rect());
    // A control (flipped): raised at -90, pressed at 90, the first colour at the bottom when raised.
    fillGradient(painter, frame, orvaneDarkGradient(), isDown() ? 90 : -90, true);
    const QIcon& shown = m_state == Off ? m_image : m_state == On ? m_alternate : QIcon();
    if (!shown.isNull()) {
        const QSize shownSize = iconSize().boundedTo(size());
        const QRect target(QPoint((width() - shownSize.width()) / 2, (height() - shownSize.height()) / 2), shownSize);
        shown.paint(&painter, target, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    painter.fillRect(QRectF(width() - 2, 1, 1, height()), darkWhite(0.1));
    painter.fillRect(QRectF(width() - 1, 1, 1, height()), darkWhite(0.3));
}

#include "app/AboutWindow.h"

#include "controls/KTDarkWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName(QStringLiteral("About"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_logo = QImage(QStringLiteral(":/images/OrvaneLogo.png"));
    m_splashEnd.setSingleShot(true);
    connect(&m_splashEnd, &QTimer::timeout, this, &QWidget::hide);
    resize(420, 260);
}

QRectF AboutWindow::logoRect(const QSizeF& size, const QSizeF& image)
{
    double width = size.width(), height = size.height();
    if (image.width() > 0 && image.height() > 0) {
        const double aspect = image.width() / image.height();
        if (width / height > aspect)
            width = aspect * height; // the view is relatively wider than the image
        else if (width / height < aspect)
            height = width / aspect; // relatively taller
    }
    return QRectF(0, 0, width, height).adjusted(30, 30, -30, -30);
}

void AboutWindow::showWindow()
{
    // Asked for from the menu: the splash's close, if still to come, is not for this showing.
    m_splashEnd.stop();
    centerWindowNice(this);
    show();
    raise();
    activateWindow();
}

QString AboutWindow::appDescription()
{
    const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return executable + QLatin1Char(' ') + QCoreApplication::applicationVersion();
}

void AboutWindow::showAsSplash(int milliseconds)
{
    centerWindowNice(this);
    show();
    raise();
    // Harmless when the user has already dismissed it.
    m_splashEnd.start(milliseconds);
}

void AboutWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QPainterPath outer;
    outer.addRoundedRect(QRectF(rect()), 30, 30);
    painter.fillPath(outer, QColor::fromRgbF(1, 1, 1, 0.4f));
    QPainterPath inner;
    inner.addRoundedRect(QRectF(rect()).adjusted(5, 5, -5, -5), 25, 25);
    painter.fillPath(inner, QColor::fromRgbF(0, 0, 0, 0.8f));
    if (!m_logo.isNull()) {
        // The logo's rectangle is y-up from the bottom left in the rule; here y runs down.
        const QRectF fitted = logoRect(QSizeF(size()), QSizeF(m_logo.size()));
        const QRectF target(fitted.x(), height() - fitted.y() - fitted.height(), fitted.width(), fitted.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_logo);
    }
    painter.setPen(Qt::white);
    painter.setFont(font());
    // The logo sits low in the window (its fitted place from the bottom left): the text goes above it.
    painter.drawText(QRectF(rect()).adjusted(30, 40, -30, 0), Qt::AlignHCenter | Qt::AlignTop, appDescription());
}

void AboutWindow::mousePressEvent(QMouseEvent*)
{
    hide();
}

void AboutWindow::keyPressEvent(QKeyEvent*)
{
    hide();
}

bool AboutWindow::event(QEvent* event)
{
    // Losing the focus orders it out, like a click or a key.
    if (event->type() == QEvent::WindowDeactivate && isVisible())
        hide();
    return QWidget::event(event);
}

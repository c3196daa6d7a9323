#include "app/AboutWindow.h"

#include "controls/KTDarkWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

AboutWindow::AboutWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
{
    setObjectName(QStringLiteral("About"));
    setAttribute(Qt::WA_TranslucentBackground);
    resize(420, 260);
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
    QTimer::singleShot(milliseconds, this, &QWidget::hide);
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
    painter.setPen(Qt::white);
    QFont title = font();
    title.setPointSizeF(title.pointSizeF() * 3);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRectF(rect()).adjusted(30, 30, -30, -90), Qt::AlignCenter, QStringLiteral("Orvane"));
    painter.setFont(font());
    painter.drawText(QRectF(rect()).adjusted(30, 0, -30, -40), Qt::AlignHCenter | Qt::AlignBottom, appDescription());
}

void AboutWindow::mousePressEvent(QMouseEvent*)
{
    hide();
}

void AboutWindow::keyPressEvent(QKeyEvent*)
{
    hide();
}

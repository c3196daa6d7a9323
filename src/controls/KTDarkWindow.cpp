#include "controls/KTDarkWindow.h"

#include "controls/DarkTheme.h"
#include "controls/KTDarkTableView.h"
#include "controls/ThumbGrid.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

namespace {

constexpr qreal kWindowBackground = 0.08;
constexpr qreal kScreenMargin = 20;

} // namespace

QColor KTDarkWindow::backgroundColor() { return darkWhite(kWindowBackground); }

void KTDarkWindow::applyDarkWindowLook(QWidget* window)
{
    QPalette p = window->palette();
    p.setColor(QPalette::Window, backgroundColor());
    p.setColor(QPalette::WindowText, KTDarkTextColor());
    p.setColor(QPalette::Text, KTDarkTextColor());
    p.setColor(QPalette::Base, darkWhite(0.1));
    p.setColor(QPalette::Highlight, KTDarkHighlightColor());
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

KTDarkWindow::KTDarkWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
    applyDarkWindowLook(this);
}

void KTDarkWindow::mousePressEvent(QMouseEvent* event)
{
    // Only presses no child took reach here: the background moves the window.
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

KTDarkStyledWindow::KTDarkStyledWindow(QWidget* parent, Qt::WindowFlags flags) : KTDarkWindow(parent, flags) {}

bool KTDarkStyledWindow::usesDarkFieldEditor(const QObject* object)
{
    return qobject_cast<const KTDarkTableView*>(object) || qobject_cast<const KTDarkOutlineView*>(object) ||
           qobject_cast<const ThumbGrid*>(object);
}

QLineEdit* KTDarkStyledWindow::fieldEditorForObject(QObject* object, QWidget* parent)
{
    if (!usesDarkFieldEditor(object))
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette p = editor->palette();
    p.setColor(QPalette::Text, Qt::white);        // text and caret
    p.setColor(QPalette::Base, Qt::transparent);  // no background
    p.setColor(QPalette::Highlight, KTDarkHighlightColor());
    editor->setPalette(p);
    editor->setAutoFillBackground(false);
    return editor;
}

QRectF centerWindowNiceRect(const QRectF& available, const QRectF& window)
{
    qreal width = window.width();
    qreal height = window.height();
    if (width - kScreenMargin > available.width())
        width = available.width() - kScreenMargin;
    if (height - kScreenMargin > available.height())
        height = available.height() - kScreenMargin;
    const qreal x = available.x() + (available.width() - width) * 0.5;
    const qreal top = available.y() + (available.height() - height) * 0.1;
    return QRectF(x, top, width, height);
}

void centerWindowNice(QWidget* window)
{
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRectF placed = centerWindowNiceRect(QRectF(screen->availableGeometry()), QRectF(window->frameGeometry()));
    window->resize(placed.size().toSize());
    window->move(placed.topLeft().toPoint());
}

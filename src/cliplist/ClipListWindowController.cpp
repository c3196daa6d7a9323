/*
 * Puts a clip list view in a window of its own and saves and restores the window's frame together
 * with the view's state. Every window enters a process-wide list, from which windows() picks those
 * that still exist.
 */
#include "cliplist/ClipListWindowController.h"

#include "cliplist/ClipListViewController.h"
#include "platform/RectText.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// Each QPointer turns null when its window is deleted, so entries are never removed and readers
// skip the null ones.
QList<QPointer<ClipListWindowController>>& madeWindows()
{
    static QList<QPointer<ClipListWindowController>> windows;
    return windows;
}

} // namespace

ClipListWindowController::ClipListWindowController(ClipListController* list, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("Clip List"));
    // Closing only hides the window: it keeps its state and still counts in windows().
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_clipListController = new ClipListViewController(list, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_clipListController);
    resize(900, 400);
    madeWindows().append(this);
}

QVariantMap ClipListWindowController::getStateAsDict() const
{
    QVariantMap state{{QStringLiteral("windowFrame"), orvane::stringFromRect(QRectF(geometry()))}};
    if (m_clipListController)
        state.insert(QStringLiteral("clipListController"), m_clipListController->getStateAsDict());
    return state;
}

void ClipListWindowController::setStateFromDict(const QVariantMap& state)
{
    const QRectF frame = orvane::rectFromString(state.value(QStringLiteral("windowFrame")).toString());
    // A frame without area leaves the current geometry alone.
    if (!frame.isEmpty())
        setGeometry(frame.toRect());
    if (m_clipListController && state.contains(QStringLiteral("clipListController")))
        m_clipListController->setStateFromDict(state.value(QStringLiteral("clipListController")).toMap());
}

QList<ClipListWindowController*> ClipListWindowController::windows()
{
    QList<ClipListWindowController*> open;
    for (const auto& window : madeWindows())
        if (window)
            open.append(window.data());
    return open;
}

// The window has no parent and survives closing, so deleting it is up to the caller.
ClipListWindowController* openClipListWindow()
{
    auto* window = new ClipListWindowController();
    window->show();
    return window;
}

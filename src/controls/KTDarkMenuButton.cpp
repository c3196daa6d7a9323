/*
 * Builds a pull-down from a push button and a menu it owns. Entries are counted as they are added,
 * so the first can be dropped and the rest become menu actions carrying their tag. A click opens
 * the menu under the button, and a chosen entry sends its action before entryChosen is emitted.
 */
#include "controls/KTDarkMenuButton.h"

#include "controls/DarkDrawing.h"
#include "controls/DarkStyle.h"
#include "controls/DarkTheme.h"

#include <QPainter>

namespace {
// Makes the title's left inset 6 + 3 = 9 against 3 on the right, so centred text sits 3 pixels
// right of the middle.
constexpr int kTitleShift = 6;
}

KTDarkMenuButton::KTDarkMenuButton(const QString& title, QWidget* parent) : QPushButton(title, parent), m_menu(new QMenu(this))
{
    makeDark(this);
    makeDark(m_menu);
    connect(this, &QPushButton::clicked, this, &KTDarkMenuButton::open);
}

void KTDarkMenuButton::addEntry(const QString& title, int tag, const SideBarAction& action, bool hasEnabledState,
                                bool enabled)
{
    // The face entry is kept out of the menu altogether.
    if (m_entries++ == 0)
        return;
    QAction* entry = m_menu->addAction(title);
    entry->setData(tag);
    if (hasEnabledState)
        entry->setEnabled(enabled);
    connect(entry, &QAction::triggered, this, [this, entry, action] {
        action.send(entry);
        emit entryChosen(entry->data().toInt());
    });
}

void KTDarkMenuButton::addSeparatorEntry()
{
    // A separator given first counts as the face and is dropped too.
    if (m_entries++ == 0)
        return;
    m_menu->addSeparator();
}

QList<QAction*> KTDarkMenuButton::offeredActions() const
{
    return m_menu->actions();
}

void KTDarkMenuButton::open()
{
    // popup() returns at once; the choice arrives later through the action's triggered signal.
    if (!m_menu->isEmpty())
        m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void KTDarkMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    darkdraw::drawButtonBody(painter, rect(), false, isDown());
    QFont font = this->font();
    font.setPixelSize(kSmallSystemFontPixels);
    darkdraw::drawTitleWithShadow(painter, QRectF(rect()).adjusted(kTitleShift + 3, 0, -3, 0), text(), font,
                                  darkdraw::controlTitleColor(isEnabled()), Qt::AlignHCenter);
}

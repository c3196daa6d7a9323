/*
 * Lets many wells share one colour dialog by keeping a single current well in a static guarded
 * pointer. activate() takes over from the previous well, loads the dialog with this well's colour
 * and shows it. From then on the dialog's changes reach whichever well is current, through
 * setColor() and then valueEdited. Closing the dialog releases that well.
 */
#include "controls/KTDarkColorWell.h"

#include "controls/DarkDrawing.h"
#include "controls/DarkStyle.h"

#include <QColorDialog>
#include <QPainter>
#include <QPointer>

namespace {

QPointer<KTDarkColorWell>& activeWell()
{
    static QPointer<KTDarkColorWell> well;
    return well;
}

} // namespace

KTDarkColorWell::KTDarkColorWell(QWidget* parent) : QAbstractButton(parent)
{
    makeDark(this);
    connect(this, &QAbstractButton::clicked, this, &KTDarkColorWell::activate);
}

KTDarkColorWell::~KTDarkColorWell()
{
    if (isActive())
        activeWell() = nullptr;
}

QColorDialog* KTDarkColorWell::sharedColorDialog()
{
    // The dialog has no parent; if it is ever destroyed, the next call builds and connects a new
    // one.
    static QPointer<QColorDialog> dialog;
    if (!dialog) {
        dialog = new QColorDialog;
        dialog->setOptions(QColorDialog::DontUseNativeDialog | QColorDialog::ShowAlphaChannel |
                           QColorDialog::NoButtons);
        makeDark(dialog);
        QObject::connect(dialog, &QColorDialog::currentColorChanged, dialog, [](const QColor& color) {
            if (KTDarkColorWell* well = activeWell(); well && color != well->color()) {
                well->setColor(color);
                emit well->valueEdited();
            }
        });
        QObject::connect(dialog, &QDialog::finished, dialog, [] {
            if (KTDarkColorWell* well = activeWell())
                well->deactivate();
        });
    }
    return dialog;
}

bool KTDarkColorWell::isActive() const
{
    return activeWell() == this;
}

void KTDarkColorWell::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void KTDarkColorWell::activate()
{
    if (KTDarkColorWell* previous = activeWell(); previous && previous != this)
        previous->deactivate();
    activeWell() = this;
    QColorDialog* dialog = sharedColorDialog();
    {
        // Blocked so that loading the well's own colour does not come back through
        // currentColorChanged as a user edit.
        const QSignalBlocker blocker(dialog);
        dialog->setCurrentColor(m_color);
    }
    dialog->show();
    dialog->raise();
    update();
}

void KTDarkColorWell::deactivate()
{
    // A well that is not current must not release the one that is. The dialog stays open, but
    // without a current well its changes go nowhere.
    if (activeWell() == this)
        activeWell() = nullptr;
    update();
}

void KTDarkColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    darkdraw::drawColorWell(painter, rect(), m_color, isActive());
}

/*
 * Puts the dark look on plain Qt buttons as they are built, and maps a check box's three states to
 * an integer and back. A click first runs nextCheckState() and then emits clicked, which is passed
 * on as valueEdited. setValue() changes the state without a click, so it stays silent.
 */
#include "controls/KTDarkButton.h"

#include "controls/DarkDrawing.h"
#include "controls/DarkStyle.h"

#include <QPixmap>

KTDarkButton::KTDarkButton(const QString& title, QWidget* parent) : QPushButton(title, parent)
{
    makeDark(this);
}

KTDarkCheckBox::KTDarkCheckBox(const QString& title, QWidget* parent) : QCheckBox(title, parent)
{
    makeDark(this);
    connect(this, &QAbstractButton::clicked, this, &KTDarkCheckBox::valueEdited);
}

int KTDarkCheckBox::value() const
{
    switch (checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return -1;
    default: return 0;
    }
}

void KTDarkCheckBox::setValue(int value)
{
    // Any sign works: 5 reads back as 1 and -3 as -1. Setting the mixed state makes Qt turn on
    // tristate for the box.
    setCheckState(value == 0 ? Qt::Unchecked : value < 0 ? Qt::PartiallyChecked : Qt::Checked);
}

void KTDarkCheckBox::nextCheckState()
{
    // A click turns a mixed box on, like any off box; the user never produces the mixed state.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

namespace {

void setUpStepper(QToolButton* button, bool up)
{
    makeDark(button);
    button->setAutoRaise(true);
    button->setIcon(QPixmap::fromImage(darkdraw::stepperImage(up)));
    button->setIconSize(QSize(7, 7));
}

} // namespace

KTStepperUpButton::KTStepperUpButton(QWidget* parent) : QToolButton(parent)
{
    setUpStepper(this, true);
    setText(QString());
}

KTStepperDownButton::KTStepperDownButton(QWidget* parent) : QToolButton(parent)
{
    setUpStepper(this, false);
}

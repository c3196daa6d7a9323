/*
 * Builds one form row per device control and keeps a parallel list of setters that show a given
 * value in that row. The widgets are filled before their signals are connected, so opening the
 * dialog writes nothing to the device; later changes by the user go out through the callback with
 * the control's id. The Defaults button runs the setters over the stored controls.
 */
#include "sources/LiveCaptureControlsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <linux/videodev2.h>

LiveCaptureControlsDialog::LiveCaptureControlsDialog(const QString& deviceName,
                                                     std::vector<V4l2Capture::Control> controls, SetControl setControl,
                                                     QWidget* parent)
    : QDialog(parent), m_controls(std::move(controls)), m_setControl(std::move(setControl))
{
    setWindowTitle(tr("%1 Settings").arg(deviceName));
    auto* form = new QFormLayout;
    // Each branch must add exactly one entry to m_showValue, in the order of m_controls, since the
    // Defaults button pairs the two lists by index.
    for (const V4l2Capture::Control& control : m_controls) {
        const uint32_t id = control.id;
        if (control.type == V4L2_CTRL_TYPE_BOOLEAN) {
            auto* box = new QCheckBox;
            box->setObjectName(control.name);
            box->setChecked(control.value != 0);
            connect(box, &QCheckBox::toggled, this, [this, id](bool on) { m_setControl(id, on ? 1 : 0); });
            m_showValue.push_back([box](int32_t value) { box->setChecked(value != 0); });
            form->addRow(control.name, box);
        } else if (control.type == V4L2_CTRL_TYPE_MENU) {
            auto* menu = new QComboBox;
            menu->setObjectName(control.name);
            // Menu indexes from the driver can have gaps, so the index travels as item data and
            // the row is not taken for the value: with entries 1 and 3, picking the second row
            // sends 3.
            for (const auto& [index, name] : control.menu)
                menu->addItem(name, index);
            menu->setCurrentIndex(menu->findData(control.value));
            connect(menu, &QComboBox::activated, this,
                    [this, id, menu](int row) { m_setControl(id, menu->itemData(row).toInt()); });
            m_showValue.push_back([menu](int32_t value) { menu->setCurrentIndex(menu->findData(value)); });
            form->addRow(control.name, menu);
        } else {
            auto* row = new QWidget;
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName(control.name);
            // The range comes before the value, because Qt clamps a value to the current range,
            // which starts as 0 to 99.
            slider->setRange(control.minimum, control.maximum);
            slider->setSingleStep(control.step);
            slider->setValue(control.value);
            auto* number = new QSpinBox;
            number->setRange(control.minimum, control.maximum);
            number->setSingleStep(control.step);
            number->setValue(control.value);
            // Slider and spin box set each other; Qt emits valueChanged only for a real change, so
            // the exchange stops after one round. Only the slider calls the device, which gives
            // one write per change whichever of the two was used.
            connect(slider, &QSlider::valueChanged, number, &QSpinBox::setValue);
            connect(number, &QSpinBox::valueChanged, slider, &QSlider::setValue);
            connect(slider, &QSlider::valueChanged, this, [this, id](int value) { m_setControl(id, value); });
            m_showValue.push_back([slider](int32_t value) { slider->setValue(value); });
            layout->addWidget(slider, 1);
            layout->addWidget(number);
            form->addRow(control.name, row);
        }
    }
    auto* main = new QVBoxLayout(this);
    if (m_controls.empty())
        main->addWidget(new QLabel(tr("This device has no settings of its own.")));
    main->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QPushButton* defaults = buttons->addButton(tr("Defaults"), QDialogButtonBox::ResetRole);
    connect(defaults, &QPushButton::clicked, this, [this] {
        for (size_t i = 0; i < m_controls.size(); ++i)
            m_showValue[i](m_controls[i].defaultValue);
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    main->addWidget(buttons);
}

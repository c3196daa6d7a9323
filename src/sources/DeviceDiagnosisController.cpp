/*
 * Shows a table of capture devices with a details text below it. ShowDeviceDiagnostics() gathers
 * the entries and passes them to showDevices(), which keeps them in m_devices and fills one row
 * per entry in the same order. A selection change then uses the row number as the index into
 * m_devices to find the text, so the rows must not be sorted or moved on their own.
 */
#include "sources/DeviceDiagnosisController.h"

#include "controls/DarkTheme.h"
#include "sources/AVCVideoDevice.h"
#include "sources/VideoDeviceClasses.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

DeviceDiagnosisController::DeviceDiagnosisController(QWidget* parent)
    : QDialog(parent), m_deviceList(new QTableWidget(0, 2, this)), m_deviceDetails(new QLabel(this))
{
    setWindowTitle(tr("Device Diagnosis"));
    auto* status = new QTableWidgetItem(QIcon(KTCautionImagePath()), QString());
    m_deviceList->setHorizontalHeaderItem(0, status);
    m_deviceList->setHorizontalHeaderItem(1, new QTableWidgetItem(tr("Device")));
    m_deviceList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_deviceList->horizontalHeader()->setStretchLastSection(true);
    m_deviceList->verticalHeader()->hide();
    m_deviceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    // One row at a time, because selectionChanged() reads only the first selected row.
    m_deviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_deviceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_deviceDetails->setWordWrap(true);
    // Error details are rendered as markup, so line breaks in plain text collapse to spaces.
    m_deviceDetails->setTextFormat(Qt::RichText);
    m_deviceDetails->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* box = new QGroupBox(tr("Details"), this);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->addWidget(m_deviceDetails);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_deviceList, 2);
    layout->addWidget(box, 1);
    layout->addWidget(buttons);
    resize(480, 400);
    connect(m_deviceList, &QTableWidget::itemSelectionChanged, this, &DeviceDiagnosisController::selectionChanged);
}

void DeviceDiagnosisController::ShowDeviceDiagnostics()
{
    QVariantList devices = AVCVideoDevice::DeviceList();
    // The live-capture class is looked up by name at run time; if it is not registered or has no
    // list function, only the first list is shown.
    if (const auto* live = VideoDeviceClasses::deviceClass(QStringLiteral("LiveVideoDevice")); live && live->DeviceList)
        devices += live->DeviceList();
    showDevices(devices);
}

void DeviceDiagnosisController::showDevices(const QVariantList& devices)
{
    // Stored before the table is touched, so that a selection signal raised while the rows change
    // already reads the new entries.
    m_devices = devices;
    m_deviceList->clearContents();
    m_deviceList->setRowCount(int(devices.size()));
    for (int row = 0; row < devices.size(); ++row) {
        const QVariantMap entry = devices[row].toMap();
        auto* status = new QTableWidgetItem;
        // An entry without the enabled key reads as false and gets the caution mark too.
        if (!entry.value(kDeviceEnabledKey).toBool())
            status->setIcon(QIcon(KTCautionImagePath()));
        m_deviceList->setItem(row, 0, status);
        m_deviceList->setItem(row, 1, new QTableWidgetItem(entry.value(kDeviceNameKey).toString()));
    }
    // Removes the text of a row selected in an earlier list, since the new list starts without
    // details.
    m_deviceDetails->clear();
    show();
    raise();
    activateWindow();
}

void DeviceDiagnosisController::selectionChanged()
{
    const auto rows = m_deviceList->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_deviceDetails->clear();
        return;
    }
    // value() gives an empty entry for an index out of range, which leads to an empty details text
    // instead of a failed access.
    const QVariantMap entry = m_devices.value(rows.first().row()).toMap();
    m_deviceDetails->setText(entry.value(kDeviceEnabledKey).toBool()
                                 ? tr("This device appears to be working correctly.\n\n")
                                 : entry.value(kDeviceErrorDetailsKey).toString());
}

QString DeviceDiagnosisController::detailsText() const { return m_deviceDetails->text(); }

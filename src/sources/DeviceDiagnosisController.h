#pragma once
// The device diagnosis dialog: the FireWire devices, then the live-capture devices, one row each
// with a caution mark when the device cannot be opened; selecting a row shows why (the entry's
// "ErrorDetails") or that it appears to work.

#include <QDialog>
#include <QVariantList>

class QLabel;
class QTableWidget;

class DeviceDiagnosisController : public QDialog {
    Q_OBJECT

public:
    explicit DeviceDiagnosisController(QWidget* parent = nullptr);

    // Fills the list afresh and brings the dialog to the front.
    void ShowDeviceDiagnostics();
    // The same from given entries (tests, and callers that already hold the lists).
    void showDevices(const QVariantList& devices);

    const QVariantList& devices() const { return m_devices; }
    QTableWidget* deviceList() const { return m_deviceList; }
    QString detailsText() const;

private:
    void selectionChanged();

    QVariantList m_devices;
    QTableWidget* m_deviceList;
    QLabel* m_deviceDetails;
};

#pragma once
// The "Advanced" settings of a live source: one row per control of the capture device (a slider
// with its value for numbers, a check box for switches, a pop-up for menus). Every change goes to
// the device at once; "Defaults" puts every control back to the driver's default.

#include "sources/V4l2Capture.h"

#include <QDialog>

#include <functional>
#include <vector>

class LiveCaptureControlsDialog : public QDialog {
    Q_OBJECT
public:
    using SetControl = std::function<void(uint32_t id, int32_t value)>;

    LiveCaptureControlsDialog(const QString& deviceName, std::vector<V4l2Capture::Control> controls,
                              SetControl setControl, QWidget* parent = nullptr);

private:
    std::vector<V4l2Capture::Control> m_controls;
    SetControl m_setControl;
    std::vector<std::function<void(int32_t)>> m_showValue;
};

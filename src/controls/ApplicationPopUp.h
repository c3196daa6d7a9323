#pragma once
// A pop-up of applications, each entry an installed application's name and icon standing for its
// desktop-file id (the preferences' "open finished recordings with").

#include "controls/KTDarkPopUpButton.h"

class ApplicationPopUp : public KTDarkPopUpButton {
    Q_OBJECT
public:
    explicit ApplicationPopUp(QWidget* parent = nullptr) : KTDarkPopUpButton(parent) {}

    // Appends the application; one that is not installed is listed under its id, without an icon.
    void addApplicationWithDesktopId(const QString& id);
    // The id of the selected entry (empty when none).
    QString selectedApplication() const;
    // Selects the first entry of that id; an id not listed leaves the selection.
    void setSelectedApplication(const QString& id);
};

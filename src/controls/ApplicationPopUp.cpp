/*
 * Fills a pop-up with applications, keeping the desktop id as each item's data, so the selection
 * is read and set by id and not by the shown name.
 */
#include "controls/ApplicationPopUp.h"

#include "platform/DesktopEntry.h"

#include <QFileInfo>
#include <QIcon>

void ApplicationPopUp::addApplicationWithDesktopId(const QString& id)
{
    const std::optional<orvane::DesktopEntry> entry = orvane::DesktopEntryReader::find(id);
    QIcon icon;
    // An entry names its icon by absolute path or by theme name.
    if (entry && !entry->icon.isEmpty())
        icon = QFileInfo(entry->icon).isAbsolute() ? QIcon(entry->icon) : QIcon::fromTheme(entry->icon);
    addItem(icon, entry ? entry->name : id, id);
}

QString ApplicationPopUp::selectedApplication() const { return currentData().toString(); }

void ApplicationPopUp::setSelectedApplication(const QString& id)
{
    const int index = findData(id);
    if (index >= 0)
        setCurrentIndex(index);
}

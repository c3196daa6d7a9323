/*
 * Asks the user where and in which format to save a set of clips, runs the matching exporter and
 * reports a failed export in an alert. The format title ties the steps together: the presenter
 * returns it, kRows turns it into a format code, and that code selects both the extension and the
 * exporter. The presenter is shared by the whole process and sits behind a mutex, so it can be
 * replaced before exportClipArray asks for it.
 */
#include "cliplist/ClipListExportPanel.h"

#include "platform/AlertPresenter.h"

#include <QDir>
#include <QFileDialog>

#include <mutex>

namespace {

struct FormatRow {
    const char* title;
    int32_t format;
};
// The row order is the order of the filters in the dialog, and the first row is also the fallback
// when no filter matches.
const FormatRow kRows[] = {{"FCP XML", ClipListItem::FormatFCPXML},
                           {"FCPX XML", ClipListItem::FormatFCPXXML},
                           {"HTML log sheet", ClipListItem::FormatHTML},
                           {"CSV File", ClipListItem::FormatCSV},
                           {"Avid Markers", ClipListItem::FormatAvid}};

class FileDialogSavePanelPresenter : public ExportSavePanelPresenter {
public:
    std::optional<ExportSaveChoice> runSavePanel(const QStringList& formatTitles, const QString& startFolder,
                                                 QWidget* parent) override
    {
        QFileDialog dialog(parent, QObject::tr("Export Clips"), startFolder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // filters runs parallel to formatTitles, so the index of the selected filter is also the
        // index of its title: "CSV File" is entry 3 in both.
        QStringList filters;
        for (const QString& title : formatTitles)
            filters.append(title + QStringLiteral(" (*.") +
                           ClipListItemExporter::extensionForFormat(ClipListExportPanel::formatForTitle(title)) +
                           QLatin1Char(')'));
        dialog.setNameFilters(filters);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        // indexOf gives -1 for a filter that is not in the list; the clamp to 0 turns that into
        // the first title.
        const int row = int(filters.indexOf(dialog.selectedNameFilter()));
        return ExportSaveChoice{dialog.selectedFiles().first(), formatTitles.value(std::max(row, 0))};
    }
};

std::mutex& presenterLock()
{
    static std::mutex lock;
    return lock;
}

// Call only with presenterLock held: the pointer is tested and replaced without any lock of its
// own.
std::shared_ptr<ExportSavePanelPresenter>& installed()
{
    static std::shared_ptr<ExportSavePanelPresenter> presenter;
    return presenter;
}

} // namespace

std::shared_ptr<ExportSavePanelPresenter> ExportSavePanelPresenter::current()
{
    std::lock_guard lock(presenterLock());
    if (!installed())
        installed() = std::make_shared<FileDialogSavePanelPresenter>();
    // The caller gets its own reference, so a presenter that is running stays alive even if
    // setCurrent replaces it meanwhile.
    return installed();
}

void ExportSavePanelPresenter::setCurrent(std::shared_ptr<ExportSavePanelPresenter> presenter)
{
    std::lock_guard lock(presenterLock());
    installed() = std::move(presenter);
}

QStringList ClipListExportPanel::formatTitles()
{
    QStringList titles;
    for (const FormatRow& row : kRows)
        titles.append(QString::fromLatin1(row.title));
    return titles;
}

int32_t ClipListExportPanel::formatForTitle(const QString& title)
{
    for (const FormatRow& row : kRows)
        if (title == QLatin1String(row.title))
            return row.format;
    return -1;
}

QString ClipListExportPanel::destinationFor(const ExportSaveChoice& choice)
{
    return choice.path + QLatin1Char('.') + ClipListItemExporter::extensionForFormat(formatForTitle(choice.formatTitle));
}

bool ClipListExportPanel::exportClipArray(const ClipListItemExporter::Items& items, QWidget* parent)
{
    const auto choice = ExportSavePanelPresenter::current()->runSavePanel(formatTitles(), QDir::homePath(), parent);
    if (!choice)
        return false;
    auto exporter =
        ClipListItemExporter::exporterForFormat(formatForTitle(choice->formatTitle), items, destinationFor(*choice));
    if (!exporter)
        return false;
    if (exporter->exportFile())
        return true;
    orvane::AlertRequest alert;
    alert.style = orvane::AlertStyle::Warning;
    alert.messageText = QObject::tr("Error Exporting");
    alert.informativeText = QObject::tr("The clips you selected could not be exported.\n%1").arg(exporter->errorMessage());
    alert.buttons = {QObject::tr("OK")};
    alert.parent = parent;
    orvane::AlertPresenter::current()->runModal(alert);
    return false;
}

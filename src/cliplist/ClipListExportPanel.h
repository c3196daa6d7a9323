#pragma once
// The export panel: a save panel offering the five formats ("FCP XML", "FCPX XML", "HTML log sheet",
// "CSV File", "Avid Markers"; the first chosen at the start), whose chosen format's extension is always appended
// to the typed name ("log.csv" becomes "log.csv.csv"), then the exporter of that format. A failed
// export shows "Error Exporting" with the exporter's message. The panel runs through a presenter
// so that tests script it; nothing waits for a person in a test.

#include "cliplist/ClipListItemExporter.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

struct ExportSaveChoice {
    QString path;        // the typed path, without the extension appended
    QString formatTitle; // one of the five titles
};

class ExportSavePanelPresenter {
public:
    virtual ~ExportSavePanelPresenter() = default;
    // Runs the save panel modally in `startFolder` with an empty name; nothing for Cancel.
    virtual std::optional<ExportSaveChoice> runSavePanel(const QStringList& formatTitles, const QString& startFolder,
                                                         QWidget* parent) = 0;
    // The presenter in use: a QFileDialog one until another is installed (null restores it).
    static std::shared_ptr<ExportSavePanelPresenter> current();
    static void setCurrent(std::shared_ptr<ExportSavePanelPresenter> presenter);
};

namespace ClipListExportPanel {
// The titles, in popup order.
QStringList formatTitles();
// The export format code of a title, -1 for another title.
int32_t formatForTitle(const QString& title);
// The chosen path with the format's extension appended.
QString destinationFor(const ExportSaveChoice& choice);
// Runs the panel and exports `items`; false when cancelled or when the export failed (after the
// "Error Exporting" alert).
bool exportClipArray(const ClipListItemExporter::Items& items, QWidget* parent = nullptr);
} // namespace ClipListExportPanel

#pragma once
// Avid marker text: one line per alert (a clip's alerts in order, or an alert on its own),
// "Orvane<TAB>start<TAB>V1<TAB>name", lines joined by "\n" with none after the last. Tabs and line
// breaks in a name would break the line's fields, so they become spaces.

#include "cliplist/ClipListItemExporter.h"

class ClipListItemExporterAvid : public ClipListItemExporter {
public:
    using ClipListItemExporter::ClipListItemExporter;
    bool exportFile() override;
    // The text the file gets.
    QString markerText() const;
};

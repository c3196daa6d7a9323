#pragma once
// Comma-separated values, no header, lines joined by "\n" with none after the last:
//   clip with alerts (a line per alert): clip name, file URL, clip seconds, alert name, start, end
//   clip without alerts:                 name, file URL, seconds, start, end
//   alert on its own:                    name, alert seconds, name, start, end
//   still:                               name, 3901, name
// A field holding a comma, a double quote, CR or LF is quoted as RFC 4180 asks (quotes doubled);
// every other field is written as it is.

#include "cliplist/ClipListItemExporter.h"

#include <QStringList>

class ClipListItemExporterCSV : public ClipListItemExporter {
public:
    using ClipListItemExporter::ClipListItemExporter;
    bool exportFile() override;
    QString csvText() const;
    static QString csvField(const QString& field);
    static QString csvLine(const QStringList& fields);
};

/*
 * Builds the rows in one pass over the items, the kind of each item deciding its columns, and
 * writes them as UTF-8. Every row goes through csvLine, which escapes the fields one by one before
 * joining them, so the row code passes raw names and adds no quotes itself. Kinds without a case
 * leave no row.
 */
#include "cliplist/ClipListItemExporterCSV.h"

#include "cliplist/ClipListItem.h"

QString ClipListItemExporterCSV::csvField(const QString& field)
{
    static const QString needsQuotes = QStringLiteral(",\"\r\n");
    const bool quote = std::any_of(field.cbegin(), field.cend(), [](QChar c) { return needsQuotes.contains(c); });
    if (!quote)
        return field;
    QString quoted = field;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too: Take "A", wide becomes "Take ""A"", wide".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString ClipListItemExporterCSV::csvLine(const QStringList& fields)
{
    QStringList escaped;
    escaped.reserve(fields.size());
    for (const QString& field : fields)
        escaped.append(csvField(field));
    return escaped.join(QLatin1Char(','));
}

QString ClipListItemExporterCSV::csvText() const
{
    QStringList lines;
    for (const auto& item : clipListItems()) {
        const QString name = item->name();
        switch (item->kind()) {
        case ClipListItem::Kind::Clip: {
            const QString url = fileURLText(item->filePath());
            const QString seconds = QString::number(wholeSeconds(item->duration()));
            // Held once, so the empty test and the loop below see the same list. The fourth column
            // depends on it: a start time without alerts, an alert name with them.
            const auto alerts = item->alerts();
            if (alerts.empty()) {
                lines.append(csvLine({name, url, seconds, timecodeText(item->startTime()),
                                      timecodeText(item->endTime())}));
            }
            for (const auto& alert : alerts)
                lines.append(csvLine({name, url, seconds, alert->name(), timecodeText(alert->startTime()),
                                      timecodeText(alert->endTime())}));
            break;
        }
        case ClipListItem::Kind::Alert:
            // An alert alone has no clip, so its own name fills both name columns and its own
            // duration the seconds.
            lines.append(csvLine({name, QString::number(wholeSeconds(item->duration())), name,
                                  timecodeText(item->startTime()), timecodeText(item->endTime())}));
            break;
        case ClipListItem::Kind::Still:
            lines.append(csvLine({name, QStringLiteral("3901"), name}));
            break;
        default:
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool ClipListItemExporterCSV::exportFile()
{
    if (!writeAtomically(csvText().toUtf8())) {
        setErrorMessage(QStringLiteral("Could not write CSV data to the selected file."));
        return false;
    }
    return true;
}

/*
 * Collects the alerts of the list into marker text and writes it as UTF-8. exportFile has
 * markerText build the text in a single pass over the items, which takes alerts from clips and
 * from the list itself and passes over other kinds.
 */
#include "cliplist/ClipListItemExporterAvid.h"

#include <QStringList>

namespace {

QString singleLineName(QString name)
{
    for (const QChar breaker : {QChar(u'\t'), QChar(u'\r'), QChar(u'\n')})
        name.replace(breaker, QLatin1Char(' '));
    return name;
}

QString markerLine(const ClipListItem& alert)
{
    // Both values go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside an alert name stays as typed.
    return QStringLiteral("Orvane\t%1\tV1\t%2")
        .arg(ClipListItemExporter::timecodeText(alert.startTime()), singleLineName(alert.name()));
}

} // namespace

QString ClipListItemExporterAvid::markerText() const
{
    QStringList lines;
    for (const auto& item : clipListItems()) {
        if (item->kind() == ClipListItem::Kind::Clip) {
            for (const auto& alert : item->alerts())
                lines.append(markerLine(*alert));
        } else if (item->kind() == ClipListItem::Kind::Alert) {
            lines.append(markerLine(*item));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

bool ClipListItemExporterAvid::exportFile()
{
    if (!writeAtomically(markerText().toUtf8())) {
        setErrorMessage(QStringLiteral("Could not write Avid Marker data to the selected file."));
        return false;
    }
    return true;
}

#pragma once
// FCPX XML: an "fcpxml" document of version "1.0" holding one "project" with its "resources"
// (an asset per clip or still, "r" + the item's 1-based position) and a "clip" per clip or still.
// Durations are rational seconds over 200 (assets) or 30000 (clips, markers), summed in single
// precision and truncated. Alerts on their own write nothing.

#include "cliplist/ClipListItemExporter.h"
#include "cliplist/XmlElementTree.h"

class AlertItem;

class ClipListItemExporterFCPXXML : public ClipListItemExporter {
public:
    using ClipListItemExporter::ClipListItemExporter;
    bool exportFile() override;
    QByteArray documentBytes() const;

    static float rateForVideoDescription(uint32_t rateCode);
    static XmlElement markerXMLNodeForAlertItem(const AlertItem& alert, const ClipListItem::TimeCode& relativeStart,
                                                const ClipListItem& clip);
};

#pragma once
// The HTML log sheet: a "body" root with the page's script and style sheet, then one
// div.clipEnclosure per item (a clip with its reel, times, video element and alert links; an alert
// on its own; a still as an image link). The script and style sheet are copied beside the page,
// from the "Orvane" application-support folder when they are there, else from the application's
// resources; a failed copy does not stop the export. Non-void elements always get an end tag,
// and the page starts with a UTF-8 byte-order mark, its only way to name its encoding.

#include "cliplist/ClipListItemExporter.h"
#include "cliplist/XmlElementTree.h"

class AlertItem;

class ClipListItemExporterHTML : public ClipListItemExporter {
public:
    static inline const char* const kScriptName = "orvanecliplistexport.js";
    static inline const char* const kStyleSheetName = "orvanecliplistexport.css";

    using ClipListItemExporter::ClipListItemExporter;
    bool exportFile() override;

    // The serialized page; empty when it cannot be made.
    QByteArray pageBytes() const;
    // An "li" holding the link that plays the clip from the alert's start.
    static XmlElement markerHTMLNodeForAlertItem(const AlertItem& alert, const ClipListItem::TimeCode& start,
                                                 int clipIndex);

private:
    void copyPageResources() const;
};

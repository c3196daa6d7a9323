#pragma once
// FCP XML: an "xmeml" document of version "4". Clips become clips with their file, rate, timecode
// and a marker per alert; stills become clips of 3901 seconds; alerts on their own become markers
// of one shared "Orvane Alert" clip appended after everything else, at absolute frame numbers.

#include "cliplist/ClipListItemExporter.h"
#include "cliplist/XmlElementTree.h"

class AlertItem;

// Frame-rate rows shared by both XML exporters, chosen from a clip's whole frame rate.
struct ClipRateRow {
    QString ntsc;
    QString timebase;
    float rate;
};
// The rate code of a whole frames-per-second value: 23 'f239', 24 'f24p', 25 'f25p', 30 'f30p',
// 50 'f50p', 59 'f599', 60 'f60p'; 0 (the default row) for anything else, 29 included.
uint32_t rateCodeForFramerate(int32_t framerate);
ClipRateRow rateRowForCode(uint32_t rateCode);

class ClipListItemExporterFCPXML : public ClipListItemExporter {
public:
    using ClipListItemExporter::ClipListItemExporter;
    bool exportFile() override;
    QByteArray documentBytes() const;

    static XmlElement rateXMLNodeForVideoDescription(uint32_t rateCode);
    static XmlElement timecodeXMLNodeForClipListItem(const ClipListItem& item);
    static XmlElement markerXMLNodeForAlertItem(const AlertItem& alert, const ClipListItem::TimeCode& relativeStart);
};

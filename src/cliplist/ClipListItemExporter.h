#pragma once
// The interface of the five exporters: made with a list of clip list items and a destination path,
// asked to write the file (exportFile), and asked for errorMessage when that failed. Exporters run
// on the main thread and read alert lists through the copies `alerts` answers.
//
// Every exporter writes atomically (QSaveFile) to the standardized destination path: a failed
// write leaves no file behind. Only clips, stills and alerts are exported; a value an item lacks
// (a clip still being recorded has no timecodes) is written as "--:--:--:--" or 0.

#include "cliplist/ClipListItem.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class ClipListItemExporter {
public:
    using Items = std::vector<ClipListItem::Ptr>;

    ClipListItemExporter(Items items, QString destinationPath);
    virtual ~ClipListItemExporter() = default;

    // Writes the file. The base writes nothing and answers false.
    virtual bool exportFile() { return false; }
    // The message of the last failure; "" for the base.
    virtual QString errorMessage() const { return m_errorMessage; }

    const Items& clipListItems() const { return m_items; }
    const QString& destinationPath() const { return m_destinationPath; }

    // The exporter for an alert export format code (0 CSV, 1 FCPX XML, 2 FCP XML, 3 HTML, 4 Avid),
    // null for any other code.
    static std::unique_ptr<ClipListItemExporter> exporterForFormat(int32_t format, Items items, QString path);
    // The file extension of that format, "" for any other code.
    static QString extensionForFormat(int32_t format);

    // Helpers the formats share.
    // "~" expanded and the path cleaned.
    static QString standardizedPath(const QString& path);
    // The item's file as a percent-escaped "file://" URL text.
    static QString fileURLText(const QString& filePath);
    // The timecode text, "--:--:--:--" without one.
    static QString timecodeText(const ClipListItem::TimeCode& time);
    // hours x 3600 + minutes x 60 + seconds, 0 without one.
    static int32_t wholeSeconds(const ClipListItem::TimeCode& time);
    // Frame count, 0 without one.
    static int32_t frameCountOf(const ClipListItem::TimeCode& time);

protected:
    // Writes `bytes` atomically to the standardized destination; false when the write fails.
    bool writeAtomically(const QByteArray& bytes) const;
    // Writes a built document: false with `cannotCreate` when it is empty (it could not be
    // built), false with `cannotWrite` when the write fails.
    bool writeDocument(const QByteArray& bytes, const QString& cannotCreate, const QString& cannotWrite);
    void setErrorMessage(const QString& message) { m_errorMessage = message; }

private:
    Items m_items;
    QString m_destinationPath;
    QString m_errorMessage;
};

// The path of `target` relative to the folder of `receiver` (both paths or URL texts, split at
// "/"): "./name" beside it, "../" for each folder to climb. Equal paths are a caller error.
QString relativePathTo(const QString& receiver, const QString& target);

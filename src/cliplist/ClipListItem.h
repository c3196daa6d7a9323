#pragma once
// The items of the shared clip list: a recorded movie (ClipItem), a captured still (StillItem) and
// one alert raised while recording (AlertItem), all ClipListItems.
//
// Threads: items are changed on the main thread (recording start and finish, still capture, the
// views) and on a source's device thread (alert items are made and extended there and added to the
// clip being recorded). Every field sits under the item's own mutex; `alerts` answers a copy taken
// under it, so a reader never sees the list change under it. No lock is held while a file is
// moved, a notification is posted or an exporter runs.
//
// Files: an item only moves, trashes or rewrites a file that the program itself wrote
// (`wroteFile`, archived). An alerts-only clip names "/" or the user's own source movie; such a
// path, a folder or an empty path is never moved or trashed.

#include "foundation/KTMFTimeCodeDescription.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AlertItem;
class KTMFMediaDescriptionProtcol;

namespace orvane {
class ArchivedObject;
}

class ClipListItem : public std::enable_shared_from_this<ClipListItem> {
public:
    using Ptr = std::shared_ptr<ClipListItem>;
    using TimeCode = KTMFTimeCodeDescription::Ptr;

    enum class Kind { Base, Clip, Still, Alert };

    // Alert export formats (`alertFormat`).
    enum AlertFormat : int32_t { FormatCSV = 0, FormatFCPXXML = 1, FormatFCPXML = 2, FormatHTML = 3, FormatAvid = 4 };

    // Notification names posted by items and the list (default centre).
    static inline const char* const kClipDataChanged = "ClipDataChanged";
    static inline const char* const kAlertDataChanged = "AlertDataChanged";

    ClipListItem() = default;
    virtual ~ClipListItem() = default;
    ClipListItem(const ClipListItem&) = delete;
    ClipListItem& operator=(const ClipListItem&) = delete;

    virtual Kind kind() const { return Kind::Base; }
    // The archive's class name ("ClipItem", "StillItem", "AlertItem"); empty for the base.
    virtual QString className() const { return {}; }

    QString name() const;
    // Renames the item and, for a file the program wrote, the file (same folder and extension),
    // then re-exports the alerts when `recordAlerts` is on. The typed name is made safe first
    // (sanitizedName); false when it is refused (empty), when the file cannot be moved, or when a
    // file of the new name exists (with the alert "A file with that name already exists.").
    bool setName(const QString& name);
    // A typed name as a file name: "/" and NUL become "-", a leading "." becomes "_". Empty when
    // nothing is left.
    static QString sanitizedName(const QString& typed);

    QString sourceName() const;
    void setSourceName(const QString& name);
    QString reelName() const;
    // A new reel name; a finished clip whose movie the recorder wrote gets it in its timecode track.
    void setReelName(const QString& name);
    QString filePath() const;
    // Stores the path; when the item already has a file it wrote, moves that file there (see the
    // class comment for what is never moved). False, with nothing changed, when refused.
    bool setFilePath(const QString& path);
    bool wroteFile() const;
    void setWroteFile(bool wrote);
    QString alertExportPath() const;
    void setAlertExportPath(const QString& path);
    bool recordAlerts() const;
    void setRecordAlerts(bool record);
    int32_t alertFormat() const;
    void setAlertFormat(int32_t format);
    uint32_t codec() const;
    void setCodec(uint32_t codec);
    int32_t framerate() const;
    void setFramerate(int32_t framerate);
    bool finishedRecording() const;
    void setFinishedRecording(bool finished);

    // The setters keep the object they are given (setFileStartTime keeps a copy). setStartTime and
    // setEndTime post "ClipDataChanged" when the value changes.
    virtual TimeCode startTime() const;
    void setStartTime(const TimeCode& time);
    virtual TimeCode endTime() const;
    void setEndTime(const TimeCode& time);
    virtual TimeCode duration() const;
    void setDuration(const TimeCode& time);
    TimeCode fileStartTime() const;
    void setFileStartTime(const TimeCode& time);
    uint64_t startSync() const;
    void setStartSync(uint64_t sync);
    uint64_t endSync() const;
    // Posts "ClipDataChanged" on every call.
    void setEndSync(uint64_t sync);
    uint64_t fileStartSync() const;
    void setFileStartSync(uint64_t sync);

    // False when that same alert is already listed.
    bool addAlert(const std::shared_ptr<AlertItem>& alert);
    void deleteAllAlerts();
    virtual int alertCount() const;
    std::vector<std::shared_ptr<AlertItem>> alerts() const;

    virtual QImage thumbnailImage();
    // The codec's name for a recorded clip, else "".
    virtual QString recordFormat() const { return {}; }

    // Context-menu actions (main thread).
    // Opens the file in the desktop's default player; false when nothing answered.
    bool openInPlayer() const;
    bool revealInFileManager() const;
    // Moves a file the program wrote to the trash and removes the item from the shared list;
    // false (the item stays) otherwise.
    bool moveToTrash();
    void removeFromList();
    virtual void openAsSource();

    // Keyed archiving: the fields of the base, then those of the subclass.
    virtual void encodeWithCoder(orvane::ArchivedObject& coder) const;
    virtual void initWithCoder(const orvane::ArchivedObject& coder);
    // The archive of this item alone (root object the item), and back. Null, with a log line,
    // for damaged bytes or another class than the three item classes.
    QByteArray archivedData() const;
    static Ptr unarchive(const QByteArray& bytes, QString* error = nullptr);

    // Whether `path` names a file the program may move or trash: not empty, not "/", not a folder.
    static bool isMovableFilePath(const QString& path);

protected:
    // Guards every field below and the alert list.
    mutable std::mutex m_lock;
    QString m_name;
    QString m_sourceName;
    QString m_filePath;
    QString m_reelName;
    QString m_alertExportPath;
    bool m_wroteFile = false;
    bool m_recordAlerts = false;
    int32_t m_alertFormat = 0;
    uint32_t m_codec = 0;
    int32_t m_framerate = 0;
    TimeCode m_startTime;
    TimeCode m_endTime;
    TimeCode m_duration;
    TimeCode m_fileStartTime;
    uint64_t m_startSync = 0;
    uint64_t m_endSync = 0;
    uint64_t m_fileStartSync = 0;
    bool m_finishedRecording = false;
    std::optional<std::vector<std::shared_ptr<AlertItem>>> m_alerts;
    QImage m_thumbnail;

private:
    // Moves the file for a rename; answers the new path through `newPath`.
    bool moveFileForRename(const QString& name, QString* newPath);
    void reexportAlerts(const QString& name, const QString& folder);
};

class ClipItem : public ClipListItem {
public:
    static std::shared_ptr<ClipItem> clip() { return std::make_shared<ClipItem>(); }
    Kind kind() const override { return Kind::Clip; }
    QString className() const override { return QStringLiteral("ClipItem"); }
    QString recordFormat() const override;
    // The movie's poster frame once decoded, the placeholder until then and for a movie that
    // cannot be read. The first call for a finished clip starts decoding off the calling thread;
    // "ClipDataChanged" is posted for the item when its poster is ready.
    QImage thumbnailImage() override;
    void encodeWithCoder(orvane::ArchivedObject& coder) const override;
    void initWithCoder(const orvane::ArchivedObject& coder) override;

private:
    enum class Poster { NotAsked, Decoding, Decoded, Unreadable };
    Poster m_poster = Poster::NotAsked; // under m_lock
};

class StillItem : public ClipListItem {
public:
    static std::shared_ptr<StillItem> still() { return std::make_shared<StillItem>(); }
    Kind kind() const override { return Kind::Still; }
    QString className() const override { return QStringLiteral("StillItem"); }
    QImage thumbnailImage() override;
    void openAsSource() override {}
};

class AlertItem : public ClipListItem {
public:
    // A new alert named `name` for a frame or an audio buffer: start and end sync are the
    // description's sync time plus its display offset in microseconds (0 without a time scale,
    // as audio descriptions have).
    static std::shared_ptr<AlertItem> alertWithName(const QString& name, const KTMFMediaDescriptionProtcol& frameInfo);
    static uint64_t syncTimeOf(const KTMFMediaDescriptionProtcol& frameInfo);

    Kind kind() const override { return Kind::Alert; }
    QString className() const override { return QStringLiteral("AlertItem"); }

    int32_t alertDurationFrameCount() const;
    void setAlertDurationFrameCount(int32_t count);

    // Times relative to the movie: fileStartTime offset by the frames between the file's first
    // sync and this alert's (none before the file's start). Null without a fileStartTime.
    TimeCode startTime() const override;
    TimeCode endTime() const override;
    TimeCode duration() const override;
    int alertCount() const override { return 0; }
    QImage thumbnailImage() override { return {}; }

    void encodeWithCoder(orvane::ArchivedObject& coder) const override;
    void initWithCoder(const orvane::ArchivedObject& coder) override;

private:
    TimeCode timeAtSync(uint64_t sync) const;
    int32_t m_alertDurationFrameCount = 0;
};

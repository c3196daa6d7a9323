/*
 * Holds the state of clips, stills and alerts, and carries a change through to the file on disk,
 * the exported alerts and the observers. A rename goes from setName through moveFileForRename to
 * setFilePath, and the new name is stored only once the file has moved; then the alerts are
 * exported again. An alert works out its timecodes from stored sync times on request, while a
 * clip's poster is decoded on a worker thread. The mutex is not recursive, so methods release it
 * before they call a locking getter, rename a file or post.
 */
#include "cliplist/ClipListItem.h"

#include "cliplist/ClipListController.h"
#include "cliplist/ClipListItemExporter.h"
#include "cliplist/MoviePosterFrame.h"
#include "foundation/KTFileUtils.h"
#include "foundation/KTLogging.h"
#include "foundation/KTMFMediaDescriptionProtcol.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/AlertPresenter.h"
#include "platform/FileManagerItems.h"
#include "platform/NotificationCenter.h"
#include "platform/PoolHandOff.h"
#include "recording/movie/TimecodeTrackUtilities.h"
#include "sources/KTVideoSourceController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThreadPool>

namespace {

// Call with the item's mutex released: an observer that reads the item from inside post would
// otherwise block on it forever.
void postItemNotice(const char* name, const ClipListItem* item)
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(name), item);
}

// Equal pointers cover both the same object and two nulls; one null against a time is a
// difference. The rate and the drop-frame flag are compared as well as the position, so a change
// of rate alone counts as a change.
bool sameTime(const ClipListItem::TimeCode& a, const ClipListItem::TimeCode& b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->compare(*b) == 0 && a->framerate() == b->framerate() && a->dropframe() == b->dropframe();
}

// A plain placeholder for an item whose picture cannot be had: grey with a darker frame.
QImage placeholderImage()
{
    QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(70, 70, 70));
    QPainter painter(&image);
    painter.setPen(QColor(40, 40, 40));
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
    painter.drawLine(0, 0, image.width() - 1, image.height() - 1);
    painter.drawLine(0, image.height() - 1, image.width() - 1, 0);
    return image;
}

// Decodes poster frames one at a time, off the main thread. Destroyed at exit, which waits for a
// decode in flight.
QThreadPool& posterPool()
{
    static QThreadPool pool;
    static const bool configured = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    (void)configured;
    return pool;
}

} // namespace

// --- names and files

QString ClipListItem::sanitizedName(const QString& typed)
{
    // The separators are replaced before the leading dot is looked at: "../a" becomes "..-a" and
    // then "_.-a". Only the first dot changes, which is enough to keep the file from being hidden
    // on Unix. An empty name stays empty, and that is the case setName refuses.
    QString name = typed;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QChar(u'\0'), QLatin1Char('-'));
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

// cleanPath folds the path first, so "/tmp/.." counts as "/" too. A path where nothing exists yet
// passes, since isDir is false for it; setFilePath needs that to check the destination of a move.
bool ClipListItem::isMovableFilePath(const QString& path)
{
    if (path.isEmpty() || QDir::cleanPath(path) == QLatin1String("/"))
        return false;
    return !QFileInfo(path).isDir();
}

QString ClipListItem::name() const
{
    std::lock_guard lock(m_lock);
    return m_name;
}

bool ClipListItem::setName(const QString& typed)
{
    const QString name = sanitizedName(typed);
    if (name.isEmpty())
        return false;
    QString oldPath;
    bool movesFile = false;
    {
        std::lock_guard lock(m_lock);
        if (name == m_name)
            return true;
        oldPath = m_filePath;
        movesFile = m_wroteFile && isMovableFilePath(m_filePath);
    }
    // Only a file the program wrote follows the name; other items just change their name.
    QString exportFolder;
    if (movesFile) {
        QString newPath;
        // m_name is still the old one here, so a refused or failed move leaves the item and its
        // file in agreement.
        if (!moveFileForRename(name, &newPath))
            return false;
        exportFolder = QFileInfo(newPath).absolutePath();
    } else {
        const QString exportPath = alertExportPath();
        if (!exportPath.isEmpty())
            exportFolder = QFileInfo(exportPath).absolutePath();
    }
    bool reexport = false;
    {
        std::lock_guard lock(m_lock);
        m_name = name;
        reexport = m_recordAlerts;
    }
    if (reexport && !exportFolder.isEmpty())
        reexportAlerts(name, exportFolder);
    return true;
}

bool ClipListItem::moveFileForRename(const QString& name, QString* newPath)
{
    // suffix is the part after the last dot, and it is added to the whole new name: "take.mov"
    // renamed to "v1.2" becomes "v1.2.mov". newPath is filled in even when the move fails, so it
    // is of use only after true.
    const QFileInfo current(filePath());
    const QString suffix = current.suffix();
    *newPath = current.absolutePath() + QLatin1Char('/') + name;
    if (!suffix.isEmpty())
        *newPath += QLatin1Char('.') + suffix;
    return setFilePath(*newPath);
}

void ClipListItem::reexportAlerts(const QString& name, const QString& folder)
{
    // Removing the old export before asking for a unique name frees its name for the new file.
    const QString oldExport = alertExportPath();
    if (!oldExport.isEmpty() && isMovableFilePath(oldExport))
        QFile::remove(oldExport); // a failure is of no consequence
    const int32_t format = alertFormat();
    const QString extension = ClipListItemExporter::extensionForFormat(format);
    if (extension.isEmpty())
        return;
    const QString fileName = KTFileUtils::makeFilenameUniqueByAppendingNumbers(folder, name, extension);
    const QString path = folder + QLatin1Char('/') + fileName;
    auto exporter = ClipListItemExporter::exporterForFormat(format, {shared_from_this()}, path);
    if (!exporter->exportFile()) {
        // The name was reserved with an empty file; do not leave it behind.
        const QFileInfo reserved(path);
        if (reserved.exists() && reserved.isFile() && reserved.size() == 0)
            QFile::remove(path);
        KTLOG(KTLogging::Warning, "alert export to %s failed: %s", qUtf8Printable(path),
              qUtf8Printable(exporter->errorMessage()));
    }
    setAlertExportPath(path);
}

QString ClipListItem::filePath() const
{
    std::lock_guard lock(m_lock);
    return m_filePath;
}

// The first path is stored as given, with no check and no file touched. After that a change means
// a move, so an item that did not write its file keeps its path, and no item can go back to an
// empty one through here.
bool ClipListItem::setFilePath(const QString& path)
{
    QString current;
    bool wrote = false;
    {
        std::lock_guard lock(m_lock);
        if (path == m_filePath)
            return true;
        if (m_filePath.isEmpty()) {
            m_filePath = path;
            return true;
        }
        current = m_filePath;
        wrote = m_wroteFile;
    }
    // Moving: only a file the program wrote, never "/", a folder or an empty path.
    if (!wrote || !isMovableFilePath(current) || !isMovableFilePath(path))
        return false;
    // QFile::rename refuses an existing target anyway; the test comes first so that this case gets
    // its own message instead of a beep.
    if (QFileInfo::exists(path)) {
        orvane::AlertRequest alert;
        alert.messageText = QObject::tr("A file with that name already exists.");
        alert.informativeText = QObject::tr("Please select a new name, or delete the existing file.");
        alert.buttons = {QObject::tr("OK")};
        orvane::AlertPresenter::current()->runModal(alert);
        return false;
    }
    if (!QFile::rename(current, path)) {
        orvane::AlertPresenter::current()->beep();
        return false;
    }
    std::lock_guard lock(m_lock);
    m_filePath = path;
    return true;
}

// For plain values whose change nobody is told about: the setter stores and posts nothing. Strings
// and shared timecodes are written out by hand to be passed by reference, and endSync because its
// setter posts.
#define CLIP_FIELD(Type, getter, setter, member) \
    Type ClipListItem::getter() const            \
    {                                            \
        std::lock_guard lock(m_lock);            \
        return member;                           \
    }                                            \
    void ClipListItem::setter(Type value)        \
    {                                            \
        std::lock_guard lock(m_lock);            \
        member = value;                          \
    }

CLIP_FIELD(bool, wroteFile, setWroteFile, m_wroteFile)
CLIP_FIELD(bool, recordAlerts, setRecordAlerts, m_recordAlerts)
CLIP_FIELD(int32_t, alertFormat, setAlertFormat, m_alertFormat)
CLIP_FIELD(uint32_t, codec, setCodec, m_codec)
CLIP_FIELD(int32_t, framerate, setFramerate, m_framerate)
CLIP_FIELD(bool, finishedRecording, setFinishedRecording, m_finishedRecording)
CLIP_FIELD(uint64_t, startSync, setStartSync, m_startSync)
CLIP_FIELD(uint64_t, fileStartSync, setFileStartSync, m_fileStartSync)
#undef CLIP_FIELD

QString ClipListItem::sourceName() const
{
    std::lock_guard lock(m_lock);
    return m_sourceName;
}

void ClipListItem::setSourceName(const QString& name)
{
    std::lock_guard lock(m_lock);
    m_sourceName = name;
}

QString ClipListItem::alertExportPath() const
{
    std::lock_guard lock(m_lock);
    return m_alertExportPath;
}

void ClipListItem::setAlertExportPath(const QString& path)
{
    std::lock_guard lock(m_lock);
    m_alertExportPath = path;
}

QString ClipListItem::reelName() const
{
    std::lock_guard lock(m_lock);
    return m_reelName;
}

// An unchanged name returns early, so the movie is not rewritten for nothing. Whether to write is
// decided under the lock, and the writing happens after it. A failed write is only logged and the
// item keeps the new name; a clip still recording just stores it.
void ClipListItem::setReelName(const QString& name)
{
    QString path;
    bool rewrite = false;
    {
        std::lock_guard lock(m_lock);
        if (name == m_reelName)
            return;
        m_reelName = name;
        path = m_filePath;
        rewrite = m_finishedRecording && m_wroteFile && isMovableFilePath(path);
    }
    if (!rewrite)
        return;
    const int16_t status = SetMovieTimecodeReelName(path, name);
    if (status != TimecodeTrackStatus::NoError)
        KTLOG(KTLogging::Warning, "reel name of %s left unchanged (status %d)", qUtf8Printable(path), int(status));
}

// --- times

ClipListItem::TimeCode ClipListItem::startTime() const
{
    std::lock_guard lock(m_lock);
    return m_startTime;
}

void ClipListItem::setStartTime(const TimeCode& time)
{
    {
        std::lock_guard lock(m_lock);
        if (sameTime(m_startTime, time)) {
            m_startTime = time;
            return;
        }
        m_startTime = time;
    }
    postItemNotice(kClipDataChanged, this);
}

ClipListItem::TimeCode ClipListItem::endTime() const
{
    std::lock_guard lock(m_lock);
    return m_endTime;
}

void ClipListItem::setEndTime(const TimeCode& time)
{
    {
        std::lock_guard lock(m_lock);
        if (sameTime(m_endTime, time)) {
            m_endTime = time;
            return;
        }
        m_endTime = time;
    }
    postItemNotice(kClipDataChanged, this);
}

ClipListItem::TimeCode ClipListItem::duration() const
{
    std::lock_guard lock(m_lock);
    return m_duration;
}

void ClipListItem::setDuration(const TimeCode& time)
{
    std::lock_guard lock(m_lock);
    m_duration = time;
}

ClipListItem::TimeCode ClipListItem::fileStartTime() const
{
    std::lock_guard lock(m_lock);
    return m_fileStartTime;
}

void ClipListItem::setFileStartTime(const TimeCode& time)
{
    // The copy is made before the lock is taken and detaches the item from the caller's object.
    // Alerts count their times from this value, so a later change to the caller's object must not
    // reach it.
    TimeCode copy = time ? time->copy() : nullptr;
    std::lock_guard lock(m_lock);
    m_fileStartTime = std::move(copy);
}

uint64_t ClipListItem::endSync() const
{
    std::lock_guard lock(m_lock);
    return m_endSync;
}

void ClipListItem::setEndSync(uint64_t sync)
{
    {
        std::lock_guard lock(m_lock);
        m_endSync = sync;
    }
    postItemNotice(kClipDataChanged, this);
}

// --- alerts

bool ClipListItem::addAlert(const std::shared_ptr<AlertItem>& alert)
{
    if (!alert)
        return false;
    std::lock_guard lock(m_lock);
    if (!m_alerts)
        m_alerts.emplace();
    // Alerts are compared by pointer, so two alerts with equal contents both get in. The search
    // and the insertion share one lock, which keeps two threads from adding the same alert twice.
    for (const auto& listed : *m_alerts)
        if (listed == alert)
            return false;
    m_alerts->push_back(alert);
    return true;
}

void ClipListItem::deleteAllAlerts()
{
    std::lock_guard lock(m_lock);
    if (m_alerts)
        m_alerts->clear();
}

int ClipListItem::alertCount() const
{
    std::lock_guard lock(m_lock);
    return m_alerts ? int(m_alerts->size()) : 0;
}

std::vector<std::shared_ptr<AlertItem>> ClipListItem::alerts() const
{
    std::lock_guard lock(m_lock);
    return m_alerts ? *m_alerts : std::vector<std::shared_ptr<AlertItem>>{};
}

// --- pictures

QImage ClipListItem::thumbnailImage()
{
    std::lock_guard lock(m_lock);
    return m_thumbnail;
}

QImage ClipItem::thumbnailImage()
{
    QString path;
    {
        std::lock_guard lock(m_lock);
        if (!m_thumbnail.isNull())
            return m_thumbnail;
        // A clip still recording has no readable movie yet: its poster is asked for once it is
        // finished. Alert-only clips may hold "/", which is no movie.
        if (m_poster == Poster::NotAsked && m_finishedRecording && !m_filePath.isEmpty() &&
            m_filePath != QStringLiteral("/")) {
            // Setting Decoding under the lock lets just one caller start the decode; the others
            // get the placeholder. An unreadable movie is not asked for again either, since
            // nothing sets the state back to NotAsked.
            m_poster = Poster::Decoding;
            path = m_filePath;
        }
    }
    if (!path.isEmpty()) {
        // The task holds a weak reference, so a queued decode does not keep a removed clip alive.
        // Once locked, the shared pointer keeps the clip alive through the notice.
        std::weak_ptr<ClipListItem> owner = weak_from_this();
        QRunnable* task = QRunnable::create([owner, path] {
            takeHandOff(&posterPool());
            const QImage poster = decodeMoviePosterFrame(path);
            const auto item = std::static_pointer_cast<ClipItem>(owner.lock());
            if (!item)
                return;
            {
                std::lock_guard lock(item->m_lock);
                item->m_poster = poster.isNull() ? Poster::Unreadable : Poster::Decoded;
                if (!poster.isNull())
                    item->m_thumbnail = poster;
            }
            if (!poster.isNull())
                postItemNotice(kClipDataChanged, item.get());
        });
        markHandOff(&posterPool());
        posterPool().start(task);
    }
    // Not cached: a later call finds the poster once it is decoded.
    return placeholderImage();
}

QImage StillItem::thumbnailImage()
{
    // filePath locks the mutex itself, so it is called before the lock below.
    const QString path = filePath();
    std::lock_guard lock(m_lock);
    if (!m_thumbnail.isNull())
        return m_thumbnail;
    if (path.isEmpty())
        return placeholderImage();
    QImage image(path);
    // Unlike a clip's poster, a failure is not remembered: a file that turns up later is read on
    // the next call.
    if (image.isNull())
        return placeholderImage();
    m_thumbnail = image;
    return m_thumbnail;
}

QString ClipItem::recordFormat() const
{
    const uint32_t fourCC = codec();
    return fourCC ? KTMFVideoDescription::codecNameAsStringForFourCC(fourCC) : QString();
}

// --- context-menu actions

bool ClipListItem::openInPlayer() const
{
    const QString path = filePath();
    if (!isMovableFilePath(path))
        return false;
    return orvane::workspace::openWithDefaultApplication(path);
}

bool ClipListItem::revealInFileManager() const
{
    const QString path = filePath();
    if (path.isEmpty())
        return false;
    return orvane::workspace::showItemInFileManager(path);
}

bool ClipListItem::moveToTrash()
{
    const QString path = filePath();
    if (!wroteFile() || !isMovableFilePath(path))
        return false;
    if (!orvane::workspace::moveFileToTrash(path))
        return false;
    ClipListController::sharedClipList().removeClip(this);
    return true;
}

void ClipListItem::removeFromList()
{
    ClipListController::sharedClipList().removeClip(this);
}

void ClipListItem::openAsSource()
{
    // isMovableFilePath lets a missing file through; isFile also demands that it exist.
    const QString path = filePath();
    if (!isMovableFilePath(path) || !QFileInfo(path).isFile())
        return;
    KTVideoSourceController::sharedVideoSourceController().addMovieAtPath(path);
}

// --- alert items

uint64_t AlertItem::syncTimeOf(const KTMFMediaDescriptionProtcol& frameInfo)
{
    // The display offset counts in the stream's time scale; audio descriptions have none.
    int64_t offsetMicroseconds = 0;
    if (const auto* video = dynamic_cast<const KTMFVideoDescription*>(&frameInfo)) {
        // Multiplying before dividing keeps the fraction: an offset of 3003 at a time scale of
        // 30000 gives 3003 * 1000000 / 30000 = 100100 microseconds. The test also keeps a zero
        // scale out of the division.
        if (video->timeScale() > 0)
            offsetMicroseconds = video->displayOffsetTime() * 1000000 / video->timeScale();
    }
    // A negative offset wraps when cast, and the unsigned sum wraps back: 5000000 with -100100
    // gives 4899900.
    return frameInfo.syncTime() + uint64_t(offsetMicroseconds);
}

std::shared_ptr<AlertItem> AlertItem::alertWithName(const QString& name, const KTMFMediaDescriptionProtcol& frameInfo)
{
    // The fields are written without the lock, since no other thread can know the alert yet. Equal
    // syncs make it a moment with no length until setEndSync extends it.
    auto alert = std::make_shared<AlertItem>();
    const uint64_t sync = syncTimeOf(frameInfo);
    alert->m_name = name;
    alert->m_startSync = sync;
    alert->m_endSync = sync;
    return alert;
}

int32_t AlertItem::alertDurationFrameCount() const
{
    std::lock_guard lock(m_lock);
    return m_alertDurationFrameCount;
}

void AlertItem::setAlertDurationFrameCount(int32_t count)
{
    std::lock_guard lock(m_lock);
    m_alertDurationFrameCount = count;
}

ClipListItem::TimeCode AlertItem::timeAtSync(uint64_t sync) const
{
    TimeCode fileStart;
    uint64_t fileSync = 0;
    {
        std::lock_guard lock(m_lock);
        fileStart = m_fileStartTime;
        fileSync = m_fileStartSync;
    }
    if (!fileStart)
        return nullptr;
    int64_t frames = 0;
    // Without the test a sync before the file's start would wrap to a huge unsigned difference.
    // The division drops part frames: at 30 frames per second 2500000 microseconds is 75 frames,
    // while 40000 is 1.2 and counts as 1.
    if (sync > fileSync)
        frames = int64_t((sync - fileSync) * uint64_t(fileStart->framesPerSecond()) / 1000000u);
    return fileStart->timecodeOffset(int32_t(frames));
}

// Worked out afresh on each call; whatever setStartTime stored in the base is not used.
ClipListItem::TimeCode AlertItem::startTime() const
{
    return timeAtSync(startSync());
}

ClipListItem::TimeCode AlertItem::endTime() const
{
    return timeAtSync(endSync());
}

ClipListItem::TimeCode AlertItem::duration() const
{
    // Both ends are cut to whole frames before the subtraction, so the length agrees with the two
    // timecodes. At 30 frames per second, syncs 40000 and 100000 microseconds after the file's
    // start are frames 1 and 3, a length of 2, though 60000 microseconds alone is 1.8 frames.
    const TimeCode start = startTime();
    const TimeCode end = endTime();
    if (!start || !end)
        return nullptr;
    return end->timecodeMinus(*start);
}

/*
 * Holds the ordered clip items behind a mutex and mirrors them, archived, into the user defaults.
 * Changes are made inside a locked scope and announced after it: the mutex is not recursive, so a
 * directly connected slot that calls clips() would deadlock if the signal were emitted under the
 * lock. Saving is a separate step that works from a copy of the list, and items are compared by
 * pointer, not by file.
 */
#include "cliplist/ClipListController.h"

#include "foundation/KTLogging.h"
#include "platform/FileManagerItems.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>

#include <algorithm>

ClipListController& ClipListController::sharedClipList()
{
    // A function-local static is made once, under the compiler's own lock.
    static ClipListController* shared = new ClipListController();
    // Never deleted, so it stays usable while other static objects are being destroyed at exit.
    return *shared;
}

ClipListController::ClipListController(orvane::UserDefaults* defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
}

orvane::UserDefaults& ClipListController::defaults() const
{
    // A list made without a store of its own falls back to the application's standard defaults.
    return m_defaults ? *m_defaults : orvane::UserDefaults::standardUserDefaults();
}

ClipListController::Items ClipListController::clips() const
{
    std::lock_guard lock(m_lock);
    return m_clips;
}

void ClipListController::setClips(Items clips)
{
    {
        std::lock_guard lock(m_lock);
        m_clips.clear();
        // Nulls and repeats are dropped and the first occurrence keeps its place: A, null, B, A
        // becomes A, B. The stored recent clips are not touched here.
        for (auto& item : clips)
            if (item && std::find(m_clips.begin(), m_clips.end(), item) == m_clips.end())
                m_clips.push_back(std::move(item));
    }
    emit clipsChanged();
}

int ClipListController::countOfClips() const
{
    std::lock_guard lock(m_lock);
    return int(m_clips.size());
}

ClipListItem::Ptr ClipListController::objectInClipsAtIndex(int index) const
{
    std::lock_guard lock(m_lock);
    if (index < 0 || index >= int(m_clips.size()))
        return nullptr;
    return m_clips[size_t(index)];
}

bool ClipListController::containsClip(const ClipListItem* item) const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_clips.begin(), m_clips.end(), [item](const auto& listed) { return listed.get() == item; });
}

void ClipListController::addClip(const ClipListItem::Ptr& item, bool update)
{
    // Carries the outcome out of the locked scope, so that the signal is emitted only for a real
    // change and without the lock held.
    bool added = false;
    if (item) {
        std::lock_guard lock(m_lock);
        if (std::find(m_clips.begin(), m_clips.end(), item) == m_clips.end()) {
            m_clips.push_back(item);
            added = true;
        }
    }
    if (added)
        emit clipsChanged();
    if (update)
        updateRecentClips();
}

void ClipListController::removeClip(const ClipListItem* item)
{
    bool removed = false;
    {
        std::lock_guard lock(m_lock);
        const auto found =
            std::find_if(m_clips.begin(), m_clips.end(), [item](const auto& listed) { return listed.get() == item; });
        if (found != m_clips.end()) {
            m_clips.erase(found);
            removed = true;
        }
    }
    if (removed)
        emit clipsChanged();
    // Runs even when the item was not listed, so the store matches the list after every call.
    updateRecentClips();
}

void ClipListController::reloadClipList()
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(kClipListChanged));
}

void ClipListController::refreshClip(const ClipListItem* item)
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(ClipListItem::kClipDataChanged), item);
}

void ClipListController::refreshAlert(const ClipListItem* alert)
{
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(ClipListItem::kAlertDataChanged), alert);
}

void ClipListController::updateRecentClips()
{
    QVariantList archived;
    // clips() returns a copy, so the items are archived without holding the lock and other threads
    // can change the list meanwhile.
    for (const auto& item : clips())
        archived.append(item->archivedData());
    auto& store = defaults();
    store.setObject(archived, QString::fromLatin1(kRecentClipsKey));
    store.synchronize();
}

int ClipListController::restoreRecentClips()
{
    // The store keeps only what came back: entries that do not decode, name no file, or whose
    // file is gone or in the trash would otherwise be tried again on every start.
    QVariantList kept;
    // Read in full before the loop; the store is replaced only once, after the last entry has been
    // judged.
    const QVariantList stored = defaults().arrayForKey(QString::fromLatin1(kRecentClipsKey));
    for (const QVariant& element : stored) {
        const auto item = ClipListItem::unarchive(element.toByteArray());
        if (!item)
            continue; // logged by unarchive
        const QString path = item->filePath();
        if (path.isEmpty() || !QFileInfo::exists(path) || orvane::workspace::isTrashedFileAtPath(path))
            continue;
        // With `update` false, addClip does not rewrite the stored list on each pass.
        addClip(item, false);
        // The original bytes are kept rather than archiving the item again, so a surviving entry
        // goes back unchanged. With five entries, one undecodable and one whose file is gone,
        // three are stored and 3 is returned.
        kept.append(element);
    }
    auto& store = defaults();
    store.setObject(kept, QString::fromLatin1(kRecentClipsKey));
    store.synchronize();
    return static_cast<int>(kept.size());
}

void ClipListController::resetClipList()
{
    auto& store = defaults();
    store.setObject(QVariantList(), QString::fromLatin1(kRecentClipsKey));
    store.synchronize();
    // Announces the change even if the list was already empty. It does not write the store, which
    // is why that is emptied separately above.
    setClips({});
}

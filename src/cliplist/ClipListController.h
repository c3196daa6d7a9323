#pragma once
// The one shared clip list: the ordered items (never one twice), their change notices and the
// user default "recentClips" that keeps them across runs.
//
// Threads: the list is changed on the main thread and on device threads (alerts); `clips` answers
// a copy taken under the list's mutex. clipsChanged and the notifications are emitted on the
// changing thread; observers that touch views hop to the main thread themselves.

#include "cliplist/ClipListItem.h"

#include <QObject>
#include <QVariantList>

#include <mutex>
#include <vector>

namespace orvane {
class UserDefaults;
}

class ClipListController : public QObject {
    Q_OBJECT
public:
    using Items = std::vector<ClipListItem::Ptr>;

    static inline const char* const kClipListChanged = "ClipListChanged";
    static inline const char* const kResetClipList = "resetClipList";
    static inline const char* const kRecentClipsKey = "recentClips";

    // The shared list, made on first use; it lives for the whole run.
    static ClipListController& sharedClipList();

    // A list of its own (tests); it writes its recent clips into `defaults`.
    explicit ClipListController(orvane::UserDefaults* defaults = nullptr, QObject* parent = nullptr);

    Items clips() const;
    void setClips(Items clips);
    int countOfClips() const;
    // Null outside the list.
    ClipListItem::Ptr objectInClipsAtIndex(int index) const;
    bool containsClip(const ClipListItem* item) const;

    // Appends the item unless it is listed already; with `update` the recent clips are rewritten
    // whether or not it was added.
    void addClip(const ClipListItem::Ptr& item, bool update);
    void removeClip(const ClipListItem* item);

    // Posts "ClipListChanged" (no object).
    void reloadClipList();
    // Posts "ClipDataChanged" with the item / "AlertDataChanged" with the alert.
    void refreshClip(const ClipListItem* item);
    void refreshAlert(const ClipListItem* alert);

    // Writes every item, archived on its own, under "recentClips" and flushes the defaults.
    void updateRecentClips();
    // Adds the remembered items whose files still exist outside the trash (alerts-only clips name
    // "/", which always does) without an update notice, and stores only those back under
    // "recentClips"; a damaged entry is dropped with a log line. Answers the number of items added.
    int restoreRecentClips();
    // Empties "recentClips" and the list (the preferences' reset command).
    void resetClipList();

signals:
    // The "clips" key changed: an item was added, removed, or the list replaced.
    void clipsChanged();

private:
    orvane::UserDefaults& defaults() const;

    mutable std::mutex m_lock;
    Items m_clips;
    orvane::UserDefaults* m_defaults = nullptr;
};

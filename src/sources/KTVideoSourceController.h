#pragma once
// The one list of open sources. It keeps the sources in slot order (a slot may be empty: a source
// without a device, to which palettes can already be bound), binds palettes to sources, gives each
// slot its colour, adds, replaces, removes and reorders sources, builds the source menus from the
// registered device classes, and saves and recalls a source's settings in ".ovs" files. Every
// change of the list is announced with "SourceListChanged" (no object).
//
// Main thread only, except sharedVideoSourceController().

#include "sources/OVVideoDevice.h"
#include "sources/VideoSourceClients.h"

#include <QColor>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class VideoSource;

class KTVideoSourceController : public QObject {
    Q_OBJECT

public:
    static KTVideoSourceController& sharedVideoSourceController();

    // A controller of its own, for tests; the application uses the shared one.
    explicit KTVideoSourceController(QObject* parent = nullptr);
    ~KTVideoSourceController() override;

    // The list.
    size_t sourceCount() const { return m_videoSources.size(); }
    std::shared_ptr<VideoSource> sourceAtIndex(size_t index) const;
    // -1 when the source is not in the list (compared by identity).
    int indexOfSource(const VideoSource* source) const;
    const std::vector<std::shared_ptr<VideoSource>>& sources() const { return m_videoSources; }
    bool aSourceIsRecording() const;

    void registerNewSource(std::shared_ptr<VideoSource> source);
    std::shared_ptr<VideoSource> createAndAddNilSource();
    // Appends empty slots until there are `count` (layouts call it before binding palettes).
    void padSourceCountTo(size_t count);
    // Puts the device in the first empty slot, else in a new slot; answers the source holding it.
    std::shared_ptr<VideoSource> addVideoDeviceAsSource(std::unique_ptr<OVVideoDevice> device);
    void replaceSourceAtIndex(size_t index, std::shared_ptr<VideoSource> newSource);
    void deleteSource(VideoSource* source);
    // The same sources in a new order; palettes stay with slot positions.
    void reorderSourcesToMatchArray(const std::vector<std::shared_ptr<VideoSource>>& order);
    // Stops every source and empties the list (at quit).
    void destroyAllSources();

    // Binding palettes (sub-palettes first, depth first); null unbinds.
    void setSourceForPalette(VideoSourcePalette* palette, VideoSource* source);
    VideoSource* sourceForPalette(const VideoSourcePalette* palette) const;
    static QColor colorAtIndex(uint32_t index);
    std::optional<QColor> sourceColorForPalette(const VideoSourcePalette* palette) const;
    // The number of slots, as a copy a drawing thread may read (the list itself is the main
    // thread's).
    size_t sourceCountForDrawing() const { return m_sourceCountCopy.load(); }

    // Device classes: built-in ones and plug-ins. Plug-ins are searched once, at construction of
    // the shared controller.
    std::vector<OVVideoDevicePlugin> videoDevicePluginClasses() const;
    void loadVideoDevicePlugins(const QStringList& folders);

    // Menus. Submenus fill themselves each time they are about to show.
    QMenu* getSourceMenuForSelectedSource(VideoSource* source, QWidget* parent = nullptr);
    void addSourcesInline(QMenu* menu, VideoSource* source);
    void populateSavedSourceMenu(QMenu* menu);
    void populateSourceMenu(QMenu* menu, const QVariantList& devices);
    void populateReplaceSourceMenu(QMenu* menu, int sourceIndex, const QVariantList& devices);
    // The devices of the live menu: FireWire, then live capture, then plug-ins above version 1.
    QVariantList liveDeviceList() const;
    QVariantList peerlineDeviceList() const;

    // Actions.
    void addNewLiveSourceDevice(const QVariantMap& attributes);
    void replaceSourceWithSource(const QVariantMap& attributes, int sourceIndex);
    void addMovieAtPath(const QString& path);

    // Saved sources.
    bool saveSettingsForSource(VideoSource* source);
    void recallSourceSettings(const QString& path);
    void loadSavedSources();
    const QStringList& savedSources() const { return m_savedSources; }
    // Where saved sources live; tests point it elsewhere.
    void setSavedSourceFolder(const QString& folder) { m_savedSourceFolder = folder; }
    QString savedSourceFolder() const { return m_savedSourceFolder; }

    // The root dictionary a source is saved as.
    static QVariantMap savedSourceDictionary(VideoSource* source);

private:
    // Announces a change of the list, after handing the palettes and drawing threads new copies.
    void postSourceListChanged();
    void publishSourceCopies();
    // The palettes of a source that left the list: bound to nothing a drawing thread may show.
    static void clearSourceCopies(const VideoSource& source);
    std::unique_ptr<OVVideoDevice> makeDevice(const QVariantMap& attributes) const;
    static bool isTileOrInTile(const VideoSourcePalette* palette);
    void addSubmenu(QMenu* menu, const QString& title, const std::function<void(QMenu*)>& fill, bool enabled);

    std::vector<std::shared_ptr<VideoSource>> m_videoSources;
    std::atomic<size_t> m_sourceCountCopy{0};
    std::vector<QString> m_pluginClassNames;
    QStringList m_savedSources;
    QString m_savedSourceFolder;
};

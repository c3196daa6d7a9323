/*
 * Keeps the open video sources in an ordered list of slots and routes changes to the palettes that
 * show them. Menu actions and recalled files become a device, the device is wrapped in a
 * VideoSource, and that source fills an empty slot, replaces an old one or is appended. Palettes
 * are bound through the sources' delegate lists, while each palette also holds a small copy of its
 * slot's state for drawing. That copy goes stale when slots change, so code that edits the list
 * must publish the copies again afterwards.
 */
#include "sources/KTVideoSourceController.h"

#include "foundation/KTLogging.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationCenter.h"
#include "sources/SavedSourceFiles.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoDeviceClasses.h"
#include "sources/VideoSource.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// Root keys of a saved source. savedSourceDictionary() writes them and recallSourceSettings()
// reads them, so renaming one makes files saved earlier lose that part.
const QString kVideoDevice = QStringLiteral("videoDevice");
const QString kVideoSource = QStringLiteral("videoSource");
const QString kSourceType = QStringLiteral("sourceType");
const QString kRecorderArray = QStringLiteral("recorderArray");

// Classes whose devices the live menu lists first, in this order (FireWire, then live capture).
const char* const kLiveDeviceClasses[] = {"AVCVideoDevice", "LiveVideoDevice"};
const char* const kMovieDeviceClass = "MovieVideoDevice";
const char* const kPeerlineDeviceClass = "PeerlineVideoDevice";

// Gives an empty list both when the class is not registered and when it offers no DeviceList
// function, so callers can append the result without a check.
QVariantList deviceListOf(const char* className)
{
    const OVVideoDevicePlugin* plugin = VideoDeviceClasses::deviceClass(QString::fromLatin1(className));
    return plugin && plugin->DeviceList ? plugin->DeviceList() : QVariantList();
}

} // namespace

KTVideoSourceController& KTVideoSourceController::sharedVideoSourceController()
{
    // Made on first use and never freed: sources and menus refer to it for the whole run.
    static KTVideoSourceController* shared = [] {
        // The saved sources are only listed here, not opened. A device is made from one when the
        // user recalls it, by which time the plug-in classes it may name have been registered.
        auto* controller = new KTVideoSourceController;
        controller->loadVideoDevicePlugins(VideoDeviceClasses::defaultPluginFolders());
        controller->loadSavedSources();
        return controller;
    }();
    return *shared;
}

KTVideoSourceController::KTVideoSourceController(QObject* parent)
    : QObject(parent), m_savedSourceFolder(SavedSourceFiles::folder())
{
}

KTVideoSourceController::~KTVideoSourceController() = default;

std::shared_ptr<VideoSource> KTVideoSourceController::sourceAtIndex(size_t index) const
{
    return index < m_videoSources.size() ? m_videoSources[index] : nullptr;
}

int KTVideoSourceController::indexOfSource(const VideoSource* source) const
{
    for (size_t i = 0; i < m_videoSources.size(); ++i) {
        if (m_videoSources[i].get() == source)
            return int(i);
    }
    return -1;
}

bool KTVideoSourceController::aSourceIsRecording() const
{
    return std::any_of(m_videoSources.begin(), m_videoSources.end(),
                       [](const auto& source) { return source->isBeingRecorded(); });
}

void KTVideoSourceController::postSourceListChanged()
{
    publishSourceCopies();
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(VideoSource::kSourceListChanged));
}

// Refreshes the slot count and then the copy held by each bound palette. A slot's colour depends
// on its index, so after an insertion, removal or reorder the copies of unchanged sources must be
// written again too.
void KTVideoSourceController::publishSourceCopies()
{
    m_sourceCountCopy.store(m_videoSources.size());
    for (size_t i = 0; i < m_videoSources.size(); ++i) {
        const VideoSource& source = *m_videoSources[i];
        const VideoSourcePalette::SourceCopy copy{source.videoDevice() != nullptr, colorAtIndex(uint32_t(i))};
        for (VideoSourcePalette* palette : source.paletteDelegates())
            palette->setSourceCopy(copy);
    }
}

// Covers palettes that publishSourceCopies() no longer reaches, because their source is not in the
// list any more. Without it they would keep the old slot's colour and device flag.
void KTVideoSourceController::clearSourceCopies(const VideoSource& source)
{
    for (VideoSourcePalette* palette : source.paletteDelegates())
        palette->setSourceCopy({});
}

void KTVideoSourceController::registerNewSource(std::shared_ptr<VideoSource> source)
{
    if (!source)
        return;
    // Null is refused above, and the other paths that fill slots also put in real objects. The
    // loops over the list rely on this and dereference each entry unchecked.
    m_videoSources.push_back(std::move(source));
    postSourceListChanged();
}

std::shared_ptr<VideoSource> KTVideoSourceController::createAndAddNilSource()
{
    auto source = std::make_shared<VideoSource>();
    registerNewSource(source);
    return source;
}

void KTVideoSourceController::padSourceCountTo(size_t count)
{
    // Never shrinks the list: with 3 slots, a count of 5 appends two and a count of 2 appends
    // none. The slots are pushed directly rather than through registerNewSource(), so the change
    // is announced once and not once per slot.
    while (m_videoSources.size() < count)
        m_videoSources.push_back(std::make_shared<VideoSource>());
    postSourceListChanged();
}

// Takes ownership of the device. With slots A, empty, B it lands at index 1 and the list stays
// three long; with no empty slot it is appended. The empty VideoSource is exchanged for a new one
// through replaceSourceAtIndex(), which moves the bound palettes and alert monitors across, so
// pointers to the old empty source must not be kept.
std::shared_ptr<VideoSource> KTVideoSourceController::addVideoDeviceAsSource(std::unique_ptr<OVVideoDevice> device)
{
    for (size_t i = 0; i < m_videoSources.size(); ++i) {
        if (m_videoSources[i]->videoDevice())
            continue;
        // An empty slot: palettes bound to it now show the device.
        m_videoSources[i]->stop();
        auto source = std::make_shared<VideoSource>();
        source->setVideoDevice(std::move(device));
        replaceSourceAtIndex(i, source);
        return source;
    }
    auto source = std::make_shared<VideoSource>();
    source->setVideoDevice(std::move(device));
    registerNewSource(source);
    return source;
}

// Looks at the palette and its direct parent only; a palette nested two levels below a tile does
// not count as part of it. The palette must not be null.
bool KTVideoSourceController::isTileOrInTile(const VideoSourcePalette* palette)
{
    if (palette->isSourceBarTile())
        return true;
    const VideoSourcePalette* parent = palette->parentPalette();
    return parent && parent->isSourceBarTile();
}

void KTVideoSourceController::replaceSourceAtIndex(size_t index, std::shared_ptr<VideoSource> newSource)
{
    if (index >= m_videoSources.size() || !newSource) {
        KTLOG(KTLogging::Error, "cannot replace source %zu of %zu", index, m_videoSources.size());
        return;
    }
    // Holds a reference of its own, because the slot is overwritten further down while the old
    // source is still needed for clearing its palettes.
    const std::shared_ptr<VideoSource> oldSource = m_videoSources[index];
    // The recorders change hands before the old source stops: stopping (and later destroying) it
    // detaches the recorders it still holds, which would cut them off the new source.
    if (newSource->videoDevice() && newSource->videoDevice()->isRecordable()) {
        for (const auto& recorder : oldSource->takeRecorders()) {
            recorder->setSource(newSource.get());
            newSource->addRecorder(recorder);
        }
    }
    oldSource->stop();
    // Palettes move while the old source is still in the list: setSourceForPalette() unbinds only
    // from listed sources, so exchanging the slot first would leave them bound to both. Tiles
    // belong to the old source and are not moved.
    for (VideoSourcePalette* palette : oldSource->paletteDelegates()) {
        if (!isTileOrInTile(palette))
            setSourceForPalette(palette, newSource.get());
    }
    // Alert monitors follow the slot whether or not the new device can be recorded, unlike the
    // recorders above.
    for (VideoSourceAlertMonitor* monitor : oldSource->alertMonitorDelegates()) {
        monitor->setSource(newSource.get());
        newSource->addAlertMonitorToDelegates(monitor);
    }
    m_videoSources[index] = std::move(newSource);
    // Only the palettes left behind, the old source's tiles, are still bound to it here. The moved
    // ones got an empty copy while the new source had no index yet, and the publish that follows
    // fills it in.
    clearSourceCopies(*oldSource);
    postSourceListChanged();
}

void KTVideoSourceController::deleteSource(VideoSource* source)
{
    const int index = indexOfSource(source);
    if (index < 0)
        return;
    // Keeps the source alive to the end of the method; the list may hold the last other reference,
    // and it is dropped below.
    const std::shared_ptr<VideoSource> keep = m_videoSources[size_t(index)];
    keep->stop();
    const auto palettes = keep->paletteDelegates();
    // The source's own tile (its picture and meter) goes with it; other palettes keep the slot.
    const bool usedElsewhere =
        std::any_of(palettes.begin(), palettes.end(), [](VideoSourcePalette* palette) { return !isTileOrInTile(palette); });
    // A source with a device that is shown outside its tile leaves an empty slot, so later slots
    // keep their index and colour. Deleting that empty slot afterwards takes the other branch and
    // removes it, moving the later slots down by one.
    if (keep->videoDevice() && usedElsewhere) {
        // The slot stays, empty, with its palettes.
        auto empty = std::make_shared<VideoSource>();
        for (VideoSourcePalette* palette : palettes) {
            if (!isTileOrInTile(palette))
                setSourceForPalette(palette, empty.get());
        }
        m_videoSources[size_t(index)] = std::move(empty);
    } else {
        m_videoSources.erase(m_videoSources.begin() + index);
    }
    clearSourceCopies(*keep);
    postSourceListChanged();
}

void KTVideoSourceController::reorderSourcesToMatchArray(const std::vector<std::shared_ptr<VideoSource>>& order)
{
    auto sorted = [](std::vector<std::shared_ptr<VideoSource>> list) {
        std::sort(list.begin(), list.end());
        return list;
    };
    // Both lists are sorted by pointer and compared, so a missing, foreign or repeated source
    // makes the reorder fail before anything has been touched.
    if (sorted(order) != sorted(m_videoSources)) {
        KTLOG(KTLogging::Error, "reorder refused: not the same sources");
        return;
    }
    // The bindings of all slots are recorded before any palette moves. When A and B swap, slot 0's
    // palettes go to B first; reading B's palettes only then would include them and send them
    // straight back to A.
    std::vector<std::vector<VideoSourcePalette*>> palettesBySlot;
    for (const auto& source : m_videoSources)
        palettesBySlot.push_back(source->paletteDelegates());
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == m_videoSources[i])
            continue;
        for (VideoSourcePalette* palette : palettesBySlot[i]) {
            if (!isTileOrInTile(palette))
                setSourceForPalette(palette, order[i].get());
        }
    }
    m_videoSources = order;
    publishSourceCopies();
}

void KTVideoSourceController::destroyAllSources()
{
    // At quit: palettes may be gone already, so their copies are left as they are.
    for (const auto& source : m_videoSources)
        source->stop();
    // With the list empty, the publish inside postSourceListChanged() sets the count to 0 and
    // visits no palette, so it cannot touch one that has been destroyed.
    m_videoSources.clear();
    postSourceListChanged();
}

// Binds the palette and everything below it to one source. Children are handled first by
// recursion, and a null source leaves the whole subtree unbound.
void KTVideoSourceController::setSourceForPalette(VideoSourcePalette* palette, VideoSource* source)
{
    if (!palette)
        return;
    for (VideoSourcePalette* child : palette->subPalettes())
        setSourceForPalette(child, source);
    // Removing the palette from every listed source before adding it keeps it bound to at most one
    // of them, and binding it twice to the same source leaves no second entry.
    for (const auto& each : m_videoSources)
        each->removePaletteFromDelegates(palette);
    if (source)
        source->addPaletteToDelegates(palette);
    // A source that is not in the list yet, as during a replacement, has no index and so no
    // colour. The palette gets an empty copy until the next publishSourceCopies().
    const int index = source ? indexOfSource(source) : -1;
    palette->setSourceCopy(index < 0 ? VideoSourcePalette::SourceCopy{}
                                     : VideoSourcePalette::SourceCopy{source->videoDevice() != nullptr,
                                                                      colorAtIndex(uint32_t(index))});
}

VideoSource* KTVideoSourceController::sourceForPalette(const VideoSourcePalette* palette) const
{
    for (const auto& source : m_videoSources) {
        const auto palettes = source->paletteDelegates();
        if (std::find(palettes.begin(), palettes.end(), palette) != palettes.end())
            return source.get();
    }
    return nullptr;
}

QColor KTVideoSourceController::colorAtIndex(uint32_t index)
{
    // Steps the hue by 0.62 of the colour circle and keeps the fraction, so neighbouring slots
    // differ clearly: index 0 gives 0.6, index 1 gives 1.22 and so 0.22, index 2 gives 1.84 and so
    // 0.84.
    const float value = float(index) * 0.62f + 0.6f;
    const float hue = value - std::floor(value);
    return QColor::fromHsvF(hue, 0.6f, 0.2f, 1.0f);
}

std::optional<QColor> KTVideoSourceController::sourceColorForPalette(const VideoSourcePalette* palette) const
{
    // An unbound palette yields a null source, which matches no entry in the list, so the index is
    // -1 and no colour is returned.
    const int index = indexOfSource(sourceForPalette(palette));
    if (index < 0)
        return std::nullopt;
    return colorAtIndex(uint32_t(index));
}

std::vector<OVVideoDevicePlugin> KTVideoSourceController::videoDevicePluginClasses() const
{
    // Loaded plug-ins first, then the built-in classes that list like them.
    std::vector<QString> names = m_pluginClassNames;
    for (const QString& name : VideoDeviceClasses::builtInPluginClassNames())
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    // Names without a registered class are skipped, so the result can be shorter than the list of
    // names. The entries are copies of the registered descriptions.
    std::vector<OVVideoDevicePlugin> classes;
    for (const QString& name : names) {
        if (const OVVideoDevicePlugin* plugin = VideoDeviceClasses::deviceClass(name))
            classes.push_back(*plugin);
    }
    return classes;
}

void KTVideoSourceController::loadVideoDevicePlugins(const QStringList& folders)
{
    for (const QString& name : VideoDeviceClasses::loadVideoDevicePlugins(folders))
        m_pluginClassNames.push_back(name);
}

QVariantList KTVideoSourceController::liveDeviceList() const
{
    QVariantList devices;
    for (const char* className : kLiveDeviceClasses)
        devices += deviceListOf(className);
    // A class takes part only if it reports a version above 1 and can list devices; version 1 and
    // classes with no version function are left out.
    for (const OVVideoDevicePlugin& plugin : videoDevicePluginClasses()) {
        if (plugin.pluginVersion && plugin.pluginVersion() > 1 && plugin.DeviceList)
            devices += plugin.DeviceList();
    }
    return devices;
}

QVariantList KTVideoSourceController::peerlineDeviceList() const
{
    return deviceListOf(kPeerlineDeviceClass);
}

void KTVideoSourceController::addSubmenu(QMenu* menu, const QString& title, const std::function<void(QMenu*)>& fill,
                                         bool enabled)
{
    // The parent menu owns the submenu, and the submenu is also the context of the connection, so
    // the stored fill function goes away together with it.
    auto* submenu = new QMenu(title, menu);
    submenu->setEnabled(enabled);
    // Device lists and saved sources are asked for anew each time the submenu opens.
    connect(submenu, &QMenu::aboutToShow, submenu, [submenu, fill] { fill(submenu); });
    menu->addMenu(submenu);
}

QMenu* KTVideoSourceController::getSourceMenuForSelectedSource(VideoSource* source, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    addSourcesInline(menu, source);
    return menu;
}

void KTVideoSourceController::addSourcesInline(QMenu* menu, VideoSource* source)
{
    // Whether an item replaces or adds, and which slot it aims at, is settled when the menu is
    // built. A menu kept across list changes would act on the old index, so build a new one for
    // each use. The save item instead tracks the source through a QPointer, which turns null if
    // the source is destroyed first.
    const bool hasDevice = source && source->videoDevice();
    const int index = source ? indexOfSource(source) : -1;
    QPointer<VideoSource> target(source);

    QAction* save = menu->addAction(QStringLiteral("Save Source"));
    save->setEnabled(hasDevice);
    connect(save, &QAction::triggered, this, [this, target] {
        if (target)
            saveSettingsForSource(target);
    });

    addSubmenu(menu, QStringLiteral("Recall Saved Source"), [this](QMenu* m) { populateSavedSourceMenu(m); }, true);

    if (hasDevice)
        addSubmenu(menu, tr("Replace With Live Source"),
                   [this, index](QMenu* m) { populateReplaceSourceMenu(m, index, liveDeviceList()); }, true);
    else
        addSubmenu(menu, tr("Add New Live Source"), [this](QMenu* m) { populateSourceMenu(m, liveDeviceList()); }, true);

    auto classItem = [&](const QString& replaceTitle, const QString& addTitle, const char* className) {
        const QVariantMap attributes{{QString::fromLatin1(kDeviceClassKey), QString::fromLatin1(className)}};
        QAction* item = menu->addAction(hasDevice ? replaceTitle : addTitle);
        item->setData(attributes);
        // A class that is not built into this application cannot be opened.
        item->setEnabled(VideoDeviceClasses::deviceClass(QString::fromLatin1(className)) != nullptr);
        connect(item, &QAction::triggered, this, [this, attributes, hasDevice, index] {
            hasDevice ? replaceSourceWithSource(attributes, index) : addNewLiveSourceDevice(attributes);
        });
    };
    classItem(tr("Replace With Movie Source"), tr("Add New Movie Source"), kMovieDeviceClass);

    if (hasDevice)
        addSubmenu(menu, tr("Replace With Peerline Source"),
                   [this, index](QMenu* m) { populateReplaceSourceMenu(m, index, peerlineDeviceList()); }, true);
    else
        addSubmenu(menu, tr("Add Peerline Source"), [this](QMenu* m) { populateSourceMenu(m, peerlineDeviceList()); }, true);

    classItem(tr("Replace With Test Patterns"), tr("Add Test Patterns"), TestPatternVideoDevice::kClassName);
}

void KTVideoSourceController::populateSavedSourceMenu(QMenu* menu)
{
    menu->clear();
    for (const QString& path : m_savedSources) {
        QAction* item = menu->addAction(QFileInfo(path).completeBaseName());
        item->setData(path);
        connect(item, &QAction::triggered, this, [this, path] { recallSourceSettings(path); });
    }
}

// Index -1 stands for no slot, which makes the shared menu code add the chosen device instead of
// replacing one.
void KTVideoSourceController::populateSourceMenu(QMenu* menu, const QVariantList& devices)
{
    populateReplaceSourceMenu(menu, -1, devices);
}

void KTVideoSourceController::populateReplaceSourceMenu(QMenu* menu, int sourceIndex, const QVariantList& devices)
{
    // The same submenu is filled on each opening, so the items of the last time must go first or
    // they would pile up.
    menu->clear();
    if (devices.isEmpty()) {
        // Says why there is nothing to choose rather than opening an empty menu.
        menu->addAction(tr("No devices"))->setEnabled(false);
        return;
    }
    // Read once per filling; the items do not follow a recording that starts or ends while the
    // menu is open.
    const bool recording = aSourceIsRecording();
    for (const QVariant& entry : devices) {
        const QVariantMap attributes = entry.toMap();
        QAction* item = menu->addAction(attributes.value(QString::fromLatin1(kDeviceNameKey)).toString());
        item->setData(attributes);
        // No device may be opened or swapped while anything records.
        item->setEnabled(attributes.value(QString::fromLatin1(kDeviceEnabledKey)).toBool() && !recording);
        connect(item, &QAction::triggered, this, [this, attributes, sourceIndex] {
            sourceIndex >= 0 ? replaceSourceWithSource(attributes, sourceIndex) : addNewLiveSourceDevice(attributes);
        });
    }
}

std::unique_ptr<OVVideoDevice> KTVideoSourceController::makeDevice(const QVariantMap& attributes) const
{
    return VideoDeviceClasses::makeDevice(attributes.value(QString::fromLatin1(kDeviceClassKey)).toString());
}

// Makes the device, starts its setup and adds it to the list only if the setup status is good;
// otherwise the device is destroyed on return. The change notice goes out in both cases, but not
// when the class is unknown.
void KTVideoSourceController::addNewLiveSourceDevice(const QVariantMap& attributes)
{
    std::unique_ptr<OVVideoDevice> device = makeDevice(attributes);
    if (!device)
        return;
    device->setupAsyncWithAttributes(attributes);
    if (device->setupAsyncStatus())
        addVideoDeviceAsSource(std::move(device));
    postSourceListChanged();
}

void KTVideoSourceController::replaceSourceWithSource(const QVariantMap& attributes, int sourceIndex)
{
    // A negative index turns into a huge size_t, which sourceAtIndex() answers with null, so the
    // lookup may safely come before the sign check.
    const std::shared_ptr<VideoSource> old = sourceAtIndex(size_t(sourceIndex));
    if (sourceIndex < 0 || !old)
        return;
    // Stop first, so the device being replaced frees its hardware for the new one.
    old->stop();
    // From here a failure leaves the old source in its slot, but already stopped. The slot changes
    // only once the new device reports a good setup status.
    std::unique_ptr<OVVideoDevice> device = makeDevice(attributes);
    if (!device)
        return;
    device->setupAsyncWithAttributes(attributes);
    if (!device->setupAsyncStatus())
        return;
    auto source = std::make_shared<VideoSource>();
    source->setVideoDevice(std::move(device));
    replaceSourceAtIndex(size_t(sourceIndex), source);
}

void KTVideoSourceController::addMovieAtPath(const QString& path)
{
    std::unique_ptr<OVVideoDevice> device = VideoDeviceClasses::makeDevice(QString::fromLatin1(kMovieDeviceClass));
    if (!device) {
        KTLOG(KTLogging::Routine, "no movie-file device in this build; cannot open %s", qUtf8Printable(path));
        return;
    }
    device->setupAsyncWithAttributes({{QStringLiteral("MoviePath"), path}});
    addVideoDeviceAsSource(std::move(device));
    postSourceListChanged();
}

// An empty map means there is nothing to save, either because the source is null or because its
// slot has no device; saveSettingsForSource() relies on that. The device class name is stored so
// that recall knows which class to make.
QVariantMap KTVideoSourceController::savedSourceDictionary(VideoSource* source)
{
    QVariantMap root;
    OVVideoDevice* device = source ? source->videoDevice() : nullptr;
    if (!device)
        return root;
    QVariantList recorders;
    for (const auto& recorder : source->recorderDelegates())
        recorders << recorder->getStateAsDict();
    root.insert(kVideoDevice, device->getStateAsDict());
    root.insert(kVideoSource, source->getStateAsDict());
    root.insert(kSourceType, device->deviceClassName());
    root.insert(kRecorderArray, recorders);
    return root;
}

bool KTVideoSourceController::saveSettingsForSource(VideoSource* source)
{
    auto alerts = orvane::AlertPresenter::current();
    const QVariantMap root = savedSourceDictionary(source);
    if (root.isEmpty())
        return false;
    if (!QFileInfo(m_savedSourceFolder).isDir() && !QDir().mkpath(m_savedSourceFolder)) {
        KTLOG(KTLogging::Routine, "could not create app support directory");
        alerts->beep();
        return false;
    }
    // The device name may yield no usable file name. That counts as a failed write and leads to
    // the same alert.
    const auto fileName = SavedSourceFiles::fileNameForDeviceName(source->videoDevice()->deviceName());
    const bool written = fileName && SavedSourceFiles::write(m_savedSourceFolder + QLatin1Char('/') + *fileName, root);
    if (!written) {
        alerts->beep();
        orvane::AlertRequest request;
        request.style = orvane::AlertStyle::Warning;
        request.messageText = tr("Error saving source");
        request.informativeText = tr("The source could not be saved because of an error, please try again.");
        request.buttons = QStringList{tr("OK")};
        alerts->runModal(request);
    }
    // Scans the folder again so that the recall submenu, which is filled from m_savedSources,
    // lists the new file.
    loadSavedSources();
    return written;
}

void KTVideoSourceController::recallSourceSettings(const QString& path)
{
    KTLOG(KTLogging::Routine, "recall source: %s", qUtf8Printable(path));
    const auto root = SavedSourceFiles::read(path);
    // Only classes of our own registry are made: the file names a class, it does not choose code.
    std::unique_ptr<OVVideoDevice> device =
        root ? VideoDeviceClasses::makeDevice(root->value(kSourceType).toString()) : nullptr;
    if (!device) {
        if (root)
            KTLOG(KTLogging::Routine, "saved source %s names no known device class", qUtf8Printable(path));
        postSourceListChanged();
        return;
    }
    // The device gets its state before it joins the list, so whoever reacts to the change sees it
    // configured. The source's own state has to wait until addVideoDeviceAsSource() has created
    // the source.
    device->setStateFromDict(root->value(kVideoDevice).toMap());
    const std::shared_ptr<VideoSource> source = addVideoDeviceAsSource(std::move(device));
    source->setStateFromDict(root->value(kVideoSource).toMap());
    for (const QVariant& state : root->value(kRecorderArray).toList()) {
        // No recorder means this build cannot make one, so the remaining states are skipped and
        // the source is recalled without them. Each recorder gets its source before its state, and
        // joins the source only when both are set.
        std::shared_ptr<VideoSourceRecorder> recorder = VideoSource::makeRecorder();
        if (!recorder)
            break;
        recorder->setSource(source.get());
        recorder->setStateFromDict(state.toMap());
        source->addRecorder(recorder);
    }
    postSourceListChanged();
}

void KTVideoSourceController::loadSavedSources()
{
    // Replaces the whole list of paths, so files removed from the folder since the last scan
    // disappear from the menu.
    m_savedSources = SavedSourceFiles::scan(m_savedSourceFolder);
    if (!QFileInfo(m_savedSourceFolder).isDir())
        orvane::AlertPresenter::current()->beep();
}

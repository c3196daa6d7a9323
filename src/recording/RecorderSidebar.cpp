// The recorder's sidebar rows, their menus and the actions behind its buttons.

#include "recording/Recorder.h"

#include "controls/SideBarKeys.h"
#include "foundation/FourCC.h"
#include "foundation/KTLogging.h"
#include "platform/StandardFolders.h"
#include "platform/UserDefaults.h"
#include "sources/VideoSource.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>

namespace {

// Builds the recorder's sidebar as a series of attribute maps and carries out the actions its
// buttons name. registerSidebarItems fills one map per row, ties it to this recorder through
// property names and hands it to registerParameterOfType, with a group's row going in before the
// rows that name that group. Buttons carry this object and a method's name, which lead back to
// setRecordLocation, advancedTranscodeSettings and newAlertItemInList. The last of these goes on
// to addAlertMonitorOfKind, which makes a monitor and attaches it to the current source. The
// folder chooser is one function shared by all recorders, used in place of the system dialog when
// set.
Recorder::FolderChooser& folderChooser()
{
    static Recorder::FolderChooser chooser;
    return chooser;
}

QString chooseFolder(const QString& startFolder)
{
    // An empty chooser falls through to the dialog, so setting an empty one brings the dialog
    // back.
    if (const Recorder::FolderChooser& chooser = folderChooser())
        return chooser(startFolder);
    // A cancelled dialog returns an empty string, which setRecordLocation takes as no choice.
    return QFileDialog::getExistingDirectory(nullptr, QCoreApplication::translate("Recorder", "Record Location"),
                                             startFolder, QFileDialog::ShowDirsOnly);
}

QVariantMap menuItem(const QString& name, int tag, bool enabled)
{
    return {{ItemName, name}, {ItemTag, tag}, {ItemEnabled, enabled}};
}

QStringList enabledWhen(std::initializer_list<const char*> keys)
{
    QStringList list;
    for (const char* key : keys)
        list << QString::fromLatin1(key);
    return list;
}

} // namespace

void Recorder::setFolderChooser(FolderChooser chooser)
{
    folderChooser() = std::move(chooser);
}

QVariantList Recorder::formatMenuItems()
{
    // The tag is what the menu stores for the choice, while installedCode is what the system is
    // asked about. They differ where one codec serves several entries: the three DNxHD entries
    // have tags of their own but all ask for AVdn, so they are enabled or disabled together.
    struct Entry {
        const char* name;
        uint32_t tag;
        uint32_t installedCode; // 0: always enabled
    };
    static const Entry entries[] = {
        {"None", 0, 0},
        {"Uncompressed YCbCr 8bit", FourCC("2vuy"), FourCC("2vuy")},
        {"Uncompressed YCbCr 10bit", FourCC("v210"), FourCC("v210")},
        {"Uncompressed RGB 8bit", FourCC("raw "), FourCC("raw ")},
        {"Uncompressed RGB 10bit", FourCC("r210"), FourCC("r210")},
        {"Apple Intermediate Codec (AIC)", FourCC("icod"), FourCC("icod")},
        {"Apple ProRes 422", FourCC("apcn"), FourCC("apcn")},
        {"Apple ProRes 422 HQ", FourCC("apch"), FourCC("apch")},
        {"Apple ProRes LT", FourCC("apcs"), FourCC("apcs")},
        {"Apple ProRes Proxy", FourCC("apco"), FourCC("apco")},
        {"Apple ProRes 4444", FourCC("ap4h"), FourCC("ap4h")},
        {"DV", FourCC("dv**"), FourCC("dvc ")},
        {"DVCProHD", FourCC("dvh*"), FourCC("dvh2")},
        {"Avid DNxHD 36", FourCC("dnxL"), FourCC("AVdn")},
        {"Avid DNxHD 145", FourCC("dnxM"), FourCC("AVdn")},
        {"Avid DNxHD 220", FourCC("dnxH"), FourCC("AVdn")},
        {"Custom...", kCustomCodec, 0},
    };
    QVariantList items;
    for (const Entry& entry : entries) {
        // A zero code skips the codec query, which keeps "None" and "Custom..." selectable on a
        // machine with no codecs. "DV" has the tag dv** but is enabled only if dvc is supported.
        const bool enabled = !entry.installedCode || supportsCodecType(entry.installedCode);
        items << menuItem(QCoreApplication::translate("Recorder", entry.name), int(entry.tag), enabled);
    }
    return items;
}

QVariantList Recorder::alertFormatMenuItems()
{
    // The tag, not the position, identifies a format: CSV is second in the menu but has tag 0, so
    // "None" needs a constant of its own. Entries can be reordered as long as each keeps its tag.
    static const std::pair<const char*, int> entries[] = {{"None", kAlertFormatNone}, {"CSV", 0},
                                                          {"Final Cut Pro X", 1},    {"Final Cut Pro 7", 2},
                                                          {"HTML", 3},               {"Avid Marker", 4}};
    QVariantList items;
    for (const auto& [name, tag] : entries)
        items << menuItem(QCoreApplication::translate("Recorder", name), tag, true);
    return items;
}

QVariantList Recorder::addAlertMenuItems(const QStringList& kinds)
{
    // The first entry is the pull-down button's face.
    QVariantList items{QVariantMap{{ItemName, QString()}}};
    // Tags count the kinds and not the menu rows, so the first kind has tag 0 although it sits
    // below the face entry. The kind's name goes in untranslated because newAlertItemInList hands
    // the chosen action's text back as the kind.
    for (int i = 0; i < kinds.size(); ++i)
        items << menuItem(kinds[i], i, true);
    return items;
}

void Recorder::registerSidebarItems()
{
    // The upcast makes the variant hold a plain QObject pointer instead of a Recorder pointer. It
    // is a raw pointer, so a row does not keep the recorder alive.
    QObject* self = this;
    const QVariant bind = QVariant::fromValue(self);
    auto row = [&](const char* name, std::initializer_list<const char*> enabled) {
        QVariantMap attributes{{SideBarItemNameKey, QCoreApplication::translate("Recorder", name)},
                               {SideBarItemBindObject, bind}};
        // A row given no keys, such as the "Recorder" and "Tracks" headings, gets no enabled
        // binding at all rather than an empty list.
        if (enabled.size())
            attributes.insert(SideBarItemEnabledBinding, enabledWhen(enabled));
        return attributes;
    };
    const QString transcoding = QStringLiteral("Transcoding");
    const QString recordAlerts = QStringLiteral("Record Alerts");

    registerParameterOfType(QStringLiteral("GroupItem"), row("Recorder", {}));

    QVariantMap location = row("Record Location", {"canAlterRecorderSettings"});
    location.insert(SideBarItemValueBinding, QStringLiteral("captureFolder"));
    location.insert(SideBarItemPathSetButtonTarget, bind);
    // The method is named by a string, so renaming setRecordLocation without changing this text
    // still compiles but leaves the button pointing at the old name.
    location.insert(SideBarItemPathSetButtonAction, QByteArray("setRecordLocation"));
    registerParameterOfType(QStringLiteral("PathFieldItem"), location);

    QVariantMap lock = row("Lock To Camera", {"canLockToRecord", "canAlterRecorderSettings"});
    lock.insert(SideBarItemValueBinding, QStringLiteral("lockToCameraRecord"));
    registerParameterOfType(QStringLiteral("CheckBoxItem"), lock);

    QVariantMap preset = row("Preset Duration", {"canAlterRecorderSettings", "canPreSetDurationForCurrentFormat"});
    preset.insert(SideBarItemValueBinding, QStringLiteral("presetRecordDuration"));
    registerParameterOfType(QStringLiteral("TimeCodeFieldItem"), preset);

    // The group's name is its label, which the rows below use to find it.
    QVariantMap transcode = row("Transcoding", {"canTranscode", "canAlterRecorderSettings"});
    // Replaces the translated name that row() put in. The rows below carry this same untranslated
    // string as their GroupName, and under a translation the two would no longer match.
    transcode.insert(SideBarItemNameKey, transcoding);
    transcode.insert(SideBarItemValueBinding, QStringLiteral("enableTranscode"));
    registerParameterOfType(QStringLiteral("CheckBoxGroupItem"), transcode);

    // A menu row inside a group, its entry's tag written to `key`.
    auto popUpInGroup = [&](const char* name, const QString& group, const char* key, const QVariantList& menu) {
        QVariantMap popUp = row(name, {"canAlterRecorderSettings"});
        popUp.insert(GroupName, group);
        popUp.insert(SideBarItemTagBinding, QString::fromLatin1(key));
        popUp.insert(SideBarItemMenuItems, menu);
        registerParameterOfType(QStringLiteral("PopupItem"), popUp);
    };
    // The menu is built once here, so its enabled flags are the answers supportsCodecType gave at
    // registration.
    popUpInGroup("Format", transcoding, "transcodeCodec", formatMenuItems());

    QVariantMap advanced = row("Advanced", {"canAlterRecorderSettings"});
    advanced.insert(GroupName, transcoding);
    advanced.insert(SideBarItemPathSetButtonTarget, bind);
    advanced.insert(SideBarItemPathSetButtonAction, QByteArray("advancedTranscodeSettings"));
    registerParameterOfType(QStringLiteral("ButtonItem"), advanced);

    registerParameterOfType(QStringLiteral("GroupItem"), row("Tracks", {}));
    const std::pair<const char*, const char*> tracks[] = {
        {"Record Video", "recordVideo"}, {"Record Audio", "recordAudio"}, {"Record Timecode", "recordTimecode"}};
    for (const auto& [name, key] : tracks) {
        QVariantMap track = row(name, {"canAlterRecorderSettings"});
        track.insert(SideBarItemValueBinding, QString::fromLatin1(key));
        registerParameterOfType(QStringLiteral("CheckBoxItem"), track);
    }

    QVariantMap alerts = row("Record Alerts", {"canAlterRecorderSettings"});
    alerts.insert(SideBarItemNameKey, recordAlerts);
    alerts.insert(SideBarItemValueBinding, QStringLiteral("recordAlerts"));
    registerParameterOfType(QStringLiteral("CheckBoxGroupItem"), alerts);

    popUpInGroup("Alert Format", recordAlerts, "alertFormat", alertFormatMenuItems());

    // The monitor kinds are read once, now.
    const auto services = clipListServices();
    // Built without row(), so it has neither a bind object nor an enabled binding. Without
    // services the menu holds just the blank face entry.
    QVariantMap addAlert{{SideBarItemNameKey, QString()},
                         {GroupName, recordAlerts},
                         {SideBarItemButtonNameKey, QCoreApplication::translate("Recorder", "Add Alert")},
                         {SideBarItemPathSetButtonTarget, bind},
                         {SideBarItemPathSetButtonAction, QByteArray("newAlertItemInList")},
                         {SideBarItemMenuItems, addAlertMenuItems(services ? services->alertMonitorKinds() : QStringList())}};
    registerParameterOfType(QStringLiteral("ButtonMenuGroupItem"), addAlert);
}

void Recorder::setRecordLocation(QObject*)
{
    // The panel starts in the user's default record folder, not this recorder's.
    const QString start = orvane::StandardFolders::expandTilde(
        orvane::UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("DefaultRecordFolder")));
    const QString chosen = chooseFolder(start);
    // Cancelling leaves both the folder and the name as they were.
    if (chosen.isEmpty())
        return;
    setCaptureFolder(chosen);
    // The name is made unique again when the next recording starts.
    setCaptureName(baseName());
}

void Recorder::newAlertItemInList(QObject* sender)
{
    // A null sender or one that is not a menu action casts to null and is ignored.
    const auto* action = qobject_cast<QAction*>(sender);
    if (!action)
        return;
    addAlertMonitorOfKind(action->text());
}

// Drops the sender that comes with a button's action and calls the overload without arguments.
void Recorder::advancedTranscodeSettings(QObject*)
{
    advancedTranscodeSettings();
}

// Returns null when there is no source, no services or no monitor for the kind, and in those cases
// nothing has been registered or attached.
RecordingAlertMonitor* Recorder::addAlertMonitorOfKind(const QString& kind, const QVariantMap* state)
{
    // The pointer is loaded once, so the check, the monitor's creation and the attachment all use
    // the same source even if m_source changes meanwhile.
    VideoSource* source = m_source.load();
    const auto services = clipListServices();
    if (!source || !services)
        return nullptr;
    RecordingAlertMonitor* monitor = services->makeAlertMonitor(kind, source);
    if (!monitor) {
        KTLOG(1, "no alert monitor of kind %s", qUtf8Printable(kind));
        return nullptr;
    }
    // Controls come first, then any saved state, and the source last, so the monitor is set up
    // before it joins the source's delegates. A monitor added from the menu has no saved state and
    // keeps its initial settings.
    monitor->registerControls(this);
    if (state)
        monitor->setStateFromDict(*state);
    source->addAlertMonitorToDelegates(monitor);
    return monitor;
}

void Recorder::setEnableLogging(bool enable)
{
    // The exchange returns the old value in one atomic step, so setting true twice emits
    // stateChanged once, even when two threads do it together.
    if (m_enableLogging.exchange(enable) != enable)
        emit stateChanged();
}

// The sidebar rows of a DeckLink source: three check-box groups (Video, Audio, Timecode) and their
// controls, each bound to a property of the device. The menus' enabling is fixed here from what
// the card answers and not refreshed later.

#include "controls/SideBarKeys.h"
#include "foundation/FourCC.h"
#include "sources/BlackMagicVideoDevice.h"

namespace {

// One row of a fixed popup. The tag is what menu() stores under ItemTag and passes to the enabling
// test; a tag of 0 is never tested, which is how the separators stay out of it.
struct MenuEntry {
    const char* name; // "-" is a separator
    uint32_t tag;
};

const MenuEntry kVideoConnections[] = {{"SDI", 1},        {"HDMI", 2},        {"Optical SDI", 4},
                                       {"Component", 8},  {"Composite", 16},  {"S-Video", 32}};

// Case matters in these codes: "hp50" is 720p50 and "Hp50" is 1080p50, and the 59 and 60 codes
// pair up the same way. A slip in the capital selects another valid mode instead of failing.
const MenuEntry kDisplayModes[] = {
    {"NTSC", FourCC("ntsc")},         {"NTSC 23.98", FourCC("nt23")}, {"PAL", FourCC("pal ")},
    {"NTSCp", FourCC("ntsp")},        {"PALp", FourCC("palp")},       {"-", 0},
    {"720p50", FourCC("hp50")},       {"720p59.94", FourCC("hp59")},  {"720p60", FourCC("hp60")},
    {"-", 0},                         {"1080p23.98", FourCC("23ps")}, {"1080p24", FourCC("24ps")},
    {"1080p25", FourCC("Hp25")},      {"1080p29.97", FourCC("Hp29")}, {"1080p30", FourCC("Hp30")},
    {"1080i50", FourCC("Hi50")},      {"1080i59.94", FourCC("Hi59")}, {"1080i60", FourCC("Hi60")},
    {"1080p50", FourCC("Hp50")},      {"1080p59.94", FourCC("Hp59")}, {"1080p60", FourCC("Hp60")},
    {"-", 0},                         {"2Kp23.98", FourCC("2k23")},   {"2Kp24", FourCC("2k24")},
    {"2Kp25", FourCC("2k25")},        {"-", 0},                       {"4Kp23.98", FourCC("4k23")},
    {"4Kp24", FourCC("4k24")},        {"4Kp25", FourCC("4k25")},      {"4Kp29.97", FourCC("4k29")},
    {"4Kp30", FourCC("4k30")}};

const MenuEntry kCodecs[] = {{"8-bit YUV", FourCC("2vuy")}, {"10-bit YUV", FourCC("v210")}, {"10-bit RGB", FourCC("r210")}};
const MenuEntry kAudioConnections[] = {{"Embedded", FourCC("embd")}, {"AES/EBU", FourCC("aes ")}, {"Analog", FourCC("anlg")}};
const MenuEntry kChannelCounts[] = {{"2", 2}, {"8", 8}, {"16", 16}};
const MenuEntry kTimecodeSources[] = {{"None", BlackMagicVideoDevice::kTimecodeNone},
                                      {"RP 188", BlackMagicVideoDevice::kTimecodeRP188},
                                      {"Serial", BlackMagicVideoDevice::kTimecodeSerial}};
// The tags fall from 8 to 1 as the rates rise, so they are neither row positions nor rates. Rows
// may be reordered, but a changed tag changes what deckControlFrameRate means.
const MenuEntry kTimecodeRates[] = {{"23.98", 8}, {"24", 7}, {"25", 6}, {"29.97", 5},
                                    {"30", 4},    {"50", 3}, {"59.94", 2}, {"60", 1}};

// Turns a table into the item list of a popup; the array is taken by reference so that its length
// is deduced. The enabling test runs here, once per tagged row, and only its answer is stored.
// Without a test the rows carry no ItemEnabled key at all.
template <size_t N>
QVariantList menu(const MenuEntry (&entries)[N], const std::function<bool(uint32_t)>& enabled = {})
{
    QVariantList items;
    for (const MenuEntry& entry : entries) {
        // The tag is widened to a signed 64-bit value, which holds every uint32_t without turning
        // negative.
        QVariantMap item{{QString::fromLatin1(ItemName), QString::fromLatin1(entry.name)},
                         {QString::fromLatin1(ItemTag), qlonglong(entry.tag)}};
        if (enabled && entry.tag != 0)
            item.insert(QString::fromLatin1(ItemEnabled), enabled(entry.tag));
        items << item;
    }
    return items;
}

} // namespace

// Builds each row as an attribute map and hands it to the source delegate, which must therefore be
// set before this is called. Properties are named by strings, so renaming one in the class without
// changing it here still compiles.
void BlackMagicVideoDevice::registerSidebarParameters()
{
    OVVideoDeviceDelegate* delegate = m_sourceDelegate;
    const QVariant self = QVariant::fromValue<QObject*>(this);
    // Shared part of every row: label, bound object, enabling properties and group. It captures by
    // reference, which is fine only because it is called within this function and not kept.
    auto item = [&](const char* kind, const char* label, QStringList enabled, const char* group, QVariantMap extra) {
        QVariantMap attributes{{QString::fromLatin1(SideBarItemNameKey), tr(label)},
                               {QString::fromLatin1(SideBarItemBindObject), self}};
        // A single property name is stored as a plain string and several as a string list, so the
        // reader of this key has to accept both forms.
        if (!enabled.isEmpty())
            attributes.insert(QString::fromLatin1(SideBarItemEnabledBinding),
                              enabled.size() == 1 ? QVariant(enabled.first()) : QVariant(enabled));
        // Null for the three check-box groups themselves. Unlike the label, the group name is not
        // translated, so it stays the same in every language.
        if (group)
            attributes.insert(QString::fromLatin1(GroupName), QString::fromLatin1(group));
        // Merged last, so a key in extra replaces an equal one set above.
        attributes.insert(extra);
        delegate->registerParameterOfType(QString::fromLatin1(kind), attributes);
    };
    auto value = [](const char* property) {
        return QVariantMap{{QString::fromLatin1(SideBarItemValueBinding), QString::fromLatin1(property)}};
    };
    // For popups with a fixed list: the property is bound to the tag, not to the row's text or
    // position.
    auto popup = [](const char* property, const QVariantList& items) {
        return QVariantMap{{QString::fromLatin1(SideBarItemTagBinding), QString::fromLatin1(property)},
                           {QString::fromLatin1(SideBarItemMenuItems), items}};
    };
    const QString canAlter = QStringLiteral("canAlterDeviceSettings");
    const QString video = QStringLiteral("enableVideo");
    const QString audio = QStringLiteral("enableAudio");
    const QString timecode = QStringLiteral("enableTimecode");

    item("CheckBoxGroupItem", "Video", {canAlter}, nullptr, value("enableVideo"));
    item("TextFieldItem", "Device", {video, canAlter}, "Video", value("deviceName"));
    // The test captures this but is called only while menu() builds the list, so no callback to
    // the device outlives this call.
    item("PopupItem", "Input", {canAlter}, "Video",
         popup("selectedVideoConnection", menu(kVideoConnections, [this](uint32_t tag) { return supportsVideoConnection(tag); })));
    // Enabled by its own property instead of canAlterDeviceSettings, as is Auto Format below.
    item("PopupItem", "Format", {QStringLiteral("enableFormatSelection")}, "Video",
         popup("selectedVideoInput", menu(kDisplayModes, [this](uint32_t tag) { return supportsVideoMode(tag); })));
    item("CheckBoxItem", "Auto Format", {QStringLiteral("supportsAutoDetect")}, "Video", value("enableAutoformatDetection"));
    item("PopupItem", "Codec", {canAlter}, "Video", popup("selectedVideoFormat", menu(kCodecs)));
    // Both restart the input: not while recording.
    item("CheckBoxItem", "1080p not PsF", {canAlter}, "Video", value("usePnotPSF"));
    item("CheckBoxGroupItem", "Audio", {canAlter}, nullptr, value("enableAudio"));
    item("PopupItem", "Input", {canAlter}, "Audio", popup("selectedAudioConnection", menu(kAudioConnections)));
    item("PopupItem", "Channel Count", {canAlter}, "Audio", popup("audioChannelCount", menu(kChannelCounts)));
    // The slider is tied to enableAudio alone, so unlike the other Audio rows it does not depend
    // on canAlterDeviceSettings. Its range of 0.0 to 1.0 is added to the map that value()
    // returned.
    QVariantMap preview = value("previewVolume");
    preview.insert(QString::fromLatin1(SideBarItemMinValue), 0.0);
    preview.insert(QString::fromLatin1(SideBarItemMaxValue), 1.0);
    item("SliderItem", "Preview", {audio}, "Audio", preview);
    item("CheckBoxGroupItem", "Timecode", {canAlter}, nullptr, value("enableTimecode"));
    item("PopupItem", "Source", {canAlter}, "Timecode", popup("selectedTimecodeSource", menu(kTimecodeSources)));
    // The ports are not a fixed table, so this row binds its contents to serialPortList and its
    // choice to serialPortName by object, with no tags. Three properties govern its enabling,
    // which makes it a string list in the attributes.
    item("PopupItem", "Port", {timecode, QStringLiteral("enableSerialPort"), canAlter}, "Timecode",
         {{QString::fromLatin1(SideBarItemContentsBinding), QStringLiteral("serialPortList")},
          {QString::fromLatin1(SideBarItemObjectBinding), QStringLiteral("serialPortName")}});
    // The label "Format" is also used in the Video group, as "Input" is in both Video and Audio;
    // the group name and the bound property tell such rows apart.
    item("PopupItem", "Format", {timecode, canAlter}, "Timecode", popup("deckControlFrameRate", menu(kTimecodeRates)));
}

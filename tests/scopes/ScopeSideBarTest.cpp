// The sidebar rows of the scopes: the rows each palette and its graticule register, in order, and
// that every key a row binds, enables or shows by names a property of the object it binds to (a
// misspelt or missing property leaves a control dead without any error), and that the Reset
// buttons reach an invokable method.

#include "controls/SideBarItem.h"
#include "controls/SideBarKeys.h"
#include "scopes/HMLBalancePaletteContent.h"
#include "scopes/HistogramPaletteContent.h"
#include "scopes/ThreeDeePaletteContent.h"
#include "scopes/VectorscopePaletteContent.h"
#include "scopes/VectorscopePaletteGrats.h"
#include "scopes/WaveFormPaletteContent.h"

#include <gtest/gtest.h>

#include <QMetaMethod>

namespace {

// Keeps the attributes it was made with.
class RecordedRow : public SideBarItem {
public:
    // The base and the member are both initialised from the parameter, which shares the member's
    // name, so the row behaves as a normal item and still holds its full map for rowsOf to read.
    explicit RecordedRow(const QVariantMap& attributes) : SideBarItem(attributes), attributes(attributes) {}
    QVariantMap attributes;
};

// SetUp registers a recording factory for each name here, and rowsOf looks the recorded kind up in
// the same list. A palette that starts using another kind of row needs its name added. The entries
// are string literals, so the pointers the factories capture stay valid for the whole run.
const char* const kKinds[] = {"GroupItem",   "PopupItem",     "SliderItem",           "CheckBoxItem",
                              "TextFieldItem", "SourceItem", "CheckBoxAndButtonItem"};

// "Kind:Label" of every row the palette shows (its own, then its graticule's), checking the keys.
QStringList rowsOf(OrvanePalette& palette)
{
    // The property checks below report failures without stopping, so one pass covers each row and
    // still returns the list for the caller to compare.
    QStringList rows;
    for (const SideBarItemPtr& item : palette.parameterSideBarControlsForDisplaySession(1)) {
        // The cast succeeds only for rows made by the factories of SetUp. Another kind is reported
        // here and left out of the list, so the caller's comparison shows the gap as well.
        const auto* row = dynamic_cast<RecordedRow*>(item.get());
        if (!row) {
            ADD_FAILURE() << "a row of an unexpected kind";
            continue;
        }
        const QVariantMap& a = row->attributes;
        const QString label = a.value(QString::fromLatin1(SideBarItemNameKey)).toString();
        // The kind stays empty if the recorded one is not in kKinds, and the entry then reads
        // ":Label", which matches no expected row.
        QString kind;
        for (const char* k : kKinds)
            if (a.value(QStringLiteral("recordedKind")).toString() == QLatin1String(k))
                kind = QString::fromLatin1(k);
        rows << kind + ":" + label;
        // The object may be null at this point; it is required only once a binding key below turns
        // out to be set, so rows that bind nothing pass without one.
        QObject* bound = SideBarItem::bindObjectOf(a);
        for (const char* key : {SideBarItemValueBinding, SideBarItemTagBinding, SideBarItemIndexBinding,
                                SideBarItemEnabledBinding, SideBarItemVisibleBinding}) {
            // A missing key gives an invalid QVariant, whose string is empty, so absent and empty
            // bindings are skipped alike.
            const QString property = a.value(QString::fromLatin1(key)).toString();
            if (property.isEmpty())
                continue;
            EXPECT_TRUE(bound) << label.toStdString();
            if (bound) {
                // indexOfProperty also searches the base classes and returns -1 for an unknown
                // name, so an inherited property is accepted and a misspelt one is not.
                EXPECT_GE(bound->metaObject()->indexOfProperty(property.toLatin1().constData()), 0)
                    << label.toStdString() << ": " << key << " names " << property.toStdString();
            }
        }
        // The action is stored as a bare method name, without parentheses, and only rows that
        // carry one are checked.
        const QByteArray action = a.value(QString::fromLatin1(SideBarItemPathSetButtonAction)).toByteArray();
        if (!action.isEmpty()) {
            auto* target = a.value(QString::fromLatin1(SideBarItemPathSetButtonTarget)).value<QObject*>();
            // indexOfMethod wants a full signature, hence the added "()": an action "reset" is
            // looked up as "reset()". A method that takes arguments, or one unknown to the
            // meta-object system, is not found. A missing target converts to a null pointer and
            // fails here too.
            EXPECT_TRUE(target && target->metaObject()->indexOfMethod(action + "()") >= 0) << action.toStdString();
        }
    }
    return rows;
}

class ScopeSideBar : public ::testing::Test {
protected:
    // The factories must be in place before a palette is asked for its rows, and SetUp runs ahead
    // of each test body.
    void SetUp() override
    {
        for (const char* kind : kKinds)
            SideBarItem::addNewSideBarItemClass(QString::fromLatin1(kind), [kind](const QVariantMap& attributes) {
                // The incoming map is const, so the kind is added to a copy. All factories build
                // the same class, which makes this entry the only trace of which one was called.
                QVariantMap a = attributes;
                a.insert(QStringLiteral("recordedKind"), QString::fromLatin1(kind));
                return SideBarItem::adopt(new RecordedRow(a));
            });
    }
};

// These rows are shared by the waveform, vectorscope and HML balance. The two trace scopes with
// further rows between the "Graticules" header and "Grat Intensity" spell that group out instead
// of using kGratIntensityRows.
const QStringList kEnvelopeRows{"GroupItem:Envelopes", "CheckBoxItem:Instantaneous", "CheckBoxAndButtonItem:Peak"};
const QStringList kGratIntensityRows{"GroupItem:Graticules", "SliderItem:Grat Intensity"};

} // namespace

// Whole lists are compared, so an extra, missing or moved row fails. Order also tells equal labels
// apart: the waveform has two "PopupItem:Scale" rows, one of its own and one after the
// "Graticules" header.
TEST_F(ScopeSideBar, EveryScopeRegistersItsRowsBoundToRealProperties)
{
    struct Case {
        const char* what;
        std::shared_ptr<OrvanePalette> palette;
        QStringList rows;
    };
    // All six palettes are built with the array, so they exist side by side before the first one
    // is checked.
    const Case cases[] = {
        {"waveform", std::make_shared<WaveFormPaletteContent>(),
         QStringList{"GroupItem:Waveform", "PopupItem:Mode", "PopupItem:Sampling", "SliderItem:Intensity",
                     "PopupItem:Scale", "GroupItem:Filtering", "PopupItem:Filter"} +
             kEnvelopeRows + QStringList{"GroupItem:Graticules", "PopupItem:Scale", "SliderItem:Grat Intensity"}},
        {"vectorscope", std::make_shared<VectorscopePaletteContent>(),
         QStringList{"GroupItem:Vectorscope", "PopupItem:Mode", "PopupItem:Sampling", "PopupItem:Colorspace",
                     "SliderItem:Intensity", "PopupItem:Zoom"} +
             kEnvelopeRows +
             QStringList{"GroupItem:Graticules", "PopupItem:Grat Style", "CheckBoxItem:Show Flesh Line",
                         "CheckBoxItem:Show Targets", "CheckBoxItem:Show Hue Line", "SliderItem:Hue", "SliderItem:Power",
                         "SliderItem:Grat Intensity"}},
        {"HML balance", std::make_shared<HMLBalancePaletteContent>(),
         QStringList{"GroupItem:HML Balance", "PopupItem:Mode", "PopupItem:Sampling", "SliderItem:Intensity",
                     "SliderItem:Zoom", "GroupItem:Luma Thresholds", "TextFieldItem:Low", "TextFieldItem:High"} +
             kEnvelopeRows + kGratIntensityRows},
        {"luma histogram", std::make_shared<LumaHistogramContent>(),
         QStringList{"GroupItem:Histogram", "PopupItem:Sampling", "PopupItem:Scaling"} + kGratIntensityRows},
        {"RGB histogram", std::make_shared<RGBHistogramContent>(),
         QStringList{"GroupItem:RGB Histogram", "PopupItem:RGB Transform", "PopupItem:Layout", "PopupItem:Sampling",
                     "PopupItem:Scaling"} +
             kGratIntensityRows},
        {"3-D preview", std::make_shared<ThreeDeePaletteContent>(),
         QStringList{"GroupItem:3D Preview", "SourceItem:Left Source", "SourceItem:Right Source",
                     "PopupItem:Preview Format"}},
    };
    for (const auto& c : cases) {
        // The trace names the scope in failures raised inside rowsOf too, where the row label
        // alone could belong to several palettes.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rowsOf(*c.palette), c.rows);
        c.palette->closePalette();
    }
}

// setProperty returns true only for a declared property that accepted the value; an undeclared
// name becomes a dynamic property and returns false. Reading back through the C++ getter then
// shows that the write reached the real state.
TEST_F(ScopeSideBar, BoundPropertiesWriteThroughTheSetters)
{
    VectorscopePaletteContent vectorscope;
    EXPECT_TRUE(vectorscope.setProperty("mode", 1));
    EXPECT_EQ(vectorscope.mode(), 1);
    // This relies on mode 1 having been set just above.
    EXPECT_FALSE(vectorscope.property("intensityEnabled").toBool()) << "Intensity is for Weighted only";
    EXPECT_TRUE(vectorscope.graticule()->setProperty("showHueLine", true));
    EXPECT_TRUE(vectorscope.graticule()->showHueLine());
    vectorscope.closePalette();

    HMLBalancePaletteContent hml;
    EXPECT_TRUE(hml.setProperty("lowIREThreshold", 20));
    EXPECT_EQ(hml.lowIREThreshold(), 20);
    hml.closePalette();

    // The source rows hand over open sources only; a still offered anyway chooses no source.
    ThreeDeePaletteContent threeDee;
    // The write itself must succeed although the default selection holds no source; the eye simply
    // ends up null.
    EXPECT_TRUE(threeDee.setProperty("leftEyeSource", QVariant::fromValue(SelectedVideoSource{})));
    EXPECT_EQ(threeDee.leftEyeSource(), nullptr);
    // 3 is the highest format: the drawing tests expect a saved 9 to be restored as 3.
    EXPECT_TRUE(threeDee.setProperty("formatType", 3));
    EXPECT_EQ(threeDee.formatType(), 3);
    threeDee.closePalette();
}

/*
 * Tests the rows that pick a video source, show a path or list rows from a producer, and the image
 * well that takes dropped pictures. A source row sits between an installed source list, which
 * supplies its entries, and a host object whose key holds the selection; choices go to the key and
 * changes of the key move the selection. The host counts writes, which exposes a row that answers
 * a notification with a needless write. Source and producer lists send no signal of their own: a
 * row reads them again when a named notification is posted.
 */
#include "Spin.h"

#include "controls/KTDarkButton.h"
#include "controls/KTDarkPopUpButton.h"
#include "controls/KTDarkTextField.h"
#include "controls/OverlayView.h"
#include "controls/PathSourceListSideBarItems.h"
#include "controls/SideBarKeys.h"
#include "controls/SideBarKinds.h"
#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

// The test's own stand-ins for the sources' classes: the controls only pass them around.
class VideoSource {
public:
    QString description;
    bool hasDevice = true;
};
class StillImageVideoSource {
public:
    QImage image;
};

namespace {

// Serves whatever a test puts into the sources vector. Changing the vector tells nobody, so a test
// must post the notification before rows see the change.
class FakeSourceList : public VideoSourceList {
public:
    std::vector<std::shared_ptr<VideoSource>> sources;
    int stillsMade = 0;

    int sourceCount() const override { return int(sources.size()); }
    std::shared_ptr<VideoSource> sourceAtIndex(int i) const override
    {
        // An index outside the list gives null, including a negative one.
        return i >= 0 && size_t(i) < sources.size() ? sources[size_t(i)] : nullptr;
    }
    // Compares addresses, not descriptions, so a source with a familiar name that is not in the
    // list still counts as unknown and gives -1.
    int indexOfSource(const VideoSource* s) const override
    {
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i].get() == s)
                return int(i);
        return -1;
    }
    bool sourceHasDevice(const VideoSource& s) const override { return s.hasDevice; }
    QString sourceDescription(const VideoSource& s) const override { return s.description; }
    std::shared_ptr<StillImageVideoSource> makeStillImageSource(const QImage& image) const override
    {
        // The interface makes this method const, so the count is raised through a cast. This is
        // well defined because the fixture creates the object as non-const.
        ++const_cast<FakeSourceList*>(this)->stillsMade;
        auto still = std::make_shared<StillImageVideoSource>();
        still->image = image;
        return still;
    }
    QImage stillSourceImage(const StillImageVideoSource& still) const override { return still.image; }
};

std::shared_ptr<VideoSource> source(const char* name, bool device = true)
{
    auto s = std::make_shared<VideoSource>();
    s->description = name;
    s->hasDevice = device;
    return s;
}

// Stands for the object whose key a row is bound to. The row reaches the key by its property name,
// so Q_OBJECT and the notify signal are both needed.
class OverlayHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(SelectedVideoSource overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
public:
    SelectedVideoSource overlay() const { return m_overlay; }
    void setOverlay(const SelectedVideoSource& value)
    {
        // No comparison with the old value: each call is counted and announced, even one that
        // changes nothing. The count includes the tests' own calls, which the expected numbers
        // allow for.
        ++writes;
        m_overlay = value;
        emit overlayChanged();
    }
    int writes = 0;

signals:
    void overlayChanged();

private:
    SelectedVideoSource m_overlay;
};

// One solid colour, so two pictures made with the same colour compare equal although they are
// separate images.
QImage picture(QColor colour)
{
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct SourceRowFixture : ::testing::Test {
    static void SetUpTestSuite() { registerBuiltinSideBarKinds(); }
    void SetUp() override
    {
        list = std::make_shared<FakeSourceList>();
        // The source in the middle has no device and gets no entry. Entry numbers and source
        // numbers therefore differ after it, which catches code that mixes them up.
        list->sources = {source("Camera"), source("Empty Slot", false), source("Deck")};
        // The installed list is shared by all rows, so it must be in place before a test makes
        // one. TearDown takes it out again so that nothing leaks into the next test.
        installVideoSourceList(list);
    }
    void TearDown() override { installVideoSourceList(nullptr); }

    // The row is bound to the fixture's host, and the caller holds the only item pointer handed
    // out here. Rows made in a test body are gone before the fixture destroys the host.
    SideBarItemPtr makeRow(bool stills)
    {
        return SideBarItem::sideBarItemOfType(
            "SourceItem", {{SideBarItemNameKey, "Overlay"}, {SideBarItemBindObject, QVariant::fromValue<QObject*>(&host)},
                           {SideBarItemValueBinding, "overlay"}, {allowStillImages, stills}});
    }

    std::shared_ptr<FakeSourceList> list;
    OverlayHost host;
};

SourceSelectionSideBarItem* asSource(const SideBarItemPtr& item)
{
    return dynamic_cast<SourceSelectionSideBarItem*>(item.get());
}

TEST_F(SourceRowFixture, EntriesAreTheSourcesWithADeviceAndChoicesWriteTheSourceShown)
{
    for (bool stills : {true, false}) {
        SideBarItemPtr item = makeRow(stills);
        SourceSelectionSideBarItem* row = asSource(item);
        ASSERT_TRUE(row);
        // Allowing stills adds the image well, 100 more in height, and the leading "Custom Image"
        // entry.
        EXPECT_EQ(row->view()->height(), stills ? 130 : 30);
        EXPECT_EQ(row->well() != nullptr, stills);
        const QStringList expected = stills ? QStringList{"Custom Image", "Camera", "Deck"} : QStringList{"Camera", "Deck"};
        QStringList shown;
        for (int i = 0; i < row->popUp()->count(); ++i)
            shown << row->popUp()->itemText(i);
        EXPECT_EQ(shown, expected);

        // The last entry is "Deck", the controller's third source (the second has no device).
        const int deckEntry = stills ? 2 : 1;
        host.writes = 0;
        row->setSourceSelectedIndex(deckEntry);
        // Entry 2 with stills and entry 1 without both have to lead to the third source, past the
        // one without a device.
        EXPECT_EQ(host.overlay().source, list->sources[2]);
        EXPECT_EQ(row->popUp()->currentIndex(), deckEntry);
        if (stills) {
            row->setSourceSelectedIndex(0);
            EXPECT_TRUE(host.overlay().isEmpty()) << "\"Custom Image\" before any drop writes no source";
        }
        // Clears the key so that the second round does not start from the first round's choice.
        host.setOverlay({});
    }
}

TEST_F(SourceRowFixture, TheHostsKeyMovesTheSelectionWithoutWritingBack)
{
    struct Case {
        bool stills;
        int deck, unknown;
    };
    // For a source the list does not know, a row with stills falls back to entry 0, "Custom
    // Image", while a row without that entry selects nothing, -1.
    for (const Case& c : {Case{true, 2, 0}, Case{false, 1, -1}}) {
        host.setOverlay({list->sources[2], nullptr});
        SideBarItemPtr item = makeRow(c.stills);
        SourceSelectionSideBarItem* row = asSource(item);
        EXPECT_EQ(row->sourceSelectedIndex(), 0) << "a fresh row shows its first entry whatever the key holds";
        // The key already held Deck when the row was made. Emptying it first makes the next write
        // a real change for the row to follow.
        host.setOverlay({});
        host.writes = 0;
        host.setOverlay({list->sources[2], nullptr});
        EXPECT_EQ(row->sourceSelectedIndex(), c.deck);
        EXPECT_EQ(row->popUp()->currentIndex(), c.deck);
        host.setOverlay({source("Elsewhere"), nullptr});
        EXPECT_EQ(row->sourceSelectedIndex(), c.unknown);
        // These are the two setOverlay calls above. A row that wrote its new selection back would
        // raise the count.
        EXPECT_EQ(host.writes, 2) << "nothing written back";
    }
}

TEST_F(SourceRowFixture, ADroppedPictureBecomesTheStillSourceAndAStillSetElsewhereIsWrittenBackOnce)
{
    SideBarItemPtr item = makeRow(true);
    SourceSelectionSideBarItem* row = asSource(item);
    // Starts from an ordinary source, so the picture set next also has to move the selection to
    // "Custom Image".
    row->setSourceSelectedIndex(1);
    row->well()->setImage(picture(Qt::red));
    ASSERT_TRUE(host.overlay().still);
    EXPECT_EQ(host.overlay().still->image, picture(Qt::red));
    EXPECT_EQ(row->sourceSelectedIndex(), 0);
    // The row keeps the very object it wrote to the host, not a second still of the same picture.
    EXPECT_EQ(row->stillStore(), host.overlay().still);

    host.writes = 0;
    list->stillsMade = 0;
    auto elsewhere = std::make_shared<StillImageVideoSource>();
    elsewhere->image = picture(Qt::blue);
    // The new key value puts the blue picture into the well, and the row then makes one still from
    // it and writes that to the host. This write is announced as well; the row must stop there, or
    // the two would answer each other without end.
    host.setOverlay({nullptr, elsewhere});
    EXPECT_EQ(host.writes, 2) << "the outside write and exactly one still source written back";
    EXPECT_EQ(list->stillsMade, 1);
    EXPECT_EQ(row->well()->image(), picture(Qt::blue));
    EXPECT_EQ(host.overlay().still->image, picture(Qt::blue));
}

TEST_F(SourceRowFixture, SourceListChangedRebuildsEveryRowAndFollowsTheKey)
{
    SideBarItemPtr first = makeRow(true);
    SideBarItemPtr second = makeRow(false);
    host.setOverlay({list->sources[2], nullptr});
    // Inserting at the front moves each source up by one, so a row that kept its old number would
    // now show another source.
    list->sources.insert(list->sources.begin(), source("New Camera"));
    host.writes = 0;
    // The rows are rebuilt inside post(), which is why the checks follow without running the event
    // loop.
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(SourceListChangedNotification));
    EXPECT_EQ(asSource(first)->sourcesArray().value(1).toString(), "New Camera");
    EXPECT_EQ(asSource(second)->sourcesArray().value(0).toString(), "New Camera");
    // The entries are now Custom Image, New Camera, Camera and Deck, so Deck moves from 2 to 3.
    // Without the first entry it is 2.
    EXPECT_EQ(asSource(first)->sourceSelectedIndex(), 3) << "still the host's Deck";
    EXPECT_EQ(asSource(second)->sourceSelectedIndex(), 2);
    EXPECT_EQ(host.writes, 0);
}

// ---- the well ------------------------------------------------------------------------------------

class WellTarget : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    Q_INVOKABLE void take(QObject*) { ++calls; }
};

TEST(OverlayView, TakesReadableImagesOnlyAndTellsNobodyWhileDisabled)
{
    QTemporaryDir dir;
    const QString png = dir.filePath("still.png");
    ASSERT_TRUE(picture(Qt::green).save(png));
    // The name ends in .png but the content is text, so accepting it by its suffix would fail the
    // check below.
    const QString text = dir.filePath("notes.png");
    {
        // The inner scope closes the file, and so flushes it, before the well tries to read it.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    QMimeData file, notImage, data;
    file.setUrls({QUrl::fromLocalFile(png)});
    notImage.setUrls({QUrl::fromLocalFile(text)});
    data.setImageData(picture(Qt::red));
    EXPECT_TRUE(OverlayView::canTakeImageFrom(&file));
    EXPECT_FALSE(OverlayView::canTakeImageFrom(&notImage));
    EXPECT_TRUE(OverlayView::canTakeImageFrom(&data));
    EXPECT_EQ(OverlayView::imageFrom(&file).pixelColor(0, 0), QColor(Qt::green));

    OverlayView well;
    WellTarget target;
    well.setTarget(SideBarAction{&target, "take"});
    well.setEnabled(false);
    // A disabled well still takes a picture set from code. It just does not report it.
    well.setImage(picture(Qt::red));
    EXPECT_EQ(well.image(), picture(Qt::red));
    EXPECT_EQ(target.calls, 0);
    well.setEnabled(true);
    well.setImage(picture(Qt::blue));
    // The same picture again is no change, so only the first of these two calls is reported.
    well.setImage(picture(Qt::blue));
    EXPECT_EQ(target.calls, 1);
}

TEST(OverlayView, FitAgreesWithQtsAspectScalingAndIsCentred)
{
    const QRectF bounds(0, 0, 250, 90);
    // A tall, a wide and a small picture: in 250 x 90 they become 45 x 90, 160 x 90 and 90 x 90.
    // The last shows that small pictures are enlarged.
    for (QSizeF image : {QSizeF(60, 120), QSizeF(1920, 1080), QSizeF(10, 10)}) {
        const QRectF fitted = OverlayView::fittedRect(image, bounds);
        EXPECT_EQ(fitted.size(), image.scaled(bounds.size(), Qt::KeepAspectRatio));
        EXPECT_DOUBLE_EQ(fitted.center().x(), bounds.center().x());
        EXPECT_DOUBLE_EQ(fitted.center().y(), bounds.center().y());
    }

    OverlayView well;
    well.resize(250, 90);
    QImage tall(60, 120, QImage::Format_RGB32);
    tall.fill(Qt::white);
    well.setImage(tall);
    QImage shot(250, 90, QImage::Format_RGB32);
    shot.fill(Qt::black);
    well.render(&shot);
    // The fitted picture is 45 wide around x = 125, about 102 to 148, so x = 125 hits it and x =
    // 20 lies well outside.
    EXPECT_EQ(shot.pixelColor(125, 45), QColor(Qt::white)) << "the picture in the middle";
    EXPECT_LT(shot.pixelColor(20, 45).red(), 40) << "the dark field at the sides";
}

// ---- path ----------------------------------------------------------------------------------------

TEST(PathRow, MenuCopiesAndRevealsOnlyFolders)
{
    registerBuiltinSideBarKinds();
    SideBarItemPtr item = SideBarItem::sideBarItemOfType("PathFieldItem", {{SideBarItemNameKey, "LUT"}});
    auto* row = dynamic_cast<PathFieldSideBarItem*>(item.get());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->view()->height(), 95);
    EXPECT_EQ(row->setPathButton()->geometry().top(), 66);
    QStringList entries;
    for (QAction* action : row->contextMenu()->actions())
        entries << action->text();
    EXPECT_EQ(entries, QStringList({"Copy to Clipboard", "Show in Finder"}));

    // This file need not exist, as copying takes the field's text as it is.
    row->pathField()->setValue("/tmp/looks/warm.cube");
    row->copyValue();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "/tmp/looks/warm.cube");

    QTemporaryDir dir;
    const QString launcher = dir.filePath("run.desktop");
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(launcher).open(QIODevice::WriteOnly);
    // A file leads to its folder and a folder to itself. The file is not returned, so revealing a
    // launcher opens the folder and does not start it. A path that does not exist gives an empty
    // string.
    EXPECT_EQ(orvane::workspace::folderToReveal(launcher), QDir::cleanPath(dir.path()));
    EXPECT_EQ(orvane::workspace::folderToReveal(dir.path()), QDir::cleanPath(dir.path()));
    EXPECT_EQ(orvane::workspace::folderToReveal(dir.filePath("missing")), QString());
    EXPECT_EQ(orvane::workspace::folderToReveal(QString()), QString());
}

// ---- user-defined list ---------------------------------------------------------------------------

TEST(UserDefinedList, GrowsWhenItsProducerPosts)
{
    registerBuiltinSideBarKinds();
    // The row gets the shared pointer, not a copy of the list, so rows appended later by the
    // producer are there when it looks again.
    auto rows = std::make_shared<QList<SideBarItemPtr>>();
    SideBarItemPtr item = SideBarItem::sideBarItemOfType(
        "UserDefinedListItem", {{SideBarItemListControlArray, QVariant::fromValue(rows)},
                                {SideBarItemListControlArrayNotification, "FoldersChanged"}});
    auto* row = dynamic_cast<UserDefinedListSideBarItem*>(item.get());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->view()->height(), 30);
    // Appending alone changes nothing on screen; the row waits for the notification named in its
    // attributes.
    rows->append(SideBarItem::sideBarItemOfType("SliderItem", {{SideBarItemNameKey, "A"}}));
    rows->append(SideBarItem::sideBarItemOfType("SliderItem", {{SideBarItemNameKey, "B"}}));
    orvane::NotificationCenter::defaultCenter().post("FoldersChanged");
    EXPECT_TRUE(row->animationIsRunning()) << "the row grows animated";
    spinUntil([&] { return !row->animationIsRunning(); });
    EXPECT_EQ(row->innerList()->height(), 62);
    // 30 + 2 + 30, the inner list alone: this row has no header above its list. The 30 seen before
    // was the height of the empty row.
    EXPECT_EQ(row->view()->height(), 62);
}

} // namespace

#include "PathSourceListTest.moc"

/*
 * Builds the gallery's pages from fixed sample content and returns them for the caller to save as
 * pictures. Sidebar pages pair a host object with a presenter inside a scroll view, and the source
 * rows draw on one set of sources kept for the whole run. Hosts, the grid delegate and the sources
 * are function statics, because the returned widgets go on pointing at them after the page
 * function has ended. The caller must have created the application, applied the dark style and
 * registered the row kinds first.
 */
#include "Pages.h"

#include "GroupModel.h"

#include "controls/ApplicationPopUp.h"
#include "controls/BarView.h"
#include "controls/DarkTheme.h"
#include "controls/GroupSideBarItems.h"
#include "controls/KTDarkScrollView.h"
#include "controls/KTDarkWindow.h"
#include "controls/KTSidebarFloater.h"
#include "controls/KTSplitView.h"
#include "controls/OverlayView.h"
#include "controls/SidebarPresenter.h"
#include "controls/ThumbGrid.h"
#include "controls/UniqueId.h"
#include "sources/ControlsVideoSourceList.h"
#include "sources/KTVideoSourceController.h"
#include "sources/TestPatternVideoDevice.h"
#include "sources/VideoSource.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Returned without a parent; the layout or window it is put into takes it over.
QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(systemFontOfPixelSize(13, true));
    return label;
}

// The gradient runs from corner to corner and fills the whole image, which is needed because a new
// QImage holds undefined pixels. The ellipse makes stretching visible when a view scales the
// picture: at 160 by 90 it is 80 by 45, with its corner at (40, 22).
QImage picture(int w, int h, QColor a, QColor b)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, a);
    gradient.setColorAt(1, b);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawEllipse(QRect(w / 4, h / 4, w / 2, h / 2));
    return image;
}

// The presenter becomes a child of the scroll view, so deleting the returned widget removes both.
// The host is borrowed and must outlive them, which is why the callers pass statics.
QWidget* sidebarOf(QObject* host, int height)
{
    auto* scroll = new KTDarkScrollView;
    scroll->setFixedSize(kSideBarRowWidth + 18, height);
    auto* presenter = new SidebarPresenter(nextUniqueId(), scroll);
    presenter->setParent(scroll);
    presenter->setHost(host);
    return scroll;
}

// The gallery's open sources: two test patterns with devices and an empty slot between them.
KTVideoSourceController& gallerySources()
{
    static KTVideoSourceController controller;
    // Filled once, on the first call; later calls return the same controller. The order counts:
    // the pattern takes index 0, the empty slot index 1 and the new source index 2, which is the
    // index used to give it a device.
    static bool filled = [] {
        controller.addVideoDeviceAsSource(std::make_unique<TestPatternVideoDevice>());
        controller.createAndAddNilSource();
        controller.registerNewSource(std::make_shared<VideoSource>());
        controller.sourceAtIndex(2)->setVideoDevice(std::make_unique<TestPatternVideoDevice>());
        return true;
    }();
    (void)filled;
    return controller;
}

// Serves made-up photos computed from the index alone. It keeps no state, so one instance can feed
// both grids on the page.
class GridDelegate : public ThumbGridDelegate {
public:
    quint32 photoCountForPhotoView(ThumbGrid*) override { return 11; }
    QImage photoAtIndex(ThumbGrid*, quint32 i) override
    {
        // Sizes and colours repeat every four photos and mix wide, tall and square shapes. Photo
        // 10, for example, has remainder 2: it is 120 by 120 and runs from the third colour to the
        // fourth.
        static const QColor colours[] = {QColor(200, 60, 40), QColor(40, 120, 200), QColor(60, 170, 90),
                                         QColor(200, 170, 40)};
        const QSize sizes[] = {{160, 90}, {90, 160}, {120, 120}, {200, 80}};
        return picture(sizes[i % 4].width(), sizes[i % 4].height(), colours[i % 4], colours[(i + 1) % 4]);
    }
    QImage badgeForPhotoAtIndex(ThumbGrid*, quint32 i) override
    {
        // Photos 0, 3, 6 and 9 get a badge; a null image stands for none.
        if (i % 3 != 0)
            return QImage();
        QImage badge(30, 30, QImage::Format_ARGB32_Premultiplied);
        // Clears the undefined pixels of the new image, so what lies outside the circle stays
        // see-through.
        badge.fill(Qt::transparent);
        QPainter p(&badge);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(230, 140, 20));
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(QRectF(3, 3, 24, 24));
        return badge;
    }
    QString photoTitleAtIndex(ThumbGrid*, quint32 i) override
    {
        // One title is far longer than the others, to show what the grid does with text that
        // doesn't fit. The rest count from one with two digits: index 0 is "Clip 01".
        return i == 4 ? QStringLiteral("A very long clip name from the evening interview take 12")
                      : QStringLiteral("Clip %1").arg(i + 1, 2, 10, QChar('0'));
    }
    std::unique_ptr<QMenu> displayCMMforSelection(ThumbGrid*, const IndexSet&) override { return nullptr; }
};

// Makes a grid 500 pixels wide that is exactly as tall as its photos need. One of the two
// selection styles is switched on and the other off, so the pictures show them apart.
ThumbGrid* makeGrid(GridDelegate* delegate, bool shadowSelection, const IndexSet& selection)
{
    auto* grid = new ThumbGrid;
    grid->setDelegate(delegate);
    grid->setBackgroundColor(darkWhite(0.05));
    grid->setSelectionBorderColor(KTDarkHighlightColor());
    grid->setUseShadowSelection(shadowSelection);
    grid->setUseBorderSelection(!shadowSelection);
    if (shadowSelection)
        grid->setShadowBoxColor(KTDarkHighlightColor());
    grid->setSelectedPhotoIndexes(selection);
    grid->setFixedWidth(500);
    // The height of 10 is only a start. The update works out the real one from the width and the
    // delegate's photos, and that result is then fixed so the page's layout can't squeeze or
    // stretch the grid.
    grid->resize(500, 10);
    grid->updateGridAndFrame();
    grid->setFixedHeight(grid->height());
    return grid;
}

} // namespace

QWidget* groupRowsPage()
{
    // Installed before the sidebar is built, so its source rows have a list to choose from.
    installVideoSourceList(std::make_shared<ControlsVideoSourceList>(&gallerySources()));
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    auto* column = new QVBoxLayout;
    column->addWidget(caption("Groups, path, source and list rows"));
    static GroupModel model;
    column->addWidget(sidebarOf(&model, 820));
    row->addLayout(column);
    return page;
}

// Returns a window with no parent, holding a tool bar, image wells, an application pop-up and two
// split views.
QWidget* windowsAndBarsPage()
{
    auto* window = new KTDarkStyledWindow;
    auto* column = new QVBoxLayout(window);
    column->addWidget(caption("A dark window with a tool bar"));

    auto* bar = new BarView;
    bar->setFixedHeight(25);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(0);
    QPixmap off(16, 16), on(16, 16);
    off.fill(QColor(120, 120, 120));
    on.fill(QColor(60, 150, 230));
    // One button for each of the three states, all with the same pair of icons, so the differences
    // in the picture come from the state.
    for (int state : {BarButton::Off, BarButton::On, BarButton::Mixed}) {
        auto* button = new BarButton;
        button->setIconSize(QSize(16, 16));
        button->setImage(QIcon(off));
        button->setAlternateImage(QIcon(on));
        button->setState(state);
        button->setFixedSize(30, 25);
        barRow->addWidget(button);
    }
    auto* pressed = new BarButton;
    pressed->setIconSize(QSize(16, 16));
    pressed->setImage(QIcon(off));
    // Shows the held-down look without a mouse click.
    pressed->setDown(true);
    pressed->setFixedSize(30, 25);
    barRow->addWidget(pressed);
    barRow->addStretch();
    column->addWidget(bar);

    auto* wells = new QHBoxLayout;
    auto* well = new OverlayView;
    well->setFixedSize(250, 90);
    // An upright 90 by 160 picture in a wide 250 by 90 well, to show how the well fits a shape
    // unlike its own. The second well is left without an image.
    well->setImage(picture(90, 160, QColor(40, 120, 200), QColor(200, 60, 40)));
    auto* empty = new OverlayView;
    empty->setFixedSize(250, 90);
    wells->addWidget(well);
    wells->addWidget(empty);
    column->addWidget(caption("Image wells"));
    column->addLayout(wells);

    auto* apps = new ApplicationPopUp;
    // An id that isn't expected on the machine, so the picture doesn't depend on which
    // applications are installed.
    apps->addApplicationWithDesktopId("org.example.NotInstalled");
    apps->setFixedWidth(200);
    column->addWidget(caption("Application pop-up"));
    column->addWidget(apps);

    column->addWidget(caption("Split views: stacked (position 60) and side by side (position 150)"));
    auto panel = [](const char* text, qreal level) {
        auto* label = new QLabel(text);
        label->setAlignment(Qt::AlignCenter);
        // A label doesn't paint its own background by default, so without this the Window colour
        // set below would not show.
        label->setAutoFillBackground(true);
        QPalette p = label->palette();
        p.setColor(QPalette::Window, darkWhite(level));
        label->setPalette(p);
        return label;
    };
    auto* splits = new QHBoxLayout;
    auto* stacked = new KTSplitView(true, panel("view1 (lower)", 0.15), panel("view2 (upper)", 0.22));
    // The fixed size holds the view in the layout, and the frame size is set to match before the
    // divider is placed.
    stacked->setFixedSize(240, 160);
    stacked->setFrameSize(QSize(240, 160));
    stacked->setDividerThickness(3);
    stacked->setPosition(60);
    auto* sideBySide = new KTSplitView(false, panel("view1 (right)", 0.15), panel("view2 (left)", 0.22));
    sideBySide->setFixedSize(320, 160);
    sideBySide->setFrameSize(QSize(320, 160));
    sideBySide->setDividerThickness(3);
    sideBySide->setPosition(150);
    splits->addWidget(stacked);
    splits->addWidget(sideBySide);
    column->addLayout(splits);
    column->addStretch();
    window->resize(620, 560);
    return window;
}

// Shows the page itself before returning it, because the rubber band needs a laid-out grid to
// receive mouse events. There is a press and a move but no release, so the drag is still open when
// the caller grabs the page.
QWidget* thumbGridPage()
{
    static GridDelegate delegate;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(caption("Thumbnail grid: border selection and a rubber band"));
    ThumbGrid* bordered = makeGrid(&delegate, false, IndexSet{1, 2});
    column->addWidget(bordered);
    column->addWidget(caption("Shadow-box selection"));
    column->addWidget(makeGrid(&delegate, true, IndexSet{5, 6}));
    page->resize(540, 900);
    page->show();
    // A rubber band in progress over the last row of the first grid.
    const QPointF from(10, 270), to(300, 360);
    QMouseEvent press(QEvent::MouseButtonPress, from, bordered->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers at once, so the event can live on the stack and the press is handled
    // before the move is built.
    QApplication::sendEvent(bordered, &press);
    // A move is caused by no button, so the left button appears only among those held down.
    QMouseEvent move(QEvent::MouseMove, to, bordered->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bordered, &move);
    return page;
}

// Grabbing the parent would leave the floaters out, since they are windows of their own. The
// parent is therefore grabbed first, and each floater is grabbed in turn and painted over that
// image at its place.
QImage floaterPage()
{
    static GroupModel model;
    installVideoSourceList(std::make_shared<ControlsVideoSourceList>(&gallerySources()));
    auto* parent = new KTDarkWindow;
    parent->setGeometry(100, 100, 1100, 760);
    auto* label = caption("Floaters on the right, bottom, bottom-right (square corner) and left-top sides");
    label->setParent(parent);
    label->move(10, 10);
    parent->show();
    struct Spot {
        QPointF point;
        int side;
        bool square;
    };
    const Spot spots[] = {{{40, 600}, KTFloaterSideRight, false},
                          {{560, 720}, KTFloaterSideBottom, false},
                          {{720, 380}, KTFloaterSideBottomRight, true},
                          {{1060, 90}, KTFloaterSideLeftTop, false}};
    QImage image = parent->grab().toImage();
    QPainter painter(&image);
    for (const Spot& spot : spots) {
        // Rows are made afresh on each pass, so no two floaters share an item.
        QList<SideBarItemPtr> rows;
        rows << SideBarItem::sideBarItemOfType("SliderItem", {{SideBarItemNameKey, "Gain"}});
        rows << SideBarItem::sideBarItemOfType("CheckBoxItem", {{SideBarItemNameKey, "Mute"}});
        rows << SideBarItem::sideBarItemOfType("ColorItem", {{SideBarItemNameKey, "Tint"}});
        auto* floater = new KTSidebarFloater(rows, spot.point, parent, spot.side, 1);
        floater->applyOwnersStyle();
        floater->setDrawsRoundCornerBesideArrow(!spot.square);
        floater->show();
        // Lets the showing and placing of the floater take effect before its position is read.
        QCoreApplication::processEvents();
        // Both positions are in screen coordinates, so their difference is the place inside the
        // parent's image. A floater at (180, 240) over the parent at (100, 100) is painted at (80,
        // 140).
        const QPoint at = floater->geometry().topLeft() - parent->geometry().topLeft();
        painter.drawImage(at, floater->grab().toImage());
        // The point the arrow aims at.
        painter.setPen(QPen(QColor(255, 80, 80), 2));
        // Spot heights are measured from the bottom edge while the painter counts from the top. In
        // the window 760 high, the spot (40, 600) is marked at (40, 160).
        painter.drawEllipse(QPointF(spot.point.x(), parent->height() - spot.point.y()), 3, 3);
    }
    return image;
}

QWidget* testPatternSidebarPage()
{
    static VideoSource source;
    static bool made = [] {
        // The device goes in first, because the next two properties are set on it. setProperty
        // takes names as text: a misspelt one would not stop the build but just add a dynamic
        // property, and the group would stay folded.
        source.setVideoDevice(std::make_unique<TestPatternVideoDevice>());
        // Unfold the groups: video and audio on, the preview adjustments on.
        source.videoDevice()->setProperty("enableVideo", true);
        source.videoDevice()->setProperty("enableAudio", true);
        source.setProperty("enableAdjust", true);
        return true;
    }();
    (void)made;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addWidget(caption("A test-pattern source's sidebar"));
    column->addWidget(sidebarOf(&source, 620));
    return page;
}

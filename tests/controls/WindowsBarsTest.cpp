#include "controls/ApplicationPopUp.h"
#include "controls/BarView.h"
#include "controls/KTDarkTableView.h"
#include "controls/KTDarkWindow.h"
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

namespace {

TEST(DarkWindow, CenterWindowNiceTable)
{
    struct Case {
        QRectF available, window, expected;
    };
    const Case cases[] = {
        // Up to 20 larger keeps its size; a tenth of the leftover height above (the y-up -9).
        {QRectF(0, 0, 1010, 690), QRectF(0, 0, 1000, 700), QRectF(5, -1, 1000, 700)},
        // 210 too wide shrinks to the free width less 20 (the y-up 171 from the bottom).
        {QRectF(0, 0, 1010, 690), QRectF(300, 300, 1200, 500), QRectF(10, 19, 990, 500)},
        // A free area below a 30-high panel on a second screen to the right.
        {QRectF(1920, 30, 1010, 690), QRectF(0, 0, 1200, 500), QRectF(1930, 49, 990, 500)},
        {QRectF(0, 0, 800, 600), QRectF(0, 0, 900, 900), QRectF(10, 2, 780, 580)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(centerWindowNiceRect(c.available, c.window), c.expected) << c.window.width();
}

TEST(DarkWindow, FrameInsideTheFreeArea)
{
    struct Case {
        QRectF available, frame, expected;
    };
    const Case cases[] = {
        // Inside already: left alone.
        {QRectF(0, 30, 1920, 1170), QRectF(100, 100, 600, 400), QRectF(100, 100, 600, 400)},
        // 15 past the right edge and under the top panel: moved back in, size kept.
        {QRectF(0, 30, 1920, 1170), QRectF(1335, 10, 600, 400), QRectF(1320, 30, 600, 400)},
        // Past the bottom.
        {QRectF(0, 30, 1920, 1170), QRectF(10, 1000, 600, 400), QRectF(10, 800, 600, 400)},
        // Larger than the area: shrunk to it, at its top left.
        {QRectF(0, 30, 1000, 700), QRectF(-50, 0, 1200, 900), QRectF(0, 30, 1000, 700)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameInsideRect(c.available, c.frame), c.expected) << c.frame.x();
}

TEST(DarkWindow, CenteringTwiceGivesTheSameGeometryAndShownWindowsStayOnScreen)
{
    // Under a window manager that frames windows (openbox under Xvfb), the frame is larger than the
    // client area: centring must measure and set the same thing, or the window grows each time.
    QWidget window;
    window.resize(500, 300);
    window.show();
    QCoreApplication::processEvents();
    centerWindowNice(&window);
    QCoreApplication::processEvents();
    const QRect first = window.frameGeometry();
    centerWindowNice(&window);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.frameGeometry(), first);
    EXPECT_EQ(window.size(), QSize(500, 300));

    keepShownWindowsOnScreen();
    const QRect free = window.screen()->availableGeometry();
    QWidget dialog;
    dialog.resize(300, 200);
    dialog.move(free.right() - 285, free.bottom() - 100); // 15 past the right edge, half below
    dialog.show();
    // A window manager frames and places the window after it is mapped: wait for the last move.
    QElapsedTimer timer;
    timer.start();
    while (!free.contains(dialog.frameGeometry()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(free.contains(dialog.frameGeometry())) << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
}

TEST(DarkWindow, DarkBackgroundAndAFreshDarkEditorPerEditForDarkViewsOnly)
{
    KTDarkStyledWindow window;
    EXPECT_EQ(window.palette().color(QPalette::Window), KTDarkWindow::backgroundColor());
    EXPECT_NEAR(KTDarkWindow::backgroundColor().redF(), 0.08, 0.005);

    KTDarkTableView table;
    QWidget plain;
    QLineEdit* first = KTDarkStyledWindow::fieldEditorForObject(&table, &window);
    QLineEdit* second = KTDarkStyledWindow::fieldEditorForObject(&table, &window);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_FALSE(first->hasFrame());
    EXPECT_EQ(KTDarkStyledWindow::fieldEditorForObject(&plain, &window), nullptr);

    // The editors the dark table and outline really open for a cell: dark, white text, no frame.
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("Clip")));
    KTDarkOutlineView outline;
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{&table, &outline}) {
        view->setModel(&model);
        view->resize(200, 100);
        view->show();
        view->edit(model.index(0, 0));
        auto* editor = view->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << view->metaObject()->className();
        EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(Qt::white)) << view->metaObject()->className();
        EXPECT_FALSE(editor->hasFrame());
        EXPECT_EQ(editor->text(), QStringLiteral("Clip"));
    }
}

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image);
    return image;
}

TEST(BarButton, ShowsTheImageOfItsStateAndNoneWhenMixed)
{
    QPixmap red(16, 16), blue(16, 16);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    BarButton button;
    button.resize(30, 25);
    button.setIconSize(QSize(16, 16));
    button.setImage(QIcon(red));
    button.setAlternateImage(QIcon(blue));
    const QPoint middle(14, 12);
    EXPECT_EQ(render(button).pixelColor(middle), QColor(Qt::red));
    button.setState(BarButton::On);
    EXPECT_EQ(render(button).pixelColor(middle), QColor(Qt::blue));
    button.setState(BarButton::Mixed);
    const QImage mixed = render(button);
    const QColor body = mixed.pixelColor(middle);
    EXPECT_LT(body.red(), 128);
    EXPECT_LT(body.blue(), 128);
    EXPECT_EQ(body.red(), body.blue()) << "a grey body, no image";
    // The separator pair at the right: white 0.1 then 0.3, from y 1.
    EXPECT_NEAR(mixed.pixelColor(28, 12).redF(), 0.1, 0.01);
    EXPECT_NEAR(mixed.pixelColor(29, 12).redF(), 0.3, 0.01);
}

TEST(DesktopEntries, NameInTheUsersLanguageAndBoundedInput)
{
    const QByteArray text = "# comment\n[Desktop Entry]\nType=Application\nName=Viewer\nName[de]=Betrachter\n"
                            "Name[de_AT]=Schauer\nIcon=viewer\nExec=viewer %f\nNoDisplay=true\n"
                            "[Desktop Action New]\nName=New Window\n";
    struct Case {
        const char* locale;
        const char* name;
    };
    for (const Case& c : {Case{"de_AT.UTF-8", "Schauer"}, Case{"de_DE", "Betrachter"}, Case{"fr_FR", "Viewer"},
                          Case{"C", "Viewer"}}) {
        const auto entry = orvane::DesktopEntryReader::parse(text, c.locale);
        ASSERT_TRUE(entry) << c.locale;
        EXPECT_EQ(entry->name, c.name) << c.locale;
    }
    const auto entry = orvane::DesktopEntryReader::parse(text, "C");
    EXPECT_EQ(entry->icon, "viewer");
    EXPECT_EQ(entry->exec, "viewer %f");
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden);

    EXPECT_FALSE(orvane::DesktopEntryReader::parse("[Other]\nName=X\n"));
    EXPECT_FALSE(orvane::DesktopEntryReader::parse("[Desktop Entry]\nIcon=x\n")) << "no name";
    EXPECT_FALSE(orvane::DesktopEntryReader::parse("[Desktop Entry]\nName=" +
                                                   QByteArray(orvane::DesktopEntryReader::kMaxLineBytes, 'a')));
    EXPECT_FALSE(orvane::DesktopEntryReader::parse(QByteArray(orvane::DesktopEntryReader::kMaxFileBytes + 1, '\n')));
    EXPECT_FALSE(orvane::DesktopEntryReader::find("../../etc/passwd"));
}

TEST(ApplicationPopUp, ListsInstalledApplicationsByIdAndKeepsTheSelectionForUnknownIds)
{
    QTemporaryDir data;
    QDir(data.path()).mkpath("applications");
    QFile file(data.filePath("applications/org.example.Viewer.desktop"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nName=Example Viewer\nExec=viewer %f\n");
    file.close();
    const QByteArray oldHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());

    ApplicationPopUp popUp;
    popUp.addApplicationWithDesktopId("org.example.Viewer");
    popUp.addApplicationWithDesktopId("org.example.Missing");
    EXPECT_EQ(popUp.itemText(0), "Example Viewer");
    EXPECT_EQ(popUp.itemText(1), "org.example.Missing");
    popUp.setSelectedApplication("org.example.Missing");
    EXPECT_EQ(popUp.selectedApplication(), "org.example.Missing");
    popUp.setSelectedApplication("org.example.NotListed");
    EXPECT_EQ(popUp.selectedApplication(), "org.example.Missing");
    qputenv("XDG_DATA_HOME", oldHome);
}

} // namespace

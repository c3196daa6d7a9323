#include "app/AboutWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

TEST(AboutWindow, SplashNamesTheProgramAndClosesItself)
{
    QCoreApplication::setApplicationVersion("9.8.7");
    EXPECT_EQ(AboutWindow::appDescription(), "test_app_entry 9.8.7");
    AboutWindow about;
    about.showAsSplash(50);
    EXPECT_TRUE(about.isVisible());
    QElapsedTimer timer;
    timer.start();
    while (about.isVisible() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(about.isVisible());
    QCoreApplication::setApplicationVersion(QString());
}

TEST(AboutWindow, FitsTheLogoToTheImagesAspectInsetBy30)
{
    struct Case {
        QSizeF view, image;
        QRectF expected;
    };
    const Case cases[] = {
        // A view relatively taller than a 3:1 logo: the height follows the width.
        {{420, 260}, {720, 240}, {30, 30, 360, 80}},
        // Relatively wider: the width follows the height.
        {{600, 100}, {200, 100}, {30, 30, 140, 40}},
        // The same aspect: the whole view.
        {{400, 200}, {800, 400}, {30, 30, 340, 140}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AboutWindow::logoRect(c.view, c.image), c.expected) << c.view.width();
}

TEST(AboutWindow, DrawsTheLogoAndHidesWhenItLosesTheFocus)
{
    AboutWindow about;
    about.showWindow();
    ASSERT_TRUE(about.isVisible());
    // The logo's traces are green; the word alone would draw no green.
    const QImage picture = about.grab().toImage();
    int green = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            green += c.green() > 150 && c.red() < 120 && c.blue() < 160;
        }
    EXPECT_GT(green, 100);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&about, &deactivate);
    EXPECT_FALSE(about.isVisible());
    about.showWindow(); // hidden, not destroyed: it shows again
    EXPECT_TRUE(about.isVisible());
}

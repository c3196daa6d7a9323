#include "app/AboutWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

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

// The main of every test executable. It owns the QApplication so that widget, timer and queued
// signal tests work, and picks the offscreen platform when nothing else was asked for (ctest and
// build-time runs have no display; GL tests are started under xvfb-run and ask for xcb themselves).
#include <gtest/gtest.h>

#include <QApplication>
#include <QtGlobal>

#include "support/TestEnvironment.h"

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", orvane::test::wantsDisplay() ? "xcb" : "offscreen");
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", "2");
    // Cross-thread GL contexts and one share group, as the application sets them.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QCoreApplication::setAttribute(Qt::AA_DontCheckOpenGLContextThreadAffinity);
    orvane::test::isolateUserFolders();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("OrvaneTests");
    QCoreApplication::setApplicationName("OrvaneTests");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

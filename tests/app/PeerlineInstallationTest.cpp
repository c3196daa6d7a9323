// The relay component as the application checks, versions and installs it for the user, on a
// temporary install root and package.

#include "app/PeerlineInstallation.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A piece folder with a library file and an Info.plist holding `version` (none when empty).
void makePiece(const QString& path, const QString& version, const QByteArray& library = "lib")
{
    // The ASSERT_ macros return from the function they stand in, so this helper has to return
    // void. mkpath also makes missing parent folders, so callers can pass a path below a root that
    // does not exist yet.
    ASSERT_TRUE(QDir().mkpath(path));
    QFile file(QDir(path).filePath("libpeerline.so"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes only have to differ between pieces, so that a test can tell which copy lies in a
    // folder.
    file.write(library);
    QVariantMap info;
    // Without the key the piece still exists with a readable Info.plist, which is a different case
    // from a piece whose folder is missing.
    if (!version.isEmpty())
        info.insert(Peerline::kVersionKey, version);
    ASSERT_TRUE(orvane::PropertyList::writeFile(QDir(path).filePath("Info.plist"), info,
                                                orvane::PropertyList::Format::Xml));
}

// dir must stay declared before locations: members are initialised in that order, and the paths
// are built from dir. Neither subfolder is created here, so a new Root means nothing installed and
// no package.
struct Root {
    QTemporaryDir dir;
    Peerline::Locations locations{dir.filePath("installed"), dir.filePath("package")};
};

} // namespace

TEST(PeerlineInstallation, VersionComparator)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Numeric parts compare as numbers: "1.10" beats "1.9" because 10 > 9, although plain text
    // order says the opposite, and "007" equals "7". A further part counts even when it is zero,
    // so "1.2.0" is above "1.2". A number outranks letters in the same place, as in "1.0.1"
    // against "1.0b". The twenty-digit value does not fit in 64 bits and must still come out
    // larger than 1.
    const Case cases[] = {
        {"2.0", "1.5", 1},   {"1.5", "2.0", -1}, {"1.10", "1.9", 1}, {"1.2", "1.2.1", -1},
        {"1.2.0", "1.2", 1}, {"2.0", "2.0", 0},  {"", "0.1", -1},    {"", "", 0},
        {"1.0b2", "1.0b1", 1}, {"1.0.1", "1.0b", 1}, {"007", "7", 0}, {"99999999999999999999", "1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Peerline::compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(PeerlineInstallation, CurrentVersionIsTheOlderPieceAndAnUpdateFollowsThePackage)
{
    struct Case {
        const char* component;   // nullptr: not installed; "": installed without a version
        const char* transmitter;
        const char* package;     // nullptr: no package ships
        bool installed;
        const char* current;
        bool updateRequired;
    };
    // In the first row the pieces are 2.0 and 1.5, so the current version is 1.5, and the
    // package's 2.0 is newer: update. In the second row 1.5 is current too, but without a package
    // there is nothing to update to.
    const Case cases[] = {
        {"2.0", "1.5", "2.0", true, "1.5", true},
        {"1.5", "2.0", nullptr, true, "1.5", false},
        {"2.0", "2.0", "2.0", true, "2.0", false},
        {"2.0", nullptr, "2.0", true, "", true},     // the missing transmitter counts as the oldest
        {nullptr, "1.0", "1.0", true, "", true},
        {"", "3.0", "2.0", true, "", true},          // no version string: below any
        {nullptr, nullptr, "1.0", false, "", true},
        {nullptr, nullptr, nullptr, false, "", false}, // nothing ships: never a prompt
    };
    for (const Case& c : cases) {
        // Each case gets its own folders, so pieces of an earlier row cannot count as installed in
        // a later one.
        Root root;
        // The pointer is tested, not the text: an empty string still makes the piece, just without
        // a version.
        if (c.component)
            makePiece(root.locations.componentPath(), c.component);
        if (c.transmitter)
            makePiece(root.locations.transmitterPath(), c.transmitter);
        // Both pieces are written because a package with one piece counts as none.
        if (c.package) {
            makePiece(QDir(root.locations.packageRoot).filePath(Peerline::kComponentName), c.package);
            makePiece(QDir(root.locations.packageRoot).filePath(Peerline::kTransmitterName), c.package);
        }
        const Peerline::Installation installation(root.locations);
        // A null pointer and an empty string look the same in this label.
        const QString label = QStringLiteral("%1/%2/%3").arg(c.component, c.transmitter, c.package);
        EXPECT_EQ(installation.isPeerlineInstalled(), c.installed) << qPrintable(label);
        EXPECT_EQ(installation.peerlineCurrentVersion(), QString(c.current)) << qPrintable(label);
        EXPECT_EQ(installation.peerlineUpdateRequired(), c.updateRequired) << qPrintable(label);
        // Start-up asks only about a component the user has.
        EXPECT_EQ(installation.installedComponentOutdated(), c.installed && c.updateRequired) << qPrintable(label);
    }
}

TEST(PeerlineInstallation, InstallReplacesBothPiecesAndLeavesNoStragglers)
{
    Root root;
    // Only one piece is installed, so the installation has to replace an existing folder and also
    // add a missing one.
    makePiece(root.locations.componentPath(), "1.0", "old");
    makePiece(QDir(root.locations.packageRoot).filePath(Peerline::kComponentName), "2.0", "new component");
    makePiece(QDir(root.locations.packageRoot).filePath(Peerline::kTransmitterName), "2.0", "new sender");
    const Peerline::Installation installation(root.locations);
    ASSERT_TRUE(installation.peerlineUpdateRequired());
    QString error;
    ASSERT_TRUE(installation.installNow(&error)) << qPrintable(error);
    // The same object reported an outdated state before installNow, so its answers have to follow
    // what is installed now.
    EXPECT_EQ(installation.peerlineCurrentVersion(), "2.0");
    EXPECT_FALSE(installation.peerlineUpdateRequired());
    // The version comes from Info.plist alone; reading the library shows that the piece's other
    // file was replaced too.
    QFile library(QDir(root.locations.componentPath()).filePath("libpeerline.so"));
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    EXPECT_EQ(library.readAll(), "new component");
    // entryList sorts by name, so the component is expected before the transmitter. A leftover
    // backup or temporary folder would add an entry.
    EXPECT_EQ(QDir(root.locations.installRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({Peerline::kComponentName, Peerline::kTransmitterName}));
}

TEST(PeerlineInstallation, WithoutAPackageNothingInstallsAndTheReasonIsGiven)
{
    Root root;
    makePiece(root.locations.componentPath(), "1.0");
    const Peerline::Installation installation(root.locations);
    QString error;
    EXPECT_FALSE(installation.installNow(&error));
    EXPECT_FALSE(error.isEmpty());
    // Empty although the component has a version, because the transmitter is missing. That is why
    // the next check reads the piece directly.
    EXPECT_EQ(installation.peerlineCurrentVersion(), "");
    EXPECT_EQ(Peerline::pieceVersion(root.locations.componentPath()), "1.0"); // what was there stays

    // An incomplete package (one piece only) is no package.
    makePiece(QDir(root.locations.packageRoot).filePath(Peerline::kComponentName), "2.0");
    // The package follows the same rule as the installed pair: one versioned piece does not give
    // it a version.
    EXPECT_EQ(installation.packageVersion(), "");
    EXPECT_FALSE(installation.installNow(&error));
}

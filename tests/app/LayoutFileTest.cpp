// Layout files: written as XML property lists others can read, read back with their types, and
// hostile content answered with missing keys and empty rectangles, never a crash or a hang.

#include "app/LayoutFile.h"
#include "app/LayoutManager.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Gives the tests property list bytes with any content they choose, without going through
// LayoutFile's own writer.
QByteArray plist(const QVariantMap& root)
{
    return orvane::PropertyList::write(root, orvane::PropertyList::Format::Xml);
}

// Creates the parent folders first, since QFile::open() does not; the file in "sub" below depends
// on it. A failed ASSERT_TRUE leaves only this function, and the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Both output streams come back as one text, standard output first, so a failed check can print
// the program's own error message.
QString run(const QString& program, const QStringList& arguments, int* status)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

// The file is judged by three readers: xmllint for well-formed XML, Python's plistlib for keys and
// types, and LayoutFile itself for the round trip.
TEST(LayoutFile, WrittenAsAnXmlPropertyListOtherReadersAccept)
{
    QTemporaryDir dir;
    LayoutState state;
    state.sourceCount = 3;
    state.mainWindows << QVariantMap{{"windowFrame", "{{10, 20}, {800, 600}}"},
                                     {"windowFullScreen", false},
                                     {"clipListSize", 0},
                                     {"palettes", QVariantList{QVariantMap{{"paletteType", "WaveFormPaletteContent"},
                                                                           {"bounds", "{{0, 0}, {300, 200}}"}}}}};
    state.sourceChooserWindows << QVariantMap{{"windowFrame", "{{0, 0}, {980, 182}}"}};
    const QString path = dir.filePath("Mine.ovl3");
    ASSERT_TRUE(LayoutFile::writeFile(path, state));

    int status = 0;
    const QString lint = run("xmllint", {"--noout", path}, &status);
    EXPECT_EQ(status, 0) << qPrintable(lint);
    const QString script =
        "import plistlib,sys\n"
        "d=plistlib.load(open(sys.argv[1],'rb'))\n"
        "m=d['mainwindows'][0]\n"
        "print(type(d['sourceCount']).__name__, d['sourceCount'], sorted(d.keys()),"
        " type(m['windowFullScreen']).__name__, m['palettes'][0]['paletteType'])\n";
    // The printed type names show that the count was written as an integer and the flag as a
    // boolean; a count stored as text would print "str".
    const QString out = run("python3", {"-c", script, path}, &status);
    ASSERT_EQ(status, 0) << qPrintable(out);
    // All five keys are expected although two of the window lists were never filled. "sourceCount"
    // comes before "sourcechooserwindows" because Python sorts capitals first.
    EXPECT_EQ(out.trimmed().toStdString(), "int 3 ['cliplistwindows', 'mainwindows', 'singlepalettewindows', "
                                           "'sourceCount', 'sourcechooserwindows'] bool WaveFormPaletteContent");

    const auto back = LayoutFile::readFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sourceCount, 3u);
    ASSERT_EQ(back->mainWindows.size(), 1);
    EXPECT_EQ(back->mainWindows[0], state.mainWindows[0]);
    EXPECT_EQ(back->sourceChooserWindows, state.sourceChooserWindows);
    EXPECT_TRUE(back->clipListWindows.isEmpty());
}

TEST(LayoutFile, HostileContentReadsAsMissingOrEmpty)
{
    // "sourceCount": clamped, or ignored when it is not a whole number.
    const struct {
        QVariant value;
        quint64 expected;
    } counts[] = {{1000000000, 64}, {QVariant::fromValue<qulonglong>(~0ull), 64}, {-5, 64},
                  {7, 7},           {"12", 0},                                   {2.5, 0}};
    // Whole numbers out of range end at 64, and that includes -5, which does not become 0. The
    // text "12" is not converted and 2.5 is not rounded: both leave the count at 0.
    for (const auto& c : counts) {
        const auto state = LayoutFile::read(plist({{"sourceCount", c.value}}));
        ASSERT_TRUE(state);
        EXPECT_EQ(state->sourceCount, c.expected) << qPrintable(c.value.toString());
    }
    // Not a dictionary, truncated, or not a property list at all.
    for (const QByteArray& bytes : {plist({}).left(40), QByteArray("garbage"), QByteArray(),
                                    orvane::PropertyList::write(QVariantList{1, 2}, orvane::PropertyList::Format::Xml)})
        EXPECT_FALSE(LayoutFile::read(bytes));
    // Lists of the wrong type and entries that are not dictionaries are dropped.
    const auto state = LayoutFile::read(plist({{"mainwindows", "x"}, {"singlepalettewindows", QVariantList{1, QVariantMap{}}}}));
    ASSERT_TRUE(state);
    // A value of the wrong type counts as an absent list. Of the two single palette entries the
    // number 1 is dropped and the empty dictionary stays.
    EXPECT_FALSE(state->hasMainWindows);
    EXPECT_EQ(state->singlePaletteWindows.size(), 1);

    // A window's frame and its palettes' rectangles.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080)};
    const struct {
        QVariant frame;
        bool kept;
    } frames[] = {{"{{10, 10}, {800, 600}}", true}, {"{{nan, 0}, {800, 600}}", false},
                  {"{{0, 0}, {inf, 600}}", false},  {"{{0, 0}, {1e300, 1e300}}", false},
                  {"{{5000, 5000}, {800, 600}}", false}, // on no screen
                  {"{{0, 0}, {0, 0}}", false},      {42, false}};
    // A refused frame loses its key, and the rest of the window's state is still returned. Being
    // finite is not enough, as 1e300 shows, and 42 is refused because it is not text.
    for (const auto& f : frames) {
        const QVariantMap window = LayoutFile::sanitizeWindowState({{"windowFrame", f.frame}}, screens);
        EXPECT_EQ(window.contains("windowFrame"), f.kept) << qPrintable(f.frame.toString());
    }
    const QVariantMap window = LayoutFile::sanitizeWindowState(
        {{"sourceBarVisible", "yes"},
         {"palettes", QVariantList{"not a palette",
                                   QVariantMap{{"paletteType", 5}, {"paletteSettings", "x"}, {"bounds", "{{0,0},{nan,1}}"}},
                                   QVariantMap{{"paletteType", "PreviewPaletteContent"}, {"bounds", "{{1, 2}, {3, 4}}"}}}}},
        screens);
    EXPECT_FALSE(window.contains("sourceBarVisible"));
    const QVariantList palettes = window.value("palettes").toList();
    // Three entries went in. The bare string is gone, while the dictionary with bad fields is kept
    // without its type and settings.
    ASSERT_EQ(palettes.size(), 2);
    EXPECT_FALSE(palettes[0].toMap().contains("paletteType"));
    EXPECT_FALSE(palettes[0].toMap().contains("paletteSettings"));
    // A missing key would also read as an empty string here, so this holds whether the bad
    // rectangle is removed or emptied.
    EXPECT_EQ(palettes[0].toMap().value("bounds").toString(), "");
    EXPECT_EQ(palettes[1].toMap().value("bounds").toString(), "{{1, 2}, {3, 4}}");
}

TEST(LayoutFile, FilesTooLargeOrLinkedAreNotRead)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.ovl3");
    writeBytes(good, plist({{"sourceCount", 2}}));
    // Read directly first, so that the refusal below can only come from the link and not from the
    // content.
    ASSERT_TRUE(LayoutFile::readFile(good));
    ASSERT_TRUE(QFile::link(good, dir.filePath("link.ovl3")));
    EXPECT_FALSE(LayoutFile::readFile(dir.filePath("link.ovl3")));
    QFile big(dir.filePath("big.ovl3"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One byte over the limit is the smallest size that must be refused; resize() sets it without
    // the test writing that much data.
    ASSERT_TRUE(big.resize(LayoutFile::kMaxFileSize + 1));
    big.close();
    EXPECT_FALSE(LayoutFile::readFile(big.fileName()));
    EXPECT_FALSE(LayoutFile::readFile(dir.filePath("missing.ovl3")));
}

TEST(LayoutFile, NamesThatWouldLeaveTheFolderAreRefused)
{
    // In turn: no name, a path separator, a step to the parent folder, a leading dot, and an
    // embedded zero character, at which C file functions would end the name.
    for (const QString& name : {QString(), QString("a/b"), QString("../up"), QString(".hidden"),
                                QString("nul") + QChar(0) + "x"})
        EXPECT_FALSE(LayoutFile::isValidLayoutName(name)) << qPrintable(name);
    // Spaces and a dot inside the name are accepted; it is the leading dot that is refused above.
    for (const QString& name : {QString("Grading"), QString("Two words"), QString("a.b")})
        EXPECT_TRUE(LayoutFile::isValidLayoutName(name)) << qPrintable(name);
}

TEST(LayoutFile, MenuListsTheFolderSortedWithShortcutsForTheFirstTen)
{
    QTemporaryDir dir;
    // "k" is written first although it sorts last of these, so a list in order of creation would
    // not pass.
    const QStringList names{"k", "a", "b", "c", "d", "e", "f", "g", "h", "i"};
    for (const QString& name : names)
        writeBytes(dir.filePath(name + ".ovl3"), plist({}));
    writeBytes(dir.filePath("sub/j.ovl3"), plist({})); // a subfolder's file, by its name alone
    writeBytes(dir.filePath("notes.txt"), "x");
    ASSERT_TRUE(QFile::link(dir.filePath("a.ovl3"), dir.filePath("linked.ovl3")));

    const QStringList files = LayoutFile::layoutFilesIn(dir.path());
    // The ten names and the subfolder's file make 11. The text file has the wrong suffix, and the
    // link is left out although it points to a valid layout.
    ASSERT_EQ(files.size(), 11);
    EXPECT_EQ(QFileInfo(files[0]).completeBaseName(), "a");
    EXPECT_EQ(QDir(dir.path()).relativeFilePath(files[9]), "k.ovl3");
    // By name alone "j" would come before "k", yet the subfolder's file follows those of the
    // folder itself.
    EXPECT_EQ(QDir(dir.path()).relativeFilePath(files[10]), "sub/j.ovl3");

    // Positions count from 1. The tenth takes the 0 key, as on the keyboard's number row, and from
    // the eleventh there is no digit left, so the shortcut is empty.
    EXPECT_EQ(LayoutManager::shortcutForLayout(1), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_1));
    EXPECT_EQ(LayoutManager::shortcutForLayout(9), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_9));
    EXPECT_EQ(LayoutManager::shortcutForLayout(10), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_0));
    EXPECT_TRUE(LayoutManager::shortcutForLayout(11).isEmpty());
}

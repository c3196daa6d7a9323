// Recording from the window: the recorder bar's name and reel typed in, the codec chosen in the
// recorder's sidebar and through the compression dialog, takes recorded from the Sources menu and
// read back by ffprobe, and the takes exported from the Clips menu in every format the panel offers,
// read back by xmllint, Python's csv and html5lib.
#include "harness/Journey.h"

#include "app/MainWindowController.h"
#include "engine/gl/VideoView.h"
#include "cliplist/ClipListModel.h"
#include "cliplist/ClipListViewController.h"
#include "controls/KTDarkTextField.h"
#include "recording/Recorder.h"
#include "recording/RecorderSettingsBar.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QDialogButtonBox>
#include <QDialog>
#include <QDir>
#include <cstdlib>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTest>

using journey::Journey;
using namespace std::chrono_literals;

namespace {

QJsonObject probe(const QString& path)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_streams", "-show_format", "-of", "json", path});
    ffprobe.waitForFinished(30000);
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

QJsonObject firstStream(const QJsonObject& probed, const QString& type)
{
    for (const QJsonValue& stream : probed.value("streams").toArray())
        if (stream.toObject().value("codec_type").toString() == type)
            return stream.toObject();
    return {};
}

// The recorder bar of the main window's clip list, once recording is enabled for the source.
RecorderSettingsBar* recorderBar(Journey& j)
{
    RecorderSettingsBar* bar = nullptr;
    j.require([&] {
        const auto bars = j.mainWindow().window()->findChildren<RecorderSettingsBar*>();
        for (RecorderSettingsBar* shown : bars)
            if (shown->isVisible())
                bar = shown;
        return bar != nullptr;
    }, "the clip list shows a recorder bar");
    return bar;
}

// Click into a bar's text field, replace its text and press Return, as a user types.
void typeInto(Journey& j, KTDarkTextField* field, const QString& text)
{
    QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, field->rect().center());
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    j.idle(100ms);
}

// Click the source bar's first tile, as a user picks the source the Sources menu acts on.
void selectFirstSourceTile(Journey& j)
{
    VideoView* bar = Journey::videoViewsIn(j.mainWindow().window()).front();
    for (int x = 20; x < bar->width() && !j.mainWindow().selectedSource(); x += 30) {
        j.clickAt(*bar, QPoint(x, bar->height() / 2));
        j.idle(50ms);
    }
    j.require([&] { return j.mainWindow().selectedSource() != nullptr; }, "the test pattern's tile is selected");
}

// A test pattern, selected, with the clip list shown and its recorder bar enabled from the menu.
RecorderSettingsBar* recorderOfATestPattern(Journey& j)
{
    j.addTestPatternSource();
    selectFirstSourceTile(j);
    j.chooseMenu({"View", "Show Clip List"});
    if (j.mainWindow().window()->findChildren<RecorderSettingsBar*>().isEmpty())
        j.chooseMenu({"Sources", "Enable Source Recording"});
    return recorderBar(j);
}

// One take of the selected source, started and stopped from the Sources menu (the item's title
// follows the source's state).
void recordATake(Journey& j, RecorderSettingsBar* bar, std::chrono::milliseconds length,
                 std::chrono::milliseconds endWithin)
{
    j.chooseMenu({"Sources", "Start Selected Recording"});
    j.require([&] { return bar->recorder()->isRecording(); }, "the take starts");
    j.idle(length);
    j.chooseMenu({"Sources", "Stop Selected Recording"});
    j.require([&] { return !bar->recorder()->isRecording(); }, "the take ends", endWithin);
}

} // namespace

TEST(Journeys, RecorderBarNameAndReelNameTheTake)
{
    Journey::run([](Journey& j) {
        RecorderSettingsBar* bar = recorderOfATestPattern(j);
        j.require([&] { return bar->nameField()->isVisible() && bar->reelField()->isVisible(); },
                  "the bar shows its name and reel fields");
        typeInto(j, bar->nameField(), QStringLiteral("Interview"));
        typeInto(j, bar->reelField(), QStringLiteral("A001"));
        EXPECT_EQ(bar->fieldText(RecorderSettingsBar::NameField), QStringLiteral("Interview"));

        j.chooseMenu({"Sources", "Start Selected Recording"});
        j.require([&] { return bar->recorder()->isRecording(); }, "the recorder bar's light comes on");
        j.idle(3s);
        j.pressKey(Qt::Key_R, Qt::ControlModifier);
        j.require([&] { return !bar->recorder()->isRecording(); }, "the take ends", 30s);

        const QString path = bar->recorder()->outputMoviePath();
        EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Interview.mov"));
        ASSERT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
        const QJsonObject probed = probe(path);
        const QJsonObject timecode = firstStream(probed, "data");
        EXPECT_EQ(timecode.value("codec_tag_string").toString(), QStringLiteral("tmcd"));
        EXPECT_EQ(timecode.value("tags").toObject().value("reel_name").toString(), QStringLiteral("A001"));
        EXPECT_FALSE(firstStream(probed, "video").isEmpty());

        // The clip list shows the take with its name and reel.
        ClipListModel* model = j.mainWindow().clipListController()->model();
        j.require([&] {
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row, ClipListModel::Name).data().toString() == QLatin1String("Interview") &&
                    model->index(row, ClipListModel::Reel).data().toString() == QLatin1String("A001"))
                    return true;
            return false;
        }, "the clip list shows the take named Interview on reel A001");
    });
}

TEST(Journeys, CodecFromTheFormatMenuAndFromCustomReachTheFile)
{
    Journey::run([](Journey& j) {
        RecorderSettingsBar* bar = recorderOfATestPattern(j);
        // A click on the bar shows the recorder's settings in the sidebar, its codec in the
        // "Format" row of the "Transcoding" group.
        auto showRecorder = [&] {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(12, bar->height() / 2));
            j.require([&] { return j.sidebarTitle() == QLatin1String("Recorder"); }, "the sidebar shows the recorder");
        };

        // The source's tile, selected again, is what the Sources menu records.
        auto recordTwoSeconds = [&] {
            selectFirstSourceTile(j);
            recordATake(j, bar, 2s, 60s);
            const QJsonObject video = firstStream(probe(bar->recorder()->outputMoviePath()), "video");
            return std::pair(video.value("codec_tag_string").toString(), video.value("bit_rate").toString().toLongLong());
        };
        showRecorder();
        j.setSidebarCheck("Transcoding", true);
        j.chooseSidebarValue("Format", "Apple ProRes 422");
        const auto [menuCodec, menuRate] = recordTwoSeconds();
        EXPECT_EQ(menuCodec, QStringLiteral("apcn"));

        // "Custom...": the compression dialog, ProRes 422 at its lowest quality.
        j.whenDialogOpens([](QWidget* dialog) {
            auto* codecs = dialog->findChild<QComboBox*>();
            ASSERT_TRUE(codecs);
            const int prores = codecs->findText(QStringLiteral("'apcn'"), Qt::MatchContains);
            ASSERT_GE(prores, 0);
            codecs->setCurrentIndex(prores);
            auto* quality = dialog->findChild<QSlider*>();
            ASSERT_TRUE(quality);
            QTest::keyClick(quality, Qt::Key_Home);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        showRecorder();
        j.chooseSidebarValue("Format", "Custom...");
        const auto [customCodec, customRate] = recordTwoSeconds();
        EXPECT_EQ(customCodec, QStringLiteral("apcn"));
        EXPECT_LT(customRate, menuRate) << "the lowest quality gives fewer bits than the normal one";
        std::printf("bit rates: menu %lld custom %lld\n", menuRate, customRate);
    });
}

namespace {

// The export panel: picks the format in "Files of type", types the path and saves.
std::function<void(QWidget*)> saveAs(const QString& format, const QString& path)
{
    return [format, path](QWidget* dialog) {
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_TRUE(types) << "the export panel offers no formats";
        const int index = types->findText(format, Qt::MatchStartsWith);
        ASSERT_GE(index, 0) << "the export panel does not offer " << qPrintable(format);
        types->setCurrentIndex(index);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, path);
        // The name's completion list, if it popped up, is dismissed first, as a click elsewhere does.
        if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible())
            completer->popup()->hide();
        // The accept button (its title follows the typed name: "Save", or "Open" a moment before).
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole && button->isVisible()) {
                // Return saves; the button only if the dialog is still up.
                QTest::keyClick(name, Qt::Key_Return);
                if (dialog->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return;
            }
        ADD_FAILURE() << "the export panel has no Save button";
    };
}

int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

TEST(Journeys, TwoTakesExportInEveryFormatThroughTheClipsMenu)
{
    Journey::run([](Journey& j) {
        RecorderSettingsBar* bar = recorderOfATestPattern(j);
        for (int take = 0; take < 2; ++take)
            recordATake(j, bar, 1500ms, 30s);
        ClipListModel* model = j.mainWindow().clipListController()->model();
        j.require([&] { return model->rowCount() == 2; }, "the clip list shows both takes");

        const QString folder = Journey::profilePath(QStringLiteral("exports"));
        QDir().mkpath(folder);
        const QString dtd = QStringLiteral(ORVANE_JOURNEY_SOURCE_DIR "/tests/cliplist/dtd/");
        struct Export {
            const char* format;
            const char* extension;
        };
        const Export exports[] = {{"FCP XML", "xml"}, {"FCPX XML", "fcpxml"}, {"HTML log sheet", "html"},
                                  {"CSV File", "csv"}, {"Avid Markers", "txt"}};
        for (const Export& e : exports) {
            SCOPED_TRACE(e.format);
            const QString base = QDir(folder).filePath(QStringLiteral("log"));
            j.whenDialogOpens(saveAs(QString::fromLatin1(e.format), base));
            j.chooseMenu({"Clips", "Export All Clips..."});
            const QString file = base + QLatin1Char('.') + QLatin1String(e.extension);
            j.require([&] { return QFileInfo::exists(file); }, QStringLiteral("%1 is written").arg(file));
            QByteArray output;
            if (QLatin1String(e.extension) == QLatin1String("xml"))
                EXPECT_EQ(run("xmllint", {"--noout", "--dtdvalid", dtd + "xmeml.dtd", file}, &output), 0) << output.constData();
            else if (QLatin1String(e.extension) == QLatin1String("fcpxml"))
                EXPECT_EQ(run("xmllint", {"--noout", "--dtdvalid", dtd + "fcpxml.dtd", file}, &output), 0) << output.constData();
            else if (QLatin1String(e.extension) == QLatin1String("html"))
                EXPECT_EQ(run("/usr/bin/python3", {"-c", "import html5lib,sys; doc=html5lib.parse(open(sys.argv[1],'rb'), namespaceHTMLElements=False); sys.exit(0 if 'Orvane Movie' in ''.join(doc.itertext()) else 1)", file}, &output), 0) << output.constData();
            else if (QLatin1String(e.extension) == QLatin1String("csv"))
                EXPECT_EQ(run("/usr/bin/python3", {"-c", "import csv,sys; list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))", file}, &output), 0) << output.constData();
            else {
                // Avid marker text: one marker line per alert, and these takes logged none.
                QFile text(file);
                ASSERT_TRUE(text.open(QIODevice::ReadOnly));
                EXPECT_TRUE(text.readAll().trimmed().isEmpty());
            }
        }
    });
}

// The recorder's bar: fields along the clip table's columns, abbreviated timecodes, and the status
// icon a grab shows.

#include "RecordingTestSupport.h"

#include "support/Waiting.h"

#include "recording/Recorder.h"
#include "recording/RecorderSettingsBar.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace recordingtest;

TEST(SettingsBarTest, TimecodesAreAbbreviatedToTheSecond)
{
    EXPECT_EQ(RecorderSettingsBar::abbreviatedStringForTimeCode(*KTMFTimeCodeDescription::timecodeWithHours(1, 2, 3, 4, 5)),
              QStringLiteral("01:02:03;--"));
    EXPECT_EQ(RecorderSettingsBar::abbreviatedStringForTimeCode(*KTMFTimeCodeDescription::timecodeWithHours(1, 2, 3, 4, 4)),
              QStringLiteral("01:02:03:--"));
}

TEST(SettingsBarTest, FieldsFollowTheColumnsAndAnUnknownColumnLeavesAGap)
{
    QStandardItemModel model(0, 4);
    const char* ids[] = {"Name", "Warning", "Reel", "startTime"};
    for (int c = 0; c < 4; ++c)
        model.setHeaderData(c, Qt::Horizontal, QString::fromLatin1(ids[c]), Qt::UserRole);
    QTableView table;
    table.setModel(&model);
    QHeaderView* header = table.horizontalHeader();
    const int widths[] = {100, 50, 80, 90};
    for (int c = 0; c < 4; ++c)
        header->resizeSection(c, widths[c]);
    RecorderSettingsBar bar(std::make_shared<Recorder>());
    bar.linkToTable(header);
    auto span = [&](RecorderSettingsBar::Field f) {
        return std::pair(bar.field(f)->x(), bar.field(f)->width());
    };
    EXPECT_EQ(span(RecorderSettingsBar::NameField), std::pair(5, 90));
    EXPECT_EQ(span(RecorderSettingsBar::ReelField), std::pair(155, 70));
    EXPECT_EQ(span(RecorderSettingsBar::StartField), std::pair(235, 80));
    EXPECT_TRUE(bar.field(RecorderSettingsBar::EndField)->isHidden());
    header->resizeSection(0, 120); // re-laid at once
    EXPECT_EQ(span(RecorderSettingsBar::ReelField), std::pair(175, 70));
    header->moveSection(2, 0);
    EXPECT_EQ(span(RecorderSettingsBar::ReelField), std::pair(5, 70));
}

TEST(SettingsBarTest, GrabShowsTheLampWhileRecordingAndTheCautionSignAfterADrop)
{
    QTemporaryDir folder;
    auto recorder = std::make_shared<Recorder>();
    recorder->setFileWriter(std::make_shared<FakeWriter>(recorder.get(), true));
    recorder->setCaptureFolder(folder.path());
    RecorderSettingsBar bar(recorder);
    bar.resize(400, 29);
    // The lamp's centre: icon at (6 + 3, 3), lamp 8 points into it, 7 wide.
    const QPoint lamp(20, 14);
    auto isRed = [](QColor c) { return c.red() > 150 && c.green() < 60 && c.blue() < 60; };
    auto isYellow = [](QColor c) { return c.red() > 180 && c.green() > 140 && c.blue() < 100; };
    EXPECT_FALSE(isRed(bar.grab().toImage().pixelColor(lamp)));
    recorder->startRecording();
    EXPECT_TRUE(isRed(bar.grab().toImage().pixelColor(lamp)));
    recorder->writerLostFrame(smallFrameInfo());
    const QImage caution = bar.grab().toImage();
    bool anyYellow = false;
    for (int x = 9; x < 32; ++x)
        for (int y = 3; y < 26; ++y)
            anyYellow = anyYellow || isYellow(caution.pixelColor(x, y));
    EXPECT_TRUE(anyYellow);
    EXPECT_FALSE(isRed(caution.pixelColor(lamp)));
    recorder->stopRecording();
    ASSERT_TRUE(orvane::test::waitUntil([&] {
        QCoreApplication::processEvents();
        return !recorder->isRecording();
    }));
    // After the recording the time fields are blank again.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.field(RecorderSettingsBar::StartField)->text(), QStringLiteral("--:--:--:--"));
}

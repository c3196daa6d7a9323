// Renders a clip list window holding recorded clips (one with alerts, one still being recorded),
// a captured still and an alert on its own, to PNG files, so a person can look at it:
//
//   orvane-cliplist-shot --out-dir shots
//
// Writes cliplist-list.png (the outline list, the clip's alerts expanded) and cliplist-grid.png
// (the thumbnail grid). Runs on Qt's offscreen platform when no display is set.

#include "cliplist/ClipListController.h"
#include "cliplist/ClipListModel.h"
#include "cliplist/ClipListViewController.h"
#include "cliplist/ClipListWindowController.h"
#include "foundation/KTMFVideoDescription.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>

namespace {

// Fixes the last argument at 4 for the timecodes this tool makes directly, so the clip starts and
// the file start stamped on the alerts are built alike.
KTMFTimeCodeDescription::Ptr tc(int h, int m, int s, int f)
{
    return KTMFTimeCodeDescription::timecodeWithHours(h, m, s, f, 4);
}

// Places an alert by frame number, counted at 30 frames a second from a file whose first frame has
// sync 1000000. Frame 375 gives 1000000 + 12500000 + 10 = 13500010, which is 12.5 seconds in. An
// extra of 0 makes the end sync equal to the start sync.
std::shared_ptr<AlertItem> alertAt(const QString& name, int frame, int extra, const KTMFTimeCodeDescription::Ptr& start)
{
    KTMFVideoDescription description;
    // The cast to 64 bits comes before the multiplication because an int product overflows past
    // frame 2147. The division drops the fraction, and the added 10 lifts the result back over the
    // frame boundary: frame 1 becomes 33343 past the base instead of 33333, which would still lie
    // inside frame 0.
    description.setSyncTime(1000000 + uint64_t(frame) * 1000000 / 30 + 10);
    auto alert = AlertItem::alertWithName(name, description);
    alert->setEndSync(1000000 + uint64_t(frame + extra) * 1000000 / 30 + 10);
    alert->setAlertDurationFrameCount(extra);
    // Must be the same base as in the two sums above, or the alert's offset into the file comes
    // out wrong.
    alert->setFileStartSync(1000000);
    alert->setFileStartTime(start);
    alert->setFinishedRecording(true);
    return alert;
}

// Derives the end and the duration from the start, so the three agree. A length of 95 seconds is
// 2850 frames, which leaves room for the alert that ends at frame 1844. An unfinished clip gets an
// end and a duration too. The .mov path is a name only; no movie is written here.
std::shared_ptr<ClipItem> clip(const QString& name, const QString& folder, const KTMFTimeCodeDescription::Ptr& start,
                               int seconds, bool finished)
{
    auto item = ClipItem::clip();
    item->setName(name);
    item->setFilePath(folder + QLatin1Char('/') + name + QStringLiteral(".mov"));
    item->setReelName(QStringLiteral("A001"));
    item->setSourceName(QStringLiteral("Test Pattern"));
    item->setCodec(0x61706368); // 'apch'
    item->setStartTime(start);
    const auto end = start->timecodeOffset(seconds * 30);
    item->setEndTime(end);
    item->setDuration(end->timecodeMinus(*start));
    item->setFinishedRecording(finished);
    return item;
}

// Draws the widget into a pixmap and writes it, with the format taken from the file name's ending.
// The path goes to standard output on success; a failed write is reported on standard error and
// returned as false.
bool save(QWidget& widget, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "could not write %s\n", qUtf8Printable(path));
        return false;
    }
    std::printf("%s\n", qUtf8Printable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to run before the QApplication is constructed, since Qt picks its platform plugin there.
    // A platform the user has already set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("out-dir"), QStringLiteral("Where the PNG files go."), QStringLiteral("folder"),
                      QStringLiteral(".")});
    parser.process(app);
    const QString out = parser.value(QStringLiteral("out-dir"));
    // A folder that already exists is fine. If it can't be made, the failure shows up when the
    // first image is saved.
    QDir().mkpath(out);

    // Declared before the defaults, the list and the window, so it is destroyed after them and the
    // folder stays in place while they are in use.
    QTemporaryDir scratch;
    orvane::UserDefaults defaults(scratch.path() + QStringLiteral("/defaults.plist"));
    ClipListController list(&defaults);

    const auto start1 = tc(1, 0, 0, 0);
    auto take1 = clip(QStringLiteral("Take 1"), scratch.path(), start1, 95, true);
    take1->addAlert(alertAt(QStringLiteral("Luma Excursion"), 375, 5, start1));
    take1->addAlert(alertAt(QStringLiteral("Dropped Frame"), 900, 0, start1));
    take1->addAlert(alertAt(QStringLiteral("Video Slug"), 1800, 44, start1));
    list.addClip(take1, false);
    list.addClip(clip(QStringLiteral("Take 2"), scratch.path(), tc(1, 10, 0, 0), 20, false), false);

    // A still with a picture of its own, so the grid shows a real thumbnail beside the clips'.
    QImage picture(320, 180, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 320, 180);
    gradient.setColorAt(0, QColor(30, 90, 160));
    gradient.setColorAt(1, QColor(220, 140, 40));
    painter.fillRect(picture.rect(), gradient);
    // Finish painting before the picture is saved and the image is handed on.
    painter.end();
    const QString stillPath = scratch.path() + QStringLiteral("/CapturedStill.png");
    picture.save(stillPath);
    auto still = StillItem::still();
    still->setName(QStringLiteral("CapturedStill"));
    still->setSourceName(QStringLiteral("Test Pattern"));
    still->setFilePath(stillPath);
    still->setFinishedRecording(true);
    list.addClip(still, false);
    list.addClip(alertAt(QStringLiteral("Gamut Excursion"), 45, 3, start1), false);

    ClipListWindowController window(&list);
    window.resize(960, 360);
    window.show();
    ClipListViewController& view = *window.clipListController();
    // Order matters: expandAll works on the rows the model holds at that moment, and the columns
    // are measured afterwards so the opened alert rows count towards their widths.
    view.model()->reload();
    view.clipList()->expandAll();
    for (int column = 0; column < ClipListModel::ColumnCount; ++column)
        view.clipList()->resizeColumnToContents(column);
    // No event loop runs in this tool, so pending layout and paint work is handled here before the
    // grab.
    QApplication::processEvents();
    bool ok = save(window, out, QStringLiteral("cliplist-list.png"));
    view.setShowClipsAsList(false);
    QApplication::processEvents();
    // The save stands left of the && so the grid is written even when the list image failed;
    // either failure makes the exit code 1.
    ok = save(window, out, QStringLiteral("cliplist-grid.png")) && ok;
    return ok ? 0 : 1;
}

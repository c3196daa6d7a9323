// The preferences window's choices and what it stores.

#include "app/PreferencesWindow.h"
#include "controls/ApplicationPopUp.h"
#include "controls/KTDarkTableView.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

TEST(PreferencesWindow, LayoutAndSourceChoices)
{
    QTemporaryDir dir;
    // Only the path is formed here; the folder must not exist before the first call. "Gone"
    // matches no layout, so the selection falls back to entry 0.
    const QString folder = dir.filePath("Orvane");
    // First run: the folder is made and only the standard layout is offered, selected.
    auto choices = PreferencesWindow::layoutChoices(folder, "Gone");
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(choices.titles, QStringList{"Standard Layout"});
    EXPECT_EQ(choices.selected, 0);
    // The title is the file name without its suffix, and an empty file is enough to be listed.
    QFile layout(QDir(folder).filePath("Grading.ovl3"));
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.close();
    choices = PreferencesWindow::layoutChoices(folder, "Grading");
    EXPECT_EQ(choices.titles, QStringList({"Standard Layout", "Grading"}));
    // The index counts the fixed first entry, so the only saved layout is 1.
    EXPECT_EQ(choices.selected, 1);

    // A default source whose file was deleted selects "none".
    choices = PreferencesWindow::sourceChoices({"Camera", "Deck"}, "Deleted");
    EXPECT_EQ(choices.titles, QStringList({"none", "Camera", "Deck"}));
    EXPECT_EQ(choices.selected, 0);
    // "none" takes index 0 and "Camera" 1, which leaves 2 for "Deck".
    EXPECT_EQ(PreferencesWindow::sourceChoices({"Camera", "Deck"}, "Deck").selected, 2);
}

TEST(PreferencesWindow, ApplicationsOfferedAndStored)
{
    // The lookup is passed in, so these results do not depend on the programs of the machine
    // running the test.
    const auto installed = [](const QString& id) { return id == "mpv" || id == "org.example.Custom"; };
    // The other identifier counts as installed too, but it is not one of the fixed choices and is
    // left out until it is the custom one.
    EXPECT_EQ(PreferencesWindow::offeredApplications("", installed), QStringList{"mpv"});
    // The custom choice comes last, even when it is one of the fixed ones.
    EXPECT_EQ(PreferencesWindow::offeredApplications("org.example.Custom", installed),
              QStringList({"mpv", "org.example.Custom"}));
    // The custom choice is appended without looking for duplicates, so the same name appears
    // twice.
    EXPECT_EQ(PreferencesWindow::offeredApplications("mpv", installed), QStringList({"mpv", "mpv"}));

    // With nothing installed only "Other ..." is offered, and no application is stored for it.
    QTemporaryDir dir;
    // The environment belongs to the whole process, so the former values are kept for the end of
    // the test.
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS"), dataHome = qgetenv("XDG_DATA_HOME");
    // Neither folder is ever created, so a search for applications there finds nothing. This has
    // to come before the window is built, as its pop-up is checked right afterwards.
    qputenv("XDG_DATA_DIRS", dir.filePath("none").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("none-home").toUtf8());
    orvane::UserDefaults defaults(dir.filePath("defaults.plist"));
    PreferencesWindow window(defaults, dir.filePath("Orvane"), [] { return QStringList{"Camera"}; });
    EXPECT_EQ(window.appDropdown()->count(), 1);
    EXPECT_NE(qobject_cast<ApplicationPopUp*>(window.appDropdown()), nullptr) << "the applications' pop-up, with icons";
    // Building the window must not store a choice by itself.
    EXPECT_FALSE(defaults.objectForKey("openCompletedFileInAppNamed").isValid());

    // Row 2 belongs to the key "TraceColor". The alpha of 40 differs from the opaque default, so
    // losing it in storage would show.
    window.setColorForRow(2, QColor(10, 20, 30, 40));
    EXPECT_EQ(defaults.colorForKey("TraceColor").value_or(QColor()), QColor(10, 20, 30, 40));
    // The swatch column is drawn by the dark tables' colour cell, from the stored colour.
    auto* colors = window.findChild<QTableWidget*>();
    ASSERT_NE(colors, nullptr);
    EXPECT_NE(dynamic_cast<ColorCell*>(colors->itemDelegateForColumn(1)), nullptr);
    // The cell holds the QColor itself, not text, and must change together with the stored value.
    EXPECT_EQ(colors->item(2, 1)->data(Qt::DisplayRole).value<QColor>(), QColor(10, 20, 30, 40));
    window.setFolder("DefaultStillFolder", dir.path());
    EXPECT_EQ(defaults.stringForKey("DefaultStillFolder"), dir.path());
    // No default source was stored, so "none" stays selected although "Camera" is offered.
    EXPECT_EQ(window.sourceDropdown()->currentText(), "none");
    qputenv("XDG_DATA_DIRS", dataDirs);
    qputenv("XDG_DATA_HOME", dataHome);
}

TEST(PreferencesWindow, RecentClipsAndOpeningFinishedRecordingsAreSettable)
{
    QTemporaryDir dir;
    orvane::UserDefaults defaults(dir.filePath("defaults.plist"));
    // Stored before the window exists, because the boxes are expected to show it without a click.
    defaults.setBool(true, "openCompletedFile");
    PreferencesWindow window(defaults, dir.filePath("Orvane"), [] { return QStringList{"Camera"}; });
    // The boxes are found by object name, which here equals the key each one stores. findChild
    // gives null for an unknown name, hence the assertion before use.
    auto* recent = window.findChild<QCheckBox*>("storeRecentClips");
    auto* open = window.findChild<QCheckBox*>("openCompletedFile");
    ASSERT_TRUE(recent && open);
    EXPECT_FALSE(recent->isChecked());
    EXPECT_TRUE(open->isChecked()) << "the boxes show the stored values";
    // click() acts like a user's click, toggling the box and emitting its signals. One box starts
    // off and the other on, so storing is checked in both directions.
    recent->click();
    open->click();
    EXPECT_TRUE(defaults.boolForKey("storeRecentClips"));
    EXPECT_FALSE(defaults.boolForKey("openCompletedFile"));
}

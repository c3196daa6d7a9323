/*
 * Builds the preferences window and ties its controls to the user defaults: there is no OK button,
 * and each choice is stored as it is made. The constructor makes the three panes first and then
 * fills the pop-ups and the colour table, since the filling needs the widgets the panes create.
 * The static choice functions work out titles and selection from their arguments, and the build
 * methods put the result on screen. The application pop-up differs from the others in that filling
 * it can also write a default.
 */
#include "app/PreferencesWindow.h"

#include "app/LayoutFile.h"
#include "app/StartupDecision.h"
#include "controls/ApplicationPopUp.h"
#include "controls/KTDarkTableView.h"
#include "foundation/KTLogging.h"
#include "platform/DesktopEntry.h"
#include "platform/NonKeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardFolders.h"
#include "platform/UserDefaults.h"
#include "sources/KTVideoSourceController.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Players and editors a finished recording is commonly opened with, by desktop-file id.
const char* const kOfferedApplications[] = {"org.videolan.VLC", "mpv", "org.gnome.Totem",
                                            "io.github.celluloid_player.Celluloid", "org.kde.kdenlive",
                                            "org.shotcut.Shotcut"};
const char* const kOtherApplication = QT_TRANSLATE_NOOP("PreferencesWindow", "Other ...");
const char* const kFolderKeys[4][2] = {{"DefaultRecordFolder", "Recordings"},
                                       {"DefaultStillFolder", "Stills"},
                                       {"DefaultGrabFolder", "Grabs"},
                                       {"DefaultClipListFolder", "Clip lists"}};

bool desktopEntryInstalled(const QString& id)
{
    return orvane::DesktopEntryReader::find(id).has_value();
}

} // namespace

// Each row pairs the default's key with the title shown. The row number is also the row in the
// colour table, so the order here is the order on screen, and the count of 5 is repeated in the
// table and its loops.
const PreferencesWindow::ColorRow PreferencesWindow::kColorRows[5] = {
    {"GratColor", "Graticule Color"},
    {"LabelColor", "Graticule Label Color"},
    {"TraceColor", "Trace Color"},
    {"EnvelopeColor", "Instantaneous Envelope Color"},
    {"PeakColor", "Envelope Peak Color"},
};

PreferencesWindow& PreferencesWindow::sharedPrefsWindowController()
{
    // Made on the first call and never deleted, so the reference stays valid until the process
    // ends. That first call needs a running QApplication, as it makes widgets.
    static PreferencesWindow* window = new PreferencesWindow(
        orvane::UserDefaults::standardUserDefaults(), orvane::StandardFolders::applicationSupport(), [] {
            QStringList titles;
            for (const QString& path : KTVideoSourceController::sharedVideoSourceController().savedSources())
                titles << QFileInfo(path).completeBaseName();
            return titles;
        });
    return *window;
}

PreferencesWindow::PreferencesWindow(orvane::UserDefaults& defaults, QString layoutFolder,
                                     std::function<QStringList()> savedSourceTitles, QWidget* parent)
    : QWidget(parent, Qt::Window), m_defaults(defaults), m_layoutFolder(std::move(layoutFolder)),
      m_savedSourceTitles(std::move(savedSourceTitles))
{
    setWindowTitle(tr("Preferences"));
    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_panes = new QStackedWidget(this);
    m_panes->addWidget(makeGeneralPane());
    m_panes->addWidget(makeRecordingPane());
    m_panes->addWidget(makeColorsPane());
    auto* group = new QActionGroup(this);
    const QStringList labels{tr("General"), tr("Recording"), tr("Colors")};
    // The index ties a label to its pane, so the labels must follow the order in which the panes
    // were added above. setChecked doesn't trigger the action; the stack already shows pane 0.
    for (int i = 0; i < labels.size(); ++i) {
        QAction* pane = toolbar->addAction(labels[i], this, [this, i] { showPane(i); });
        pane->setCheckable(true);
        pane->setChecked(i == 0);
        group->addAction(pane);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(m_panes);
    buildAppDropdown();
    buildLayoutDropdown();
    buildSourceDropdown();
    reloadColors();
    resize(520, 360);
}

PreferencesWindow::~PreferencesWindow() = default;

void PreferencesWindow::showWindow()
{
    // show() alone leaves an already open window where it is, perhaps behind others, so it is
    // raised and activated as well.
    show();
    raise();
    activateWindow();
}

void PreferencesWindow::showPane(int index)
{
    m_panes->setCurrentIndex(index);
}

int PreferencesWindow::currentPane() const
{
    return m_panes->currentIndex();
}

PreferencesWindow::Choices PreferencesWindow::layoutChoices(const QString& folder, const QString& defaultLayout)
{
    Choices choices;
    choices.titles << QLatin1String(kStandardLayoutName);
    // Asking for the choices also creates a missing folder. If that fails, the standard layout is
    // still offered.
    if (!QFileInfo(folder).isDir()) {
        KTLOG(KTLogging::Warning, "no app support directory");
        if (!QDir().mkpath(folder))
            KTLOG(KTLogging::Routine, "could not create app support directory");
    }
    for (const QString& path : LayoutFile::layoutFilesIn(folder))
        choices.titles << QFileInfo(path).completeBaseName();
    // A stored name that is no longer in the list gives -1, which becomes 0, the standard layout.
    choices.selected = std::max(0, int(choices.titles.indexOf(defaultLayout)));
    return choices;
}

PreferencesWindow::Choices PreferencesWindow::sourceChoices(const QStringList& savedTitles,
                                                            const QString& defaultSource)
{
    Choices choices;
    // "none" is not translated because the pop-up's text is what gets stored as "DefaultSource"
    // and looked up again here.
    choices.titles << QStringLiteral("none") << savedTitles;
    choices.selected = std::max(0, int(choices.titles.indexOf(defaultSource)));
    return choices;
}

// `installed` decides what is offered; buildAppDropdown() passes desktopEntryInstalled. The custom
// application comes last and needs to be installed like the rest.
QStringList PreferencesWindow::offeredApplications(const QString& customApp,
                                                   const std::function<bool(const QString&)>& installed)
{
    QStringList ids;
    for (const char* id : kOfferedApplications)
        if (installed(QLatin1String(id)))
            ids << QLatin1String(id);
    if (!customApp.isEmpty() && installed(customApp))
        ids << customApp;
    return ids;
}

QWidget* PreferencesWindow::makeGeneralPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    m_layouts = new QComboBox;
    m_sources = new QComboBox;
    // `activated` fires only when the user picks an entry, so filling the pop-up doesn't write to
    // the defaults. A stored layout whose file is missing stays stored until the user chooses
    // another.
    connect(m_layouts, &QComboBox::activated, this, [this] {
        m_defaults.setString(m_layouts->currentText(), QStringLiteral("DefaultLayout"));
    });
    connect(m_sources, &QComboBox::activated, this, [this] {
        m_defaults.setString(m_sources->currentText(), QStringLiteral("DefaultSource"));
    });
    form->addRow(tr("Layout at start:"), m_layouts);
    form->addRow(tr("Source at start:"), m_sources);
    auto* reset = new QPushButton(tr("Clear Recent Clips"));
    // The button only posts a notification; clearing the list is up to whoever observes
    // "resetClipList".
    connect(reset, &QPushButton::clicked, this, [] {
        orvane::NotificationCenter::defaultCenter().post(QStringLiteral("resetClipList"), nullptr);
    });
    form->addRow(QString(), reset);
    form->addRow(QString(), boolDefaultBox(tr("Keep recent clips in the clip list between runs"),
                                           QStringLiteral("storeRecentClips")));
    return pane;
}

QCheckBox* PreferencesWindow::boolDefaultBox(const QString& title, const QString& key)
{
    auto* box = new QCheckBox(title);
    box->setObjectName(key);
    // The stored value is set before the signal is connected, so showing it doesn't write it back.
    box->setChecked(m_defaults.boolForKey(key));
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) { m_defaults.setBool(on, key); });
    return box;
}

QWidget* PreferencesWindow::makeRecordingPane()
{
    auto* pane = new QWidget;
    auto* form = new QFormLayout(pane);
    for (const auto& folder : kFolderKeys) {
        const QString key = QLatin1String(folder[0]);
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* path = new QLabel(orvane::StandardFolders::expandTilde(m_defaults.stringForKey(key)));
        // setFolder() finds this label by its object name, so the name must stay equal to the
        // defaults key.
        path->setObjectName(key);
        auto* change = new QPushButton(tr("Change..."));
        connect(change, &QPushButton::clicked, this, [this, key] {
            const QString chosen = QFileDialog::getExistingDirectory(this, tr("Choose a Folder"), QDir::homePath());
            // A cancelled dialog returns an empty path, and the stored folder is kept.
            if (!chosen.isEmpty())
                setFolder(key, chosen);
        });
        rowLayout->addWidget(path, 1);
        rowLayout->addWidget(change);
        form->addRow(tr(folder[1]) + QLatin1Char(':'), row);
    }
    m_apps = new ApplicationPopUp;
    // Connected here although the pop-up is still empty; the constructor fills it through
    // buildAppDropdown() once the panes exist.
    connect(m_apps, &QComboBox::activated, this, &PreferencesWindow::appDropdownChanged);
    form->addRow(QString(), boolDefaultBox(tr("Open each finished recording"), QStringLiteral("openCompletedFile")));
    form->addRow(tr("Open finished recordings with:"), m_apps);
    return pane;
}

QWidget* PreferencesWindow::makeColorsPane()
{
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    m_colors = new QTableWidget(5, 2);
    m_colors->horizontalHeader()->hide();
    m_colors->verticalHeader()->hide();
    m_colors->horizontalHeader()->setStretchLastSection(true);
    m_colors->setSelectionMode(QAbstractItemView::NoSelection);
    m_colors->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The swatches are drawn as the dark tables draw colours: a black cell, the colour inset by 1.
    m_colors->setItemDelegateForColumn(1, new ColorCell(m_colors));
    connect(m_colors, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Only the swatch column opens the colour dialog; a click on the title does nothing.
        if (column != 1)
            return;
        const QColor current = m_defaults.colorForKey(QLatin1String(kColorRows[row].keyName)).value_or(QColor());
        const QColor chosen = QColorDialog::getColor(current, this, tr(kColorRows[row].keyTitle),
                                                     QColorDialog::ShowAlphaChannel);
        // A cancelled dialog returns an invalid colour, which must not replace the stored one.
        if (chosen.isValid())
            setColorForRow(row, chosen);
    });
    layout->addWidget(m_colors);
    return pane;
}

void PreferencesWindow::setFolder(const QString& key, const QString& folder)
{
    m_defaults.setString(folder, key);
    if (auto* label = findChild<QLabel*>(key))
        label->setText(folder);
}

void PreferencesWindow::setColorForRow(int row, const QColor& color)
{
    // The row indexes kColorRows directly, so a value outside 0 to 4 is ignored before it is used.
    if (row < 0 || row >= 5)
        return;
    m_defaults.setColor(color, QLatin1String(kColorRows[row].keyName));
    reloadColors();
}

void PreferencesWindow::reloadColors()
{
    for (int row = 0; row < 5; ++row) {
        // setItem hands the item to the table, which deletes the one it replaces, so this can run
        // again after each change without leaking.
        m_colors->setItem(row, 0, new QTableWidgetItem(tr(kColorRows[row].keyTitle)));
        auto* swatch = new QTableWidgetItem;
        // A key with no stored colour gives the delegate an invalid QColor.
        swatch->setData(Qt::DisplayRole, m_defaults.colorForKey(QLatin1String(kColorRows[row].keyName)).value_or(QColor()));
        m_colors->setItem(row, 1, swatch);
    }
}

void PreferencesWindow::buildAppDropdown()
{
    // While this is set, appDropdownChanged() returns at once, so refilling can neither store an
    // application nor open the file dialog.
    m_building = true;
    m_apps->clear();
    const QStringList ids =
        offeredApplications(m_defaults.stringForKey(QStringLiteral("customAppBundle")), desktopEntryInstalled);
    for (const QString& id : ids)
        m_apps->addApplicationWithDesktopId(id); // its name and icon
    // Added last and without a desktop id; the missing id is how appDropdownChanged() recognises
    // it. Being last also keeps the positions in `ids` equal to those in the pop-up, which the
    // selection below relies on.
    m_apps->addItem(tr(kOtherApplication));
    const QString stored = m_defaults.stringForKey(QStringLiteral("openCompletedFileInAppNamed"));
    // An application that is stored but no longer offered also gives -1, so the first offered one
    // replaces it in the defaults.
    const int index = stored.isEmpty() ? -1 : int(ids.indexOf(stored));
    if (index >= 0)
        m_apps->setCurrentIndex(index);
    else if (!ids.isEmpty())
        // The default always names an application once the window was opened, when one is offered;
        // with none offered nothing is stored ("Other ..." is no application).
        m_defaults.setString(ids.front(), QStringLiteral("openCompletedFileInAppNamed"));
    m_building = false;
}

void PreferencesWindow::appDropdownChanged(int index)
{
    if (m_building)
        return;
    const QString id = m_apps->itemData(index).toString();
    if (id.isEmpty())
        pickApplicationForCompletedFile();
    else
        m_defaults.setString(id, QStringLiteral("openCompletedFileInAppNamed"));
}

// Reached through the "Other ..." entry. The choice is remembered twice: as the application to
// open recordings with, and as the custom one to offer from then on.
void PreferencesWindow::pickApplicationForCompletedFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Choose an Application"),
                                                      QStringLiteral("/usr/share/applications"),
                                                      tr("Applications (*.desktop)"));
    if (path.isEmpty()) {
        // After a cancel the pop-up still shows "Other ..."; rebuilding it returns to the stored
        // application.
        buildAppDropdown();
        return;
    }
    // The desktop id is the file name without its last suffix: "org.gnome.Totem.desktop" gives
    // "org.gnome.Totem", where baseName() would stop at "org".
    const QString id = QFileInfo(path).completeBaseName();
    m_defaults.setString(id, QStringLiteral("openCompletedFileInAppNamed"));
    m_defaults.setString(id, QStringLiteral("customAppBundle"));
    // Both defaults must be stored before this call, because it reads them to decide what to offer
    // and select.
    buildAppDropdown();
    // findData gives -1 for an id that isn't offered, and the first entry is then shown.
    m_apps->setCurrentIndex(std::max(0, m_apps->findData(id)));
}

void PreferencesWindow::buildLayoutDropdown()
{
    // Read from the folder on each call, so a repeated call picks up layouts saved since.
    const Choices choices = layoutChoices(m_layoutFolder, m_defaults.stringForKey(QStringLiteral("DefaultLayout")));
    m_layouts->clear();
    m_layouts->addItems(choices.titles);
    m_layouts->setCurrentIndex(choices.selected);
}

void PreferencesWindow::buildSourceDropdown()
{
    // The title function may be empty, in which case "none" is the only choice.
    const Choices choices = sourceChoices(m_savedSourceTitles ? m_savedSourceTitles() : QStringList(),
                                          m_defaults.stringForKey(QStringLiteral("DefaultSource")));
    m_sources->clear();
    m_sources->addItems(choices.titles);
    m_sources->setCurrentIndex(choices.selected);
}

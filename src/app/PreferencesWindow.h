#pragma once
// The preferences window: three panes under a toolbar, one shown at a time. "General": the layout
// and the saved source opened at start, and clearing the recent clips; "Recording": the four
// folders and the application that opens finished recordings; "Colors": the five scope colours.
// Every change is written to the user defaults at once. Applications are desktop entries, named
// by their desktop-file id.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class ApplicationPopUp;
class QCheckBox;
class QComboBox;
class QStackedWidget;
class QTableWidget;

namespace orvane {
class UserDefaults;
}

class PreferencesWindow : public QWidget {
    Q_OBJECT
public:
    struct Choices {
        QStringList titles;
        int selected = 0;
    };
    struct ColorRow {
        const char* keyName;
        const char* keyTitle;
    };
    static const ColorRow kColorRows[5];

    static PreferencesWindow& sharedPrefsWindowController();

    // `savedSourceTitles` answers the saved sources' titles in menu order.
    PreferencesWindow(orvane::UserDefaults& defaults, QString layoutFolder,
                      std::function<QStringList()> savedSourceTitles, QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    void showWindow();
    void showPane(int index);
    int currentPane() const;

    // "Standard Layout" then the layout files, the stored "DefaultLayout" selected (else the first).
    static Choices layoutChoices(const QString& layoutFolder, const QString& defaultLayout);
    // "none" then the saved sources, the stored "DefaultSource" selected (else "none").
    static Choices sourceChoices(const QStringList& savedTitles, const QString& defaultSource);
    // The desktop ids offered for finished recordings that `installed` finds, in order, then the
    // stored custom one.
    static QStringList offeredApplications(const QString& customApp, const std::function<bool(const QString&)>& installed);

    QComboBox* layoutDropdown() const { return m_layouts; }
    QComboBox* sourceDropdown() const { return m_sources; }
    ApplicationPopUp* appDropdown() const { return m_apps; }
    QTableWidget* colorTable() const { return m_colors; }

    // Stores a colour for a row and redraws the table.
    void setColorForRow(int row, const QColor& color);
    // Stores the chosen folder for one of the four folder keys.
    void setFolder(const QString& key, const QString& folder);

private:
    void buildAppDropdown();
    void buildLayoutDropdown();
    void buildSourceDropdown();
    void reloadColors();
    void appDropdownChanged(int index);
    void pickApplicationForCompletedFile();
    QWidget* makeGeneralPane();
    QWidget* makeRecordingPane();
    // A check box that shows and sets a bool user default.
    QCheckBox* boolDefaultBox(const QString& title, const QString& key);
    QWidget* makeColorsPane();

    orvane::UserDefaults& m_defaults;
    QString m_layoutFolder;
    std::function<QStringList()> m_savedSourceTitles;
    QStackedWidget* m_panes = nullptr;
    QComboBox* m_layouts = nullptr;
    QComboBox* m_sources = nullptr;
    ApplicationPopUp* m_apps = nullptr;
    QTableWidget* m_colors = nullptr;
    bool m_building = false;
};

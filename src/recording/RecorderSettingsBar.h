#pragma once
// The bar that stands for one recorder above the clip table: the source's colour, a record light
// while it records (the caution sign once frames were dropped or a write failed), and the running
// recording's name, reel, source, format, start, end and duration lined up with the table's
// columns. The name field edits the base name of the next recording and the reel field its reel
// (while the writer keeps a reel); both are locked while the recorder records, since the file has
// taken its name and its timecode track its reel. A click selects the recorder in its window ("selectedObjectChanged"); a right-click (or
// Control-click) opens its context menu, which outside the main window offers the recorder's
// settings in a floater. The recorder's "enableLogging" opens a logging pane 50 points tall below.
//
// Columns are matched to fields by the header's Qt::UserRole data (else its text): "Name",
// "Reel", "sourceName", "recordFormat", "startTime", "endTime", "duration"; any other column
// leaves a gap as wide as itself.
//
// Windows: the selection zone is the nearest ancestor's property kSelectionZoneProperty (the
// window's selection id); a window without one is given a fresh id. A window whose
// kMainWindowProperty is true is the main window (its own sidebar shows the selection, so the
// menu offers no floater).
//
// Main thread only; the recorder's changes from other threads reach it queued.

#include "controls/ListView.h"
#include "controls/RowView.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>

#include <array>
#include <memory>

#include "platform/NotificationCenter.h"

class KTDarkTextField;
class KTMFTimeCodeDescription;
class KTSidebarFloater;
class QHeaderView;
class QTreeView;
class Recorder;
class VideoSourceRecorder;

class RecorderSettingsBar : public RowView {
    Q_OBJECT

public:
    static inline const char* const kNoTimecode = "--:--:--:--";
    static inline const char* const kSelectionZoneProperty = "orvaneSelectionZone";
    static inline const char* const kMainWindowProperty = "orvaneMainWindow";
    static constexpr int kLoggingPaneHeight = 50;

    explicit RecorderSettingsBar(std::shared_ptr<Recorder> recorder, QWidget* parent = nullptr);
    ~RecorderSettingsBar() override;

    const std::shared_ptr<Recorder>& recorder() const { return m_recorder; }
    // Lays the fields out along the header's columns now and whenever a column moves or resizes.
    void linkToTable(QHeaderView* header, int intercellSpacing = 0);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    // "01:02:03;--" (drop frame) or "01:02:03:--".
    static QString abbreviatedStringForTimeCode(const KTMFTimeCodeDescription& timecode);

    enum Field { NameField, ReelField, SourceField, FormatField, StartField, EndField, DurationField, FieldCount };
    // The name and reel fields are text fields the user edits; the others are labels.
    QWidget* field(Field which) const { return m_fields[size_t(which)]; }
    QString fieldText(Field which) const;
    KTDarkTextField* nameField() const;
    KTDarkTextField* reelField() const;

    // The zone of the window the bar is in (0 while it is in none).
    quint32 selectionZone() const;
    bool isInSinglePaletteWindow() const;
    // The context menu for a click at `windowPoint` (window coordinates): "Show Settings..." and a
    // separator outside the main window, then the running recording's clip actions.
    std::unique_ptr<QMenu> menuForEvent(const QPoint& windowPoint);
    // Opens the recorder's settings beside the bar at the click's height, or closes them.
    void showSettingsFloater(const QPoint& windowPoint);
    KTSidebarFloater* settingsFloater() const;
    bool showLoggingPane() const { return m_showLoggingPane; }
    void setShowLoggingPane(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void tableChanged();
    void refresh();
    void popUpMenu(const QPoint& localPoint);

    std::shared_ptr<Recorder> m_recorder;
    std::array<QWidget*, FieldCount> m_fields{};
    QPointer<QHeaderView> m_header;
    int m_intercellSpacing = 0;
    bool m_selected = false;
    bool m_showLoggingPane = false;
    QPointer<QWidget> m_floater;
    orvane::NotificationCenter::ObserverId m_selectionObserver = 0;
};

// What the clip list shows for a recorder: its bar as a row, linked to the clip table's columns.
class RecorderBarItem : public ListViewDataItem {
public:
    explicit RecorderBarItem(RecorderSettingsBar* bar) : m_bar(bar) {}
    ~RecorderBarItem() override;
    RowView* view() override { return m_bar; }
    RecorderSettingsBar* bar() const { return m_bar; }

private:
    QPointer<RecorderSettingsBar> m_bar;
};

// The clip list's bar maker: a bar for a recorder of this subsystem (else none), linked to `table`.
std::unique_ptr<ListViewDataItem> makeRecorderBar(const std::shared_ptr<VideoSourceRecorder>& recorder,
                                                  QTreeView* table);

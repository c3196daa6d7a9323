#pragma once
// The bar that stands for one recorder above the clip table: the source's colour, a record light
// while it records (the caution sign once frames were dropped or a write failed), and the running
// recording's name, reel, source, format, start, end and duration lined up with the table's
// columns. A click selects the recorder in its window ("selectedObjectChanged").
//
// Columns are matched to fields by the header's Qt::UserRole data (else its text): "Name",
// "Reel", "sourceName", "recordFormat", "startTime", "endTime", "duration"; any other column
// leaves a gap as wide as itself.
//
// Main thread only; the recorder's changes from other threads reach it queued.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

#include "platform/NotificationCenter.h"

class KTMFTimeCodeDescription;
class QHeaderView;
class Recorder;

class RecorderSettingsBar : public QWidget {
    Q_OBJECT

public:
    static inline const char* const kSelectedObjectChanged = "selectedObjectChanged";
    static inline const char* const kNoTimecode = "--:--:--:--";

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
    QLabel* field(Field which) const { return m_fields[size_t(which)]; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void tableChanged();
    void refresh();
    quintptr selectionZone() const;

    std::shared_ptr<Recorder> m_recorder;
    std::array<QLabel*, FieldCount> m_fields{};
    QPointer<QHeaderView> m_header;
    int m_intercellSpacing = 0;
    bool m_selected = false;
    orvane::NotificationCenter::ObserverId m_selectionObserver = 0;
};

/*
 * Shows one recorder as a row: a status icon on a dark panel, with fields lined up under the
 * columns of a table header. State flows one way: the recorder's signals queue a refresh, which
 * reads the values back through the getters. Edits of the name and reel go to the recorder's
 * setters and then refresh too, so the row shows what the recorder accepted. Selection travels
 * through the notification centre and is filtered by a zone number that bars of one window share.
 * The bar holds the recorder by shared pointer, and the list item made at the end deletes the bar.
 */
#include "recording/RecorderSettingsBar.h"

#include "recording/Recorder.h"

#include "controls/DarkTheme.h"
#include "controls/KTAnimationManager.h"
#include "controls/KTDarkTextField.h"
#include "controls/KTSidebarFloater.h"
#include "controls/SideBarHost.h"
#include "controls/SideBarKeys.h"
#include "controls/UniqueId.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QHeaderView>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTreeView>

#include <cmath>

namespace {

// Sets the bar's height as well as the icon's size: 23 plus a margin of 6 gives the minimum height
// of 29.
constexpr int kIconSize = 23;

void drawRecordLight(QPainter& painter, const QRectF& icon)
{
    // The 2-pixel pen reaches one pixel outside the ellipse, so an inset of 1.5 keeps the rim half
    // a pixel inside the icon.
    const QRectF bezel = icon.adjusted(1.5, 1.5, -1.5, -1.5);
    QLinearGradient bezelFill(bezel.bottomLeft(), bezel.topRight());
    bezelFill.setColorAt(0, QColor::fromRgbF(0.1f, 0.1f, 0.1f));
    bezelFill.setColorAt(1, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(bezelFill);
    painter.drawEllipse(bezel);
    // The lamp, with its inner glow drawn as a radial gradient clipped to it (no shadows here).
    const QRectF lamp(icon.x() + std::floor(kIconSize * 0.35), icon.y() + std::floor(kIconSize * 0.35),
                      std::ceil(kIconSize * 0.3), std::ceil(kIconSize * 0.3));
    // The lamp's offset is floor(8.05) = 8 and its size ceil(6.9) = 7, so its centre is at 11.5,
    // exactly the middle of the 23-pixel icon. Changing kIconSize can shift it off centre through
    // the rounding.
    QRadialGradient glow(lamp.center(), lamp.width() / 2);
    glow.setColorAt(0, QColor::fromRgbF(0.8f, 0, 0));
    glow.setColorAt(0.6, QColor::fromRgbF(0.8f, 0, 0));
    glow.setColorAt(1, QColor::fromRgbF(1, 0.2f, 0.2f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(lamp);
    // The gloss over the bezel, from fractions of its rectangle (y measured from the bottom).
    auto at = [&](double fx, double fy) { return QPointF(bezel.left() + fx * bezel.width(), bezel.bottom() - fy * bezel.height()); };
    // Five curves form a closed outline that ends where it starts, at (0.85, 0.85). Some control
    // points lie outside 0 to 1 to bulge the curve; the top one still peaks at 0.25 * 0.85 + 0.75
    // * 1.04 = 0.9925, just under the bezel's top.
    QPainterPath gloss(at(0.85, 0.85));
    gloss.cubicTo(at(0.88, 0.82), at(0.92, 0.78), at(0.94, 0.71));
    gloss.cubicTo(at(0.94, 0.71), at(0.68, 0.72), at(0.38, 0.53));
    gloss.cubicTo(at(0.14, 0.35), at(0.10, 0.25), at(0.08, 0.25));
    gloss.cubicTo(at(-0.04, 0.43), at(-0.01, 0.69), at(0.15, 0.85));
    gloss.cubicTo(at(0.34, 1.04), at(0.66, 1.04), at(0.85, 0.85));
    QLinearGradient glossFill(bezel.bottomLeft(), bezel.topRight());
    glossFill.setColorAt(0.02, QColor::fromRgbF(1, 1, 1, 0.03f));
    glossFill.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.22f));
    painter.setBrush(glossFill);
    painter.drawPath(gloss);
}

void drawCaution(QPainter& painter, const QRectF& icon)
{
    const QImage image(KTCautionImagePath());
    if (!image.isNull()) {
        painter.drawImage(icon, image);
        return;
    }
    // Without the picture: a yellow warning triangle.
    QPainterPath triangle(QPointF(icon.center().x(), icon.top() + 1));
    triangle.lineTo(icon.right() - 1, icon.bottom() - 1);
    triangle.lineTo(icon.left() + 1, icon.bottom() - 1);
    triangle.closeSubpath();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(250, 200, 0));
    painter.drawPath(triangle);
}

} // namespace

RecorderSettingsBar::RecorderSettingsBar(std::shared_ptr<Recorder> recorder, QWidget* parent)
    : RowView(parent), m_recorder(std::move(recorder))
{
    setMinimumHeight(kIconSize + 6);
    setWidthSizable(true);
    setFrameSize(QSizeF(640, kIconSize + 6));
    // The name and reel are text fields and the others are labels. The static casts in
    // nameField(), reelField(), fieldText() and refresh() depend on this split, so a new editable
    // field must be changed in each of them.
    for (int f = 0; f < FieldCount; ++f) {
        QWidget* widget = nullptr;
        if (f == NameField || f == ReelField) {
            auto* edit = new KTDarkTextField(this);
            edit->setBezeled(false);
            widget = edit;
        } else {
            auto* label = new QLabel(this);
            label->setStyleSheet(QStringLiteral("color: white"));
            widget = label;
        }
        // Fields stay hidden until tableChanged() finds a column for them; a bar that is never
        // linked to a table shows none.
        widget->hide();
        m_fields[size_t(f)] = widget;
    }
    // An empty name, or one entered while recording, is not passed on, and the refresh brings back
    // the recorder's name once the field has lost the focus. The name shown is the one made unique
    // for the next recording, so it can differ from what was typed.
    connect(nameField(), &KTDarkTextField::valueEdited, this, [this] {
        const QString name = nameField()->value().toString().trimmed();
        if (!name.isEmpty() && m_recorder->canAlterRecorderSettings())
            m_recorder->setBaseName(name);
        refresh();
    });
    connect(reelField(), &KTDarkTextField::valueEdited, this, [this] {
        if (m_recorder->canSetReelName())
            m_recorder->setReelName(reelField()->value().toString());
        refresh();
    });
    // Queued because the recorder may emit from a device or writer thread, while widgets may only
    // be touched on the main thread. A changed drop count needs only a repaint, since no field
    // shows it; it just picks the icon.
    connect(m_recorder.get(), &Recorder::stateChanged, this, &RecorderSettingsBar::refresh, Qt::QueuedConnection);
    connect(m_recorder.get(), &Recorder::droppedFrameCountChanged, this, [this] { update(); }, Qt::QueuedConnection);
    connect(m_recorder.get(), &Recorder::isRecordingChanged, this, &RecorderSettingsBar::refresh, Qt::QueuedConnection);
    // Each bar hears the selection changes of all zones and acts only on its own. Within the zone,
    // another object being selected deselects this bar. Zone 0 means the bar is not inside a
    // window yet, and such a bar ignores the notification.
    m_selectionObserver = orvane::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SelectedObjectChangedNotification), nullptr,
        [this](const orvane::Notification& note) {
            const QVariant zone = note.userInfo.value(QString::fromLatin1(SelectionZoneKey));
            if (!zone.isValid())
                return;
            const quint32 mine = selectionZone();
            // The comparison is by address. Recorder has several base classes, whose addresses can
            // differ, so the pointer is converted to QObject* before it becomes void*.
            if (mine != 0 && zone.toUInt() == mine)
                setSelected(note.object == static_cast<const void*>(static_cast<QObject*>(m_recorder.get())));
        },
        this);
    refresh();
}

// The observer's callback captures this bar, so it must be removed before the bar goes. The
// floater has the window as its parent, not the bar, and would otherwise stay open after it.
RecorderSettingsBar::~RecorderSettingsBar()
{
    orvane::NotificationCenter::defaultCenter().removeObserver(m_selectionObserver);
    delete m_floater.data();
}

KTDarkTextField* RecorderSettingsBar::nameField() const
{
    return static_cast<KTDarkTextField*>(m_fields[NameField]);
}

KTDarkTextField* RecorderSettingsBar::reelField() const
{
    return static_cast<KTDarkTextField*>(m_fields[ReelField]);
}

QString RecorderSettingsBar::fieldText(Field which) const
{
    if (which == NameField || which == ReelField)
        return static_cast<KTDarkTextField*>(m_fields[size_t(which)])->text();
    return static_cast<QLabel*>(m_fields[size_t(which)])->text();
}

// Gives hours, minutes and seconds, with dashes in place of the frames. The last separator tells
// the counting mode: 1 h 2 min 3 s reads "01:02:03;--" in drop frame and "01:02:03:--" otherwise.
QString RecorderSettingsBar::abbreviatedStringForTimeCode(const KTMFTimeCodeDescription& timecode)
{
    return QStringLiteral("%1:%2:%3%4--")
        .arg(timecode.hours(), 2, 10, QLatin1Char('0'))
        .arg(timecode.minutes(), 2, 10, QLatin1Char('0'))
        .arg(timecode.seconds(), 2, 10, QLatin1Char('0'))
        .arg(timecode.dropframe() ? QLatin1Char(';') : QLatin1Char(':'));
}

// The nearest widget with a zone wins, starting at the bar itself, so a container can give its
// bars a zone apart from the rest of the window. Although const, the call may set a property on
// the window. A bar without a parent is its own window and gets 0, with nothing stored.
quint32 RecorderSettingsBar::selectionZone() const
{
    for (const QWidget* widget = this; widget; widget = widget->parentWidget()) {
        const QVariant zone = widget->property(kSelectionZoneProperty);
        if (zone.isValid())
            return zone.toUInt();
    }
    QWidget* top = window();
    if (top == this)
        return 0;
    // A window without a zone of its own gets one, which its other bars then share.
    const quint32 zone = nextUniqueId();
    top->setProperty(kSelectionZoneProperty, zone);
    return zone;
}

// A window that never set the property counts as a palette, because an invalid variant converts to
// false.
bool RecorderSettingsBar::isInSinglePaletteWindow() const
{
    return !window()->property(kMainWindowProperty).toBool();
}

void RecorderSettingsBar::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
    if (parentWidget())
        parentWidget()->update();
}

// The event is not passed to the base class or ignored, so it stays accepted and the matching
// release is delivered to this bar.
void RecorderSettingsBar::mousePressEvent(QMouseEvent* event)
{
    // Control-click is the context click as well as the right button.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier))
        popUpMenu(event->position().toPoint());
}

// Selects on release. A control-click is left out because its press has already opened the menu.
void RecorderSettingsBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ControlModifier))
        return;
    // Set directly as well as posted, because the bar's own observer skips the notification when
    // the zone is 0.
    setSelected(true);
    postSelectedObjectChanged(m_recorder.get(), selectionZone());
}

void RecorderSettingsBar::contextMenuEvent(QContextMenuEvent* event)
{
    popUpMenu(event->pos());
}

void RecorderSettingsBar::popUpMenu(const QPoint& localPoint)
{
    std::unique_ptr<QMenu> menu = menuForEvent(mapTo(window(), localPoint));
    menu->exec(mapToGlobal(localPoint));
}

// The caller owns the menu. The point is in window coordinates and is kept by the settings action,
// which places the floater by it.
std::unique_ptr<QMenu> RecorderSettingsBar::menuForEvent(const QPoint& windowPoint)
{
    auto menu = std::make_unique<QMenu>();
    if (isInSinglePaletteWindow()) {
        menu->addAction(tr("Show Settings..."), this, [this, windowPoint] { showSettingsFloater(windowPoint); });
        menu->addSeparator();
    }
    // The running recording's clip; without a recording there is nothing to act on.
    const std::shared_ptr<RecordedClip> clip = m_recorder->currentClip();
    // The actions hold the clip by shared pointer, so it stays alive if the recording finishes
    // while the menu is open. They call it without a null check; disabling them below when there
    // is no clip is what keeps those calls from running.
    QAction* open = menu->addAction(tr("Open as Source"), this, [clip] { clip->openAsSource(); });
    QAction* player = menu->addAction(tr("Open in Player"), this, [clip] { clip->openInPlayer(); });
    QAction* reveal = menu->addAction(tr("Reveal in File Manager"), this, [clip] { clip->revealInFileManager(); });
    for (QAction* action : {open, player, reveal})
        action->setEnabled(clip != nullptr);
    return menu;
}

KTSidebarFloater* RecorderSettingsBar::settingsFloater() const
{
    return static_cast<KTSidebarFloater*>(m_floater.data());
}

// Works as a toggle: with a floater open, the call only closes and deletes it. The member is not
// reset by hand, so the next call relies on the pointer clearing itself when its object is
// deleted.
void RecorderSettingsBar::showSettingsFloater(const QPoint& windowPoint)
{
    if (m_floater) {
        m_floater->close();
        delete m_floater.data();
        return;
    }
    QWidget* parentWindow = window();
    // Beside the bar's right edge at the click's height, in the window's y-up points.
    const QPoint barOrigin = mapTo(parentWindow, QPoint(0, 0));
    // Flips y: in a window 600 high, a click at 200 from the top becomes 400 from the bottom. A
    // bar of width 640 starting at 20 gives x = 660.
    const QPointF point(barOrigin.x() + width(), parentWindow->height() - windowPoint.y());
    auto* floater = new KTSidebarFloater(m_recorder->parameterSideBarControlsForDisplaySession(0), point,
                                         parentWindow, 2, 1.0);
    floater->applyOwnersStyle();
    floater->show();
    m_floater = floater;
}

void RecorderSettingsBar::setShowLoggingPane(bool show)
{
    // refresh() calls this on every state change. The height is changed relative to the current
    // frame, so without this check each refresh would grow or shrink the bar again.
    if (show == m_showLoggingPane)
        return;
    m_showLoggingPane = show;
    QRectF target = frame();
    target.setHeight(target.height() + (show ? kLoggingPaneHeight : -kLoggingPaneHeight));
    KTAnimationManager::animateObject(this, {{QStringLiteral("frame"), target}}, 0.25);
}

// A null header unlinks the bar. The old header is disconnected first, so that the bar follows one
// table at a time.
void RecorderSettingsBar::linkToTable(QHeaderView* header, int intercellSpacing)
{
    if (header == m_header)
        return;
    if (m_header)
        disconnect(m_header, nullptr, this, nullptr);
    m_header = header;
    m_intercellSpacing = intercellSpacing;
    if (header) {
        connect(header, &QHeaderView::sectionMoved, this, &RecorderSettingsBar::tableChanged);
        connect(header, &QHeaderView::sectionResized, this, &RecorderSettingsBar::tableChanged);
    }
    tableChanged();
}

void RecorderSettingsBar::tableChanged()
{
    // Hiding everything first means that a field whose column is hidden or absent stays out of
    // sight.
    for (QWidget* widget : m_fields)
        widget->hide();
    if (!m_header || !m_header->model())
        return;
    // The order must match the Field enum, as the same index picks the identifier and the widget.
    static const char* const identifiers[FieldCount] = {"Name",      "Reel",    "sourceName", "recordFormat",
                                                        "startTime", "endTime", "duration"};
    int x = 0;
    // Walks the columns in the order on screen, so the fields follow columns the user has moved.
    // With a section of 120 and a spacing of 3, the field starts at x + 5 and is 113 wide, and the
    // next column begins at x + 123.
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(logical))
            continue;
        const double w = m_header->sectionSize(logical) + m_intercellSpacing;
        QVariant id = m_header->model()->headerData(logical, Qt::Horizontal, Qt::UserRole);
        // A model that gives no identifier is matched by its visible column title instead, letter
        // case included.
        if (!id.isValid())
            id = m_header->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole);
        for (int f = 0; f < FieldCount; ++f) {
            if (id.toString() != QLatin1String(identifiers[f]))
                continue;
            QWidget* widget = m_fields[size_t(f)];
            widget->setGeometry(x + 5, (height() - widget->sizeHint().height()) / 2, int(w) - 10,
                                widget->sizeHint().height());
            widget->show();
        }
        x = int(x + w);
    }
}

void RecorderSettingsBar::refresh()
{
    Recorder& recorder = *m_recorder;
    // A field being typed in keeps the user's text until the edit ends.
    if (!nameField()->hasFocus())
        nameField()->setValue(recorder.baseName());
    if (!reelField()->hasFocus())
        reelField()->setValue(recorder.reelName());
    nameField()->setReadOnly(!recorder.canAlterRecorderSettings());
    reelField()->setReadOnly(!recorder.canSetReelName());
    auto label = [this](Field f) { return static_cast<QLabel*>(m_fields[size_t(f)]); };
    VideoSource* source = recorder.source();
    label(SourceField)->setText(source ? source->sourceDescription() : QString());
    label(FormatField)->setText(recorder.recordFormat().trimmed());
    // The writer's threads can replace these timecodes at any time. The local copies make sure
    // that the value tested for null below is the one that is used.
    const auto first = recorder.firstFrameTC();
    const auto last = recorder.lastWrittenFrameTC();
    const QString none = QString::fromLatin1(kNoTimecode);
    label(StartField)->setText(first ? abbreviatedStringForTimeCode(*first) : none);
    // End and duration need both timecodes, so until a last frame has been written only the start
    // is filled in.
    label(EndField)->setText(first && last ? abbreviatedStringForTimeCode(*last) : none);
    label(DurationField)->setText(first && last ? abbreviatedStringForTimeCode(*last->timecodeMinus(*first)) : none);
    setShowLoggingPane(recorder.enableLogging());
    update();
}

// Paints from back to front: source stripe, panel, icon, and the outline last so that the panel's
// fill does not cover it.
void RecorderSettingsBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The source's colour, by its place in the source list.
    if (VideoSource* source = m_recorder->source()) {
        const int index = KTVideoSourceController::sharedVideoSourceController().indexOfSource(source);
        // A source that is not in the list has a negative index and gets no stripe; cast to
        // unsigned, -1 would ask for colour 4294967295.
        if (index >= 0)
            painter.fillRect(QRectF(0, 1, 6, bounds.height() - 2), KTVideoSourceController::colorAtIndex(uint32_t(index)));
    }
    // The half-pixel offset centres the one-pixel outline on whole pixels, which keeps it sharp
    // under antialiasing.
    QRectF panel(std::floor(8.0) + 0.5, std::floor(1.0) + 0.5, std::round(bounds.width() - 8), std::round(bounds.height() - 2));
    QPainterPath panelPath;
    panelPath.addRoundedRect(panel, 6, 6);
    QLinearGradient fill(panel.bottomLeft(), panel.topLeft());
    fill.setStops(orvaneExtraDarkGradientHard());
    painter.fillPath(panelPath, fill);

    const double side = kIconSize;
    // Centred vertically, with the same margin added on the left: at the normal height of 29 the
    // icon sits at x = 9, y = 3.
    const QRectF icon(6 + (bounds.height() - side) / 2, (bounds.height() - side) / 2, side, side);
    // Trouble outranks the record light: after one dropped frame the bar shows the caution sign
    // even while recording goes on.
    if (m_recorder->droppedFrameCount() > 0 || m_recorder->recordingFailed())
        drawCaution(painter, icon);
    else if (m_recorder->isRecording())
        drawRecordLight(painter, icon);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(m_selected ? QPen(KTDarkObjectSelectedOutlineColor(), 2) : QPen(KTDarkObjectOutlineColor(), 1));
    painter.drawPath(panelPath);
}

// The item owns the bar. The pointer may be null by now, and deleting null does nothing.
RecorderBarItem::~RecorderBarItem()
{
    delete m_bar.data();
}

// Returns null for a recorder of another class, so callers must check the result. Without a table
// the bar is still made, but its fields stay hidden. The bar has no parent here; the returned item
// is what deletes it.
std::unique_ptr<ListViewDataItem> makeRecorderBar(const std::shared_ptr<VideoSourceRecorder>& recorder,
                                                  QTreeView* table)
{
    auto ours = std::dynamic_pointer_cast<Recorder>(recorder);
    if (!ours)
        return nullptr;
    auto* bar = new RecorderSettingsBar(std::move(ours));
    if (table)
        bar->linkToTable(table->header());
    return std::make_unique<RecorderBarItem>(bar);
}

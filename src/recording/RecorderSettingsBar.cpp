#include "recording/RecorderSettingsBar.h"

#include "recording/Recorder.h"

#include "controls/DarkTheme.h"
#include "foundation/KTMFTimeCodeDescription.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QHeaderView>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

constexpr int kIconSize = 23;

void drawRecordLight(QPainter& painter, const QRectF& icon)
{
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
    QRadialGradient glow(lamp.center(), lamp.width() / 2);
    glow.setColorAt(0, QColor::fromRgbF(0.8f, 0, 0));
    glow.setColorAt(0.6, QColor::fromRgbF(0.8f, 0, 0));
    glow.setColorAt(1, QColor::fromRgbF(1, 0.2f, 0.2f));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(lamp);
    // The gloss over the bezel, from fractions of its rectangle (y measured from the bottom).
    auto at = [&](double fx, double fy) { return QPointF(bezel.left() + fx * bezel.width(), bezel.bottom() - fy * bezel.height()); };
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
    : QWidget(parent), m_recorder(std::move(recorder))
{
    setMinimumHeight(kIconSize + 6);
    for (QLabel*& label : m_fields) {
        label = new QLabel(this);
        label->setStyleSheet(QStringLiteral("color: white"));
        label->hide();
    }
    connect(m_recorder.get(), &Recorder::stateChanged, this, &RecorderSettingsBar::refresh, Qt::QueuedConnection);
    connect(m_recorder.get(), &Recorder::droppedFrameCountChanged, this, [this] { update(); }, Qt::QueuedConnection);
    connect(m_recorder.get(), &Recorder::isRecordingChanged, this, &RecorderSettingsBar::refresh, Qt::QueuedConnection);
    m_selectionObserver = orvane::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kSelectedObjectChanged), nullptr,
        [this](const orvane::Notification& note) {
            if (note.userInfo.isEmpty())
                return;
            if (note.userInfo.value(QStringLiteral("selectionZone")).value<quintptr>() == selectionZone())
                setSelected(note.object == m_recorder.get());
        },
        this);
    refresh();
}

RecorderSettingsBar::~RecorderSettingsBar()
{
    orvane::NotificationCenter::defaultCenter().removeObserver(m_selectionObserver);
}

QString RecorderSettingsBar::abbreviatedStringForTimeCode(const KTMFTimeCodeDescription& timecode)
{
    return QStringLiteral("%1:%2:%3%4--")
        .arg(timecode.hours(), 2, 10, QLatin1Char('0'))
        .arg(timecode.minutes(), 2, 10, QLatin1Char('0'))
        .arg(timecode.seconds(), 2, 10, QLatin1Char('0'))
        .arg(timecode.dropframe() ? QLatin1Char(';') : QLatin1Char(':'));
}

quintptr RecorderSettingsBar::selectionZone() const
{
    return quintptr(window());
}

void RecorderSettingsBar::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

void RecorderSettingsBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setSelected(true);
    orvane::NotificationCenter::defaultCenter().post(QString::fromLatin1(kSelectedObjectChanged), m_recorder.get(),
                                                     {{QStringLiteral("selectionZone"), QVariant::fromValue(selectionZone())}});
}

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
    for (QLabel* label : m_fields)
        label->hide();
    if (!m_header || !m_header->model())
        return;
    static const char* const identifiers[FieldCount] = {"Name",      "Reel",    "sourceName", "recordFormat",
                                                        "startTime", "endTime", "duration"};
    int x = 0;
    for (int visual = 0; visual < m_header->count(); ++visual) {
        const int logical = m_header->logicalIndex(visual);
        if (m_header->isSectionHidden(logical))
            continue;
        const double w = m_header->sectionSize(logical) + m_intercellSpacing;
        QVariant id = m_header->model()->headerData(logical, Qt::Horizontal, Qt::UserRole);
        if (!id.isValid())
            id = m_header->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole);
        for (int f = 0; f < FieldCount; ++f) {
            if (id.toString() != QLatin1String(identifiers[f]))
                continue;
            QLabel* label = m_fields[size_t(f)];
            label->setGeometry(x + 5, (height() - label->sizeHint().height()) / 2, int(w) - 10,
                               label->sizeHint().height());
            label->show();
        }
        x = int(x + w);
    }
}

void RecorderSettingsBar::refresh()
{
    Recorder& recorder = *m_recorder;
    field(NameField)->setText(recorder.baseName());
    field(ReelField)->setText(recorder.reelName());
    VideoSource* source = recorder.source();
    field(SourceField)->setText(source ? source->sourceDescription() : QString());
    field(FormatField)->setText(recorder.recordFormat().trimmed());
    const auto first = recorder.firstFrameTC();
    const auto last = recorder.lastWrittenFrameTC();
    const QString none = QString::fromLatin1(kNoTimecode);
    field(StartField)->setText(first ? abbreviatedStringForTimeCode(*first) : none);
    field(EndField)->setText(first && last ? abbreviatedStringForTimeCode(*last) : none);
    field(DurationField)->setText(first && last ? abbreviatedStringForTimeCode(*last->timecodeMinus(*first)) : none);
    update();
}

void RecorderSettingsBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    // The source's colour, by its place in the source list.
    if (VideoSource* source = m_recorder->source()) {
        const int index = KTVideoSourceController::sharedVideoSourceController().indexOfSource(source);
        if (index >= 0)
            painter.fillRect(QRectF(0, 1, 6, bounds.height() - 2), KTVideoSourceController::colorAtIndex(uint32_t(index)));
    }
    QRectF panel(std::floor(8.0) + 0.5, std::floor(1.0) + 0.5, std::round(bounds.width() - 8), std::round(bounds.height() - 2));
    QPainterPath panelPath;
    panelPath.addRoundedRect(panel, 6, 6);
    QLinearGradient fill(panel.bottomLeft(), panel.topLeft());
    fill.setStops(orvaneExtraDarkGradientHard());
    painter.fillPath(panelPath, fill);

    const double side = kIconSize;
    const QRectF icon(6 + (bounds.height() - side) / 2, (bounds.height() - side) / 2, side, side);
    if (m_recorder->droppedFrameCount() > 0 || m_recorder->recordingFailed())
        drawCaution(painter, icon);
    else if (m_recorder->isRecording())
        drawRecordLight(painter, icon);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(m_selected ? QPen(KTDarkObjectSelectedOutlineColor(), 2) : QPen(KTDarkObjectOutlineColor(), 1));
    painter.drawPath(panelPath);
}

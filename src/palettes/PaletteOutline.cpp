/*
 * Paints the decorated frame and handles presses on its parts. Shapes are laid out with y pointing
 * up, as the mouse points are, and flipped only when painted, so drawing and hit testing can use
 * the same FrameGeometry rectangles. Drawing runs on the render thread and works from copies of
 * the source data; it also decides whether the source dots fit and leaves the answer in an atomic
 * flag, which the main thread reads when the mouse goes down. Dragging, selection and menu
 * ownership stay with the base class.
 */
#include "palettes/PaletteOutline.h"

#include "controls/DarkTheme.h"
#include "engine/gl/VideoView.h"
#include "palettes/FrameGeometry.h"
#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kTitleBarHeight = 19;

// Appends a line to the tangent point and a circular arc of `radius` turning at `corner` towards
// `toward` (the arc "from point to point with radius" of the title bar).
void appendTangentArc(QPainterPath& path, const QPointF& corner, const QPointF& toward, double radius)
{
    // The arc starts from wherever the path currently ends, so the caller must already have placed
    // a point on the incoming side.
    const QPointF from = path.currentPosition();
    QPointF u1 = from - corner, u2 = toward - corner;
    const double l1 = std::hypot(u1.x(), u1.y()), l2 = std::hypot(u2.x(), u2.y());
    // If either side has no length there is no direction to turn from or to, and dividing by it
    // would fail; the corner stays sharp.
    if (l1 == 0 || l2 == 0) {
        path.lineTo(corner);
        return;
    }
    u1 /= l1;
    u2 /= l2;
    // Rounding can push the product just past 1 or -1, where acos gives no number.
    const double cosTheta = std::clamp(u1.x() * u2.x() + u1.y() * u2.y(), -1.0, 1.0);
    const double theta = std::acos(cosTheta);
    // With both sides on one line no arc fits: the tangent distance below would grow without bound
    // at angle 0, and there is nothing to round at 180 degrees.
    if (theta < 1e-6 || std::fabs(theta - M_PI) < 1e-6) {
        path.lineTo(corner);
        return;
    }
    // Distance from the corner to both tangent points. A right angle with radius 8 gives d = 8, a
    // sweep of 90 degrees and k of about 4.42, the usual length of the control arms for a quarter
    // circle.
    const double d = radius / std::tan(theta / 2);
    const QPointF t1 = corner + u1 * d, t2 = corner + u2 * d;
    const double sweep = M_PI - theta;
    const double k = radius * 4.0 / 3.0 * std::tan(sweep / 4);
    path.lineTo(t1);
    path.cubicTo(t1 - u1 * k, t2 - u2 * k, t2);
}

} // namespace

PaletteOutline::PaletteOutline()
{
    closeButton_ = std::make_shared<OpenGLButton>();
    const QImage close(QStringLiteral(":/images/close_button.png"));
    closeButton_->setUpStateImage(close);
    closeButton_->setDownStateImage(close);
    // Clicks on the button come back through buttonAction().
    closeButton_->setDelegate(this);
    addObjectToSubPalettes(closeButton_);
    KTResizePrefs prefs;
    prefs.lockTop = true;
    prefs.lockLeft = true;
    setResizePrefs(prefs);
    const QRectF r = boundsRect();
    // With y up, the button's top edge is 4 points below the top of the frame: at a height of 150
    // it spans y 133 to 146.
    closeButton_->setBoundsRect(QRectF(5, r.height() - 17, 13, 13));
    forceRedraw();
}

std::shared_ptr<PaletteNoOutline> PaletteOutline::copyAsPaletteNoOutline() const
{
    auto copy = std::make_shared<PaletteNoOutline>();
    copy->setPaletteName(paletteName());
    const QRectF r = boundsRect();
    // The bar is taken off the height while the origin stays, so the lower edge keeps its place: a
    // frame 219 high gives a copy 200 high.
    copy->setBoundsRect(QRectF(r.x(), r.y(), r.width(), r.height() - kTitleBarHeight));
    for (const Ref& child : subPalettesList()) {
        // Buttons are left behind because they report to this frame. The other children are handed
        // over as the same objects, not cloned.
        if (!dynamic_cast<OpenGLButton*>(child.get()))
            copy->addObjectToSubPalettes(child);
    }
    return copy;
}

void PaletteOutline::setBoundsRect(const QRectF& rect)
{
    PaletteNoOutline::setBoundsRect(rect);
    // The button hangs from the top edge but is placed from the bottom, so it has to be moved each
    // time the height changes.
    if (closeButton_)
        closeButton_->setBoundsRect(QRectF(5, height() - 17, 13, 13));
}

void PaletteOutline::drawContents(QPainter& painter, const QRectF& rect, int intent)
{
    const double w = rect.width(), h = rect.height();
    // Paths are built y-up and drawn through one flip.
    QTransform flip;
    flip.translate(0, h);
    flip.scale(1, -1);
    painter.save();
    const QPainterPath body =
        flip.map(bezierPathWithRoundedRect(QRectF(1.5, 1.5, std::round(w - 1), std::round(h - 1)), 8));
    painter.fillPath(body, QColor::fromRgbF(0.05f, 0.05f, 0.05f, 1.0f));

    // The half point puts one-point lines on pixel centres, which keeps them sharp. At a height of
    // 150 the bar runs from 131.5 to 150.5.
    const double y0 = std::floor(h - kTitleBarHeight) + 0.5;
    const double tw = std::round(w - 2);
    QPainterPath bar;
    bar.moveTo(1.5, y0);
    bar.lineTo(tw + 1.5, y0);
    // Only the two upper corners are rounded; the lower ones are square where the bar meets the
    // body. The second call also draws the top edge, as the line leading to its tangent point.
    appendTangentArc(bar, QPointF(tw + 1.5, y0 + kTitleBarHeight), QPointF(tw / 2 + 1.5, y0 + kTitleBarHeight), 8);
    appendTangentArc(bar, QPointF(1.5, y0 + kTitleBarHeight), QPointF(1.5, y0), 8);
    bar.closeSubpath();
    // Drawn on the render thread: from the copies made for it, never from the source list.
    const SourceCopy bound = sourceCopy();
    // No colour means that the frame has no tint to show and gets the plain gradient.
    const std::optional<QColor> tint = bound.colour;
    fillGradient(painter, flip.map(bar), tint ? orvaneDarkGradientWithTint(*tint) : orvaneDarkGradient(), 90, false);

    double margin = 0;
    // Only intent 0 paints the interactive parts. The grab to PDF passes 2, which leaves them out
    // and keeps the margin at 0.
    if (intent == 0) {
        static const QImage resize(QStringLiteral(":/images/resize.png"));
        if (selected() && !resize.isNull()) {
            painter.save();
            painter.setOpacity(0.6);
            painter.drawImage(QPointF(w - resize.width() - 5, h - 5 - resize.height()), resize);
            painter.restore();
        }
        const int n = int(sourceController().sourceCountForDrawing());
        if (FrameGeometry::dotsFit(w, n)) {
            // trapMouseDown() reads this flag to tell whether the top-right corner opens the
            // source menu.
            collapsed_.store(false);
            // Room for the dots at 17 points each: three sources take 51 points. The room is kept
            // even when the dots are not painted.
            margin = 17.0 * n;
            // With a single source that is already bound there is nothing to choose, so no dot
            // appears. mouseUp() applies the matching test, and the two must change together.
            if (n > 1 || !bound.colour) {
                for (int i = 0; i < n; ++i) {
                    const QRectF dot = flip.mapRect(FrameGeometry::sourceDot(i, n, QSizeF(w, h)));
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(KTVideoSourceController::colorAtIndex(uint32_t(i)));
                    painter.drawEllipse(dot);
                    // A soft shadow inside the top-left of the dot, then the outline.
                    painter.save();
                    QPainterPath clip;
                    clip.addEllipse(dot);
                    painter.setClipPath(clip);
                    painter.setBrush(Qt::NoBrush);
                    painter.setPen(QPen(QColor(0, 0, 0, 110), 2));
                    painter.drawEllipse(dot.translated(-2, -2).adjusted(-1, -1, 1, 1));
                    painter.restore();
                    painter.setPen(QPen(KTDarkObjectOutlineColor(), 1));
                    painter.drawEllipse(dot);
                }
            }
        } else {
            collapsed_.store(true);
            static const QImage indicator(QStringLiteral(":/images/SourceListClipIndicator.png"));
            painter.save();
            painter.setOpacity(0.7);
            painter.drawImage(flip.mapRect(QRectF(w - 17, h - 15, 13, 9)), indicator);
            painter.restore();
            margin = 19;
        }
    }
    const KTTextAttributes attributes = KTDarkControlTextAttributes();
    const double textHeight = QFontMetricsF(attributes.font).height();
    // The margin comes off both sides, so the title area stays centred: with tw at 200 and a
    // margin of 51 it starts at 52.5 and is 98 wide.
    QRectF title(1.5 + margin, y0 + (kTitleBarHeight - textHeight) / 2, tw - 2 * margin, textHeight);
    drawText(painter, flip.mapRect(title), paletteName(), attributes);

    // The outline goes on last so that the title bar does not cover it.
    if (selected())
        painter.strokePath(body, QPen(KTDarkObjectSelectedOutlineColor(), 2));
    else
        painter.strokePath(body, QPen(KTDarkObjectOutlineColor(), 1));
    painter.restore();
}

std::shared_ptr<OrvanePaletteInterface> PaletteOutline::trapMouseDown(const QPointF& p, const QMouseEvent& event)
{
    const double w = width(), h = height();
    // With y up, this is the bottom-right corner, the 20 points where a press resizes instead of
    // moving.
    const bool inCorner = QRectF(w - 20, 0, 20, 20).contains(p);
    beginDrag(inCorner);
    // The top-right square around the indicator, live only while the last drawing had the dots
    // collapsed.
    if (collapsedSourceButtons() && QRectF(w - 20, h - 20, 20, 20).contains(p)) {
        if (QMenu* menu = sourceMenu())
            menu->popup(event.globalPosition().toPoint());
        // Returns null without selecting the frame, since the press went to the menu.
        return nullptr;
    }
    setSelected(true);
    return shared_from_this();
}

QMenu* PaletteOutline::sourceMenu()
{
    auto menu = std::make_unique<QMenu>(tr("Contextual Menu"));
    VideoSource* own = boundSource();
    for (const std::shared_ptr<VideoSource>& source : sourceController().sources())
        addSourceItem(menu.get(), source, own);
    return keepMenu(std::move(menu));
}

void PaletteOutline::mouseUp(const QPointF& p)
{
    const KTVideoSourceController& sources = sourceController();
    const int n = int(sources.sourceCount());
    if (n > 1 || !boundSource()) {
        for (int i = 0; i < n; ++i) {
            // The same rectangles that drawContents() paints, so a release counts exactly where a
            // dot is drawn.
            if (FrameGeometry::sourceDot(i, n, boundsRect().size()).contains(p)) {
                setSource(sources.sourceAtIndex(size_t(i)).get());
                // Leaves the loop and not the method: the base call below must still run to end
                // the drag.
                break;
            }
        }
    }
    PaletteNoOutline::mouseUp(p);
}

void PaletteOutline::buttonAction(OpenGLButton*)
{
    // The close button is the only one that gets this frame as its delegate, so the sender needs
    // no check.
    close();
}

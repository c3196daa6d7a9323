/*
 * Animates properties of objects from the values they hold when added to given final values, on
 * Qt's animation clock. Starting and stopping are passed to the GUI thread; Qt then calls
 * updateCurrentTime, which turns elapsed time into an eased fraction, and step hands that to the
 * delegate first and the items after it. A run ends through finishNormally or stopAnimation, and
 * both finish in release, which has the manager delete itself. Objects belong in the manager
 * before the start, since that is when they are told that the animation begins.
 */
#include "controls/KTAnimationManager.h"

#include "controls/GuiThread.h"
#include "controls/KeyValue.h"
#include "foundation/KTLogging.h"

#include <QCoreApplication>
#include <QRect>
#include <QRectF>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <cmath>

// Both callbacks do nothing by default, so a delegate overrides just the one it needs.
void KTAnimationDelegate::setCurrentValue(float, KTAnimationManager*, const QVariant&) {}
void KTAnimationDelegate::animationDidEnd(KTAnimationManager*, const QVariant&) {}

namespace {

enum class ValueKind { Rect, Float, Integer, Other };

ValueKind kindOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QRectF:
    case QMetaType::QRect: return ValueKind::Rect;
    case QMetaType::Float:
    case QMetaType::Double: return ValueKind::Float;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short: return ValueKind::Integer;
    default: return ValueKind::Other;
    }
}

// A property without a known starting value is animated from 0.
float asFloat(const QVariant& value) { return value.isValid() ? value.toFloat() : 0.0f; }

QRectF asRect(const QVariant& value)
{
    if (value.typeId() == QMetaType::QRect)
        return QRectF(value.toRect());
    if (value.typeId() == QMetaType::QRectF)
        return value.toRectF();
    return QRectF();
}

qreal lerp(qreal s, qreal e, qreal v) { return s + (e - s) * v; }

} // namespace

void KTAnimationItem::buildStartingValuesForParams()
{
    animationParamsStartingValues.clear();
    if (!objectToAnimate)
        return;
    for (auto it = animationParams.cbegin(); it != animationParams.cend(); ++it) {
        // A property that cannot be read gets no entry, and its animation then starts from 0 or
        // from an empty rectangle.
        const QVariant current = kv::get(objectToAnimate, it.key());
        if (current.isValid())
            animationParamsStartingValues.insert(it.key(), current);
    }
}

void KTAnimationItem::setCurrentValue(qreal v)
{
    QObject* object = objectToAnimate;
    if (!object)
        return;
    for (auto it = animationParams.cbegin(); it != animationParams.cend(); ++it) {
        const QVariant& e = it.value();
        const QVariant s = animationParamsStartingValues.value(it.key());
        // A property already at its final value when added is not written at all.
        if (s == e)
            continue;
        QVariant value;
        // The type of the final value, not of the starting one, decides how to interpolate and
        // which type is written.
        switch (kindOf(e)) {
        case ValueKind::Rect: {
            // The last step writes the given value itself, so the end is exact and free of
            // rounding.
            if (v == 1.0) {
                value = e;
                break;
            }
            const QRectF from = asRect(s), to = asRect(e);
            const QRectF r(lerp(from.x(), to.x(), v), lerp(from.y(), to.y(), v), lerp(from.width(), to.width(), v),
                           lerp(from.height(), to.height(), v));
            value = e.typeId() == QMetaType::QRect ? QVariant(r.toRect()) : QVariant(r);
            break;
        }
        case ValueKind::Float: {
            if (v == 1.0) {
                value = e;
                break;
            }
            // Intermediate values are computed in float even for doubles; the exact double arrives
            // with the last step.
            const float f = asFloat(s) + (asFloat(e) - asFloat(s)) * float(v);
            value = e.typeId() == QMetaType::Float ? QVariant(f) : QVariant(double(f));
            break;
        }
        case ValueKind::Integer: {
            if (v == 1.0) {
                value = e;
                break;
            }
            const float f = asFloat(s) + (asFloat(e) - asFloat(s)) * float(v);
            // Fractions are cut toward zero: from 10 to 20 at 0.37 gives 13.7, written as 13.
            value = QVariant(int(std::trunc(f)));
            break;
        }
        case ValueKind::Other:
            KTLOG(KTLogging::Routine, "value for %s cannot be animated", qUtf8Printable(it.key()));
            return;
        }
        kv::set(object, it.key(), value);
        if (auto* widget = qobject_cast<QWidget*>(object))
            widget->update();
    }
}

void KTAnimationItem::animationWillStart()
{
    // The flag pairs the calls: endLiveResize is sent only after a beginLiveResize, and once for
    // it. The object is checked because liveResize points into it.
    if (liveResize && objectToAnimate && !liveResizeStarted) {
        liveResize->beginLiveResize();
        liveResizeStarted = true;
    }
}

void KTAnimationItem::animationDidEnd(bool performFinishedSelector)
{
    if (liveResizeStarted && objectToAnimate)
        liveResize->endLiveResize();
    liveResizeStarted = false;
    // The finished method is called by name and runs before this call returns. A stopped animation
    // passes false and skips it.
    if (performFinishedSelector && objectToAnimate && !finishedSelector.isEmpty()) {
        if (!QMetaObject::invokeMethod(objectToAnimate, finishedSelector.constData(), Qt::DirectConnection))
            KTLOG(KTLogging::Warning, "%s has no method %s to call after its animation",
                  objectToAnimate->metaObject()->className(), finishedSelector.constData());
    }
}

// Seconds become whole milliseconds, so 0.25 gives 250, and a negative duration counts as 0. A
// curve other than the three named ones eases in and out.
KTAnimationManager::KTAnimationManager(double durationSeconds, unsigned curve)
    : m_durationMs(std::max(0, int(std::lround(durationSeconds * 1000.0)))), m_curve(curve)
{
    switch (curve) {
    case EaseIn: m_easing = QEasingCurve(QEasingCurve::InQuad); break;
    case EaseOut: m_easing = QEasingCurve(QEasingCurve::OutQuad); break;
    case Linear: m_easing = QEasingCurve(QEasingCurve::Linear); break;
    default: m_easing = QEasingCurve(QEasingCurve::InOutSine); break;
    }
    // A manager made on another thread moves to the application's thread, where its timer and its
    // finished signal have to run.
    if (QCoreApplication::instance() && !gui::isGuiThread())
        moveToThread(QCoreApplication::instance()->thread());
    connect(this, &QAbstractAnimation::finished, this, &KTAnimationManager::finishNormally);
}

KTAnimationManager::~KTAnimationManager() = default;

QPointer<KTAnimationManager> KTAnimationManager::animateObject(QObject* object, const QVariantMap& finalValues,
                                                               double durationSeconds)
{
    return animateObject(object, finalValues, QByteArray(), durationSeconds);
}

QPointer<KTAnimationManager> KTAnimationManager::animateObject(QObject* object, const QVariantMap& finalValues,
                                                               const QByteArray& finishedSelector,
                                                               double durationSeconds)
{
    auto* manager = new KTAnimationManager(durationSeconds, EaseInOut);
    // The manager deletes itself after its run, so the caller gets a guarded pointer that then
    // turns null.
    QPointer<KTAnimationManager> guard(manager);
    manager->addObjectToAnimate(object, finalValues, finishedSelector);
    manager->startAnimation();
    return guard;
}

void KTAnimationManager::setDelegate(QObject* delegate, const QVariant& userData)
{
    m_delegate = delegate;
    m_userData = userData;
}

void KTAnimationManager::addObjectToAnimate(QObject* object, const QVariantMap& finalValues)
{
    addObjectToAnimate(object, finalValues, QByteArray());
}

void KTAnimationManager::addObjectToAnimate(QObject* object, const QVariantMap& finalValues,
                                            const QByteArray& finishedSelector)
{
    KTAnimationItem item;
    item.objectToAnimate = object;
    item.animationParams = finalValues;
    item.finishedSelector = finishedSelector;
    item.liveResize = dynamic_cast<LiveResizeAware*>(object);
    // Starting values are read now, not at the start. A change to the property between the two is
    // overwritten by the first step.
    item.buildStartingValuesForParams();
    m_items.push_back(std::move(item));
}

void KTAnimationManager::startAnimation()
{
    // The queued call may run after the manager is gone, so it holds a guarded pointer and not
    // this.
    QPointer<KTAnimationManager> self(this);
    gui::runOnGui([self] {
        if (self)
            self->indirectStart();
    });
}

void KTAnimationManager::indirectStart()
{
    // A second start during a run, or one after the release, does nothing.
    if (m_released || state() != Stopped)
        return;
    // The items are told first because start() can already deliver the first step.
    for (KTAnimationItem& item : m_items)
        item.animationWillStart();
    start();
}

// Ends the run early and leaves properties at the values they have reached. Live resizes are
// closed, but finished methods and the delegate's animationDidEnd are not called.
void KTAnimationManager::stopAnimation()
{
    QPointer<KTAnimationManager> self(this);
    gui::runOnGui([self] {
        if (!self || self->m_released)
            return;
        self->stop();
        for (KTAnimationItem& item : self->m_items)
            item.animationDidEnd(false);
        self->release();
    });
}

qreal KTAnimationManager::valueForProgress(qreal progress) const
{
    // Returns exactly 1.0 at the end whatever the curve computes, as the items compare with 1.0 to
    // write their final values.
    if (progress >= 1.0)
        return 1.0;
    if (progress <= 0.0)
        return 0.0;
    return m_easing.valueForProgress(progress);
}

void KTAnimationManager::step(qreal v)
{
    // The delegate is held as a plain QObject, so the cast finds its callback interface, or skips
    // it if it has none.
    if (auto* delegate = dynamic_cast<KTAnimationDelegate*>(m_delegate.data()))
        delegate->setCurrentValue(float(v), this, m_userData);
    for (KTAnimationItem& item : m_items)
        item.setCurrentValue(v);
}

void KTAnimationManager::updateCurrentTime(int currentTime)
{
    // 100 ms of 400 is a progress of 0.25, which the ease-in curve turns into 0.0625. A zero
    // duration goes straight to 1 and avoids the division.
    const qreal progress = m_durationMs > 0 ? qreal(currentTime) / m_durationMs : 1.0;
    step(valueForProgress(progress));
}

void KTAnimationManager::finishNormally()
{
    if (m_released)
        return;
    // The items finish before the delegate hears of it, so live resizes are closed and finished
    // methods have run by then.
    for (KTAnimationItem& item : m_items)
        item.animationDidEnd(true);
    if (auto* delegate = dynamic_cast<KTAnimationDelegate*>(m_delegate.data()))
        delegate->animationDidEnd(this, m_userData);
    release();
}

void KTAnimationManager::release()
{
    m_released = true;
    // Deletion waits for the event loop because this runs inside the manager's own signal or call.
    // Until then m_released turns further starts and stops away.
    deleteLater();
}

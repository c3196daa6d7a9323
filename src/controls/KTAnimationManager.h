#pragma once
// Animates named keys of any objects (Q_PROPERTYs, through the key-value facade) from their values
// at the moment each object was added to final values, over a duration with a curve.
//
// Value kinds, chosen by the final value: rectangles (QRectF, QRect; each component separately),
// floats (float or double) and integers (interpolated as float, then truncated toward zero). At the
// last frame every key holds exactly its final value.
//
// Lifetime: a started manager keeps itself alive until it ends or is stopped, then deletes itself
// (later, on the GUI thread). Hold it in a QPointer if you may stop it.
//
// Threads: everything runs on the GUI thread: frames, writes, end messages. startAnimation and
// stopAnimation may be called from any thread and never wait; a manager made on another thread is
// moved to the GUI thread at once.

#include <QAbstractAnimation>
#include <QByteArray>
#include <QEasingCurve>
#include <QPointer>
#include <QVariant>
#include <QVariantMap>

#include <vector>

class KTAnimationManager;

// Optional receiver of the manager's messages; a QObject that also implements this interface is
// probed with dynamic_cast, so a delegate that does not implement it simply gets nothing.
class KTAnimationDelegate {
public:
    virtual ~KTAnimationDelegate() = default;
    // Every frame, with the progress after the curve (setCurrentValue:forAnimation:withUserData:).
    virtual void setCurrentValue(float value, KTAnimationManager* animation, const QVariant& userData);
    // Once, at a normal end (never after a stop).
    virtual void animationDidEnd(KTAnimationManager* animation, const QVariant& userData);
};

// Objects that draw cheaply while an animation changes their geometry (the thumbnail grid) take part
// by implementing this; a begin is always matched by an end, also when the animation is stopped.
class LiveResizeAware {
public:
    virtual ~LiveResizeAware() = default;
    virtual void beginLiveResize() = 0;
    virtual void endLiveResize() = 0;
};

// One animated object: its final values and the values it had when it was added.
struct KTAnimationItem {
    QPointer<QObject> objectToAnimate;
    QVariantMap animationParams;          // key -> final value (ordered, so frames write in key order)
    QVariantMap animationParamsStartingValues; // key -> value when added; absent keys are missing
    QByteArray finishedSelector;          // method invoked on the object at a normal end; empty: none
    LiveResizeAware* liveResize = nullptr;
    bool liveResizeStarted = false;

    void buildStartingValuesForParams();
    void setCurrentValue(qreal v);
    void animationWillStart();
    void animationDidEnd(bool performFinishedSelector);
};

class KTAnimationManager : public QAbstractAnimation {
    Q_OBJECT
public:
    // 0 ease in and out, 1 ease in, 2 ease out, 3 linear.
    enum Curve : unsigned { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

    KTAnimationManager(double durationSeconds, unsigned curve);
    ~KTAnimationManager() override;

    // Make, add one object, start; the returned manager is alive until it ends.
    static QPointer<KTAnimationManager> animateObject(QObject* object, const QVariantMap& finalValues,
                                                      double durationSeconds);
    static QPointer<KTAnimationManager> animateObject(QObject* object, const QVariantMap& finalValues,
                                                      const QByteArray& finishedSelector, double durationSeconds);

    // The delegate is not owned; set once before the start.
    void setDelegate(QObject* delegate, const QVariant& userData);

    // Captures the object's current values of the keys as the starting values.
    void addObjectToAnimate(QObject* object, const QVariantMap& finalValues);
    void addObjectToAnimate(QObject* object, const QVariantMap& finalValues, const QByteArray& finishedSelector);

    void startAnimation();
    // Stops without end messages or finished selectors; a stop after the end does nothing.
    void stopAnimation();

    // One frame at the curved progress v (0..1); public so the interpolation can be driven directly.
    void step(qreal v);

    int duration() const override { return m_durationMs; }
    unsigned curve() const { return m_curve; }
    qreal valueForProgress(qreal progress) const;
    const std::vector<KTAnimationItem>& items() const { return m_items; }

protected:
    void updateCurrentTime(int currentTime) override;

private:
    void indirectStart();
    void finishNormally();
    void release();

    int m_durationMs;
    unsigned m_curve;
    QEasingCurve m_easing;
    std::vector<KTAnimationItem> m_items;
    QPointer<QObject> m_delegate;
    QVariant m_userData;
    bool m_released = false;
};

#pragma once
// Playback of an open movie, as the movie HUD drives it: where the movie is, how fast it runs, and
// notices when either changes or the movie reaches its end. Times are seconds from the movie's
// first picture. Signals may come from the player's own thread: connect with queued or automatic
// connections.

#include <QObject>

class MoviePlayback : public QObject {
    Q_OBJECT

public:
    explicit MoviePlayback(QObject* parent = nullptr) : QObject(parent) {}
    ~MoviePlayback() override = default;

    virtual double duration() const = 0;
    virtual double currentTime() const = 0;
    // Shows the picture at `seconds` (clamped to the movie), also while stopped.
    virtual void setCurrentTime(double seconds) = 0;
    // 1 plays, 0 stops, negative runs backwards; other values play faster or slower.
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;

signals:
    void rateChanged(float rate);
    void timeChanged(double seconds);
    void reachedEnd();
};

#pragma once
// The transport of an open movie, as the movie HUD drives it: duration, current time, rate and
// seeking, with signals when the rate changes, the time jumps and playback reaches the end. The
// movie-file device implements it. Times are values in the movie's time scale. Signals may come
// from the player's own thread: connect with queued or automatic connections.
//
// A movie device's HUD is made by the palettes through the factory they install at start-up, so
// this folder never names a palette class.

#include <QObject>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

class OrvanePaletteInterface;
class VideoSource;

class MoviePlayback : public QObject {
    Q_OBJECT
public:
    struct Time {
        int64_t value = 0;
        int32_t scale = 600;
        uint32_t flags = 0;

        // `seconds` counted in `scale` units, rounded to the nearest unit (a scale below 1 counts 600).
        static Time fromSeconds(double seconds, int32_t scale)
        {
            const int32_t units = scale > 0 ? scale : 600;
            return Time{int64_t(std::llround(seconds * units)), units, 0};
        }
        double seconds() const { return scale > 0 ? double(value) / scale : 0.0; }
    };

    using QObject::QObject;
    ~MoviePlayback() override = default;

    virtual Time duration() const = 0;
    virtual Time currentTime() const = 0;
    virtual void setCurrentTime(const Time& time) = 0;
    virtual float rate() const = 0;
    virtual void setRate(float rate) = 0;

signals:
    void rateChanged(float rate);
    void timeChanged();
    void didEnd();
};

// Makes the HUD palette of a movie device (the movie and its source, not owned); null until the
// palettes install one.
using MovieHUDPaletteFactory =
    std::function<std::shared_ptr<OrvanePaletteInterface>(std::shared_ptr<MoviePlayback> movie, VideoSource* source)>;

inline MovieHUDPaletteFactory& movieHUDPaletteFactory()
{
    static MovieHUDPaletteFactory factory;
    return factory;
}

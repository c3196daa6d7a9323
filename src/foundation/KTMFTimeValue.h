#pragma once
// Conversions between time values (counts of 1/scale second) and seconds or microseconds.
//
// The first five truncate the way older stream code expects (and stored numbers depend on): the
// microsecond step of a scale is the integer part of 1,000,000 / scale, with the scale first rounded
// to single precision, so scale 600 steps 1,666 us and 600 units become 999,600 us; products wrap
// modulo 2^64. A scale of 0 or below has no step: those conversions answer 0.
// New code that needs exact numbers uses TimeValueToMicrosecondsExact.

#include <cstdint>

float TimeValueToSeconds(int64_t value, int32_t scale);
uint64_t TimeValueToMicroseconds(int64_t value, int32_t scale);
uint64_t MicrosecondsToTimeValue(uint64_t microseconds, int32_t scale);
uint64_t RescaleTimeValue(int64_t value, int32_t sourceScale, int32_t targetScale);
int64_t SecondsToTimeValue(float seconds, int32_t scale);

// value x 1,000,000 / scale, rounded toward zero, without intermediate overflow; 0 for a scale of 0
// or below; saturates at the int64 range.
int64_t TimeValueToMicrosecondsExact(int64_t value, int32_t scale);

class KTMFSyncronizedTimeClock {};

// A clock reading: the clock it came from (not owned) and the time in microseconds.
class KTMFTimeClockSample {
public:
    KTMFSyncronizedTimeClock* parentClockSource() const { return parentClockSource_; }
    void setParentClockSource(KTMFSyncronizedTimeClock* clock) { parentClockSource_ = clock; }
    uint64_t absoluteMicroseconds = 0;

private:
    KTMFSyncronizedTimeClock* parentClockSource_ = nullptr;
};

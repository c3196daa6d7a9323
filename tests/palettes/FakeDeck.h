#pragma once
// A deck for the HUD and tile tests: the fake device of the source tests with deck control, a
// settable transport status and the commands it received.

#include "SourceSpies.h"

#include <QStringList>

namespace orvane::test {

class FakeDeck : public sourcetest::FakeDevice, public OVControllableDevice {
public:
    TapeTransportStatus status = TapeStopped;
    QStringList commands;
    bool hasDeckControl() const override { return true; }
    void deviceControlPlay() override { commands << "play"; }
    void deviceControlStop() override { commands << "stop"; }
    void deviceControlRewind() override { commands << "rewind"; }
    void deviceControlFastForward() override { commands << "ff"; }
    void deviceControlPause() override { commands << "pause"; }
    void deviceControlStepForward() override { commands << "step+"; }
    void deviceControlStepBackward() override { commands << "step-"; }
    TapeTransportStatus deviceControlTapeTransportStatus() const override { return status; }
};

} // namespace orvane::test

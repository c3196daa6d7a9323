#pragma once

#include <cstddef>
// What the application shell asks of the source controller. The shell talks to it only through
// this interface, so it can be built and tested before (and apart from) the sources.

class SourceControllerInterface {
public:
    virtual ~SourceControllerInterface() = default;

    // Stops and releases every open source (devices, files, relays) before the application ends.
    virtual void destroyAllSources() = 0;

    // What the application's menu validation asks.
    virtual size_t openSourceCount() const = 0;
    virtual bool aSourceIsRecording() const = 0;
};

#pragma once
// Where buffer-holding objects report how many entries they hold, for the application's buffer
// profiling window. The window (in the application shell) installs itself as the sink; until one
// is installed, reports go nowhere.

#include <QString>

class KTBufferProfiling {
public:
    virtual ~KTBufferProfiling() = default;
    // Records the count for the object (keyed by its address, shown under its description).
    virtual void updateBuffer(const void* object, const QString& description, int count) = 0;

    // The installed sink, or null. The sink must outlive every report made through it.
    static KTBufferProfiling* sharedBufferProfiling();
    static void setSharedBufferProfiling(KTBufferProfiling* sink);
};

/*
 * Keeps one process-wide sink pointer, not owned, in an atomic so threads can exchange it.
 */
#include "engine/gl/KTBufferProfiling.h"

#include <atomic>

namespace {
std::atomic<KTBufferProfiling*> installedSink{nullptr};
}

KTBufferProfiling* KTBufferProfiling::sharedBufferProfiling()
{
    return installedSink.load();
}

void KTBufferProfiling::setSharedBufferProfiling(KTBufferProfiling* sink)
{
    installedSink.store(sink);
}

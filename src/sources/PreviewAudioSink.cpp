/*
 * Keeps one process-wide factory behind a mutex; making a sink copies the factory under the lock
 * and calls it after release, so that call may itself install another factory without deadlocking.
 */
#include "sources/PreviewAudioSink.h"

#include <mutex>

namespace {
std::mutex gFactoryMutex;
PreviewAudioSinkFactory& factory()
{
    static PreviewAudioSinkFactory f;
    return f;
}
} // namespace

void setPreviewAudioSinkFactory(PreviewAudioSinkFactory f)
{
    std::lock_guard lock(gFactoryMutex);
    factory() = std::move(f);
}

std::unique_ptr<PreviewAudioSink> makePreviewAudioSink(const AudioStreamBasicDescription& format)
{
    PreviewAudioSinkFactory f;
    {
        std::lock_guard lock(gFactoryMutex);
        f = factory();
    }
    return f ? f(format) : nullptr;
}

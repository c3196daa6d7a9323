/*
 * Answers the shell and the engine debug window by forwarding each call to the shared
 * KTVideoSourceController. The link keeps no state of its own, so every answer is the controller's
 * at the moment of the call.
 */
#include "app/VideoSourceControllerLink.h"

#include "sources/KTVideoSourceController.h"
#include "sources/VideoSource.h"

void VideoSourceControllerLink::destroyAllSources()
{
    KTVideoSourceController::sharedVideoSourceController().destroyAllSources();
}

int VideoSourceControllerLink::sourceCount() const
{
    return int(KTVideoSourceController::sharedVideoSourceController().sourceCount());
}

VideoSource* VideoSourceControllerLink::sourceAtIndex(int index) const
{
    // Refused before the cast: size_t(-1) would become the largest index there is instead of a
    // negative one.
    if (index < 0)
        return nullptr;
    // The raw pointer carries no ownership, so a caller must not keep it beyond the source's life.
    return KTVideoSourceController::sharedVideoSourceController().sourceAtIndex(size_t(index)).get();
}

QString VideoSourceControllerLink::sourceDescription(int index) const
{
    VideoSource* source = sourceAtIndex(index);
    return source ? source->sourceDescription() : QString();
}

bool VideoSourceControllerLink::aSourceIsRecording() const
{
    return KTVideoSourceController::sharedVideoSourceController().aSourceIsRecording();
}

size_t VideoSourceControllerLink::openSourceCount() const
{
    return KTVideoSourceController::sharedVideoSourceController().sourceCount();
}

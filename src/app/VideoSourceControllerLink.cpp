#include "app/VideoSourceControllerLink.h"

#include "sources/KTVideoSourceController.h"

void VideoSourceControllerLink::destroyAllSources()
{
    KTVideoSourceController::sharedVideoSourceController().destroyAllSources();
}

/*
 * Answers the sidebar controls' questions about the open sources by forwarding each call to the
 * source controller or to the source itself, and creates still-image sources for them.
 */
#include "sources/ControlsVideoSourceList.h"

#include "sources/KTVideoSourceController.h"
#include "sources/StillImageVideoSource.h"
#include "sources/VideoSource.h"

KTVideoSourceController& ControlsVideoSourceList::controller() const
{
    // A list given its own controller never touches the shared one.
    return m_controller ? *m_controller : KTVideoSourceController::sharedVideoSourceController();
}

int ControlsVideoSourceList::sourceCount() const { return int(controller().sourceCount()); }

std::shared_ptr<VideoSource> ControlsVideoSourceList::sourceAtIndex(int index) const
{
    // The negative test has to come before the cast, which would turn -1 into a huge size_t. With
    // three sources, indexes 0 to 2 pass and 3 gives null.
    if (index < 0 || size_t(index) >= controller().sourceCount())
        return nullptr;
    return controller().sourceAtIndex(size_t(index));
}

int ControlsVideoSourceList::indexOfSource(const VideoSource* source) const { return controller().indexOfSource(source); }

bool ControlsVideoSourceList::sourceHasDevice(const VideoSource& source) const { return source.videoDevice() != nullptr; }

QString ControlsVideoSourceList::sourceDescription(const VideoSource& source) const
{
    return source.sourceDescription();
}

std::shared_ptr<StillImageVideoSource> ControlsVideoSourceList::makeStillImageSource(const QImage& image) const
{
    return std::make_shared<StillImageVideoSource>(image);
}

QImage ControlsVideoSourceList::stillSourceImage(const StillImageVideoSource& still) const
{
    return still.sourceImage();
}

void ControlsVideoSourceList::installShared()
{
    installVideoSourceList(std::make_shared<ControlsVideoSourceList>());
}

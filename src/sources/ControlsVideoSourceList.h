#pragma once
// The sidebar source row's view of the open sources: the shared source controller behind the
// controls' VideoSourceList. The application installs it at start-up.

#include "controls/VideoSourceList.h"

class KTVideoSourceController;

class ControlsVideoSourceList : public VideoSourceList {
public:
    // Null stands for the shared controller, looked up at each call (so installing at start-up
    // does not make the controller before the application is ready for it).
    explicit ControlsVideoSourceList(KTVideoSourceController* controller = nullptr) : m_controller(controller) {}

    int sourceCount() const override;
    std::shared_ptr<VideoSource> sourceAtIndex(int index) const override;
    int indexOfSource(const VideoSource* source) const override;
    bool sourceHasDevice(const VideoSource& source) const override;
    QString sourceDescription(const VideoSource& source) const override;
    std::shared_ptr<StillImageVideoSource> makeStillImageSource(const QImage& image) const override;
    QImage stillSourceImage(const StillImageVideoSource& still) const override;

    // Installs a list over the shared controller.
    static void installShared();

private:
    KTVideoSourceController& controller() const;

    KTVideoSourceController* m_controller;
};

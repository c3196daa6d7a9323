#pragma once
// Connects the application shell to the shared source controller.

#include "app/SourceControllerInterface.h"
#include "engine/TRXDebugController.h"

// Also the engine debug window's list of sources.
class VideoSourceControllerLink : public SourceControllerInterface, public EngineSourceDirectory {
public:
    int sourceCount() const override;
    VideoSource* sourceAtIndex(int index) const override;
    QString sourceDescription(int index) const override;

    void destroyAllSources() override;
    size_t openSourceCount() const override;
    bool aSourceIsRecording() const override;
};

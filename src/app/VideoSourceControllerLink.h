#pragma once
// Connects the application shell to the shared source controller.

#include "app/SourceControllerInterface.h"

class VideoSourceControllerLink : public SourceControllerInterface {
public:
    void destroyAllSources() override;
};

#pragma once
// What a scope content lets tools look at: the engine outputs it currently has registered, by
// kernel name (null entries are skipped). For dumping raw trace buffers, not for drawing.

#include "engine/KTProcessingEngineOutput.h"

#include <QString>

#include <memory>
#include <utility>
#include <vector>

class ScopeOutputs {
public:
    using Named = std::vector<std::pair<QString, std::shared_ptr<KTProcessingEngineOutput>>>;
    virtual ~ScopeOutputs() = default;
    virtual Named currentOutputs() const = 0;
};

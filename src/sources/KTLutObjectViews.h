#pragma once
// Read-only views of a LUT object for the two lower layers that use a table: the processing
// engine (EngineLutSource) and the texture swizzler (KTLutObjectInterface). Each view shares the
// table, so it stays alive as long as the engine or swizzler holds the view.

#include "engine/EngineLutSource.h"
#include "engine/gl/KTLutObjectInterface.h"

#include <memory>

class KTLutObject;

std::shared_ptr<const EngineLutSource> makeEngineLutView(std::shared_ptr<const KTLutObject> lut);
std::shared_ptr<const KTLutObjectInterface> makeSwizzlerLutView(std::shared_ptr<const KTLutObject> lut);

#pragma once
// Test frames for the scope tests, in any of the nine pixel formats the engine reads, with their
// decoded pixels, plus a small runner of scope kernels through the real processing engine.

#include "ScopeModel.h"

#include "engine/KTProcessingEngine.h"
#include "foundation/KTMFVideoDescription.h"
#include "scopes/ScopeKernelOutput.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scopetest {

enum class Pattern { Bars, RGBSweep, LumaSweep, Flat, Noise };
std::string patternName(Pattern p);

struct TestFrame {
    uint32_t codec = 0;
    int width = 0, height = 0;
    size_t rowBytes = 0;
    int colorSpace = 2;
    std::vector<uint8_t> bytes;
    scopemodel::Frame decoded;
    KTMFVideoDescription::Ptr description() const;
    uint32_t levels() const; // B of the codec
};

TestFrame makeFrame(uint32_t codec, Pattern pattern, int width, int height, uint32_t seed = 1);

const std::vector<uint32_t>& allCodecs();

// The engine runs of the format at `formatIndex` in allCodecs(): two (slice count, sampling step)
// pairs out of {1, 2, 4, 7} x {1, 2, 4, 8}, one with 1 or 7 slices and one with 2 or 4. Row
// sampling and the slice merge are the same code for every format, and each run exercises the
// format's unpacking, so the nine formats together cover all sixteen pairs instead of each format
// compiling all of them.
struct SliceStepRun {
    uint32_t slices, step;
};
std::array<SliceStepRun, 2> engineRunsOfFormat(size_t formatIndex);

// Pre-fills envelope outputs as a scope does (minimum 2147483647, maximum 0) through a property
// set per output: 'fill' = the word to fill the visible result with; other outputs are untouched.
class FillingOwner : public KTProcessingEngineOutputDelegate {
public:
    void preProcessOutput(KTProcessingEngineOutput& output, uint8_t* ptr, uint32_t ptrLength,
                          const KTMFVideoDescription& metaData) override;
};

// A fake source pointer for one engine (never dereferenced).
VideoSource* fakeSource();

} // namespace scopetest
